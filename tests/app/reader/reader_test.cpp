// The reader's frame pass on real chapters: the King James Version and the
// World English Bible from the built-in library, painted in headless frames
// with a real study database behind the marks.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/reader/reader.h"
#include "app/ui/fresh_press.h"
#include "tests/core/study/study_support.h"
#include "tests/support/ui_harness.h"

namespace tolvane::reader {
namespace {

using books::VerseRef;
using records::HighlightColor;
using ui::Rect;
using ui::Vec2;

// Runs the reader frame by frame on real chapters and checks what it paints, which actions it
// reports and what it keeps between frames. A World joins a temporary study database, the library,
// a headless UI harness and the Reader. A test changes the store, the input or the reader's own
// fields, queues pointer input on the harness, runs a frame, and then looks at the painted
// colours, the widget records and the action list. Expected positions are worked out from the
// reader's layout, so they follow the text instead of being fixed numbers.
constexpr books::BookId JOHN{42};
// Book numbers count from 0, so John, the 43rd book, is 42. Chapter numbers count from 1. make
// gives an optional, and the dereference relies on the chapter existing in that book.
const books::ChapterIdx JOHN_2 = *books::ChapterIdx::make(JOHN, 2);
const books::ChapterIdx JOHN_3 = *books::ChapterIdx::make(JOHN, 3);
const books::ChapterIdx JOHN_4 = *books::ChapterIdx::make(JOHN, 4);
const books::ChapterIdx JOHN_5 = *books::ChapterIdx::make(JOHN, 5);
const books::ChapterIdx PSALM_23 = *books::ChapterIdx::make(books::PSALMS, 23);

VerseRef john3(std::uint8_t verse) { return {JOHN, 3, verse}; }

// Picks the actions of one kind out of a frame's list and keeps their order. Comparing the result
// with a one-element vector therefore also proves that the action was not reported twice.
template <class A>
std::vector<A> all_of(const std::vector<actions::Action>& actions) {
  std::vector<A> out;
  for (const auto& a : actions)
    if (const A* x = a.get_if<A>()) out.push_back(*x);
  return out;
}

// A reader over a real library and study database, shown in a 1200 × 800
// window, one frame at a time.
struct World {
  // The order of these members matters: the library and the store are opened from dir in their
  // initialisers, so dir must be built before them. Destruction runs the other way, so both are
  // gone before the folder object is.
  test::TempFolder dir;
  library::Library library = library::Library::open(dir.path(), library::no_change());
  study::StudyStore store = test::open_store(dir.db());
  test::UiHarness h;
  Reader r;
  ShowInput input;
  std::vector<actions::Action> actions;  // the last frame's
  Rect area{{0, 0}, {1200, 800}};

  explicit World(books::ChapterIdx chapter = JOHN_3, std::vector<std::string> columns = {"kjv"})
      : r(chapter) {
    // The input holds plain pointers to this World's own library and store, so a World has to stay
    // where it was built for as long as frames are run.
    input.columns = std::move(columns);
    input.library = &library;
    input.store = &store;
    input.generation = std::make_shared<std::atomic<std::uint64_t>>(0);
    input.continuous = false;
  }

  // Input queued on the harness takes effect in the next frame, so tests click first and call this
  // afterwards. The clock moves on by 1/60 second each time, and the action list is emptied first,
  // so a test sees what this one frame reported. The area is read anew here, which lets a test
  // resize it between frames.
  void frame() {
    h.advance(1.0 / 60);
    actions.clear();
    h.frame([&](test::UiFrame& f) {
      ui::Ui ui(f.ia, f.painter, area);
      r.show(ui, input, actions);
    });
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) frame();
  }

  // Gives the layout the reader itself has cached for the chapter. If there is none, the test is
  // marked as failed and an empty static layout is returned, so the caller still holds a valid
  // reference and the run can go on.
  const layout::ChapterLayout& chapter(books::ChapterIdx c) const {
    auto it = r.cache.find(c);
    if (it == r.cache.end() || !it->second.layout) {
      ADD_FAILURE() << "chapter " << c << " is not laid out";
      static const layout::ChapterLayout empty;
      return empty;
    }
    return *it->second.layout;
  }
  // Screen y of the top of `top`'s layout.
  float y0() const { return area.min.y + r.text_top - r.offset; }
  float left() const { return r.column_rects.at(0).first; }
  float s() const { return input.typography.size; }

  // Looks in the first column of the chapter at the top of the view. Parallel columns have anchors
  // of their own for the same verse number, hence the test on the column.
  const layout::VerseAnchor& anchor(std::uint8_t verse) const {
    for (const auto& a : chapter(r.top).anchors)
      if (a.column == 0 && a.number == verse) return a;
    ADD_FAILURE() << "no anchor for verse " << int{verse};
    static const layout::VerseAnchor none;
    return none;
  }

