// The bookmarks page: every bookmarked verse in canonical order under book
// labels, or newest first, with the verse text, a jump and a removal.

#include <algorithm>

#include <fmt/format.h>

#include "app/pages/painters.h"
#include "app/pages/pages.h"
#include "app/ui/icons.h"
#include "app/ui/runs.h"
#include "app/ui/widgets/buttons.h"
#include "app/ui/widgets/segmented.h"
#include "core/scripture/model.h"
#include "core/unicode.h"

namespace tolvane::pages::bookmarks {
namespace {

// Fixes the last argument of icons::bookmark to false so that it fits the empty page's icon slot;
// the rows below pass true.
void bookmark_outline(const ui::Painter& p, const ui::Rect& r, text::Colour c) { icons::bookmark(p, r, c, false); }

}  // namespace

// Takes the number of verses and of books: 5 and 1 give "5 verses in 1 book". A single verse is
// answered before the books are looked at.
std::string subtitle(std::size_t n, std::size_t m) {
  if (n == 0) return "Nothing bookmarked yet";
  if (n == 1) return "1 verse";
  if (m == 1) return fmt::format("{} verses in 1 book", n);
  return fmt::format("{} verses in {} books", n, m);
}

float State::show(ui::Ui& ui, const Area& area, const PageContext& context, std::vector<actions::Action>& actions) {
  const app::Settings& settings = *context.settings;
  const theme::Palette& palette = theme::palette(settings.dark, settings.applied_theme);
  ui::Painter& p = ui.painter();
  const float x0 = area.left, x1 = area.right, y0 = area.top;
  const auto translation = page_translation(context);
  const std::string abbrev = translation ? translation->meta.abbrev : "";

  auto marks = context.store->bookmarks();
  std::size_t m = 0;
  // Counts the places where the book changes between neighbours, so books 0, 0, 18, 42 give 3.
  // This relies on the store returning the verses of one book together, as do the labels below.
  for (std::size_t i = 0; i < marks.size(); ++i)
    if (i == 0 || marks[i].first.book != marks[i - 1].first.book) ++m;
  title(p, palette, "Bookmarks", subtitle(marks.size(), m), x0, y0);
  // Tests the bookmarks before the query is applied, so a search without matches keeps the title,
  // Export and the order switch.
  if (marks.empty()) {
    Empty e;
    e.icon = bookmark_outline;
    e.heading = "Your bookmarks will live here";
    e.body = "Select a verse and press B, or right-click it and choose Bookmark. Bookmarks stay on this computer and "
             "export with your notes.";
    e.buttons.push_back({"Open John 1", nullptr, 32, widgets::ButtonStyle::Primary});
    e.tips.push_back({{"B"}, "Bookmark the selected verse"});
    return empty_page(ui, palette, area, e, actions);
  }

  const widgets::Button exp{"Export", icons::upload, 32, widgets::ButtonStyle::Secondary};
  const float ew = exp.width(p);
  const ui::Rect er = ui::Rect::from_min_size({x1 - ew, y0 + 26}, {ew, 32});
  if (exp.show(ui, palette, er, ui.id().with("export")).clicked) actions.push_back(actions::Action::Export{1});
  static constexpr std::string_view ORDERS[] = {"Canonical", "Recent"};
  const auto [order_rect, chosen] =
      widgets::segmented_tight(ui, palette, ui.id().with("order"), ORDERS, er.min.x - 8, y0 + 42, recent ? 1 : 0);
  // Applied before the rows are sorted, so the new order shows in this frame.
  if (chosen) recent = *chosen == 1;

  const std::string q = unicode::to_lower(unicode::trim(context.query));
  struct Row {
    books::VerseRef verse;
    std::int64_t created;
    std::string text;
  };
  std::vector<Row> rows;
  for (const auto& [verse, mark] : marks) {
    std::string text;
    if (translation)
      if (auto v = translation->find(verse)) text = v->plain_text();
    // Either the verse's title or its text may match. A verse the translation lacks has empty text
    // and can be found by its title only.
    if (!q.empty() && unicode::to_lower(verse_title(verse)).find(q) == std::string::npos &&
        unicode::to_lower(text).find(q) == std::string::npos)
      continue;
    rows.push_back({verse, mark.created, std::move(text)});
  }
  // Stable, so bookmarks with the same creation time keep the store's order.
  if (recent)
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.created > b.created; });

  // A page 900 wide gives 620, one 600 wide gives 460, and a very narrow one still gives a
  // positive width.
  const float tw = std::max(std::min(x1 - x0 - 140, 620.0f), 1.0f);
  // The wrapped lines are kept between frames and dropped when the store, the translation or the
  // width changes. The query and the order are not in the key because the lines are stored by
  // verse, wherever its row stands.
  FlowKey fk{context.store->revision(), translation ? translation->meta.id : "", tw};
  if (!(fk == flow_key)) {
    flowed.clear();
    flow_key = fk;
  }
  const text::FontId serif{"serif", 17};
  float y = y0 + 78;
  std::optional<books::BookId> labelled;
  for (const Row& row : rows) {
    // The optional starts empty, so the first row gets a label. Labels follow the filtered rows,
    // so a book with no match has none.
    if (!recent && labelled != row.verse.book) {
      group_label(p, palette, book_label(translation.get(), row.verse.book), x0, y + 12);
      labelled = row.verse.book;
      y += 32;
    }
    const std::uint32_t key = verse_key(row.verse);
    auto found = flowed.find(key);
    // Done for rows out of view as well, since their line count sets the height of the page.
    // Verses without text store an empty result.
    if (found == flowed.end())
      found = flowed.emplace(key, row.text.empty() ? Lines{} : widgets::flow_indented(p, row.text, serif, 2, 13, tw, tw)).first;
    const Lines& lines = found->second;
    // One line of text gives 74 and two give 102; a verse without text takes the height of one
    // line.
    const float h = 28.0f * static_cast<float>(std::max<std::size_t>(1, lines.size())) + 46;
    const ui::Rect r{{x0, y}, {x1, y + h}};
    // Moved on before the view test, so skipped rows still count towards the position of later
    // ones and the bottom that is returned.
    y += h;
    if (!area.in_view(r.min.y, r.max.y)) continue;
    const ui::Response resp = ui.interact(ui.id().with("bookmark").with(key), r, ui::Sense::Click, {ui::Role::Row, {}});
    const bool hovered = resp.contains_pointer;
    if (hovered)
      p.rect_filled(r, 12, resp.pressed ? palette.fill_strong : palette.fill);
    else
      p.line_segment({x0, r.max.y - 0.5f}, {x1, r.max.y - 0.5f}, 1, palette.separator);
    {
      icons::WeightScope weight(1.75f);
      icons::bookmark(p, ui::Rect::from_min_size({x0 + 14, r.min.y + 18}, {16, 16}), palette.accent, true);
    }
    const float rw = text(p, verse_title(row.verse), {"ui-semibold", 13}, palette.ink, false, x0 + 44, r.min.y + 12, 20);
    text(p, abbrev, {"ui-medium", 11}, palette.ink_3, false, x0 + 44 + rw + 8, r.min.y + 14, 16);
    for (std::size_t i = 0; i < lines.size(); ++i)
      widgets::paint_runs(p, lines[i], palette.ink, x0 + 44, r.min.y + 34 + 28.0f * static_cast<float>(i) + 12 + 7.3865f);
    // Set when one of the row's buttons took the click, so that removing a bookmark does not also
    // open its chapter through the row.
    bool button = false;
    if (hovered) {
      const ui::Response go = widgets::round_button(ui, palette, {{x1 - 74, r.min.y + 12}, {x1 - 46, r.min.y + 40}},
                                                    icons::arrow_right, ui.id().with("bookmark-go").with(key));
      const ui::Response rm = widgets::round_button(ui, palette, {{x1 - 44, r.min.y + 12}, {x1 - 16, r.min.y + 40}},
                                                    icons::trash, ui.id().with("bookmark-remove").with(key));
      if (go.clicked) {
        button = true;
        // Without a chapter index there is nowhere to go, so no action is queued.
        if (auto chapter = row.verse.chapter_idx())
          actions.push_back(actions::Action::GoToChapter{*chapter, row.verse.verse, true});
      }
      if (rm.clicked) {
        button = true;
        actions.push_back(actions::Action::RemoveBookmark{row.verse});
      }
    } else {
      text(p, month_day(row.created), {std::string(text::PROPORTIONAL), 12}, palette.ink_3, true, x1 - 16,
           r.min.y + 16, 16);
    }
    if (resp.clicked && !button)
      if (auto chapter = row.verse.chapter_idx())
        actions.push_back(actions::Action::GoToChapter{*chapter, row.verse.verse, true});
  }
  return rows.empty() ? y0 + 78 : y;
}

}  // namespace tolvane::pages::bookmarks
