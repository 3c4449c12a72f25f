/*
 * Lists one verse as each library entry gives it, and offers to copy the texts or add a
 * translation as a parallel column. Each frame `VersePanel::show` turns the entries' chapter
 * states into text with `row_text`, lays out the rows to learn the list's height, clamps the
 * scroll, then draws the rows and the footer. The pick is kept in `translation`, the scroll in the
 * ui's memory, and new columns are requested through actions. `red_letter_ranges` must be given
 * the same plain text that `append_red_letters` then colours.
 */
#include "app/popups/panel.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <imgui.h>

#include "app/menus/popup.h"
#include "app/pages/text.h"
#include "app/ui/icons.h"
#include "app/ui/shadow.h"
#include "app/ui/theme.h"
#include "app/ui/widgets/buttons.h"
#include "core/online/translation.h"
#include "core/secrets/store.h"
#include "core/unicode.h"

namespace tolvane::panel {
namespace {

using A = actions::Action;

books::ChapterIdx chapter_of(books::VerseRef v) { return v.chapter_idx().value_or(books::ChapterIdx(0)); }

// A row's text and red-letter ranges by the chapter's state.
struct RowText {
  std::string text;
  std::vector<std::pair<std::size_t, std::size_t>> red;
};

// No page edits the keys: the row names the keyring entry that holds one.
std::string needs_key_row(const library::Library& library, const std::string& id) {
  // `online` points into the entry, so `entry` has to stay alive until the message is built. An
  // entry that is gone or not online gets the wording without service and account.
  const library::SharedEntry entry = library.get(id);
  const auto* online = entry ? std::get_if<library::EntrySource::Online>(&entry->source.value) : nullptr;
  if (!online) return "Needs your API key in the desktop keyring.";
  return fmt::format("Needs your API key in the desktop keyring (service {}, account {}).", secrets::service_name(),
                     online::key_entry(online->translation->config().provider));
}

// `red` is filled only for a ready chapter, so status messages are drawn in plain ink. A ready
// chapter can still lack the verse, which gives the same line as the final `else`.
RowText row_text(const library::Library& library, const std::string& id, books::VerseRef verse, bool red_letters) {
  const library::ChapterState state = library.chapter(id, chapter_of(verse));
  return std::visit(
      [&](const auto& s) -> RowText {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, library::ChapterState::Ready>) {
          auto v = s.translation->find(verse);
          if (!v) return {"\u2014 (not in this translation)", {}};
          RowText r{v->plain_text(), {}};
          if (red_letters) r.red = red_letter_ranges(*v, r.text);
          return r;
        } else if constexpr (std::is_same_v<S, library::ChapterState::Loading>) {
          return {"Loading\u2026", {}};
        } else if constexpr (std::is_same_v<S, library::ChapterState::Failed>) {
          return {fmt::format("Couldn't load: {}", s.message), {}};
        } else if constexpr (std::is_same_v<S, library::ChapterState::NeedsKey>) {
          return {needs_key_row(library, id), {}};
        } else {
          return {"\u2014 (not in this translation)", {}};
        }
      },
      state.value);
}

ui::Response icon_button(ui::Ui& ui, const theme::Palette& palette, const ui::Rect& r, std::string_view id,
                         icons::Icon icon, std::string_view tip) {
  const ui::Response resp = ui.interact(ui.id().with(id), r, ui::Sense::Click, {ui::Role::Button, tip});
  const ui::Painter& p = ui.painter();
  if (auto wash = widgets::hover_fill(ui, resp, palette, false)) p.circle_filled(r.center(), 14, *wash);
  {
    const icons::WeightScope weight(1.75f);
    icon(p, ui::Rect::from_min_size(r.center() - ui::Vec2{8, 8}, {16, 16}), palette.ink_2);
  }
  ui.interaction().tooltip(resp, tip);
  return resp;
}

// Alpha is scaled along with the colours. Adding 0.5 before the cast rounds to nearest: 34 × 0.4 =
// 13.6 becomes 14, where the cast alone would give 13.
theme::Colour times(theme::Colour c, float k) {
  auto s = [k](std::uint8_t v) { return static_cast<std::uint8_t>(std::clamp(v * k + 0.5f, 0.0f, 255.0f)); };
  return {s(c.r), s(c.g), s(c.b), s(c.a)};
}

}  // namespace

