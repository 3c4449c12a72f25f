// The study lists under an empty search: the Bookmarks and Highlights
// sections, the Library and History rows and the Ask conversations.

#include <algorithm>

#include <fmt/format.h>

#include "app/pages/painters.h"
#include "app/sidebar/sidebar.h"
#include "app/ui/icons.h"
#include "app/ui/widgets/badges.h"
#include "app/ui/widgets/buttons.h"
#include "core/scripture/model.h"

namespace tolvane::sidebar {
namespace {

using A = actions::Action;

// Common form of a bookmark and a highlight, so one routine can draw both lists. `highlight`
// decides the colour bar, the indent, the widget id and which removal action is pushed; `swatch`
// is read only when it is true.
struct StudyRow {
  bool highlight = false;
  books::VerseRef verse;
  text::Colour swatch{};
};

void bookmark_outline(const ui::Painter& p, const ui::Rect& r, text::Colour c) { icons::bookmark(p, r, c, false); }

// `x` is the left edge and `cy` the vertical centre: text 16 high at cy 18 starts at 10. The text
// isn't wrapped, so a long string runs on to the right.
void left_text(const ui::Painter& p, std::string_view s, text::FontId f, text::Colour c, float x, float cy) {
  if (s.empty()) return;
  auto g = p.fonts().layout_no_wrap(std::string(s), std::move(f), c);
  p.galley({x, cy - g->height() / 2}, *g, c);
}

}  // namespace

// A section just opened becomes `last_opened`; closing one hands that to a section still open, or
// clears it when both are shut. The enum values index the two-element arrays, so another section
// needs longer arrays too.
void Sidebar::fold(StudySection section) {
  const auto i = static_cast<std::size_t>(section);
  expanded[i] = !expanded[i];
  if (expanded[i])
    last_opened = section;
  else if (expanded[1])
    last_opened = StudySection::Highlights;
  else if (expanded[0])
    last_opened = StudySection::Bookmarks;
  else
    last_opened.reset();
}

// Toggles rather than opens, so the same name twice restores the fold state; any other name
// changes nothing.
void Sidebar::open_study(std::string_view name) {
  if (name == "bookmarks") fold(StudySection::Bookmarks);
  if (name == "highlights") fold(StudySection::Highlights);
}

// Each allocation moves the cursor, so the order of the code is the order on screen. Folds and the
// filter change members at once, while navigation, removal and export are only queued in
// `actions`. `context.store` must not be null, nor `context.library` once a section is expanded.
void Sidebar::study_tab(ui::Ui& ui, const SidebarContext& context, const theme::Palette& palette,
                        std::vector<actions::Action>& actions) {
  study::StudyStore& store = *context.store;
  ui::Painter& p = ui.painter();
  const float L = ui.max_rect().min.x, R = ui.max_rect().max.x, W = R - L;
  const std::size_t bookmark_count = store.bookmarks().size();
  const std::size_t highlight_count = store.highlights().size();

  // Heading.
  const ui::Rect head = ui.allocate({W, 28});
  left_text(p, "Study", {"ui-semibold", 11}, palette.ink_3, L + 8, head.min.y + 18);

  library::SharedTranslation translation;
  // Nothing is loaded while both sections are folded, and the second one reuses what the first
  // got. After a failed load the rows show no verse text and fall back to the book's display name.
  auto load = [&] {
    if (translation) return;
    if (auto t = context.library->load(context.translation)) translation = *t;
  };

  auto section_row = [&](StudySection s, std::string label, icons::Icon icon, std::size_t count, std::uint8_t page) {
    const auto i = static_cast<std::size_t>(s);
    // The row's place is worked out before the widget draws it, because the hover test has to
    // settle `row.disclosure` beforehand. The 32 has to agree with the height the widget takes.
    const ui::Rect next{{L, ui.cursor().y}, {R, ui.cursor().y + 32}};
    const std::optional<ui::Vec2> at = ui.input().pointer();
    const bool over = at && next.contains(*at) && p.clip_rect().contains(*at);
    widgets::DisclosureRow row;
    row.label = std::move(label);
    row.icon = icon;
    row.selected = context.open_page == page;
    // Three states: true while unfolded, false while folded under the pointer, and unset
    // otherwise.
    if (expanded[i]) row.disclosure = true;
    else if (over) row.disclosure = false;
    if (count > 0) row.count = std::to_string(count);
    const ui::Response r = widgets::disclosure_row(ui, palette, row);
    if (r.clicked) {
      // The last 28 units of the row fold it: with R at 300, a click at 280 folds and one at 270
      // opens the page, as does a click without a pointer position. `expanded` is tested after
      // this, so the list appears in the same frame.
      if (r.pointer && r.pointer->x > R - 8 - 16 - 4)
        fold(s);
      else
        actions.push_back(A::OpenPage{page});
    }
  };

  auto study_rows = [&](StudySection s, std::vector<StudyRow> rows) {
    const auto i = static_cast<std::size_t>(s);
    if (rows.empty()) {
      const std::string_view msg = s == StudySection::Bookmarks
                                       ? "No bookmarks yet. Select a verse and press B (or Ctrl+D)."
                                       : "No highlights yet. Select a verse and press 1\u20136.";
      auto g = p.fonts().layout_shared(text::LayoutJob::simple(std::string(msg), {"ui", 12}, palette.ink_2, W - 24));
      const ui::Rect r = ui.allocate({W, g->height() + 16});
      p.galley({L + 12, r.min.y + 8}, *g, palette.ink_2);
      return;
    }
    // Seven rows show five and then "Show all 7"; exactly five show no button.
    const std::size_t n = show_all[i] ? rows.size() : std::min<std::size_t>(rows.size(), 5);
    for (std::size_t k = 0; k < n; ++k) {
      const StudyRow& row = rows[k];
      const float indent = row.highlight ? 23 : 12;
      std::string plain;
      // `plain` stays empty without a translation or when it lacks this verse; the row then keeps
      // only its reference line.
      if (translation)
        if (auto v = translation->find(row.verse)) plain = v->plain_text();
      text::LayoutJob job = text::LayoutJob::simple(plain, {"serif", 14}, palette.ink_2, W - indent - 12);
      job.sections.front().format.line_height = 20;
      job.wrap.max_rows = 2;
      auto g = p.fonts().layout_shared(std::move(job));
      // 30 for the reference line above the snippet and 10 below it, so a snippet 40 high gives a
      // row of 80.
      const float h = 40 + (plain.empty() ? 0 : g->height());
      const ui::Rect r = ui.allocate({W, h});
      const std::uint32_t key = pages::verse_key(row.verse);
      // The id comes from the verse, not the position, so a row keeps its interaction state when
      // rows above it come or go. The prefixes separate the two rows of a verse that is both
      // bookmarked and highlighted.
      const ui::Response resp =
          ui.interact(ui.id().with(row.highlight ? "hl-row" : "bm-row").with(key), r, ui::Sense::Click, {ui::Role::Row, {}});
      const bool current = context.first_selected && *context.first_selected == row.verse;
      if (current)
        p.rect_filled(r, 10, palette.accent_soft);
      else if (auto fill = widgets::hover_fill(ui, resp, palette, false); fill && resp.hovered)
        p.rect_filled(r, 10, *fill);
      if (row.highlight) p.rect_filled({{L + 12, r.min.y + 10}, {L + 15, r.max.y - 10}}, 2, row.swatch);
      const std::string_view book = translation ? translation->meta.ref_name(row.verse.book) : row.verse.book.display_name();
      left_text(p, fmt::format("{} {}:{}", book, row.verse.chapter, row.verse.verse), {"ui-semibold", 13},
                current ? palette.accent : palette.ink, L + indent, r.min.y + 18);
      if (translation) {
        auto ab = p.fonts().layout_no_wrap(translation->meta.abbrev, {"ui-medium", 11}, palette.ink_3);
        p.galley({R - 12 - ab->width(), r.min.y + 18 - ab->height() / 2}, *ab, palette.ink_3);
      }
      if (!plain.empty()) p.galley({L + indent, r.min.y + 30}, *g, palette.ink_2);
      // A reference that yields no chapter index makes the click do nothing.
      if (resp.clicked)
        if (auto chapter = row.verse.chapter_idx()) actions.push_back(A::GoToChapter{*chapter, row.verse.verse, true});
      pages::context_menu(ui, resp, palette, [&](menu::Menu& m) {
        if (m.button("remove", row.highlight ? "Remove highlight" : "Remove bookmark", "", false).clicked) {
          if (row.highlight)
            actions.push_back(A::ClearHighlight{row.verse});
          else
            actions.push_back(A::RemoveBookmark{row.verse});
          m.close();
        }
        m.separator();
        // Export and import carry no verse, so they do the same from whichever row. The number
        // picks the format: 1 for Markdown, 0 for JSON.
        if (m.button("export-md", "Export as Markdown\u2026", "", false).clicked) {
          actions.push_back(A::Export{1});
          m.close();
        }
        if (m.button("export-json", "Export as JSON\u2026", "", false).clicked) {
          actions.push_back(A::Export{0});
          m.close();
        }
        if (m.button("import", "Import\u2026", "", false).clicked) {
          actions.push_back(A::ImportNotes{});
          m.close();
        }
      });
    }
    if (n < rows.size()) {
      const ui::Rect r = ui.allocate({W, 28});
      const ui::Response resp = ui.interact(ui.id().with("show-all").with(i), r, ui::Sense::Click,
                                            {ui::Role::Button, "Show all"});
      if (auto fill = widgets::hover_fill(ui, resp, palette, false); fill && resp.hovered) p.rect_filled(r, 8, *fill);
      left_text(p, fmt::format("Show all {}", rows.size()), {"ui-medium", 12}, palette.accent, L + 12, r.center().y);
      // Shows from the next frame, as `n` is already spent. Folding doesn't reset it, so a
      // reopened section is still in full.
      if (resp.clicked) show_all[i] = true;
    }
  };

  // Bookmarks.
  section_row(StudySection::Bookmarks, "Bookmarks", bookmark_outline, bookmark_count, 1);
  if (expanded[0]) {
    load();
    // A local list, so sorting leaves the store alone. Newest come first, and the stable sort
    // keeps bookmarks with equal times in the store's order.
    auto marks = store.bookmarks();
    std::stable_sort(marks.begin(), marks.end(),
                     [](const auto& a, const auto& b) { return a.second.created > b.second.created; });
    std::vector<StudyRow> rows;
    rows.reserve(marks.size());
    for (const auto& [verse, mark] : marks) rows.push_back({false, verse, {}});
    study_rows(StudySection::Bookmarks, std::move(rows));
  }

  // Highlights, with the colour filter.
  section_row(StudySection::Highlights, "Highlights", icons::highlighter, highlight_count, 2);
  if (expanded[1]) {
    load();
    const ui::Rect strip = ui.allocate({W, 32});
    {
      auto g = p.fonts().layout_no_wrap("All", {"ui-semibold", 11}, palette.ink_2);
      const ui::Rect chip = ui::Rect::from_min_size({strip.min.x + 32, strip.min.y + 4}, {g->width() + 16, 20});
      const ui::Response r = ui.interact(ui.id().with("hl-all"), chip, ui::Sense::Click,
                                         {ui::Role::Tab, "All", true, highlight_filter == 255});
      // 255 means no filter and 0 to 5 pick a colour. Read before the click is handled, so the
      // chip's look changes a frame later.
      const bool on = highlight_filter == 255;
      if (on)
        p.rect_filled(chip, 10, palette.accent);
      else if (auto fill = widgets::hover_fill(ui, r, palette, false); fill && r.hovered)
        p.rect_filled(chip, 10, *fill);
      const text::Colour c = on ? palette.on_accent : palette.ink_2;
      p.galley({chip.center().x - g->width() / 2, chip.center().y - g->height() / 2}, *g, c);
      if (r.clicked) highlight_filter = 255;
      float x = chip.max.x + 8;
      // `x` is the left edge of a dot 16 wide, and its hit box reaches 2 past either side. From x
      // 100 the box is 98 to 118 and the next one 122 to 142, so they don't overlap.
      for (std::uint8_t c6 = 0; c6 < 6; ++c6) {
        const ui::Vec2 centre{x + 8, strip.min.y + 14};
        const ui::Rect hit = ui::Rect::from_min_size({x - 2, centre.y - 10}, {20, 20});
        const ui::Response d = ui.interact(ui.id().with("hl").with(records::HIGHLIGHT_COLORS[c6]), hit, ui::Sense::Click,
                                           {ui::Role::Tab, records::HIGHLIGHT_COLORS[c6], true, highlight_filter == c6});
        // Drawn before the dot, because the hover disc of radius 11 would cover the dot of radius
        // 8.
        if (highlight_filter == c6)
          p.circle_stroke(centre, 10.75f, 1.5f, palette.ink);
        else if (d.hovered)
          p.circle_filled(centre, 11, palette.fill_strong);
        p.circle_filled(centre, 8, palette.swatch[c6]);
        p.circle_stroke(centre, 7.75f, 0.5f, {0, 0, 0, 46});
        ui.interaction().tooltip(d, fmt::format("Only {} highlights", records::HIGHLIGHT_COLORS[c6]));
        // Clicking the active colour turns the filter off. The rows are gathered below this, so
        // the list follows in the same frame.
        if (d.clicked) highlight_filter = highlight_filter == c6 ? 255 : c6;
        x += 16 + 8;
      }
    }
    std::vector<StudyRow> rows;
    for (const auto& h : store.highlights_dated()) {
      const auto colour = static_cast<std::uint8_t>(h.color);
      // The bound comes first: a colour above 5 would index past the six swatches. The count in
      // the section's row ignores this filter.
      if (colour > 5 || (highlight_filter != 255 && colour != highlight_filter)) continue;
      rows.push_back({true, h.verse, palette.swatch[colour]});
    }
    study_rows(StudySection::Highlights, std::move(rows));
  }

  // Library and History.
  {
    widgets::DisclosureRow row;
    row.label = "Library";
    row.icon = icons::folder;
    row.selected = context.open_page == 4;
    const auto items = store.item_count();
    if (items && *items > 0) row.count = std::to_string(*items);
    if (widgets::disclosure_row(ui, palette, row).clicked) actions.push_back(A::OpenPage{4});
  }
  {
    widgets::DisclosureRow row;
    row.label = "History";
    row.icon = icons::history;
    row.selected = context.open_page == 3;
    if (widgets::disclosure_row(ui, palette, row).clicked) actions.push_back(A::OpenPage{3});
  }

  // Conversations, reread when the store's revision moves.
  if (store.revision() != chats_revision) {
    // Emptied before reading, so a failure shows its message and not the old titles.
    chats.clear();
    chats_error.reset();
    if (auto listed = store.list_chats())
      for (auto& c : *listed) chats.push_back({std::move(c.title), c.id, c.updated});
    else
      chats_error = fmt::format("Couldn't read the conversations: {:#}", listed.error());
    // Stored after a failed read too, so the error stands until the revision moves again and the
    // read isn't repeated each frame.
    chats_revision = store.revision();
  }
  const ui::Rect head2 = ui.allocate({W, 44});
  const float line_y = head2.min.y + 30;
  const std::optional<ui::Vec2> at = ui.input().pointer();
  // The New conversation button exists only while the pointer is in this band. The band runs from
  // 14 to 44 below the top and the button from 16 to 44, so moving onto the button keeps it there.
  const bool head_hovered = at && at->y >= head2.min.y + 14 && at->y < head2.max.y && at->x >= L && at->x < R &&
                            p.clip_rect().contains(*at);
  auto recents = p.fonts().layout_no_wrap("Recents", {"ui-semibold", 11}, palette.ink_3);
  const float chev_right = L + 8 + recents->width() + 4 + 14;
  const ui::Response fold_r = ui.interact(ui.id().with("recents-fold"), {{L, head2.min.y + 16}, {chev_right + 6, head2.max.y}},
                                          ui::Sense::Click, {ui::Role::Button, "Recents"});
  const text::Colour rc = fold_r.hovered ? palette.ink_2 : palette.ink_3;
  p.galley({L + 8, line_y - recents->height() / 2}, *recents, rc);
  if (head_hovered) {
    const ui::Rect chev = ui::Rect::from_min_size({L + 8 + recents->width() + 4, line_y - 7}, {14, 14});
    (recents_open ? icons::chevron_down : icons::disclosure)(p, chev, rc);
    const ui::Rect nb = ui::Rect::from_min_size({R - 28, line_y - 14}, {28, 28});
    const ui::Response n = ui.interact(ui.id().with("recents-new"), nb, ui::Sense::Click,
                                       {ui::Role::Button, "New conversation"});
    if (auto fill = widgets::hover_fill(ui, n, palette, false); fill && n.hovered) p.rect_filled(nb, 8, *fill);
    icons::compose(p, ui::Rect::from_min_size(nb.center() - ui::Vec2{9, 9}, {18, 18}), n.hovered ? palette.ink : palette.ink_2);
    ui.interaction().tooltip(n, "New conversation");
    if (n.clicked) actions.push_back(A::NewConversation{});
  }
  // Toggled after the chevron is drawn: the list follows at once, the chevron a frame later.
  if (fold_r.clicked) recents_open = !recents_open;
  // From here on the method returns early when folded, failed or empty, so a block added after the
  // conversations would be skipped in those cases.
  if (!recents_open) return;
  if (chats_error) {
    auto g = p.fonts().layout_shared(text::LayoutJob::simple(*chats_error, {"ui", 12}, palette.danger, W - 16));
    const ui::Rect r = ui.allocate({W, std::max(32.0f, g->height() + 12)});
    p.galley({L + 8, r.center().y - g->height() / 2}, *g, palette.danger);
    return;
  }
  if (chats.empty()) {
    const ui::Rect r = ui.allocate({W, 32});
    left_text(p, "Conversations with Ask show here", {"ui", 12}, palette.ink_3, L + 8, r.center().y);
    return;
  }
  for (const ChatRow& c : chats) {
    const ui::Rect r = ui.allocate({W, 32});
    const ui::Response resp = ui.interact(ui.id().with("chat").with(c.id), r, ui::Sense::Click, {ui::Role::Row, {}});
    // An empty optional equals no id, so without an open conversation no row is marked.
    const bool open = context.open_conversation == c.id;
    if (open)
      p.rect_filled(r, 8, palette.accent_soft);
    else if (auto fill = widgets::hover_fill(ui, resp, palette, false); fill && resp.hovered)
      p.rect_filled(r, 8, *fill);
    // The floor of 1 keeps the wrap width positive in a very narrow panel. One row with breaks
    // allowed anywhere cuts a long title at the edge, even inside a word.
    text::LayoutJob job = text::LayoutJob::simple(c.title, {open ? "ui-semibold" : "ui", 13},
                                                  open ? palette.accent : palette.ink, std::max(W - 16, 1.0f));
    job.wrap.max_rows = 1;
    job.wrap.break_anywhere = true;
    auto g = p.fonts().layout_shared(std::move(job));
    p.galley({L + 8, r.center().y - g->height() / 2}, *g, palette.ink);
    if (resp.clicked && !open) actions.push_back(A::OpenConversation{c.id});
    pages::context_menu(ui, resp, palette, [&](menu::Menu& m) {
      if (m.button("delete", "Delete Conversation", "", false).clicked) {
        // The row stays until the store's revision moves and the list is read again.
        actions.push_back(A::DeleteConversation{c.id});
        m.close();
      }
    });
  }
}

}  // namespace tolvane::sidebar
