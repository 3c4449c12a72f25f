// The Translations page: the default translation, the parallel columns and
// Ask's translation; every translation of the library with its origin and
// size; the import of a Bible file or folder.

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "app/pages/elide.h"
#include "app/settings/page_parts.h"
#include "app/ui/fresh_press.h"
#include "app/ui/widgets/badges.h"
#include "app/ui/widgets/fields.h"
#include "app/ui/widgets/segmented.h"
#include "core/scripture/bundled.h"
#include "core/unicode.h"

namespace tolvane::settings_ui {

// --- the pure parts --------------------------------------------------------------

std::string provider_label(std::string_view tag) {
  if (tag == "esv") return "api.esv.org";
  if (tag == "api_bible") return "rest.api.bible";
  if (tag == "tolvane_bible") return "api.bible via Tolvane";
  if (tag == "nlt") return "api.nlt.to";
  if (tag == "net") return "labs.bible.org";
  return std::string(tag);
}

std::vector<library::SharedEntry> builtin_entries(std::span<const library::SharedEntry> entries) {
  std::vector<library::SharedEntry> out;
  for (const auto& e : entries)
    if (e->source.is_bundled()) out.push_back(e);
  return out;
}

namespace {

// In use means the default translation or a parallel column. The translation Ask quotes from does
// not count.
bool in_use(const library::Entry& e, const app::Settings& s) {
  return e.meta.id == s.translation || std::find(s.parallel.begin(), s.parallel.end(), e.meta.id) != s.parallel.end();
}

bool holds(std::span<const library::SharedEntry> list, const library::SharedEntry& e) {
  return std::find(list.begin(), list.end(), e) != list.end();
}

}  // namespace

std::vector<library::SharedEntry> entries_in_use(std::span<const library::SharedEntry> builtin,
                                                 const app::Settings& settings) {
  std::vector<library::SharedEntry> out;
  for (const auto& e : builtin)
    if (in_use(*e, settings)) out.push_back(e);
  return out;
}

// Everything in use is shown, however many that is, and the list is then topped up to three from
// the front of the library. With A to E bundled and only D in use, the fill gives D, A, B and the
// result is A, B, D. With four in use all four are shown and nothing is added.
std::vector<library::SharedEntry> shown_builtins(std::span<const library::SharedEntry> builtin,
                                                 const app::Settings& settings, bool show_all) {
  if (show_all) return {builtin.begin(), builtin.end()};
  std::vector<library::SharedEntry> shown = entries_in_use(builtin, settings);
  for (const auto& e : builtin) {
    if (shown.size() >= 3) break;
    if (!holds(shown, e)) shown.push_back(e);
  }
  // Library order, whatever filled it.
  std::vector<library::SharedEntry> ordered;
  for (const auto& e : builtin)
    if (holds(shown, e)) ordered.push_back(e);
  return ordered;
}

// Always computed as if the list were collapsed, whatever the toggle says. That keeps the result
// non-empty while everything is shown, so the row with "Show Fewer" does not vanish.
std::vector<library::SharedEntry> hidden_builtins(std::span<const library::SharedEntry> builtin,
                                                  const app::Settings& settings) {
  const auto shown = shown_builtins(builtin, settings, false);
  std::vector<library::SharedEntry> out;
  for (const auto& e : builtin)
    if (!holds(shown, e)) out.push_back(e);
  return out;
}

// Keeps the first two parts of a description split at the middle dot, lower-cases the first letter
// of each and joins them with a comma: "Literal · Modern English · Revised" becomes "literal,
// modern English". An empty part still uses up one of the two places but is left out of the
// result.
std::string description_parts(std::string_view description) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (parts.size() < 2 && start <= description.size()) {
    const std::size_t at = description.find(" \u00b7 ", start);
    std::string part(description.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (!part.empty()) {
      // The first letter lower-cased.
      std::size_t i = 0;
      // Works on a whole code point, not a byte, so a first letter of several UTF-8 bytes is not
      // cut in half. next_char moves `i` past it, and the rest of the part is appended unchanged.
      const char32_t c = unicode::next_char(part, i);
      std::string first;
      unicode::append_utf8(first, c);
      part = unicode::to_lower(first) + part.substr(i);
    }
    parts.push_back(std::move(part));
    if (at == std::string_view::npos) break;
    start = at + std::string_view(" \u00b7 ").size();
  }
  std::string out;
  for (const auto& p : parts) {
    if (p.empty()) continue;
    if (!out.empty()) out += ", ";
    out += p;
  }
  return out;
}

// Gives "year · description", whichever of the two is known, or an empty string when neither is.
std::string builtin_subtitle(std::string_view id) {
  const auto desc = bundled::description(id);
  const std::string d = desc ? description_parts(*desc) : std::string();
  const auto year = bundled::year(id);
  if (year && !d.empty()) return fmt::format("{} \u00b7 {}", *year, d);
  if (year) return fmt::format("{}", *year);
  return d;
}

std::string imported_subtitle(const library::Entry& entry) {
  std::string format = "Imported";
  // An entry without an import origin, or with an empty format name, keeps the plain word
  // "Imported".
  if (const auto* imported = std::get_if<model::Origin::Imported>(&entry.meta.origin.value))
    if (!imported->format.empty()) format = imported->format;
  std::string size;
  if (const auto* file = std::get_if<library::EntrySource::File>(&entry.source.value)) {
    std::error_code ec;
    // The error_code overload keeps a missing or unreadable file from throwing while the page is
    // drawn; the size then stays empty and the separator remains. A megabyte is 1048576 bytes
    // here, so 5242880 bytes read "5.0 MB".
    const auto bytes = std::filesystem::file_size(file->path, ec);
    if (!ec) size = fmt::format("{:.1f} MB", static_cast<double>(bytes) / 1048576.0);
  }
  return fmt::format("{} \u00b7 {}", format, size);
}

// Removes every duplicate of the id. The copy into a string is made before erasing, so `id` may be
// a view into the list itself.
void remove_all(std::vector<std::string>& list, std::string_view id) { std::erase(list, std::string(id)); }

// An id the library does not hold still gets a readable label, "bsb" becoming "BSB", so a column
// set to a missing translation is not shown blank.
std::string column_label(const library::Library& library, std::string_view id) {
  if (auto e = library.get(id)) return e->meta.abbrev;
  return unicode::to_upper(id);
}

// --- the page -------------------------------------------------------------------

namespace {

// Parallel columns and Ask's translation are written straight into the settings, while a new
// default translation is only requested through an action.
void reading_card(ui::Ui& ui, const theme::Palette& p, PageInputs& in, std::vector<actions::Action>& actions) {
  app::Settings& s = *in.settings;
  const library::Library& lib = *in.library;
  const ui::Id id = ui.id();
  const Card c = card(ui, p, {44, 44, 56});
  const float R = c.rect.max.x - 16;

  // Default translation.
  row_label(ui.painter(), p, c.rows[0], "Default translation");
  float cy = c.rows[0].center().y;
  // Stays empty when the default translation is not in the library, and the field then shows no
  // name.
  std::string current;
  for (const auto& e : lib.entries())
    if (e->meta.id == s.translation) current = fmt::format("{} ({})", e->meta.name, e->meta.abbrev);
  const ui::Response select =
      widgets::select_field(ui, p, {{R - 260, cy - 16}, {R, cy + 16}}, current, nullptr, id.with("default-translation"));
  menu::popup(ui, select, p).show(ui, [&](menu::Menu& m) {
    m.set_min_width(260 - 2 * menu::PADDING_X);
    for (const auto& e : lib.entries()) {
      const std::string label = fmt::format("{} ({})", e->meta.name, e->meta.abbrev);
      if (m.button(e->meta.id, label, "", e->meta.id == s.translation).clicked) {
        // `s.translation` is not changed here, so the rest of this frame still draws the old
        // default.
        actions.push_back(actions::Action::SetTranslation{e->meta.id});
        m.close();
      }
    }
  });

  // Parallel columns.
  row_label(ui.painter(), p, c.rows[1], "Parallel columns");
  cy = c.rows[1].center().y;
  const widgets::Button edit = button("Edit\u2026", widgets::ButtonStyle::Secondary, 24);
  auto [edit_rect, edit_response] = edit.show_right(ui, p, id.with("parallel-edit"), R, cy);
  // The default comes first, then the parallel columns in their stored order, such as "BSB · WEB ·
  // KJV". This is drawn before the popup below can edit the list, so a tick shows here on the next
  // draw.
  std::string summary = column_label(lib, s.translation);
  for (const auto& col : s.parallel) summary += " \u00b7 " + column_label(lib, col);
  text_right(ui.painter(), summary, MEDIUM_13, p.ink_2, edit_rect.min.x - 12, cy);
  // The popup stays open on a click inside, so several columns can be ticked in one go.
  menu::popup(ui, edit_response, p, menu::Inside::KeepsOpen).show(ui, [&](menu::Menu& m) {
    m.set_min_width(240 - 2 * menu::PADDING_X);
    for (const auto& e : lib.entries()) {
      // The default translation already leads the summary, so it is not offered as a parallel
      // column too.
      if (e->meta.id == s.translation) continue;
      const bool ticked = std::find(s.parallel.begin(), s.parallel.end(), e->meta.id) != s.parallel.end();
      const std::string label = fmt::format("{} \u2014 {}", e->meta.abbrev, e->meta.name);
      if (m.checkbox(e->meta.id, label, ticked).clicked) {
        // Ticking appends, so columns are kept in the order they were chosen, not in library
        // order. Unticking removes every copy of the id, which leaves the box clear even if the
        // settings held it twice.
        if (ticked)
          remove_all(s.parallel, e->meta.id);
        else
          s.parallel.push_back(e->meta.id);
      }
    }
  });

  // Ask quotes from.
  const ui::Rect& row = c.rows[2];
  cy = row.center().y;
  text_left(ui.painter(), "Ask quotes from", UI_13, p.ink, row.min.x + 16, cy - 8);
  text_left(ui.painter(), "Public domain \u00b7 citations open in your translation", UI_12, p.ink_3, row.min.x + 16,
            cy + 10);
  // `labels` holds views into `names`, and both share the index order of `ids`; the chosen index
  // is turned back into an id below. Reordering one means reordering all.
  const std::string_view ids[] = {"bsb", "web", "kjv"};
  std::string names[3];
  std::string_view labels[3];
  // An Ask translation outside the three shows the first segment as selected, but the setting
  // itself changes only when a segment is chosen.
  std::size_t selected = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    names[i] = column_label(lib, ids[i]);
    labels[i] = names[i];
    if (s.ask_translation == ids[i]) selected = i;
  }
  if (auto chosen = widgets::segmented_fit(ui, p, id.with("ask-translation"), labels, selected, R, cy))
    s.ask_translation = std::string(ids[*chosen]);
}

}  // namespace

