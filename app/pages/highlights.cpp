// The highlights page: every highlighted verse, newest first, as cards in
// one or two columns, filtered by testament, book, colour and the search.

#include <algorithm>

#include <fmt/format.h>

#include "app/menus/popup.h"
#include "app/pages/painters.h"
#include "app/pages/pages.h"
#include "app/ui/icons.h"
#include "app/ui/runs.h"
#include "app/ui/widgets/buttons.h"
#include "app/ui/widgets/fields.h"
#include "app/ui/widgets/segmented.h"
#include "core/scripture/model.h"
#include "core/unicode.h"

namespace tolvane::pages::highlights {

// `n` counts highlights and `m` the books they are in. One highlight can only be in one book, so
// that case returns before `m` is looked at.
std::string subtitle(std::size_t n, std::size_t m) {
  if (n == 0) return "Nothing highlighted yet";
  if (n == 1) return "1 highlight";
  if (m == 1) return fmt::format("{} highlights in 1 book", n);
  return fmt::format("{} highlights in {} books", n, m);
}

// Gives the column count and the width of each. At 600 there are two of 290 with 20 between them;
// from 912 on they stay at 446. A single column stops growing at 566.
std::pair<int, float> columns(float w) {
  if (w >= 600) return {2, std::min((w - 20) * 0.5f, 446.0f)};
  return {1, std::min(w, 566.0f)};
}

// Runs as one pass per frame: refresh the cached highlights, show the filter controls, rebuild the
// rows if a filter changed, then place and paint the cards. Clicks only append to `actions`. The
// result is the y where the content ends.
float State::show(ui::Ui& ui, const Area& area, const PageContext& context, std::vector<actions::Action>& actions) {
  const app::Settings& settings = *context.settings;
  const theme::Palette& palette = theme::palette(settings.dark, settings.applied_theme);
  ui::Painter& p = ui.painter();
  const float x0 = area.left, x1 = area.right, y0 = area.top;
  const auto translation = page_translation(context);
  const std::string abbrev = translation ? translation->meta.abbrev : "";

  // Revision 0 counts as not loaded, so the list is read again for as long as the store reports 0.
  if (all_revision != context.store->revision() || all_revision == 0) {
    all = context.store->highlights_dated();
    all_books.clear();
    for (const auto& h : all) all_books.push_back(h.verse.book);
    // std::unique only drops neighbouring duplicates, so the books must be sorted first. The order
    // also becomes that of the book menu.
    std::sort(all_books.begin(), all_books.end());
    all_books.erase(std::unique(all_books.begin(), all_books.end()), all_books.end());
    all_revision = context.store->revision();
  }
  const std::vector<books::BookId>& books = all_books;
  title(p, palette, "Highlights", subtitle(all.size(), books.size()), x0, y0);
  if (all.empty()) {
    Empty e;
    e.icon = icons::highlighter;
    e.heading = "Your highlights will live here";
    e.body = "Select a verse and press 1\u20136 to mark it in a colour, or right-click it and pick one. 0 clears it.";
    e.buttons.push_back({"Open John 1", nullptr, 32, widgets::ButtonStyle::Primary});
    e.tips.push_back({{"1\u20136"}, "Highlight the selected verse"});
    return empty_page(ui, palette, area, e, actions);
  }

  static constexpr std::string_view TESTAMENTS[] = {"All", "OT", "NT"};
  const auto [seg_rect, chosen] =
      widgets::segmented_tight(ui, palette, ui.id().with("testament"), TESTAMENTS, x1, y0 + 42, testament);
  if (chosen && *chosen != testament) {
    // The chosen book may lie outside the new testament, which would leave the list empty, so it
    // is dropped.
    testament = *chosen;
    book.reset();
  }
  // Placed from the segments' measured left edge: 160 wide, ending 8 before them.
  const ui::Rect field{{seg_rect.min.x - 8 - 160, y0 + 26}, {seg_rect.min.x - 8, y0 + 58}};
  const std::string label = book ? book_label(translation.get(), *book) : "All books";
  const ui::Response f = widgets::select_field(ui, palette, field, label, icons::book, ui.id().with("book"));
  menu::popup(ui, f, palette).show(ui, [&](menu::Menu& m) {
    m.set_min_width(180);
    if (m.button("all", "All books", "", !book).clicked) {
      book.reset();
      m.close();
    }
    m.separator();
    for (books::BookId b : books)
      if (m.button(b.info().name, book_label(translation.get(), b), "", book == b).clicked) {
        book = b;
        // Going back to "All" keeps the testament filter from hiding the book just picked.
        // Together with the reset above, this means a book and a testament are not both set by
        // these controls.
        testament = 0;
        m.close();
      }
  });

  // Rows are filtered once per store revision, translation, query and filters.
  RowsKey key{context.store->revision(), translation ? translation->meta.id : "", std::string(unicode::trim(context.query)),
              testament, book};
  // The colour is left out of the key on purpose: it is applied later, while the cards are placed,
  // so switching colours doesn't rebuild the rows.
  if (!(key == rows_key)) {
    rows_key = key;
    rows.clear();
    const std::string q = unicode::to_lower(key.query);
    for (const auto& h : all) {
      const std::uint8_t b = h.verse.book.value;
      // Book values count from 0, so 0 to 38 are the Old Testament and 39 on is the New.
      if ((testament == 1 && b > 38) || (testament == 2 && b < 39)) continue;
      if (book && *book != h.verse.book) continue;
      // Stays empty without a translation or when it lacks the verse. The row is kept all the same
      // and can still be found by its title.
      std::string text;
      if (translation)
        if (auto v = translation->find(h.verse)) text = v->plain_text();
      if (!q.empty() && unicode::to_lower(verse_title(h.verse)).find(q) == std::string::npos &&
          unicode::to_lower(text).find(q) == std::string::npos)
        continue;
      rows.push_back({h, std::move(text)});
    }
  }

  // Colour pills, counting the rows.
  float px = x0;
  // -1 stands for "All". The counts come from rows not yet filtered by colour, so picking one
  // colour leaves the other pills' numbers unchanged.
  for (int c = -1; c < 6; ++c) {
    std::size_t n = 0;
    for (const auto& r : rows)
      if (c < 0 || static_cast<int>(r.h.color) == c) ++n;
    const std::string name = c < 0 ? "All" : settings.highlight_name(static_cast<std::size_t>(c));
    const std::string count = std::to_string(n);
    const bool selected = c < 0 ? !colour : colour && *colour == c;
    const float w = widgets::pill_tab_width(p, name, count, selected, c >= 0);
    const ui::Rect r = ui::Rect::from_min_size({px, y0 + 78}, {w, 28});
    const std::optional<text::Colour> dot =
        c < 0 ? std::nullopt : std::optional<text::Colour>(palette.swatch[static_cast<std::size_t>(c)]);
    // Ids from the colour index: names are the user's own text.
    if (widgets::pill_tab(ui, palette, r, name, count, dot, selected, ui.id().with("colour").with(c + 1)).clicked)
      colour = c < 0 ? std::nullopt : std::optional<std::uint8_t>(static_cast<std::uint8_t>(c));
    px += w + 4;
  }

  const auto [ncol, cw] = columns(x1 - x0);
  // Verse texts are flowed once per store revision, translation and width.
  FlowKey fk{context.store->revision(), translation ? translation->meta.id : "", cw};
  // The lines are stored by verse and don't depend on the search or filters, so those can change
  // without flowing the texts again.
  if (!(fk == flow_key)) {
    flowed.clear();
    flow_key = fk;
  }
  float bottoms[2] = {y0 + 126, y0 + 126};
  const text::FontId serif{"serif", 16};
  for (const auto& row : rows) {
    if (colour && static_cast<std::uint8_t>(row.h.color) != *colour) continue;
    // Each card goes to the column that ends higher up, and a tie goes left. If the first card is
    // 109 high, the left column ends 125 further down and the second card goes right. With one
    // column, bottoms[1] never moves from its start.
    const int c = ncol == 2 && bottoms[1] < bottoms[0] ? 1 : 0;
    const float cx = x0 + static_cast<float>(c) * (cw + 20);
    const std::uint32_t key = verse_key(row.h.verse);
    auto found = flowed.find(key);
    if (found == flowed.end())
      found = flowed.emplace(key, row.text.empty() ? Lines{} : widgets::flow_indented(p, row.text, serif, 3, 12, cw - 36, cw - 36)).first;
    const Lines& lines = found->second;
    // 43 for the header, 26 for each line and 14 below: two lines make 109. A verse without text
    // keeps the room of one line.
    const float h = 43 + 26.0f * static_cast<float>(std::max<std::size_t>(lines.size(), 1)) + 14;
    const ui::Rect card = ui::Rect::from_min_size({cx, bottoms[c]}, {cw, h});
    // Must come before the visibility test: cards out of view still take up space, and skipping
    // them here would shift the ones below and shorten the page.
    bottoms[c] = card.max.y + 16;
    if (!area.in_view(card.min.y, card.max.y)) continue;
    const ui::Response resp = ui.interact(ui.id().with("highlight").with(key), card, ui::Sense::Click, {ui::Role::Row, {}});
    // The remainder keeps the index within the six colours used above.
    const auto ci = static_cast<std::size_t>(row.h.color) % 6;
    ui::Rect shadow = card;
    shadow.min.y += 1;
    shadow.max.y += 1;
    p.rect_filled(shadow, 14, {0, 0, 0, 10});
    p.rect_filled(card, 14, palette.surface);
    widgets::stroke_outside(p, card, 14, 0.5f, resp.contains_pointer ? palette.ink_3 : palette.border);
    p.circle_filled({card.min.x + 21, card.min.y + 24}, 5, palette.swatch[ci]);
    const float rw = text(p, verse_title(row.h.verse), {"ui-semibold", 13}, palette.ink, false, card.min.x + 34,
                          card.min.y + 16, 16);
    text(p, abbrev, {"ui-medium", 11}, palette.ink_3, false, card.min.x + 34 + rw + 8, card.min.y + 16, 16);
    text(p, month_day(row.h.created), {std::string(text::PROPORTIONAL), 12}, palette.ink_3, true, card.max.x - 16,
         card.min.y + 16, 16);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      float w = 0;
      // The band behind a line is as wide as its runs together. It starts 2 left of the text and
      // is 4 wider, which leaves 2 on either side.
      for (const auto& run : lines[i]) w += widgets::line(p, run.text, run.font, palette.ink, run.tracking)->width();
      const float top = card.min.y + 43 + 26.0f * static_cast<float>(i);
      p.rect_filled(ui::Rect::from_min_size({card.min.x + 16, top}, {w + 4, 24}), 3, palette.highlight[ci]);
      widgets::paint_runs(p, lines[i], palette.ink, card.min.x + 18, top + 12 + 0.4345f * 16);
    }
    // A verse that yields no chapter index ignores the click.
    if (resp.clicked)
      if (auto chapter = row.h.verse.chapter_idx())
        actions.push_back(actions::Action::GoToChapter{*chapter, row.h.verse.verse, true});
    context_menu(ui, resp, palette, [&](menu::Menu& m) {
      if (m.button("remove", "Remove Highlight", "", false).clicked) {
        actions.push_back(actions::Action::ClearHighlight{row.h.verse});
        m.close();
      }
    });
  }
  // With no cards both columns still end at their start, so the page ends just below the pills.
  return std::max({y0 + 126, bottoms[0], bottoms[1]});
}

}  // namespace tolvane::pages::highlights
