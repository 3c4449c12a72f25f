/*
 * Runs the picker as one pass per frame over a State kept in the interaction memory. Each pass
 * takes the keys, edits the query, matches it to books, moves the cursor, lays the list out as
 * entries and spots, settles the scroll, then paints and gathers clicks. Folding and opening are
 * carried out only after the list has been painted, so the unfolded book stays fixed while its
 * cells are drawn. The state is forgotten when the popup is closed or a chapter is chosen, so the
 * next opening starts from the reader's current book.
 */
#include "app/popups/book_picker.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/menus/popup.h"
#include "app/pages/text.h"
#include "app/ui/icons.h"
#include "app/ui/widgets/buttons.h"
#include "core/scripture/reference.h"
#include "core/unicode.h"

namespace tolvane::book_picker {
namespace {

using A = actions::Action;

constexpr float WIDTH = 304;
constexpr float ROW = 28;
constexpr std::size_t COLS = 7;
const ui::Id STATE_ID("book-picker", "state");

std::uint8_t chapters_of(books::BookId b) { return b.info().chapters; }
// Rounds up, so 50 chapters need 8 rows, the last holding a single cell.
std::size_t grid_rows(std::size_t n) { return (n + COLS - 1) / COLS; }

// The control ranges below space and from 0x7F to 0x9F; show() keeps them out of the query.
bool control_char(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

bool has_letter(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    // next_char moves `i` past the character it returns, which is what ends the loop.
    const char32_t c = unicode::next_char(s, i);
    if ((c < 0x80 && std::isalpha(static_cast<int>(c))) || unicode::is_alphabetic(c)) return true;
  }
  return false;
}

std::optional<std::size_t> index_in(const std::vector<books::BookId>& list, books::BookId b) {
  auto it = std::find(list.begin(), list.end(), b);
  if (it == list.end()) return std::nullopt;
  return static_cast<std::size_t>(it - list.begin());
}

// One band of the list. Layout and painting both add up height(), so a change to what a kind draws
// must be matched here or the spots drift away from the text.
struct Entry {
  enum class Kind : std::uint8_t { Header, Book, Chapters, NoMatch } kind;
  books::BookId book{};
  std::string_view header;
  bool first = true;
  float height() const {
    switch (kind) {
      // A later header is 9 taller to make room for the separator that show() paints above its
      // text.
      case Kind::Header: return first ? 24.0f : 33.0f;
      // 21 chapters fill 3 rows: 3 × 28 + 4 = 88, the last 4 being space under the grid.
      case Kind::Chapters: return ROW * static_cast<float>(grid_rows(chapters_of(book))) + 4;
      default: return ROW;
    }
  }
};

// Flattens the matched books into drawing order. A testament's header is added just before its
// first listed book, so a testament without matches has none, and an empty list gives the single
// NoMatch entry.
std::vector<Entry> entries(const std::vector<books::BookId>& list, std::optional<books::BookId> expanded) {
  std::vector<Entry> out;
  for (int testament = 0; testament < 2; ++testament) {
    bool header = false;
    for (books::BookId b : list) {
      // Ids 0 to 38 fall to the first pass and ids from 39 to the second.
      if ((b.value >= 39) != (testament == 1)) continue;
      if (!header) {
        out.push_back({Entry::Kind::Header, {}, testament == 0 ? "Old Testament" : "New Testament", out.empty()});
        header = true;
      }
      out.push_back({Entry::Kind::Book, b, {}, true});
      // A book with one chapter gets no grid even when it is the expanded one; choosing it opens
      // it directly.
      if (expanded == b && chapters_of(b) >= 2) out.push_back({Entry::Kind::Chapters, b, {}, true});
    }
  }
  if (out.empty()) out.push_back({Entry::Kind::NoMatch, {}, {}, true});
  return out;
}

Keys take_keys(ui::Input& input) {
  Keys k;
  k.typed = take_typed_text(input);
  const int right = input.consume_key(ui::Key::ArrowRight, {}), left = input.consume_key(ui::Key::ArrowLeft, {});
  const int down = input.consume_key(ui::Key::ArrowDown, {}), up = input.consume_key(ui::Key::ArrowUp, {});
  // Opposite arrows in the same frame cancel out, and repeated presses of one arrow within a frame
  // count as a single step.
  k.horizontal = (right > 0) == (left > 0) ? 0 : (right > 0 ? 1 : -1);
  k.vertical = (down > 0) == (up > 0) ? 0 : (down > 0 ? 1 : -1);
  k.enter = input.consume_key(ui::Key::Enter, {}) > 0;
  k.backspace = input.consume_key(ui::Key::Backspace, {}) > 0;
  return k;
}

std::string book_label(const model::TranslationMeta* meta, books::BookId b) {
  // Falls back to the canon's name when there is no translation, when its book table is too short,
  // or when the short title is empty.
  if (meta && b.value < meta->books.size() && !meta->books[b.value].short_title.empty())
    return meta->books[b.value].short_title;
  return std::string(b.info().name);
}

void toggle(State& st, books::BookId b) {
  if (st.expanded == b) {
    st.expanded.reset();
  } else {
    st.expanded = b;
    // Set only on unfolding. show() calls this after it has settled the scroll, so the flag waits
    // for the next frame to bring the grid into view.
    st.just_expanded = true;
  }
}

}  // namespace

std::string take_typed_text(ui::Input& input) { return input.consume_text(); }

// An empty or blank query lists every book and leaves the mode at None. Otherwise the first
// suggestion decides the target, while the list holds each suggested book once.
Match match(std::string_view query) {
  Match m;
  const std::string_view q = unicode::trim(query);
  if (q.empty()) {
    for (std::uint8_t b = 0; b < 66; ++b) m.books.push_back(books::BookId(b));
    return m;
  }
  const std::vector<reference::Reference> found = reference::suggest(q, 66);
  for (const auto& r : found)
    if (std::find(m.books.begin(), m.books.end(), r.book) == m.books.end()) m.books.push_back(r.book);
  // Sorting loses the order of the suggestions, so the best one is read from `found` below and not
  // from m.books.
  std::sort(m.books.begin(), m.books.end());
  if (found.empty()) return m;
  const books::BookId e = found.front().book;
  m.book = e;
  // "john 3" has a letter and ends in a digit, so it selects chapter index 2. "1 john" ends in a
  // letter and "3" has none, so both select a book. A suggestion with chapter 0 gives index 0.
  if (has_letter(q) && std::isdigit(static_cast<unsigned char>(q.back())) && chapters_of(e) > 1) {
    m.mode = Match::Mode::Chapter;
    m.chapter = found.front().chapter > 0 ? found.front().chapter - 1u : 0u;
  } else {
    m.mode = Match::Mode::Book;
  }
  return m;
}

// Works out where the step starts, then where it lands. A move with no target leaves the cursor on
// its starting spot, so the first arrow press can make a cursor appear even at the end of the
// list.
void step(State& st, const std::vector<books::BookId>& list, int horizontal, int vertical, books::ChapterIdx current) {
  if (horizontal == 0 && vertical == 0) return;
  const std::optional<books::BookId> x = st.expanded;
  const std::size_t n = x ? chapters_of(*x) : 0;
  Spot from;
  // Without a cursor the step starts from the reader's chapter if its grid is unfolded, else from
  // the reader's book, else from the first listed book when the filter has hidden it.
  if (st.cursor) {
    from = *st.cursor;
  } else if (x == current.book() && chapters_of(*x) > 1) {
    from = ChapterSpot{static_cast<std::size_t>(current.chapter() - 1)};
  } else {
    from = BookSpot{index_in(list, current.book()) ? current.book() : (list.empty() ? current.book() : list.front())};
  }
  Spot to = from;
  if (const auto* c = std::get_if<ChapterSpot>(&from)) {
    // A chapter index means nothing without an unfolded book, so the cursor is left alone.
    if (!x) return;
    const std::size_t k = c->index;
    if (vertical > 0) {
      // Down keeps the column while the row below has a cell there. With 50 chapters, index 45 has
      // nothing at 52 but is not in the last row, so it goes to 49; from 49 the next step leaves
      // the grid for the following book.
      if (k + COLS < n) {
        to = ChapterSpot{k + COLS};
      } else if (k / COLS + 1 < grid_rows(n)) {
        to = ChapterSpot{n - 1};
      } else if (auto i = index_in(list, *x); i && *i + 1 < list.size()) {
        to = BookSpot{list[*i + 1]};
      }
    } else if (vertical < 0) {
      to = k >= COLS ? Spot{ChapterSpot{k - COLS}} : Spot{BookSpot{*x}};
    } else if (horizontal < 0) {
      to = k == 0 ? Spot{BookSpot{*x}} : Spot{ChapterSpot{k - 1}};
    } else if (k + 1 < n) {
      to = ChapterSpot{k + 1};
    }
  } else {
    const books::BookId b = std::get<BookSpot>(from).book;
    const auto i = index_in(list, b);
    if (vertical > 0) {
      if (x == b && chapters_of(b) > 1)
        to = ChapterSpot{0};
      else if (i && *i + 1 < list.size())
        to = BookSpot{list[*i + 1]};
    } else if (vertical < 0) {
      if (i && *i > 0) {
        const books::BookId prev = list[*i - 1];
        // Going up into an unfolded book enters at the first cell of its last row: index 14 for 21
        // chapters, 49 for 50.
        to = (x == prev && chapters_of(prev) > 1) ? Spot{ChapterSpot{COLS * (grid_rows(chapters_of(prev)) - 1)}}
                                                  : Spot{BookSpot{prev}};
      }
    } else if (horizontal > 0) {
      // Right on a folded book only unfolds it and the cursor stays on the book; a second press
      // enters the first chapter. Left on the unfolded book folds it again.
      if (chapters_of(b) > 1) {
        if (x == b) {
          to = ChapterSpot{0};
        } else {
          st.expanded = b;
          st.just_expanded = true;
        }
      }
    } else if (x == b) {
      st.expanded.reset();
    }
  }
  st.cursor = to;
}

bool is_open(ui::Interaction& ia, const ui::Id& anchor) { return menu::popup_open(ia, anchor); }

void show(ui::Ui& parent, const ui::Response& anchor, const theme::Palette& palette, const model::TranslationMeta* meta,
          books::ChapterIdx current, std::vector<actions::Action>& actions) {
  ui::Interaction& ia = parent.interaction();
  menu::Popup popup = menu::popup(parent, anchor, palette, menu::Inside::KeepsOpen);
  if (!popup.is_open()) {
    // Runs in every frame in which the popup is closed, so no query or scroll survives to the next
    // opening.
    ia.forget(STATE_ID);
    return;
  }
  const ui::Rect content_rect = parent.max_rect();
  // What remains below the anchor after the 32 field, the 6 under it and the outer gaps. With the
  // window's bottom at 800 and the anchor's at 50 this is 676, held to 460; in a low window it
  // never drops under 112.
  const float list_max = std::clamp(content_rect.max.y - anchor.rect.max.y - 20 - 32 - 6 - 16, 112.0f, 460.0f);
  const books::BookId current_book = current.book();

  popup.show(parent, [&](menu::Menu& m) {
    m.set_min_width(WIDTH);
    ui::Ui& ui = m.ui();
    const ui::Painter& p = ui.painter();
    State& st = ia.memory<State>(STATE_ID);
    // True only in the first frame of an opening, since forgetting the entry also drops this flag.
    if (!st.initialised) {
      st = State{};
      st.expanded = current_book;
      st.initialised = st.scroll_on_open = true;
    }
    ui::Input& input = ui.input();
    const Keys keys = take_keys(input);

    // The filter field, always drawn focused.
    const ui::Rect field = ui.allocate({WIDTH, 32});
    ui.add_space(6);
    p.rect_filled(field.expand(3), 11, palette.focus);
    p.rect_filled(field, 8, palette.field);
    widgets::stroke_inside(p, field, 8, 1, palette.accent);
    icons::search(p, ui::Rect::from_min_size({field.min.x + 10, field.center().y - 8}, {16, 16}), palette.ink_3);
    // Kept to detect a change from typing, backspace or the clear button with one comparison
    // further down.
    const std::string before = st.query;
    std::size_t i = 0;
    while (i < keys.typed.size()) {
      const char32_t c = unicode::next_char(keys.typed, i);
      if (!control_char(c)) unicode::append_utf8(st.query, c);
    }
    if (keys.backspace && !st.query.empty()) {
      std::size_t end = st.query.size();
      // prev_char moves `end` back to the start of the last character, so a multi-byte character
      // is removed whole and the query stays valid UTF-8.
      unicode::prev_char(st.query, end);
      st.query.resize(end);
    }
    bool cleared = false;
    if (!st.query.empty()) {
      const ui::Rect x{{field.max.x - 26, field.center().y - 8}, {field.max.x - 10, field.center().y + 8}};
      const ui::Response r = ui.interact(ui::Id("clear"), x.expand(2), ui::Sense::Click, {ui::Role::Button, "Clear"});
      ia.tooltip(r, "Clear");
      cleared = r.clicked;
      icons::clear(p, x, palette.ink_3, palette.field);
    }
    if (cleared) st.query.clear();

    const Match found = match(st.query);
    bool to_top = false;
    // The cursor and the unfolded book follow the query only in the frame it changes; otherwise
    // the arrows and clicks would be undone by the next match. A blank query returns to the
    // opening view, and one without a match only drops the cursor.
    if (st.query != before) {
      if (unicode::trim(st.query).empty()) {
        st.expanded = current_book;
        st.cursor.reset();
        st.scroll_on_open = true;
      } else if (found.mode == Match::Mode::None) {
        st.cursor.reset();
      } else {
        st.expanded = found.book;
        st.cursor = found.mode == Match::Mode::Book ? Spot{BookSpot{found.book}} : Spot{ChapterSpot{found.chapter}};
        to_top = true;
      }
    }
    if (st.query.empty()) {
      pages::text(p, "Type to filter books", {"ui", 13}, palette.ink_3, false, field.min.x + 34, field.min.y, 32);
    } else {
      const float w = pages::text(p, st.query, {"ui", 13}, palette.ink, false, field.min.x + 34, field.min.y, 32);
      const float cx = field.min.x + 34 + w + 1;
      p.line_segment({cx, field.center().y - 8}, {cx, field.center().y + 8}, 1, palette.accent);
    }
    const bool moved = keys.horizontal != 0 || keys.vertical != 0;
    // Comes after the query is handled, so an arrow pressed in the same frame as a letter moves
    // from the newly matched spot and through the filtered list.
    if (keys.vertical != 0)
      step(st, found.books, 0, keys.vertical, current);
    else if (keys.horizontal != 0)
      step(st, found.books, keys.horizontal, 0, current);

    // The list in its scrolled, clipped band.
    const std::vector<Entry> list = entries(found.books, st.expanded);
    // The entries are built after step(), which may have folded or unfolded a book, so the heights
    // already fit the new state.
    float total = 0;
    for (const Entry& e : list) total += e.height();
    const float view_h = std::min(total, list_max);
    const ui::Rect band = ui.allocate({WIDTH, view_h});
    const ui::Response area = ui.interact(ui::Id("book-list"), band, ui::Sense::Hover, {ui::Role::Region, "Books"});
    // The wheel is consumed only with the pointer over the list.
    if (area.contains_pointer) st.scroll -= input.consume_wheel().y * 40;
    if (to_top) st.scroll = 0;

    // Rectangles are in list coordinates, with 0 at the top of the unscrolled list. The scroll can
    // therefore still change below before `o` moves them to the screen.
    struct Placed {
      Spot spot;
      ui::Rect rect;
    };
    std::vector<Placed> spots;
    std::optional<ui::Rect> expanded_row, expanded_grid;
    float y = 0;
    for (const Entry& e : list) {
      if (e.kind == Entry::Kind::Book) {
        spots.push_back({BookSpot{e.book}, {{0, y}, {WIDTH, y + ROW}}});
        if (st.expanded == e.book) expanded_row = spots.back().rect;
      } else if (e.kind == Entry::Kind::Chapters) {
        expanded_grid = ui::Rect{{0, y}, {WIDTH, y + e.height()}};
        for (std::size_t k = 0; k < chapters_of(e.book); ++k) {
          // Seven cells share the 304 width, about 43.4 each; index 9 falls in column 2 of row 1.
          const float cx = static_cast<float>(k % COLS) * (WIDTH / COLS);
          const float cy = y + ROW * static_cast<float>(k / COLS);
          spots.push_back({ChapterSpot{k}, {{cx, cy}, {cx + WIDTH / COLS, cy + ROW}}});
        }
      }
      y += e.height();
    }
    // Scrolling the cursor or the unfolded book into view.
    auto reveal = [&](const ui::Rect& r) {
      // The bottom edge is tested last and wins, so a rectangle taller than the view would lose
      // its top.
      if (r.min.y < st.scroll) st.scroll = r.min.y;
      if (r.max.y > st.scroll + view_h) st.scroll = r.max.y - view_h;
    };
    if (moved && st.cursor)
      for (const Placed& s : spots)
        if (s.spot == *st.cursor) reveal(s.rect);
    if (st.scroll_on_open) {
      st.scroll_on_open = false;
      // Leaves two rows of 28 visible above the unfolded book; near the top of the list the clamp
      // below takes over.
      if (expanded_row) st.scroll = expanded_row->min.y - 56;
    }
    if (st.just_expanded && expanded_row) {
      ui::Rect both = *expanded_row;
      if (expanded_grid) both = both.unite(*expanded_grid);
      // Cuts the row and its grid to the view's height, so that the book's own row stays visible
      // when the grid is too tall to fit.
      both.max.y = std::min(both.max.y, both.min.y + view_h);
      reveal(both);
    }
    st.just_expanded = false;
    // Needed in every frame, because filtering or folding can shorten the list below the old
    // offset.
    st.scroll = std::clamp(st.scroll, 0.0f, std::max(0.0f, total - view_h));

    const ui::Vec2 o{band.min.x, band.min.y - st.scroll};
    std::optional<std::size_t> open_chapter;
    std::optional<books::BookId> open_book, toggled;
    {
      const ui::ClipScope clip(p, band);
      float ey = 0;
      for (const Entry& e : list) {
        const float top = o.y + ey;
        if (e.kind == Entry::Kind::Header) {
          float t = top;
          if (!e.first) {
            p.line_segment({band.min.x + 10, t + 4.5f}, {band.max.x - 10, t + 4.5f}, 1, palette.separator);
            t += 9;
          }
          pages::text(p, e.header, {"ui-semibold", 11}, palette.ink_3, false, band.min.x + 10, t + 4, 20);
        } else if (e.kind == Entry::Kind::NoMatch) {
          pages::text(p, "No books match", {"ui", 13}, palette.ink_3, false, band.min.x + 10, top + 4, 20);
        }
        ey += e.height();
      }
      const bool pointer_moved = std::any_of(input.events().begin(), input.events().end(),
                                             [](const ui::Event& e) { return e.kind == ui::EventKind::PointerMoved; });
      std::optional<Spot> hovered;
      for (const Placed& s : spots) {
        const ui::Rect r = s.rect.translate(o);
        const bool is_book = std::holds_alternative<BookSpot>(s.spot);
        std::string label;
        ui::Id id;
        bool selected = false;
        if (is_book) {
          const books::BookId b = std::get<BookSpot>(s.spot).book;
          label = book_label(meta, b);
          id = ui::Id("book", b.value);
          selected = b == current_book;
        } else {
          const std::size_t k = std::get<ChapterSpot>(s.spot).index;
          label = fmt::format("{}", k + 1);
          // Chapter spots exist only when entries() added a grid, which requires an expanded book,
          // so the dereference holds as long as nothing folds it inside this loop.
          id = ui::Id("chapter", st.expanded->value).with(k);
          selected = st.expanded == current_book && k + 1 == current.chapter();
        }
        const ui::Response resp = ui.interact(id, r, ui::Sense::Click, {ui::Role::MenuItem, label, true, selected});
        if (resp.hovered) hovered = s.spot;
        menu::paint_cell(p, palette, r, {label, nullptr, !is_book, selected, st.cursor == s.spot, resp.pressed});
        if (is_book && st.expanded == std::get<BookSpot>(s.spot).book && chapters_of(st.expanded.value()) >= 2)
          icons::chevron_down(p, ui::Rect::from_min_size({r.max.x - 26, r.center().y - 8}, {16, 16}), palette.ink_3);
        if (resp.clicked) {
          if (is_book) {
            const books::BookId b = std::get<BookSpot>(s.spot).book;
            if (chapters_of(b) == 1)
              open_book = b;
            else
              toggled = b;
          } else {
            open_chapter = std::get<ChapterSpot>(s.spot).index;
          }
        }
      }
      // The cursor follows the pointer only in frames where it moves, so a resting pointer does
      // not take the cursor back from the arrow keys. Moving over a header clears it.
      if (pointer_moved && area.contains_pointer) st.cursor = hovered;
    }
    if (toggled) toggle(st, *toggled);

    // Return after the list.
    if (keys.enter && st.cursor && !open_book && !open_chapter) {
      if (const auto* b = std::get_if<BookSpot>(&*st.cursor)) {
        if (chapters_of(b->book) == 1)
          open_book = b->book;
        else
          toggle(st, b->book);
      } else if (st.expanded && std::get<ChapterSpot>(*st.cursor).index < chapters_of(*st.expanded)) {
        open_chapter = std::get<ChapterSpot>(*st.cursor).index;
      }
    }
    std::optional<books::ChapterIdx> go;
    // make takes a chapter number counted from 1, hence the + 1 on the index below.
    if (open_book) go = books::ChapterIdx::make(*open_book, 1);
    if (open_chapter && st.expanded)
      go = books::ChapterIdx::make(*st.expanded, static_cast<std::uint8_t>(*open_chapter + 1));
    if (go) {
      actions.push_back(A::GoToChapter{*go, std::nullopt, false});
      m.close();
      // Done last, since `st` refers to the memory entry being dropped.
      ia.forget(STATE_ID);
    }
  });
}

}  // namespace tolvane::book_picker