void SettingsUi::translations(ui::Ui& ui, const theme::Palette& p, PageInputs& in,
                              std::vector<actions::Action>& actions) {
  app::Settings& s = *in.settings;
  const library::Library& lib = *in.library;

  // Online entries' counts are read when the library changes, not per frame.
  if (!online_generation || *online_generation != in.library_generation) {
    online.clear();
    for (const auto& e : lib.entries())
      if (e->source.is_online()) {
        // An online entry gets a record even when nothing answers for it, with an empty provider
        // and a count of 0.
        OnlineInfo info;
        if (in.online_info)
          if (auto got = in.online_info(*e)) info = std::move(*got);
        online.emplace(e->meta.id, std::move(info));
      }
    online_generation = in.library_generation;
  }

  section_header(ui, p.ink, "Reading");
  reading_card(ui, p, in, actions);

  ui.add_space(24);
  section_header(ui, p.ink, "Installed");
  const auto builtin = builtin_entries(lib.entries());
  const auto shown = shown_builtins(builtin, s, show_all_builtin);
  const auto hidden = hidden_builtins(builtin, s);
  // The rows are the shown bundled entries followed by all others, online and imported.
  // `summary_at` is the index where the others begin, and the summary row is slotted in there
  // without being part of `rows`.
  std::vector<library::SharedEntry> rows = shown;
  const std::size_t summary_at = rows.size();
  const bool summary = !hidden.empty();
  for (const auto& e : lib.entries())
    if (!e->source.is_bundled()) rows.push_back(e);
  std::vector<float> heights;
  // One height per drawn row, in exactly the order the drawing loop walks them. Three bundled
  // entries, a summary and two others give 52, 52, 52, 40, 52, 52. A change to the order or the
  // conditions here must be made in the drawing loop as well.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (summary && i == summary_at) heights.push_back(40);
    heights.push_back(52);
  }
  // Without online or imported entries the loop ends before it reaches `summary_at`, so the
  // summary's height is added here; the matching draw call follows the drawing loop.
  if (summary && summary_at == rows.size()) heights.push_back(40);

  const Card c = card(ui, p, heights);
  const float R = c.rect.max.x - 16;
  // Holds the id of a clicked Remove until all rows are drawn.
  std::optional<std::string> remove;
  std::size_t row_index = 0;
  // Flipping the toggle takes effect on the next draw, since the rows and heights of this frame
  // are already fixed. Collapsed, the text reads like "ASV, YLT — 2 more bundled".
  auto summary_row = [&](const ui::Rect& row) {
    const float cy = row.center().y;
    std::string text = "Showing every bundled translation";
    if (!show_all_builtin) {
      std::string abbrevs;
      for (const auto& e : hidden) abbrevs += (abbrevs.empty() ? "" : ", ") + e->meta.abbrev;
      text = fmt::format("{} \u2014 {} more bundled", abbrevs, hidden.size());
    }
    text_left(ui.painter(), text, UI_12, p.ink_3, row.min.x + 16, cy);
    if (row_button(ui, p, ui.id().with("show-all"), show_all_builtin ? "Show Fewer" : "Show All", nullptr,
                   widgets::ButtonStyle::Link, 24, R, cy)
            .clicked)
      show_all_builtin = !show_all_builtin;
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // `row_index` counts card rows and `i` counts entries; after the summary row they differ by
    // one.
    if (summary && i == summary_at) summary_row(c.rows[row_index++]);
    const ui::Rect& row = c.rows[row_index++];
    const library::Entry& e = *rows[i];
    const float cy = row.center().y;
    const bool current = e.meta.id == s.translation;
    // The 32-point box sits centred in the 52-point row, with 10 points above and below.
    const ui::Rect box = ui::Rect::from_min_size({row.min.x + 16, row.min.y + 10}, {44, 32});
    ui.painter().rect_filled(box, 8, p.fill);
    const text::FontId abbrev_font{"ui-bold", 11};
    const float aw = text_width(ui.painter(), e.meta.abbrev, abbrev_font);
    text_left(ui.painter(), e.meta.abbrev, abbrev_font, current ? p.accent : p.ink_2, box.center().x - aw / 2,
              box.center().y);

    // `right` is the free edge for the next item, moving left as the Remove button and the badges
    // are placed. With `right` at 600, a badge 60 wide covers 540 to 600 and leaves 528 for the
    // next one.
    float right = R;
    if (!e.source.is_bundled()) {
      // The row below moves up under the pointer once this one goes: the
      // second click of a double-click must not remove it too.
      const widgets::Button b = button("Remove", widgets::ButtonStyle::Plain, 24);
      const ui::Id remove_id("remove", e.meta.id);
      // All rows share this one step id, and the id passed to ui::stepped after the loop must
      // match it for the guard to cover whichever row moves up.
      ui::guard_step(ui.interaction(), ui::Id("translation-removal"), remove_id);
      auto [rect, response] = b.show_right(ui, p, remove_id, R, cy);
      if (response.clicked) remove = e.meta.id;
      right = rect.min.x - 12;
    }
    // Badges, right to left.
    auto badge = [&](widgets::BadgeKind kind, std::string_view text) {
      const float w = widgets::badge_width(ui.painter(), kind, text);
      widgets::badge(ui, p, kind, text, right - w, cy);
      right -= w + 12;
    };
    if (current) badge(widgets::BadgeKind::Solid, "Default");
    std::string subtitle;
    if (e.source.is_bundled()) {
      badge(widgets::BadgeKind::Neutral, "Bundled");
      subtitle = builtin_subtitle(e.meta.id);
    } else if (e.source.is_online()) {
      badge(widgets::BadgeKind::Success, "Online");
      // The lookup does not insert, so an entry missing from the map is drawn with empty values
      // and the cached map stays as read.
      const auto it = online.find(e.meta.id);
      const OnlineInfo info = it == online.end() ? OnlineInfo{} : it->second;
      subtitle = fmt::format("{} \u00b7 {} verses cached", info.provider, info.stored_verses);
    } else {
      badge(widgets::BadgeKind::Accent, "Imported");
      subtitle = imported_subtitle(e);
    }
    // The text starts at 72, which is 16 of margin, the 44-point box and a gap of 12. Adding 12
    // back undoes the last badge's gap: with `right` at 528 and the row at 0, the space is 468 and
    // the text ends at 540, the badge's left edge.
    const float space = right + 12 - (row.min.x + 72);
    const auto name = pages::elide(ui.painter(), e.meta.name, MEDIUM_13, space);
    text_left(ui.painter(), name, MEDIUM_13, p.ink, row.min.x + 72, row.min.y + 18);
    text_left(ui.painter(), pages::elide(ui.painter(), subtitle, UI_12, space), UI_12, p.ink_3, row.min.x + 72,
              row.min.y + 36);
    // Records the full subtitle, not the elided text that was painted.
    ui.record(ui::Id("translation-row", e.meta.id), row, {ui::Role::Row, subtitle});
  }
  if (summary && summary_at == rows.size()) summary_row(c.rows[row_index++]);
  if (remove) {
    actions.push_back(actions::Action::RemoveTranslation{*remove});
    ui::stepped(ui.interaction(), ui::Id("translation-removal"));
  }
  // Entries of online.json that could not be used are named, not dropped unseen.
  for (const std::string& line : lib.online_left_out()) {
    ui.add_space(8);
    note(ui, p.ink_3, line);
  }

  ui.add_space(24);
  section_header(ui, p.ink, "Import");
  {
    const Card ic = card(ui, p, {56});
    const ui::Rect& row = ic.rows[0];
    const float cy = row.center().y;
    row_label(ui.painter(), p, row, "Add a translation you own", "USFM, OSIS, Zefania or SWORD \u00b7 Ctrl+I");
    // Both are needed: the flag alone would enable buttons that have no chooser to open.
    const bool enabled = in.import_enabled && in.choose_import;
    const widgets::Button folder = button("Import Folder\u2026", widgets::ButtonStyle::Secondary, 32, icons::folder, enabled);
    // The folder button is placed first because the file button is positioned from its left edge.
    auto [frect, fresp] = folder.show_right(ui, p, ui.id().with("import-folder"), R, cy);
    const widgets::Button file = button("Import File\u2026", widgets::ButtonStyle::Secondary, 32, icons::doc, enabled);
    auto [irect, iresp] = file.show_right(ui, p, ui.id().with("import-file"), frect.min.x - 8, cy);
    (void)irect;
    const bool want_folder = fresp.clicked, want_file = iresp.clicked;
    // The chooser opens only when there is somewhere to put the path. Cancelling it returns
    // nothing and leaves an earlier pending path as it was.
    if (enabled && (want_folder || want_file) && in.pending_import)
      if (auto chosen = in.choose_import(want_folder)) *in.pending_import = std::move(*chosen);
  }
  ui.add_space(8);
  note(ui, p.ink_3, "Converted text is stored only on this computer. Copyrighted translations are never bundled.");
}

}  // namespace tolvane::settings_ui