  // The screen rectangles of a verse's rows in `top`'s layout: from each
  // row's left to its right, a line box high around its baseline.
  std::vector<Rect> rows_of(std::uint8_t verse, std::size_t column = 0) const {
    std::vector<Rect> out;
    for (const auto& b : chapter(r.top).blocks) {
      if (b.column != column) continue;
      for (std::size_t i = 0; i < b.starts.size(); ++i) {
        if (b.starts[i].number != verse) continue;
        // A block can hold several verses, so a verse ends where the next start in the block
        // begins, and the last one ends with the block's text. A verse that goes on in another
        // block adds its rows when the loop reaches that block.
        const std::size_t end = i + 1 < b.starts.size() ? b.starts[i + 1].offset : b.galley->char_count();
        const auto [from, to] = b.text_chars(b.starts[i].offset, end);
        for (const auto& run : b.char_runs(from, to)) {
          const float bx = left() + b.x, by = y0() + b.y;
          // The box reaches 1.1345 sizes above the baseline and 0.2655 below it, 1.4 sizes in all.
          // At size 20 that is 22.69 and 5.31 points, a row 28 points high.
          out.push_back({{bx + run.left, by + run.baseline - 1.1345f * s()},
                         {bx + run.right, by + run.baseline + 0.2655f * s()}});
        }
      }
    }
    return out;
  }
  // A point on the verse's first row, inside its text.
  Vec2 text_of(std::uint8_t verse) const {
    const auto rows = rows_of(verse);
    if (rows.empty()) {
      ADD_FAILURE() << "verse " << int{verse} << " has no rows";
      return {};
    }
    // At size 20 a row is 28 points high, so this is 21 points below its top and 1.69 above the
    // baseline. The point lies in the middle of the row's width, away from the verses on either
    // side.
    return {rows[0].center().x, rows[0].min.y + 0.75f * (rows[0].height())};
  }
  // The centre of the verse's margin mark in slot i (0 the first).
  Vec2 mark(std::uint8_t verse, int slot = 0) const {
    // With one column at size 20 in the 1200-point area, the text ends at 280 + 640 = 920 and the
    // first slot starts 32 points on, at 952. The centre is 10 points further, so slot 0 is at x =
    // 962 and slot 1 at 986. The width of column 0 is used, so the result fits a reader with a
    // single column.
    const float x = left() + r.column_rects.at(0).second + 32.0f / 20 * s() + 24.0f * static_cast<float>(slot);
    const float yc = y0() + anchor(verse).top + std::round(s() * input.typography.line_height) / 2 - 1;
    return {x + 10, yc};
  }
  // The default square is 16 points wide. With slots 24 points apart, the squares of two
  // neighbouring slots do not overlap, so a colour found in one cannot come from the other's
  // square.
  static Rect square(Vec2 centre, float half = 8) { return {{centre.x - half, centre.y - half}, {centre.x + half, centre.y + half}}; }