std::vector<std::pair<std::size_t, std::size_t>> red_letter_ranges(const model::VerseView& verse,
                                                                   std::string_view plain) {
  // Where plain_text put a space: the same walk over the marks.
  std::vector<std::size_t> inserted;
  std::size_t last = 0;
  for (const model::Mark& m : verse.marks) {
    const std::size_t b = m.offset;
    // Has to skip the same marks as plain_text, or the ranges drift: a mark at the start or end of
    // the text, or a second one at an offset already seen, adds no space, and neither does one
    // that follows a space.
    if (!model::is_layout(m.kind) || b <= last || b >= verse.text.size()) continue;
    if (verse.text[b - 1] != ' ') inserted.push_back(b);
    last = b;
  }
  // Shifts an offset by the number of spaces inserted at or before it. With "one.two" and a mark
  // at 4 the plain text is "one. two": the span 4 to 7 becomes 5 to 8, "two", while a span 0 to 4
  // becomes 0 to 5 and takes in the space. `inserted` is ascending, as the binary search needs.
  auto moved = [&](std::size_t o) {
    return o + static_cast<std::size_t>(std::upper_bound(inserted.begin(), inserted.end(), o) - inserted.begin());
  };
  std::vector<std::pair<std::size_t, std::size_t>> out;
  for (const model::Span& s : verse.spans) {
    if (s.style != model::Style::WordsOfJesus || s.end <= s.start) continue;
    const std::size_t a = moved(s.start), e = moved(s.end);
    if (e > plain.size()) continue;
    const std::size_t fa = unicode::floor_char_boundary(plain, a), fe = unicode::floor_char_boundary(plain, e);
    if (fe > fa) out.emplace_back(fa, fe);
  }
  return out;
}

void append_red_letters(text::LayoutJob& job, std::string_view text,
                        std::span<const std::pair<std::size_t, std::size_t>> ranges, const text::TextFormat& format,
                        theme::Colour red) {
  text::TextFormat in_red = format;
  in_red.colour = red;
  // `at` is the first byte not yet appended. For 10 bytes and the range 2 to 5 the job gets 0 to 2
  // plain, 2 to 5 red and 5 to 10 plain. A skipped range leaves `at` alone, so no text is lost.
  std::size_t at = 0;
  for (const auto& [a, b] : ranges) {
    if (a < at || b > text.size() || b <= a) continue;
    if (a > at) job.append(text.substr(at, a - at), 0, format);
    job.append(text.substr(a, b - a), 0, in_red);
    at = b;
  }
  if (at < text.size()) job.append(text.substr(at), 0, format);
}

// Cuts one ending at most, so a name ending in " Bible Version" keeps " Bible"; the leading space
// in the endings leaves a bare "Bible" whole. The result is a view into `name` and must not
// outlive that text.
std::string_view short_name(std::string_view name) {
  for (std::string_view end : {std::string_view(" Version"), std::string_view(" Bible"), std::string_view(" Translation")})
    if (name.ends_with(end)) return name.substr(0, name.size() - end.size());
  return name;
}

std::string reference_label(const library::Library& library, const std::string& current, books::VerseRef verse) {
  std::string name(verse.book.info().name);
  if (auto entry = library.get(current)) {
    const auto& titles = entry->meta.books;
    // The title list can be shorter than the canon or hold empty titles; either way the canon's
    // name stays.
    if (verse.book.value < titles.size() && !titles[verse.book.value].long_title.empty())
      name = titles[verse.book.value].long_title;
  }
  // A single psalm is cited in the singular: "Psalms", or a longer title that begins with "Psalm",
  // becomes "Psalm", while a title in other words is kept.
  if (verse.book == books::PSALMS && name.starts_with("Psalm")) name = "Psalm";
  return fmt::format("{} {}:{}", name, verse.chapter, verse.verse);
}

std::vector<std::pair<std::string, std::string>> addable(const library::Library& library,
                                                         std::span<const std::string> columns) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& e : library.entries())
    if (std::find(columns.begin(), columns.end(), e->meta.id) == columns.end())
      out.emplace_back(e->meta.id, fmt::format("{}  {}", e->meta.abbrev, e->meta.name));
  return out;
}

