// The sidebar's search view: the header, the results and their layout into
// entries, the painted result list with its snippets, and the view for a
// search without results.

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/menus/popup.h"
#include "app/pages/empty.h"
#include "app/sidebar/sidebar.h"
#include "app/ui/icons.h"
#include "app/ui/scroll_area.h"
#include "app/ui/widgets/buttons.h"
#include "app/ui/widgets/segmented.h"
#include "app/ui/widgets/toggles.h"
#include "core/scripture/model.h"
#include "core/search/suggest.h"
#include "core/unicode.h"

namespace tolvane::sidebar {
namespace {

constexpr std::size_t MEASURED = 2000;
constexpr float HEADING_HEIGHT = 28;

// Rounds to the nearest 1/32: 10.02 becomes 321/32, or 10.03125.
float round32(float y) { return std::round(y * 32) / 32; }

text::TextFormat format(std::string_view family, float size, text::Colour colour, std::optional<float> lh = {}) {
  text::TextFormat f;
  f.font = {std::string(family), size};
  f.colour = colour;
  f.line_height = lh;
  return f;
}

void paint_left(const ui::Painter& p, std::string_view s, text::FontId font, text::Colour c, float x, float cy) {
  if (s.empty()) return;
  auto g = p.fonts().layout_no_wrap(std::string(s), std::move(font), c);
  p.galley({x, cy - g->height() / 2}, *g, c);
}

// Draws the text so that it ends at x and returns its width, 0 for empty text. search_view uses
// the width to size the click area of the sort order.
float paint_right(const ui::Painter& p, std::string_view s, text::FontId font, text::Colour c, float x, float cy) {
  if (s.empty()) return 0;
  auto g = p.fonts().layout_no_wrap(std::string(s), std::move(font), c);
  p.galley({x - g->width(), cy - g->height() / 2}, *g, c);
  return g->width();
}

// Picks the segment to light for a scope. A single book lights its testament: indices 0 to 38 give
// segment 1, and 39 upwards give segment 2.
std::size_t lit_segment(const search::Scope& s) {
  switch (s.kind) {
    case search::Scope::Kind::All: return 0;
    case search::Scope::Kind::OldTestament: return 1;
    case search::Scope::Kind::NewTestament: return 2;
    case search::Scope::Kind::Book: return s.book.value < 39 ? 1 : 2;
  }
  return 0;
}

void scope_menu(menu::Menu& m, Sidebar& sb, books::BookId current) {
  m.set_min_width(200);
  const bool single = sb.scope.kind == search::Scope::Kind::Book;
  // "All books" means all books of the scope in force. In a testament scope it leaves the scope
  // alone and just closes the menu; from a single book it goes back to the whole Bible.
  if (m.button("all-books", "All books", "", !single).clicked) {
    if (sb.scope.kind != search::Scope::Kind::OldTestament && sb.scope.kind != search::Scope::Kind::NewTestament)
      sb.scope = search::Scope::all();
    m.close();
  }
  const std::string mine = fmt::format("{} (this book)", current.info().name);
  if (m.button("this-book", mine, "", single && sb.scope.book == current).clicked) {
    sb.scope = search::Scope::of_book(current);
    m.close();
  }
  m.separator();
  // The books listed are the half-open range from first to end: 0 to 39 for the Old Testament, 39
  // to 66 for the New, and all 66 when the scope is the whole Bible or a single book.
  std::uint8_t first = 0, end = 66;
  if (sb.scope.kind == search::Scope::Kind::OldTestament) end = 39;
  if (sb.scope.kind == search::Scope::Kind::NewTestament) first = 39;
  // At most 280 high, less where the window is too low for it, so the
  // menu need not scroll around a list that scrolls; three rows at least.
  const float rows = 28.0f * static_cast<float>(end - first);
  const float height = std::min({280.0f, rows, std::max(m.room_left(), 3 * menu::ITEM_HEIGHT)});
  const ui::Rect list = m.ui().allocate({m.width(), height});
  ui::ScrollArea area(m.ui(), list, ui::Id("scope-books"));
  // The rows go into a second menu inside the scroll area, so their width has to be handed to the
  // outer menu through need_width afterwards. Closing is done on the outer menu, m.
  menu::Menu inner(area.ui(), m.palette(), m.width());
  for (std::uint8_t b = first; b < end; ++b) {
    const books::BookId book(b);
    if (inner.button(book.info().name, book.info().name, "", single && sb.scope.book == book).clicked) {
      sb.scope = search::Scope::of_book(book);
      m.close();
    }
  }
  m.need_width(inner.content_width());
  // The rows moved the inner menu's own cursor, not the area's.
  area.finish(inner.ui().cursor().y);
}

}  // namespace

// Puts a comma wherever the digits still to come are a multiple of three. For 1234567 that is
// before index 1, with six left, and index 4, with three left, giving 1,234,567. The test for i >
// 0 keeps 123 from starting with a comma.
std::string grouped(std::uint64_t n) {
  std::string digits = std::to_string(n), out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string summary_text(std::size_t results, std::size_t books) {
  return fmt::format("{} {} in {} {}", grouped(results), results == 1 ? "verse" : "verses", books,
                     books == 1 ? "book" : "books");
}

// Joins matches that have nothing but spaces between them, so a phrase is lit as one block:
// matches at 0 to 3 and 4 to 7 in "the sea" become 0 to 7. It relies on match_ranges giving the
// ranges in ascending order without overlap.
std::vector<search::Range> highlight_ranges(std::string_view text, const search::Query& query) {
  std::vector<search::Range> out;
  for (const auto& r : query.match_ranges(text)) {
    if (!out.empty()) {
      const std::string_view between = text.substr(out.back().end, r.start - out.back().end);
      if (between.find_first_not_of(' ') == std::string_view::npos) {
        out.back().end = r.end;
        continue;
      }
    }
    out.push_back(r);
  }
  return out;
}

// Returns the byte offset where the snippet begins. It collects the word starts before the first
// match; with fewer than eight the text is shown from its beginning, otherwise from the fifth
// start before the match. With ten words ahead of the match, starts[5] drops five and keeps five.
// At least three words are dropped whenever there is a cut.
std::size_t snippet_start(std::string_view text, const std::vector<search::Range>& ranges) {
  if (ranges.empty()) return 0;
  std::vector<std::size_t> starts;
  bool after_space = true;
  for (std::size_t i = 0; i < ranges.front().start && i < text.size();) {
    const std::size_t at = i;
    const char32_t c = unicode::next_char(text, i);
    const bool space = unicode::is_white_space(c);
    if (!space && after_space) starts.push_back(at);
    after_space = space;
  }
  return starts.size() >= 8 ? starts[starts.size() - 5] : 0;
}

// Builds the text of one result as alternating plain and matched pieces. The input ranges are byte
// offsets, but the matches returned are counted in characters of the finished job, including the
// leading ellipsis, because result_list uses them to index glyphs.
SnippetJob snippet_job(std::string_view text, const search::Query& query, std::uint8_t lines, bool dark,
                       std::uint8_t theme, float wrap_width) {
  const theme::Palette& palette = theme::palette(dark, theme);
  const auto ranges = highlight_ranges(text, query);
  const std::size_t start = snippet_start(text, ranges);
  const text::TextFormat plain = format("serif", 14, palette.ink_2, 20.0f);
  const text::TextFormat matched = format("serif-medium", 14, palette.ink, 20.0f);
  SnippetJob out;
  std::size_t chars = 0;
  auto add = [&](std::string_view piece, float lead, const text::TextFormat& f) {
    if (piece.empty()) return;
    out.job.append(piece, lead, f);
    chars += unicode::char_count(piece);
  };
  if (start != 0) add("\u2026", 0, plain);
  std::size_t at = start;
  bool after_match = false;
  for (const auto& r : ranges) {
    // Skips a range that adds nothing beyond the text already appended; the max below likewise
    // trims one that starts too early.
    if (r.end <= at) continue;
    const std::size_t from = std::max(r.start, at);
    if (from > at) {
      // The lead of 2 goes on each side of a match, the same amount by which result_list widens
      // the highlight, so the coloured box has room beside the neighbouring text.
      add(text.substr(at, from - at), after_match ? 2 : 0, plain);
      after_match = false;
    }
    const std::size_t begin = chars;
    add(text.substr(from, r.end - from), 2, matched);
    out.matches.emplace_back(begin, chars);
    at = r.end;
    after_match = true;
  }
  if (at < text.size()) add(text.substr(at), after_match ? 2 : 0, plain);
  out.job.wrap.max_width = std::max(wrap_width, 1.0f);
  out.job.wrap.max_rows = lines;
  return out;
}

// Runs the search if the query, translation, scope, word setting or sort order has changed, and
// returns whether it did. It replaces the results, selects the first one and marks the layout
// stale, but leaves the laying out to compute(), since field_keys calls it without fonts or a
// width.
bool Sidebar::refresh(const model::Translation& translation, std::string_view translation_id, bool whole_words,
                      books::BookId current_book) {
  SearchKey key{search.query, std::string(translation_id), scope, whole_words};
  // The current book matters only to "This book first": stepping through
  // canonical results into another book must not start the search over.
  if (last_search && *last_search == key && sorted_book_first == book_first &&
      (!book_first || sorted_for_book == current_book))
    return false;

  search::SearchResults found = search::run(translation, search.query, scope, whole_words);
  auto verses = std::make_shared<std::vector<std::uint32_t>>(std::move(found.verses));
  // Moves the verses of the current book to the front. The sort is stable, so both groups keep
  // their order: with Mark current, Genesis, Mark, Luke becomes Mark, Genesis, Luke. A verse that
  // cannot be viewed counts as belonging to another book.
  if (book_first && verses->size() >= 2)
    std::stable_sort(verses->begin(), verses->end(), [&](std::uint32_t a, std::uint32_t b) {
      auto other = [&](std::uint32_t i) {
        auto v = translation.verse_view(i);
        return !v || v->chapter.book() != current_book;
      };
      return !other(a) && other(b);
    });
  search_time = found.elapsed;
  last_search = std::move(key);
  sorted_book_first = book_first;
  sorted_for_book = current_book;
  search.current = 0;
  // A new vector takes the place of the old one rather than being written into it, so a list that
  // is being drawn can go on using the one it holds.
  result_verses = std::move(verses);
  search.results = result_verses->size();
  // Stays false until compute() next runs. A search started by field_keys is therefore still laid
  // out, although the refresh inside compute() then finds nothing changed.
  laid_out = false;
  suggestion.reset();
  if (result_verses->empty())
    if (auto s = search::suggest(translation, search.query, scope, whole_words))
      suggestion = Suggestion{s->query, s->hits, s->first};
  return true;
}

// Gives every heading and result a fixed position and height before anything is drawn. result_list
// depends on the entries following one another in y without gaps, both to find the visible ones by
// binary search and to know the total height.
void Sidebar::lay_out(const model::Translation& translation, bool whole_words, text::Fonts& fonts,
                      float list_width) {
  laid_out = true;
  const std::vector<std::uint32_t>& verses = *result_verses;
  // Entries: a heading before each run of one book, then its rows.
  const float wrap = list_width - 40;
  const search::Query query = search::Query::parse(search.query, whole_words);
  auto laid = std::make_shared<std::vector<Entry>>();
  laid->reserve(verses.size() + 64);
  float y = 0;
  std::size_t heading = SIZE_MAX;
  headings = 0;
  // Returns the width of one character in the plain snippet font, laying it out only the first
  // time and keeping it in advances. Adding up these widths spares a full text layout for each
  // result; matched words, drawn in a heavier face, are measured the same way, so the sum is an
  // estimate.
  auto advance = [&](char32_t c) {
    auto it = advances.find(c);
    if (it != advances.end()) return it->second;
    std::string s;
    unicode::append_utf8(s, c);
    auto g = fonts.layout_no_wrap(s, {"serif", 14}, text::PLACEHOLDER);
    const float w = g->rows.empty() || g->rows[0].glyphs.empty() ? 0 : g->rows[0].glyphs[0].advance;
    advances.emplace(c, w);
    return w;
  };
  for (std::uint32_t i = 0; i < verses.size(); ++i) {
    auto view = translation.verse_view(verses[i]);
    // A verse without a view gets no row, but i still counts it. Entry::index thus remains a
    // position in result_verses, which is what search.current is compared with.
    if (!view) continue;
    const books::BookId book = view->chapter.book();
    // A heading starts whenever the book differs from that of the last heading. headings counts
    // these runs and supplies the number of books in the summary, which holds as long as the
    // verses of a book stand together.
    if (heading == SIZE_MAX || (*laid)[heading].book != book) {
      heading = laid->size();
      laid->push_back({Entry::Kind::Heading, book, 0, 0, 0, y, HEADING_HEIGHT});
      y += HEADING_HEIGHT;
      ++headings;
    }
    // The heading is reached by index and not by a kept pointer, because push_back may move the
    // entries. Its count grows as the rows below it are added.
    ++(*laid)[heading].count;
    std::uint8_t lines = 2;
    // Beyond the first 2000 results two lines are assumed without measuring, which limits the work
    // for a very common word.
    if (i < MEASURED) {
      const std::string plain = view->plain_text();
      const std::size_t start = snippet_start(plain, highlight_ranges(plain, query));
      float sum = start != 0 ? 12 : 0;
      // Adding stops once the sum passes the wrap width, since only one line or two is in
      // question. The starting 12 allows for the ellipsis of a shortened snippet.
      for (std::size_t at = start; at < plain.size() && sum <= wrap;) sum += advance(unicode::next_char(plain, at));
      lines = sum > wrap ? 2 : 1;
    }
    // One line gives a row of 60 and two lines give 80. The snippet is drawn 30 below the top of
    // the row at 20 per line, so 10 remain beneath it.
    const float h = 40.0f + 20.0f * lines;
    laid->push_back({Entry::Kind::Hit, book, 0, lines, i, y, h});
    y += h;
  }
  entries = std::move(laid);
}

bool Sidebar::compute(const model::Translation& translation, std::string_view translation_id, bool whole_words,
                      books::BookId current_book, text::Fonts& fonts, float list_width) {
  const bool searched = refresh(translation, translation_id, whole_words, current_book);
  if (!laid_out) lay_out(translation, whole_words, fonts, list_width);
  return searched;
}

// Handles Return and the arrows for the search field. With a blank query, or a translation that
// does not load, it returns before looking at the events and leaves them unconsumed.
void Sidebar::field_keys(ui::Input& input, const library::Library& library, std::string_view translation_id,
                         bool whole_words, books::ChapterIdx chapter, std::vector<actions::Action>& actions) {
  if (unicode::trim(search.query).empty()) return;
  auto loaded = library.load(translation_id);
  if (!loaded || !*loaded) return;
  const model::Translation& translation = **loaded;
  // The keys act on the results of the text the field holds now, which the
  // field may have changed after the list was drawn.
  refresh(translation, translation_id, whole_words, chapter.book());
  std::optional<std::uint32_t> chosen;
  for (ui::Event& e : input.events()) {
    if (e.kind != ui::EventKind::Key || !e.pressed || e.consumed) continue;
    if (e.key == ui::Key::Enter) {
      // Observed only: Return still reaches whoever else reads it.
      if (search.current < result_verses->size()) chosen = (*result_verses)[search.current];
      continue;
    }
    if ((e.key != ui::Key::ArrowDown && e.key != ui::Key::ArrowUp) || e.mods.cmd || e.mods.ctrl) continue;
    // The arrow is consumed even when there are no results, so it does not move anything else.
    // Arrows with cmd or ctrl held were passed over above.
    e.consumed = true;
    if (result_verses->empty()) continue;
    const std::int64_t step = e.key == ui::Key::ArrowDown ? 1 : -1;
    // The step is worked out in signed numbers, as Up at index 0 gives -1, which is clamped back
    // to 0; an unsigned index would wrap round. Down on the last result stays there.
    search.current = static_cast<std::size_t>(std::clamp<std::int64_t>(
        static_cast<std::int64_t>(search.current) + step, 0, static_cast<std::int64_t>(result_verses->size()) - 1));
    scroll_to_selected = true;
    chosen = (*result_verses)[search.current];
  }
  // Several key events in one pass move the selection step by step, but just the last chosen verse
  // is opened.
  if (chosen)
    if (auto v = translation.verse_view(*chosen)) actions.push_back(actions::Action::GoToChapter{v->chapter, v->number, true});
}

// Draws the header first, then brings the results up to date, then draws the list or the empty
// view. A scope or whole-words change made in the header thus counts in the same pass, while
// changes made further down, such as the sort order, take effect at the next compute().
void Sidebar::search_view(ui::Ui& outer, const SidebarContext& context, const model::Translation& translation,
                          bool& whole_words, std::vector<actions::Action>& actions) {
  const theme::Palette& palette = theme::palette(context.dark, context.theme);
  ui::Painter& p = outer.painter();
  std::optional<std::uint32_t> chosen;

  // Steps from the toolbar and the result bar; the keys of the field are
  // the field's (field_keys).
  const std::int32_t move = std::exchange(search.pending_move, 0);
  // The pending move has been taken and reset to 0, so it is applied once. It may span several
  // results and is clamped to the list: at index 8 of 10, a move of 5 ends at index 9.
  if (move != 0 && !result_verses->empty()) {
    const std::int64_t to = std::clamp<std::int64_t>(static_cast<std::int64_t>(search.current) + move, 0,
                                                     static_cast<std::int64_t>(result_verses->size()) - 1);
    search.current = static_cast<std::size_t>(to);
    scroll_to_selected = true;
    chosen = (*result_verses)[search.current];
  }
  const books::BookId current_book = context.chapter.book();

  // The header, inside margins 8, 8, 8, 4.
  const ui::Rect body = outer.max_rect();
  ui::Ui ui = outer.child({{body.min.x + 8, body.min.y + 8}, {body.max.x - 8, body.max.y - 4}}, "search");
  const float L = ui.max_rect().min.x, R = ui.max_rect().max.x;
  static constexpr std::string_view SEGMENTS[] = {"Bible", "Old Testament", "New Testament"};
  if (auto seg = widgets::segmented(ui, palette, SEGMENTS, lit_segment(scope)))
    scope = *seg == 0 ? search::Scope::all() : *seg == 1 ? search::Scope::old_testament() : search::Scope::new_testament();
  ui.add_space(12);

  const ui::Rect row = ui.allocate({R - L, 32});
  {
    const ui::Rect button = ui::Rect::from_min_size(row.min, {168, 32});
    const ui::Response r = ui.interact(ui.id().with("scope-book"), button, ui::Sense::Click,
                                       {ui::Role::SelectField, "Book scope"});
    ui::Rect shadow = button;
    shadow.min.y += 1;
    shadow.max.y += 1;
    p.rect_filled(shadow, 8, {0, 0, 0, 15});
    p.rect_filled(button, 8, r.hovered ? palette.raised : palette.field);
    p.rect_stroke(button, 8, 0.5f, palette.border);
    {
      icons::WeightScope weight(1.75f);
      icons::book(p, ui::Rect::from_min_size({button.min.x + 12, button.min.y + 8}, {16, 16}), palette.ink_2);
      const icons::Pen pen =
          icons::pen_for(p, ui::Rect::from_min_size({button.max.x - 24, button.min.y + 8}, {16, 16}), palette.ink_2);
      const ui::Vec2 up[] = {pen.at({6.5f, 8}), pen.at({10, 4.5f}), pen.at({13.5f, 8})};
      const ui::Vec2 down[] = {pen.at({6.5f, 12}), pen.at({10, 15.5f}), pen.at({13.5f, 12})};
      icons::stroke_polyline(pen, up, false);
      icons::stroke_polyline(pen, down, false);
    }
    // A testament scope also reads "All books" here; the segments above show which testament it
    // is.
    const std::string_view label =
        scope.kind == search::Scope::Kind::Book ? scope.book.info().name.view() : "All books";
    paint_left(p, label, {"ui", 13}, palette.ink, button.min.x + 36, button.min.y + 16);
    menu::popup(ui, r, palette).show(ui, [&](menu::Menu& m) { scope_menu(m, *this, current_book); });

    const ui::Rect box = ui::Rect::from_min_size({button.max.x + 16, row.center().y - 8}, {16, 16});
    if (widgets::checkbox(ui, palette, box, whole_words, "Whole words").clicked) whole_words = !whole_words;
  }
  ui.add_space(12);

  // Must come after the header, which may have changed scope or whole_words, and before the code
  // below, which reads result_verses, headings and entries.
  compute(translation, context.translation, whole_words, current_book, p.fonts(), body.width() - 16);

  const ui::Rect line = ui.allocate({R - L, 20});
  if (!result_verses->empty()) {
    const std::string text = summary_text(result_verses->size(), headings);
    auto g = p.fonts().layout_no_wrap(text, {"ui-medium", 12}, palette.ink_2);
    p.galley({line.min.x + 4, line.min.y + 12 - g->height() / 2}, *g, palette.ink_2);
    const ui::Response hover = ui.interact(ui.id().with("summary"), line, ui::Sense::Hover, {ui::Role::Label, text});
    ui.interaction().tooltip(hover, fmt::format("{:.2f} ms \u00b7 {}",
                                                std::chrono::duration<double, std::milli>(search_time).count(),
                                                translation.meta.abbrev));
    const std::string_view order = book_first ? "This book first" : "Canonical";
    const float w = paint_right(p, order, {"ui-medium", 12}, palette.ink_2, line.max.x - 18, line.min.y + 12);
    icons::chevron_down(p, ui::Rect::from_min_size({line.max.x - 16, line.min.y + 6}, {12, 12}), palette.ink_3);
    // The click area covers both the order's text, w wide and ending 18 from the right, and the
    // chevron beside it.
    const ui::Rect click{{line.max.x - 18 - w, line.min.y + 4}, {line.max.x - 4, line.min.y + 20}};
    const ui::Response r = ui.interact(ui.id().with("order"), click, ui::Sense::Click, {ui::Role::SelectField, order});
    menu::popup(ui, r, palette).show(ui, [&](menu::Menu& m) {
      if (m.button("canonical", "Canonical", "", !book_first).clicked) {
        book_first = false;
        m.close();
      }
      if (m.button("book-first", "This book first", "", book_first).clicked) {
        book_first = true;
        m.close();
      }
    });
  } else {
    paint_left(p, "No verses match", {"ui-medium", 12}, palette.ink_2, line.min.x + 4, line.min.y + 12);
  }
  ui.add_space(4);

  const ui::Rect rest{{body.min.x, ui.cursor().y}, body.max};
  ui::Ui below = outer.child(rest, "below");
  if (!result_verses->empty()) {
    const search::Query query = search::Query::parse(search.query, whole_words);
    // A click on a row wins over a step from the toolbar made in the same pass, so at most one
    // chapter change is added below.
    if (auto clicked = result_list(below, translation, query, palette, context)) chosen = clicked;
    if (chosen)
      if (auto v = translation.verse_view(*chosen))
        actions.push_back(actions::Action::GoToChapter{v->chapter, v->number, true});
  } else {
    no_results(below, translation, whole_words, palette);
  }
}

std::optional<std::uint32_t> Sidebar::result_list(ui::Ui& ui, const model::Translation& translation,
                                                  const search::Query& query, const theme::Palette& palette,
                                                  const SidebarContext& context) {
  const auto list = entries;   // held for the pass
  const auto verses = result_verses;
  const ui::Rect rect = ui.max_rect();
  ui::ScrollArea area(ui, rect, ui::Id("results"));
  const float height = rect.height();
  // The flag is cleared before the search for the entry, so one request scrolls once and the user
  // can scroll away afterwards.
  if (scroll_to_selected) {
    scroll_to_selected = false;
    for (const Entry& e : *list)
      if (e.kind == Entry::Kind::Hit && e.index == search.current) {
        // Scrolls only if the row is not wholly in view, and then puts it a third of the way down:
        // a row at 900 in a view 600 high sets the offset to 700. The offset does not go below 0
        // for rows near the start.
        if (area.offset() > e.y || e.y + e.height > area.offset() + height)
          area.set_offset(std::max(0.0f, e.y - height / 3));
        break;
      }
  }
  // Taken after the scrolling above, so that the rows are placed for the new offset.
  const float top = area.content_top();
  const float total = list->empty() ? 0 : list->back().y + list->back().height;
  std::optional<std::uint32_t> choice;
  ui::Ui& in = area.ui();
  ui::Painter& p = in.painter();
  const float W = rect.width();
  const float x0 = rect.min.x;
  const float seen_top = area.offset(), seen_bottom = area.offset() + height;
  // Finds the first entry whose bottom edge is below the top of the view. The loop stops at the
  // first entry starting past the bottom, so the cost of drawing depends on the visible rows and
  // not on the number of results.
  auto first = std::partition_point(list->begin(), list->end(),
                                    [&](const Entry& e) { return e.y + e.height <= seen_top; });
  for (auto it = first; it != list->end() && it->y <= seen_bottom; ++it) {
    const Entry& e = *it;
    const float y = top + e.y;
    if (e.kind == Entry::Kind::Heading) {
      // The translation's own short title is preferred. The size test guards translations that
      // list fewer books, and an empty title falls back to the built-in name.
      const std::string_view name = translation.meta.books.size() > e.book.value &&
                                            !translation.meta.books[e.book.value].short_title.empty()
                                        ? std::string_view(translation.meta.books[e.book.value].short_title)
                                        : e.book.info().name;
      paint_left(p, name, {"ui-semibold", 11}, palette.ink_3, x0 + 16, y + 18);
      paint_right(p, std::to_string(e.count), {"ui", 12}, palette.ink_3, x0 + W - 16, y + 18);
      continue;
    }
    auto view = translation.verse_view((*verses)[e.index]);
    if (!view) continue;
    const ui::Rect r{{x0 + 8, y}, {x0 + W - 8, y + e.height}};
    const ui::Response resp = in.interact(ui::Id("hit", e.index), r, ui::Sense::Click, {ui::Role::Row, {}});
    const bool selected = e.index == search.current;
    if (selected)
      p.rect_filled(r, 10, palette.accent_soft);
    else if (auto fill = widgets::hover_fill(in, resp, palette, false); fill && resp.hovered)
      p.rect_filled(r, 10, *fill);
    const std::string ref = fmt::format("{} {}:{}", translation.meta.ref_name(view->chapter.book()),
                                        view->chapter.chapter(), view->number);
    paint_left(p, ref, {"ui-semibold", 13}, selected ? palette.accent : palette.ink, x0 + 20, y + 18);
    paint_right(p, translation.meta.abbrev, {"ui-medium", 11}, palette.ink_3, x0 + W - 20, y + 18);
    // The lines chosen in lay_out limit the snippet here, so it fits the row height even where the
    // estimated width was a little off.
    SnippetJob job = snippet_job(view->plain_text(), query, e.lines, context.dark, context.theme, W - 40);
    const text::GalleyRef g = p.fonts().layout_shared(std::move(job.job));
    const ui::Vec2 at{x0 + 20, y + 30};
    // Highlights under each matched range, row by row.
    std::size_t row_start = 0;
    for (const text::Row& row : g->rows) {
      const std::size_t n = row.glyphs.size();
      for (const auto& [ms, me] : job.matches) {
        // Cuts the match to the part that lies on this row. A match from 38 to 46 with 40
        // characters on the first row lights 38 to 40 there and 40 to 46 on the next; a row it
        // does not touch gives a >= b.
        const std::size_t a = std::max(ms, row_start), b = std::min(me, row_start + n);
        if (a >= b) continue;
        const text::Glyph& ga = row.glyphs[a - row_start];
        const text::Glyph& gb = row.glyphs[b - 1 - row_start];
        p.rect_filled({{at.x + row.pos.x + ga.x - 2, at.y + row.pos.y},
                       {at.x + row.pos.x + gb.x + gb.advance + 2, at.y + row.pos.y + row.height}},
                      3, palette.highlight[0]);
      }
      row_start += row.char_count();
    }
    // The text is painted after the highlights so that it lies on top of them.
    p.galley(at, *g, palette.ink_2);
    if (resp.clicked) {
      search.current = e.index;
      choice = (*verses)[e.index];
    }
  }
  // The height comes from the layout, not from the rows drawn, because those outside the view were
  // skipped.
  area.finish(top + total + 8);
  return choice;
}

void Sidebar::no_results(ui::Ui& ui, const model::Translation& translation, bool& whole_words,
                         const theme::Palette& palette) {
  const std::string_view q = unicode::trim(search.query);
  pages::Empty empty;
  empty.icon = icons::search_thin;
  empty.tone = pages::Tone::Neutral;
  empty.max_width = 320;
  empty.heading = fmt::format("No results for \u201c{}\u201d", q);
  // Runs of white space are collapsed first, so a remaining space means at least two words and
  // selects the advice about words in the same verse.
  const bool words = unicode::collapse_white_space(q).find(' ') != std::string::npos;
  empty.body = words ? "Every word has to appear in the same verse.\nTry fewer words or search the whole Bible."
                     : "Check the spelling, or try another word\nor the whole Bible.";
  const bool all = scope.kind == search::Scope::Kind::All;
  // These hold the positions of the optional buttons. SIZE_MAX means the button was not added, and
  // it then fails the comparison with clicks.size() below. With the whole Bible in scope and whole
  // words on, "Clear filters" is the sole button, at index 0.
  std::size_t whole_bible = SIZE_MAX, clear = SIZE_MAX;
  if (!all) {
    whole_bible = empty.buttons.size();
    empty.buttons.push_back({"Search Whole Bible", nullptr, 32, widgets::ButtonStyle::Secondary});
  }
  if (!all || whole_words) {
    clear = empty.buttons.size();
    empty.buttons.push_back({"Clear filters", nullptr, 32, widgets::ButtonStyle::Link});
  }
  const ui::Rect rect = ui.max_rect();
  ui::ScrollArea area(ui, rect, ui::Id("no-results"));
  ui::Ui& in = area.ui();
  ui::Painter& p = in.painter();
  const float width = std::max(rect.width(), 1.0f);
  const float H = pages::heading_block(empty, p, width).height;
  // 80 is the gap of 20 above the suggestion card plus its height of 60.
  const float card = suggestion ? 80 : 0;
  // Puts 45 percent of the spare height above the block, but at least 24. In a view 600 high with
  // a block of 200 and a card, 0.45 * 320 gives 144.
  const float top = area.content_top() + std::max(24.0f, 0.45f * std::max(0.0f, rect.height() - H - card));
  const float cx = rect.center().x;
  auto clicks = empty.show(in, palette, cx, top, width);
  // The search for this pass is already done, so a new scope or word setting shows its results
  // when compute() next runs.
  if (whole_bible < clicks.size() && clicks[whole_bible].clicked) scope = search::Scope::all();
  if (clear < clicks.size() && clicks[clear].clicked) {
    scope = search::Scope::all();
    whole_words = false;
  }
  float bottom = top + H;
  if (suggestion) {
    const std::string word = fmt::format("\u201c{}\u201d", suggestion->word);
    std::string where;
    if (auto v = translation.verse_view(suggestion->first)) where = v->reference().display();
    const std::string detail = suggestion->count == 1 ? fmt::format("1 verse \u00b7 {}", where)
                                                      : fmt::format("{} verses \u00b7 first {}",
                                                                    grouped(suggestion->count), where);
    auto gw = p.fonts().layout_no_wrap(word, {"ui-semibold", 13}, palette.accent);
    auto gd = p.fonts().layout_no_wrap(detail, {"ui", 12}, palette.ink_3);
    // The card is as wide as the word, a gap of 8 and the detail together, at least 80, plus 16 of
    // padding on each side.
    const float C = std::max(80.0f, gw->width() + 8 + gd->width());
    const ui::Rect r = ui::Rect::from_min_size({cx - (C + 32) / 2, bottom + 20}, {C + 32, 60});
    const ui::Response resp = in.interact(in.id().with("did-you-mean"), r, ui::Sense::Click,
                                          {ui::Role::Button, word});
    p.rect_filled(r, 12, resp.hovered ? palette.fill_strong : palette.fill);
    auto gt = p.fonts().layout_no_wrap("Did you mean", {"ui-medium", 12}, palette.ink_3);
    p.galley({r.center().x - gt->width() / 2, r.min.y + 20 - gt->height() / 2}, *gt, palette.ink_3);
    p.galley({r.min.x + 16, r.min.y + 40 - gw->height() / 2}, *gw, palette.accent);
    p.galley({r.min.x + 16 + gw->width() + 8, r.min.y + 40 - gd->height() / 2}, *gd, palette.ink_3);
    // Changing the query text is enough: the next refresh() sees a different key and searches
    // again.
    if (resp.clicked) search.query = suggestion->word;
    bottom = r.max.y;
  }
  area.finish(round32(bottom + 16));
}

}  // namespace tolvane::sidebar