  // The chip's widget id is made from the chapter's index, so each chapter has its own chip. The
  // result is null when the last frame drew none, which tests use to show that a chapter has
  // nothing in the library.
  const ui::WidgetRecord* chip(books::ChapterIdx c) const { return h.find(ui::Id("in-library").with(c.value)); }
  const theme::Palette& palette() const { return h.palette(); }
};

// Starts from the empty rectangle, which adds nothing to a union. An empty list therefore gives
// that same empty rectangle, and callers check that they have rows before they compare.
Rect union_of(const std::vector<Rect>& rects) {
  Rect u = Rect::nothing();
  for (const Rect& r : rects) u = u.unite(r);
  return u;
}

void expect_near(const Rect& got, const Rect& want, float tolerance, const char* what) {
  EXPECT_NEAR(got.min.x, want.min.x, tolerance) << what;
  EXPECT_NEAR(got.min.y, want.min.y, tolerance) << what;
  EXPECT_NEAR(got.max.x, want.max.x, tolerance) << what;
  EXPECT_NEAR(got.max.y, want.max.y, tolerance) << what;
}

TEST(ReaderView, ColumnsAreCentredInTheArea) {
  struct Case {
    const char* what;
    Rect area;
    std::vector<std::string> columns;
    std::vector<std::pair<float, float>> rects;
  };
  // Each pair is a column's left edge and its width, at text size 20. One column is up to 32 sizes
  // wide: 640 points, centred at (1200 - 640) / 2 = 280. Two columns of 400 with a gap of 32 take
  // 832 points and start at 184. Three columns share 1200 - 32 - 24 - 2 × 32 = 1080 points, 360
  // each, and start at the left margin of 32 instead of the centred 28.
  const Case cases[] = {
      {"one column at its measure", {{0, 0}, {1200, 800}}, {"kjv"}, {{280, 640}}},
      {"centred in an area that does not start at 0", {{100, 0}, {1100, 800}}, {"kjv"}, {{280, 640}}},
      {"a narrow window keeps 200 points", {{0, 0}, {300, 800}}, {"kjv"}, {{50, 200}}},
      {"two columns at most 20 sizes wide", {{0, 0}, {1200, 800}}, {"kjv", "web"}, {{184, 400}, {616, 400}}},
      {"three columns keep the left margin", {{0, 0}, {1200, 800}}, {"kjv", "web", "kjv"},
       {{32, 360}, {424, 360}, {816, 360}}},
      {"two columns in a narrow window", {{0, 0}, {400, 800}}, {"kjv", "web"}, {{32, 156}, {220, 156}}},
  };
  for (const Case& c : cases) {
    World w(JOHN_3, c.columns);
    w.area = c.area;
    w.frame();
    EXPECT_EQ(w.r.column_rects, c.rects) << c.what;
    EXPECT_EQ(w.r.size, 20) << c.what;
    EXPECT_EQ(w.r.viewport_height, 800) << c.what;
  }
}

TEST(ReaderView, FillsAVersesRowsWithItsHighlightAndTheSelection) {
  struct Case {
    const char* what;
    std::optional<HighlightColor> highlight;
    bool select, flash;
    std::size_t colour;  // 6: the selection, 7: the jump flash
  };
  const Case cases[] = {
      {"green highlight", HighlightColor::Green, false, false, 1},
      {"orange highlight", HighlightColor::Orange, false, false, 5},
      {"selection", std::nullopt, true, false, 6},
      {"jump flash", std::nullopt, false, true, 7},
  };
  for (const Case& c : cases) {
    World w;
    w.frames(2);
    const ui::Colour colour = c.colour < 6    ? w.palette().highlight[c.colour]
                              : c.colour == 6 ? w.palette().selection
                                              : w.palette().accent_soft;
    // This has to hold before the verse is marked. Otherwise the bounds measured below could
    // include something else painted in the same colour.
    EXPECT_FALSE(w.h.painted_bounds(colour)) << c.what << ": painted before anything was marked";
    if (c.highlight) {
      ASSERT_TRUE(w.store.set_highlight(john3(3), *c.highlight));
    }
    if (c.select) w.r.selection = std::pair{john3(3), john3(3)};
    if (c.flash) w.r.jump = Jump{JOHN_3, 3, true};
    w.frame();

    const std::vector<Rect> rows = w.rows_of(3);
    ASSERT_FALSE(rows.empty()) << c.what;
    for (const Rect& row : rows) EXPECT_TRUE(w.h.covers(row.center(), colour)) << c.what;
    auto bounds = w.h.painted_bounds(colour);
    ASSERT_TRUE(bounds) << c.what;
    // The centres checked above show that each row is filled. Comparing the outer bounds shows the
    // opposite side, that the colour does not spill into the verses around it.
    expect_near(*bounds, union_of(rows), 1.0f, c.what);
    // Only the selection is reported for the compare popover.
    EXPECT_EQ(w.r.selection_rect.has_value(), c.select) << c.what;
    if (c.select && w.r.selection_rect) expect_near(*w.r.selection_rect, union_of(rows), 0.01f, c.what);
    if (c.flash) {
      // The flash depends on the harness clock, so no real waiting is needed. With the frame's own
      // step, a little over 2.3 seconds have passed since it was first painted.
      w.h.advance(2.3);
      w.frame();
      EXPECT_FALSE(w.h.painted_bounds(colour)) << "the flash is over";
    }
  }
}

TEST(ReaderView, ParallelSelectionIsOneBandAcrossTheColumns) {
  World w(JOHN_3, {"kjv", "web"});
  w.frame();
  w.r.selection = std::pair{john3(3), john3(3)};
  w.frame();
  auto bounds = w.h.painted_bounds(w.palette().selection);
  ASSERT_TRUE(bounds);
  const auto& rects = w.r.column_rects;
  // The band reaches 8 points past the outer edges of the text. With columns at 184 and 616, each
  // 400 wide, it runs from 176 to 1024 and covers the gap between them.
  EXPECT_NEAR(bounds->min.x, rects[0].first - 8, 1);
  EXPECT_NEAR(bounds->max.x, rects[1].first + rects[1].second + 8, 1);
  // The band holds both columns' text of the verse.
  for (std::size_t column : {0u, 1u})
    for (const Rect& row : w.rows_of(3, column)) EXPECT_TRUE(bounds->contains(row.center())) << column;
  ASSERT_TRUE(w.r.selection_rect);
  expect_near(*w.r.selection_rect, *bounds, 1, "selection rect");
}

TEST(ReaderView, PaintsMarginMarksInSlots) {
  struct Case {
    const char* what;
    bool bookmark, note, open, cited;
    // The slot where the note mark is expected, or -1 for no note mark. A bookmark takes slot 0
    // and pushes the note to slot 1. An open popover shows the note mark even when no note is
    // stored.
    int note_slot;
  };
  const Case cases[] = {
      {"a bookmark", true, false, false, false, -1},
      {"a note", false, true, false, false, 0},
      {"a note after a bookmark", true, true, false, false, 1},
      {"an open note popover without a note", false, false, true, false, 0},
      {"a cited verse", false, false, false, true, -1},
  };
  for (const Case& c : cases) {
    World w;
    w.frames(2);
    if (c.bookmark) {
      ASSERT_TRUE(w.store.set_bookmark(john3(3), std::string()));
    }
    if (c.note) {
      ASSERT_TRUE(w.store.set_note(john3(3), "Born again"));
    }
    if (c.open) w.r.note_open = john3(3);
    // The citation is the range from verse 2 to verse 3, so verse 3 is tested as the end of a
    // range and verse 4 as the first verse outside it.
    if (c.cited) w.r.cited = {{john3(2), john3(3)}};
    w.frame();
    const ui::Colour accent = w.palette().accent;
    // The bookmark is drawn filled.
    if (c.bookmark) {
      EXPECT_TRUE(w.h.covers(w.mark(3, 0), accent)) << c.what;
    }
    if (c.note_slot >= 0) {
      EXPECT_TRUE(w.h.painted_colour_in(World::square(w.mark(3, c.note_slot)), accent)) << c.what;
    }
    // The number of marks is also the index of the first free slot. With a bookmark and a note it
    // is 2, so slot 2 must be empty. For a cited verse it is 0, because its dot stands left of the
    // text and takes no slot.
    const int drawn = (c.bookmark ? 1 : 0) + (c.note_slot >= 0 ? 1 : 0);
    EXPECT_FALSE(w.h.painted_colour_in(World::square(w.mark(3, drawn), 6), accent)) << c.what << ": one slot too many";
    EXPECT_FALSE(w.h.painted_colour_in(World::square(w.mark(4, 0), 6), accent)) << c.what << ": the next verse";

    if (c.open) {
      // The box is 20 points wide, so for a note in slot 1 it runs from x = 976 to 996. The soft
      // fill is probed 3 points in from the corner, because the middle may be covered by the mark
      // itself.
      const Rect box = World::square(w.mark(3, c.note_slot), 10);
      ASSERT_TRUE(w.r.note_anchor) << c.what;
      expect_near(*w.r.note_anchor, box, 0.01f, c.what);
      EXPECT_TRUE(w.h.covers({box.min.x + 3, box.min.y + 3}, w.palette().accent_soft)) << c.what;
    } else {
      EXPECT_FALSE(w.r.note_anchor) << c.what;
    }
    // The dot of a cited verse is centred 14 points left of the text, at x = 266 in this window,
    // and level with the verse's margin marks.
    const Vec2 dot{w.left() - 14, w.mark(3).y};
    EXPECT_EQ(w.h.covers(dot, accent), c.cited) << c.what;
    EXPECT_FALSE(w.h.covers({dot.x, w.mark(4).y}, accent)) << c.what << ": verse 4 is not cited";
  }
}

TEST(ReaderView, ClickingAMarkOpensTheVersesNote) {
  struct Case {
    const char* what;
    bool bookmark;
  };
  for (const Case& c : {Case{"note mark", false}, Case{"bookmark mark", true}}) {
    World w;
    if (c.bookmark)
      ASSERT_TRUE(w.store.set_bookmark(john3(5), std::string()));
    else
      ASSERT_TRUE(w.store.set_note(john3(5), "Water and the Spirit"));
    w.frames(2);
    w.h.move(w.mark(5));
    w.frame();
    EXPECT_EQ(w.h.cursor(), ui::CursorIcon::PointingHand) << c.what;
    w.h.click(w.mark(5));
    w.frame();
    EXPECT_EQ(all_of<actions::Action::NoteAt>(w.actions), std::vector{actions::Action::NoteAt{john3(5)}}) << c.what;
    EXPECT_FALSE(w.r.selection) << c.what << ": the note action selects, not the click";
  }
}

// The note that a click on its mark opened (or closed) is not closed (or
// opened) again by the second click of that double-click; a click after the
// double-click interval is a click of its own.
TEST(ReaderView, AMarkTakesNoSecondClickRightAfterItsNoteOpenedOrClosed) {
  for (const bool opening : {true, false}) {
    SCOPED_TRACE(opening ? "opened" : "closed");
    World w;
    ASSERT_TRUE(w.store.set_bookmark(john3(5), std::string()));
    w.frames(2);
    // The dispatcher's part: the click's NoteAt opens the note, or the
    // click outside the open card closes it.
    w.r.note_open = opening ? std::optional(john3(5)) : std::nullopt;
    // In the closing case the note is first opened and left open for a whole double-click
    // interval. By then the opening no longer holds back a click, so the refused click below can
    // be put down to the closing alone.
    if (!opening) {
      w.r.note_open = john3(5);
      w.frames(2);
      w.h.advance(ui::DOUBLE_CLICK_INTERVAL);
      w.r.note_open.reset();
    }
    w.frame();
    w.frames(4);  // frames in between keep what was done
    // The click lands about 0.23 seconds after the frame that saw the change: four frames, this
    // step and the click's own frame. It still belongs to the double-click and must report
    // nothing.
    w.h.advance(0.15);
    w.h.click(w.mark(5));
    w.frame();
    EXPECT_TRUE(all_of<actions::Action::NoteAt>(w.actions).empty());
    // A full interval is added on top of the time already passed, so the next click counts as a
    // new one and reports the note again.
    w.h.advance(ui::DOUBLE_CLICK_INTERVAL);
    w.h.click(w.mark(5));
    w.frame();
    EXPECT_EQ(all_of<actions::Action::NoteAt>(w.actions), std::vector{actions::Action::NoteAt{john3(5)}});
  }
}

TEST(ReaderView, LibraryChipCountsItemsAndOpensTheLibrary) {
  World w;
  w.frames(2);
  EXPECT_FALSE(w.chip(JOHN_3));
  // One item over a range puts a library mark on each verse from 3 to 5, yet the chip counts it
  // once. With the note on verse 2 that makes 2.
  auto first = w.store.save_note_item("On the new birth", {{john3(3), john3(5)}});
  ASSERT_TRUE(first);
  ASSERT_TRUE(w.store.set_note(john3(2), "A ruler of the Jews"));  // the verse's own note counts too
  w.frame();
  const ui::WidgetRecord* chip = w.chip(JOHN_3);
  ASSERT_TRUE(chip);
  EXPECT_EQ(chip->label, "2 in your library");
  // It sits beside the chapter heading, right of the text.
  const auto& heading = w.chapter(JOHN_3).headings.at(0);
  EXPECT_GT(chip->rect.min.x, w.left() + w.r.column_rects[0].second);
  // The chip is centred on the heading, but a heading taller than 30 points counts as 30. The chip
  // then stays 15 points below the heading's top, level with its beginning.
  EXPECT_NEAR(chip->rect.center().y, w.y0() + heading.y + std::min(heading.galley->height(), 30.0f) / 2, 0.01f);

  // Library marks on the item's verses; the verse's own note is no library mark.
  const ui::Colour accent = w.palette().accent;
  for (std::uint8_t v : {3, 4, 5}) EXPECT_TRUE(w.h.painted_colour_in(World::square(w.mark(v)), accent)) << int{v};
  EXPECT_TRUE(w.h.painted_colour_in(World::square(w.mark(2, 0)), accent));
  // Verse 2 has its own note in slot 0. Slot 1 must stay empty, as a verse's own note adds to the
  // chip's count without earning a library mark.
  EXPECT_FALSE(w.h.painted_colour_in(World::square(w.mark(2, 1), 6), accent));
  EXPECT_FALSE(w.h.painted_colour_in(World::square(w.mark(6), 6), accent));

  w.h.click(chip->rect.center());
  w.frame();
  EXPECT_EQ(all_of<actions::Action::OpenLibraryPage>(w.actions),
            std::vector{actions::Action::OpenLibraryPage{"John 3"}});
  w.h.click(w.mark(4));
  w.frame();
  EXPECT_EQ(all_of<actions::Action::OpenLibraryPage>(w.actions),
            std::vector{actions::Action::OpenLibraryPage{"John 3:4"}});
  EXPECT_FALSE(w.r.selection);
}

TEST(ReaderView, PassagesOfThePsalmsSayPsalm) {
  World w(PSALM_23);
  ASSERT_TRUE(w.store.save_note_item("The shepherd", {{{books::PSALMS, 23, 1}, {books::PSALMS, 23, 2}}}));
  w.frames(2);
  const ui::WidgetRecord* chip = w.chip(PSALM_23);
  ASSERT_TRUE(chip);
  w.h.click(chip->rect.center());
  w.frame();
  EXPECT_EQ(all_of<actions::Action::OpenLibraryPage>(w.actions),
            std::vector{actions::Action::OpenLibraryPage{"Psalm 23"}});
  // Puts time between the two clicks, so that the one on the mark is not taken as the second half
  // of a double-click.
  w.h.advance(1);
  w.h.click(w.mark(2));
  w.frame();
  EXPECT_EQ(all_of<actions::Action::OpenLibraryPage>(w.actions),
            std::vector{actions::Action::OpenLibraryPage{"Psalm 23:2"}});
}

TEST(ReaderView, TheChipShortensToTheCountWhenItDoesNotFit) {
  World w;
  // The text column is still 640 points wide and starts at 130, so it ends at 770. That leaves 130
  // points for the gap and the chip.
  w.area = {{0, 0}, {900, 800}};  // the chip's text would pass the right edge
  ASSERT_TRUE(w.store.save_note_item("On the new birth", {{john3(3), john3(5)}}));
  w.frames(2);
  const ui::WidgetRecord* chip = w.chip(JOHN_3);
  ASSERT_TRUE(chip);
  EXPECT_EQ(chip->label, "1");
}

TEST(ReaderView, ClicksChangeTheSelection) {
  World w;
  w.frames(2);
  struct Step {
    const char* what;
    std::optional<std::uint8_t> verse;  // none: the empty margin
    bool shift;
    std::optional<std::pair<VerseRef, VerseRef>> after;
  };
  // The steps build on each other, so their order matters. Verse 4 remains the fixed end for both
  // shift-clicks: the first gives 4 to 7, the second 2 to 4, with the earlier verse stored first.
  const Step steps[] = {
      {"a click selects the verse", 4, false, std::pair{john3(4), john3(4)}},
      {"shift-click extends from the start", 7, true, std::pair{john3(4), john3(7)}},
      {"shift-click before the start", 2, true, std::pair{john3(2), john3(4)}},
      {"a click on one verse of several", 3, false, std::pair{john3(3), john3(3)}},
      {"a click on the only selected verse", 3, false, std::nullopt},
      {"a click selects again", 5, false, std::pair{john3(5), john3(5)}},
      {"an empty click clears", std::nullopt, false, std::nullopt},
  };
  for (const Step& s : steps) {
    const Vec2 at = s.verse ? w.text_of(*s.verse) : Vec2{40, 400};
    w.h.click(at, ui::PointerButton::Primary, s.shift ? ui::Mods::shift_key() : ui::Mods{});
    w.frame();
    EXPECT_EQ(w.r.selection, s.after) << s.what;
    EXPECT_TRUE(w.actions.empty()) << s.what;
    w.h.advance(1);  // no double clicks
  }
  w.h.move(w.text_of(6));
  w.frame();
  EXPECT_EQ(w.h.cursor(), ui::CursorIcon::PointingHand);
  w.h.move({40, 400});
  w.frame();
  EXPECT_EQ(w.h.cursor(), ui::CursorIcon::Default);
}

TEST(ReaderView, DoubleClickSelectsAndOpensTheNote) {
  World w;
  w.frames(2);
  w.r.selection = std::pair{john3(6), john3(6)};
  // The first click clears the one-verse selection; the second selects it again.
  w.h.click(w.text_of(6));
  w.frame();
  EXPECT_FALSE(w.r.selection);
  // The clock has moved by one frame since the first click, so this one completes a double-click.
  // The verse must end up selected even though the first click cleared it, because the note is
  // opened for the selected verse.
  w.h.click(w.text_of(6));
  w.frame();
  EXPECT_EQ(w.r.selection, (std::pair{john3(6), john3(6)}));
  EXPECT_EQ(all_of<actions::Action::NoteAt>(w.actions), std::vector{actions::Action::NoteAt{john3(6)}});
}

TEST(ReaderView, SecondaryClickOpensTheVerseMenu) {
  struct Case {
    const char* what;
    std::optional<std::pair<VerseRef, VerseRef>> before;
    bool on_mark;
    std::pair<VerseRef, VerseRef> after;
  };
  // The click is always on verse 4. A selection that holds it, 3 to 5, is kept so that the menu
  // acts on the whole range. One that does not, 7 to 8, is replaced by verse 4 alone, also when
  // the click is on its bookmark.
  const Case cases[] = {
      {"an unselected verse", std::nullopt, false, {john3(4), john3(4)}},
      {"a verse of the selection keeps it", std::pair{john3(3), john3(5)}, false, {john3(3), john3(5)}},
      {"a bookmark of an unselected verse", std::pair{john3(7), john3(8)}, true, {john3(4), john3(4)}},
  };
  for (const Case& c : cases) {
    World w;
    ASSERT_TRUE(w.store.set_bookmark(john3(4), std::string()));
    w.frames(2);
    w.r.selection = c.before;
    const Vec2 at = c.on_mark ? w.mark(4) : w.text_of(4);
    w.h.secondary_click(at);
    w.frame();
    EXPECT_EQ(w.r.selection, c.after) << c.what;
    ASSERT_EQ(w.actions.size(), 1u) << c.what;
    const auto* menu = w.actions[0].get_if<actions::Action::OpenVerseMenu>();
    ASSERT_TRUE(menu) << c.what;
    EXPECT_EQ(menu->at, at) << c.what;
  }
  World w;
  w.frames(2);
  w.h.secondary_click({40, 400});
  w.frame();
  EXPECT_TRUE(w.actions.empty()) << "no menu away from the verses";
}

TEST(ReaderView, ReportsTheCurrentAndFurthestVerseAfterScrolling) {
  World w;
  w.frames(2);
  w.h.move({600, 400});
  w.h.wheel({0, -6});
  // The wheel's distance is spread over several frames, so the positions are read after it has had
  // time to run out.
  w.frames(40);
  ASSERT_GT(w.r.offset, 100) << "the wheel scrolled";

  const auto& anchors = w.chapter(JOHN_3).anchors;
  // In the 800-point view the current verse is judged at y = 176. A verse counts as seen once its
  // top is above y = 780, one text size from the bottom edge.
  const float line = 0.22f * 800, bottom = 800 - w.s();
  const auto& current = w.anchor(w.r.current.second);
  EXPECT_EQ(w.r.current.first, JOHN_3);
  EXPECT_GT(w.r.current.second, 1);
  EXPECT_GT(w.y0() + current.bottom, line) << "the current verse reaches below the 22 % line";
  // A verse whose own text lies above the toolbar's band is not read, even
  // when its paragraph reaches the line (it ends where the next begins).
  const auto& chapter = w.chapter(JOHN_3);
  EXPECT_GT(w.y0() + text_end(w.chapter(w.r.top), current), w.r.inset) << "the current verse is out of sight";
  const auto& furthest = w.anchor(w.r.furthest);
  EXPECT_LT(w.y0() + furthest.top, bottom);
  for (const auto& a : anchors) {
    if (a.column != 0) continue;
    // Verses that start more than two sizes above the view, 40 points here, are left out. For the
    // others there must be a reason why they are not the current verse: they end above the line,
    // or their text is hidden by the toolbar.
    if (a.number < w.r.current.second && w.y0() + a.top + 2 * w.s() >= 0) {
      EXPECT_TRUE(w.y0() + a.bottom <= line || w.y0() + text_end(chapter, a) <= w.r.inset)
          << "verse " << int{a.number} << " before the current one";
    }
    if (a.number > w.r.furthest) {
      EXPECT_GE(w.y0() + a.top, bottom) << "verse " << int{a.number} << " was seen";
    }
  }

  // A verse whose first line starts in the last size of the screen is not
  // seen yet.
  const float top20 = w.anchor(20).top;
  ASSERT_GE(top20 - w.anchor(19).top, w.s());
  // Solves y0() + top20 = 790 for the offset, which puts verse 20 ten points below the limit of
  // 780. Verse 19 starts at least 20 points higher, at 770 or above, so it is the last one seen.
  w.r.offset = w.r.text_top + top20 - (800 - w.s() / 2);
  w.frame();
  EXPECT_EQ(w.r.furthest, 19);
}

TEST(ReaderView, ContinuousChaptersFollowEachOther) {
  World w;
  w.input.continuous = true;
  w.frame();
  // The end of John 3 at the top of the screen, John 4 right below it.
  w.r.offset = w.chapter(JOHN_3).height - 50;
  w.frame();
  ASSERT_EQ(w.r.top, JOHN_3);
  ASSERT_TRUE(w.r.cache.contains(JOHN_4)) << "painted below";
  const auto& john4 = w.chapter(JOHN_4);
  const float y4 = w.y0() + w.chapter(JOHN_3).height;
  // John 4's heading is painted where John 3 ends.
  const auto& heading = john4.headings.at(0);
  EXPECT_TRUE(w.h.painted_in(heading.galley->rect.translate({w.left() + heading.x, y4 + heading.y})));
  EXPECT_EQ(w.r.current.first, JOHN_4);
  const auto current = std::find_if(john4.anchors.begin(), john4.anchors.end(), [&](const auto& a) {
    return a.column == 0 && a.number == w.r.current.second;
  });
  ASSERT_NE(current, john4.anchors.end());
  EXPECT_GT(y4 + current->bottom, 0.22f * 800);
  EXPECT_GT(w.r.furthest, w.r.current.second);
}

TEST(ReaderView, AFastFlingLaysOutFewChaptersAFrameAndLosesNoDistance) {
  World w;
  w.input.continuous = true;
  w.frame();
  // Far more than the next chapters: the first frame's share alone passes
  // several of them.
  w.r.scroll_pending = 60000;
  // The limit of 400 frames keeps a scroll that never finishes from hanging the test. The asserts
  // after the loop then report the distance that is left.
  for (int i = 0; i < 400 && (w.r.scroll_pending != 0 || w.r.wheel_pending != 0); ++i) {
    const std::uint64_t before = w.r.layouts_built;
    w.frame();
    // Only the chapter that comes into view.
    EXPECT_LE(w.r.layouts_built - before, 1u) << "frame " << i;
  }
  ASSERT_EQ(w.r.scroll_pending, 0);
  ASSERT_EQ(w.r.wheel_pending, 0);
  // How far the top of the view is below the top of John 3.
  auto travelled = [&] {
    // The offset counts from the top of whichever chapter is uppermost, so the heights of the
    // chapters in between are added, or subtracted above John 3. With John 5 on top, the distance
    // is the offset plus the heights of John 3 and John 4. Each of those layouts must still be in
    // the cache.
    float d = w.r.offset;
    for (auto c = w.r.top; c < JOHN_3; c = books::ChapterIdx(static_cast<std::uint16_t>(c.value + 1)))
      d -= w.chapter(c).height;
    for (auto c = JOHN_3; c < w.r.top; c = books::ChapterIdx(static_cast<std::uint16_t>(c.value + 1)))
      d += w.chapter(c).height;
    return d;
  };
  EXPECT_NEAR(travelled(), 60000, 1);

  // And back up, laying out at most the chapter above each frame.
  w.r.invalidate();
  w.frame();
  w.r.scroll_pending = -60000;
  for (int i = 0; i < 400 && (w.r.scroll_pending != 0 || w.r.wheel_pending != 0); ++i) {
    const std::uint64_t before = w.r.layouts_built;
    w.frame();
    EXPECT_LE(w.r.layouts_built - before, 1u) << "frame " << i;
  }
  EXPECT_NEAR(travelled(), 0, 1);
}

TEST(ReaderView, UnderToolbarWhenTextRunsUnderTheBand) {
  // The heading's place is measured in a separate reader, so each case below starts with a new one
  // that has not scrolled yet.
  World probe;
  probe.frame();
  const auto& heading = probe.chapter(JOHN_3).headings.at(0);
  const float heading_top = heading.y + heading.galley->rect.min.y;
  struct Case {
    const char* what;
    float offset;
    bool under;
  };
  const Case cases[] = {
      {"the chapter's top below the band", 0, false},
      {"the heading's top under the band", heading_top + 30, true},  // 76 - 30 < 52
      {"a paragraph under the band", 600, true},
  };
  for (const Case& c : cases) {
    World w;
    w.r.offset = c.offset;
    w.frames(2);
    // Shows that the reader kept the offset it was given. If it had been clamped, the toolbar
    // check would be about another position than the case describes.
    EXPECT_EQ(w.r.offset, c.offset) << c.what;
    EXPECT_EQ(w.r.under_toolbar, c.under) << c.what;
  }
}

TEST(ReaderView, PrefetchesOneNeighbourPerIdleFrameFromTheThird) {
  World w;
  struct Expect {
    std::uint64_t built;
    std::optional<books::ChapterIdx> fetched;
  };
  // The first frame lays out John 3 itself and the second adds nothing. Then come the next
  // chapter, the previous one and the one after the next, one a frame. The count stays at 4 in the
  // sixth frame, when nothing is left to fetch.
  const Expect frames[] = {{1, std::nullopt}, {1, std::nullopt}, {2, JOHN_4},
                           {3, JOHN_2},       {4, JOHN_5},       {4, std::nullopt}};
  for (std::size_t i = 0; i < std::size(frames); ++i) {
    w.frame();
    EXPECT_EQ(w.r.frames, i + 1);
    EXPECT_EQ(w.r.layouts_built, frames[i].built) << "frame " << i + 1;
    if (frames[i].fetched) {
      EXPECT_TRUE(w.r.cache.contains(*frames[i].fetched)) << "frame " << i + 1;
      EXPECT_EQ(w.h.repaint_after(), 0.0) << "frame " << i + 1 << " asks for the next";
    }
  }
}

TEST(ReaderView, NoPrefetchWhileBusy) {
  struct Case {
    const char* what;
    void (*busy)(World&);
  };
  const Case cases[] = {
      {"a side panel moves", [](World& w) { w.input.animating = true; }},
      {"keyboard scrolling", [](World& w) { w.r.scroll_pending = 300; }},
      {"wheel scrolling", [](World& w) {
         w.h.move({600, 400});
         w.h.wheel({0, -3});
       }},
  };
  for (const Case& c : cases) {
    World w;
    // Stops just before the third frame, the first that would fetch John 4. The busy state is set
    // for exactly that frame, so an unchanged count shows that it held the fetch back.
    w.frames(2);
    const auto built = w.r.layouts_built;
    c.busy(w);
    w.frame();
    EXPECT_EQ(w.r.layouts_built, built) << c.what;
    EXPECT_FALSE(w.r.cache.contains(JOHN_4)) << c.what;
  }
}

TEST(ReaderView, LibraryMarksAreReadAgainOnlyWhenTheStoreChanges) {
  World w;
  auto uid = w.store.save_note_item("On the new birth", {{john3(3), john3(5)}});
  ASSERT_TRUE(uid);
  w.frames(2);
  ASSERT_TRUE(w.chip(JOHN_3));

  // Behind the store's back, on its own connection: neither its revision
  // nor the data version moves, so the marks painted are the ones read.
  test::exec(w.store.connection(), "UPDATE items SET deleted = 1 WHERE uid = '" + *uid + "'");
  w.frames(2);
  EXPECT_TRUE(w.chip(JOHN_3)) << "read again without a change";

  // A write through the store raises its revision.
  ASSERT_TRUE(w.store.set_highlight(john3(10), HighlightColor::Blue));
  w.frame();
  EXPECT_FALSE(w.chip(JOHN_3));

  // Another connection's commit moves the data version.
  study::Connection other = test::raw_connection(w.dir.db());
  test::exec(other, "UPDATE items SET deleted = 0 WHERE uid = '" + *uid + "'");
  w.frame();
  EXPECT_TRUE(w.chip(JOHN_3));
}

}  // namespace
}  // namespace tolvane::reader