std::string copy_text(const library::Library& library, const std::string& label, books::VerseRef verse) {
  // Rows bring their line break in front, so a blank line separates the label from the first row
  // and no break follows the last. Chapters that are loading, failed or need a key are left out
  // instead of copied as status messages.
  std::string out = label + "\n";
  for (const auto& e : library.entries()) {
    const library::ChapterState state = library.chapter(e->meta.id, chapter_of(verse));
    const auto* ready = std::get_if<library::ChapterState::Ready>(&state.value);
    if (!ready) continue;
    if (auto v = ready->translation->find(verse)) out += "\n" + e->meta.abbrev + ": " + v->plain_text();
  }
  return out;
}

bool VersePanel::show(ui::Ui& ui, const library::Library& library, const app::Settings& settings,
                      std::span<const std::string> columns, std::vector<actions::Action>& actions) {
  const theme::Palette& palette = theme::palette(settings.dark, settings.applied_theme);
  const ui::Rect card = ui.max_rect();
  const float L = card.min.x, T = card.min.y, R = card.max.x, B = card.max.y;
  const ui::Painter& p = ui.painter();
  const std::string label = reference_label(library, settings.translation, verse);
  // Worked out before the rows are drawn, so a row clicked in this frame shows as picked, and
  // reaches the footer, from the next frame on.
  const std::string picked = translation.value_or(settings.translation);
  bool close = false;

  pages::text(p, "Compare", {"ui-semibold", 15}, palette.ink, false, L + 16, T + 16, 20);
  pages::text(p, fmt::format("{} \u00b7 {} translations", label, library.entries().size()), {"ui", 12}, palette.ink_2,
              false, L + 16, T + 36, 20);
  if (icon_button(ui, palette, {{R - 72, T + 19}, {R - 44, T + 47}}, "inspector-copy", icons::copy,
                  "Copy every translation")
          .clicked) {
    ImGui::SetClipboardText(copy_text(library, label, verse).c_str());
    actions.push_back(A::Toast{fmt::format("Copied {} in every translation", label)});
  }
  if (icon_button(ui, palette, {{R - 40, T + 19}, {R - 12, T + 47}}, "inspector-close", icons::close, "Close").clicked)
    close = true;
  p.line_segment({L, T + 65.5f}, {R, T + 65.5f}, 1, palette.separator);

  // The rows in a clipped, scrolled list.
  const ui::Rect list{{L, T + 66}, {R, B - 48}};
  const float W = list.width() - 16;
  float& scroll = ui.interaction().memory<float>(ui.id().with("inspector-list"), 0.0f);
  const ui::Response area = ui.interact(ui.id().with("inspector-list"), list, ui::Sense::Hover);
  if (area.contains_pointer) scroll -= ui.input().consume_wheel().y * 40;
  std::vector<text::GalleyRef> galleys;
  // A first pass lays out the rows because the scroll limit depends on their total height. A row
  // is its text plus 40 (30 above for the heading, 10 below), with 2 between rows: texts of 40 and
  // 80 give 8 + 82 + 122 = 212, so a list 150 high scrolls by up to 62.
  float total = 8;
  for (const auto& e : library.entries()) {
    const RowText rt = row_text(library, e->meta.id, verse, settings.typo.red_letters);
    text::LayoutJob job;
    append_red_letters(job, rt.text, rt.red, {{"serif", 14}, 0, 20, palette.ink, text::Align::Max}, palette.rubric);
    job.wrap.max_width = std::max(1.0f, W - 16);
    job.wrap.max_rows = 4;
    galleys.push_back(p.fonts().layout_shared(std::move(job)));
    total += galleys.back()->height() + 40 + 2;
  }
  // Clamped each frame, as rows change height when chapters load and the panel can be resized. The
  // inner `max` keeps the upper bound from falling below 0, which `std::clamp` requires.
  scroll = std::clamp(scroll, 0.0f, std::max(0.0f, total - list.height()));
  {
    const ui::ClipScope clip(p, list);
    float y = list.min.y + 8 - scroll;
    const float x = L + 8;
    for (std::size_t i = 0; i < library.entries().size(); ++i) {
      const auto& e = library.entries()[i];
      const float h = galleys[i]->height() + 40;
      const ui::Rect row = ui::Rect::from_min_size({x, y}, {W, h});
      const ui::Response r = ui.interact(ui::Id("inspector-row", e->meta.id), row, ui::Sense::Click,
                                         {ui::Role::Row, e->meta.abbrev, true, e->meta.id == picked});
      const bool is_picked = e->meta.id == picked;
      if (is_picked)
        p.rect_filled(row, 10, palette.accent_soft);
      else if (auto wash = widgets::hover_fill(ui, r, palette, false))
        p.rect_filled(row, 10, *wash);
      const float aw = pages::text(p, e->meta.abbrev, {"ui-semibold", 12}, is_picked ? palette.accent : palette.ink,
                                   false, x + 8, y + 8, 20);
      pages::text(p, short_name(e->meta.name), {std::string(text::PROPORTIONAL), 11}, palette.ink_3, false,
                  x + 8 + aw + 6, y + 8, 20);
      if (std::find(columns.begin(), columns.end(), e->meta.id) != columns.end()) {
        const float t = p.fonts().layout_no_wrap("In parallel", {"ui-semibold", 11}, palette.accent)->width();
        const ui::Rect badge{{x + W - 22 - t, y + 8}, {x + W - 8, y + 28}};
        p.rect_filled(badge, 10, palette.accent_soft);
        pages::text(p, "In parallel", {"ui-semibold", 11}, palette.accent, false, badge.min.x + 7, badge.min.y, 20);
      }
      p.galley({x + 8, y + 30}, *galleys[i], palette.ink);
      if (r.clicked) translation = e->meta.id;
      y += h + 2;
    }
  }

  // The footer: add to the parallel columns.
  p.line_segment({L, B - 47.5f}, {R, B - 47.5f}, 1, palette.separator);
  const auto others = addable(library, columns);
  // A picked translation that is in the library and not yet a column is added by the click itself;
  // otherwise the click opens a menu of the remaining entries, and with none left the button is
  // dimmed and senses only hovering. With entries a and b and the column a, picking b adds it
  // directly, while picking a offers b in the menu.
  const bool direct = std::find(columns.begin(), columns.end(), picked) == columns.end() && library.contains(picked);
  const bool menu_mode = !direct && !others.empty();
  const bool enabled = direct || menu_mode;
  // 42 is 10 padding, the 16 icon, a 6 gap and 10 after the label; the icon and text offsets below
  // rest on the same numbers.
  const float bw = p.fonts().layout_no_wrap("Add to parallel", {"ui-medium", 12}, palette.ink)->width() + 42;
  const ui::Rect button{{L + 16, B - 36}, {L + 16 + bw, B - 12}};
  const ui::Response br = ui.interact(ui.id().with("inspector-add"), button,
                                      enabled ? ui::Sense::Click : ui::Sense::Hover,
                                      {ui::Role::Button, "Add to parallel", enabled, false});
  ui::paint_shadow(p, button, 12, palette.control);
  p.rect_filled(button, 12, palette.raised);
  if (enabled)
    if (auto wash = widgets::hover_fill(ui, br, palette, false)) p.rect_filled(button, 12, *wash);
  const theme::Colour ink = enabled ? palette.ink : times(palette.ink, 0.4f);
  {
    const icons::WeightScope weight(1.75f);
    icons::plus(p, ui::Rect::from_min_size({L + 26, B - 32}, {16, 16}), ink);
  }
  pages::text(p, "Add to parallel", {"ui-medium", 12}, ink, false, L + 48, B - 34, 20);
  if (direct && br.clicked) actions.push_back(A::AddColumn{picked});
  if (menu_mode) {
    // The menu is filled anew from `others` whenever it is shown; choosing an item requests the
    // column and closes the menu but leaves the picked row as it is.
    menu::popup(ui, br, palette).show(ui, [&](menu::Menu& m) {
      for (const auto& [id, text] : others)
        if (m.button(id, text, "", false).clicked) {
          actions.push_back(A::AddColumn{id});
          m.close();
        }
    });
  }
  pages::text(p, "C", {"ui-medium", 11}, palette.ink_3, true, R - 16, B - 34, 20);
  return close;
}

}  // namespace tolvane::panel
