/*
 * Checks the book picker in three layers: how a typed query matches books and chapters, how the
 * arrow keys move the cursor through books and an unfolded chapter grid, and how the popup as a
 * whole turns typing, Return and clicks into GoToChapter actions. The first two call match() and
 * step() directly; the last goes through the Picker struct, which draws an anchor button and shows
 * the popup from it.
 */
#include "app/popups/book_picker.h"

// GCC 12 takes the optionals these tests copy for uninitialised at -O2.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <gtest/gtest.h>

#include "tests/support/ui_harness.h"

namespace tolvane::book_picker {
namespace {

using A = actions::Action;
using ui::Key;

// Book ids count from 0, so John, the 43rd book, is 42.
constexpr books::BookId GENESIS{0}, EXODUS{1}, JUDGES{6}, RUTH{7}, JOHN{42}, FIRST_JOHN{61}, JUDE{64};

TEST(BookPicker, MatchesTypedReferences) {
  struct Case {
    const char* query;
    Match::Mode mode;
    books::BookId book;
    std::size_t chapter;
  };
  // Chapters count from 0 here, so "john 3" gives 2.
  const Case cases[] = {
      {"john 3", Match::Mode::Chapter, JOHN, 2},
      {"jude 1", Match::Mode::Book, JUDE, 0},  // one chapter: the book's row
      {"1 john", Match::Mode::Book, FIRST_JOHN, 0},
      {"  jn  ", Match::Mode::Book, JOHN, 0},
  };
  for (const Case& c : cases) {
    const Match m = match(c.query);
    EXPECT_EQ(m.mode, c.mode) << c.query;
    EXPECT_EQ(m.book, c.book) << c.query;
    // The chapter is compared for this mode alone; the other cases just carry a placeholder 0.
    if (c.mode == Match::Mode::Chapter) {
      EXPECT_EQ(m.chapter, c.chapter) << c.query;
    }
    EXPECT_TRUE(std::is_sorted(m.books.begin(), m.books.end())) << c.query;
  }
  EXPECT_EQ(match("").books.size(), 66u);
  EXPECT_EQ(match("   ").mode, Match::Mode::None);
  const Match none = match("qqqzz");
  EXPECT_TRUE(none.books.empty());
  EXPECT_EQ(none.mode, Match::Mode::None);
}

TEST(BookPicker, CursorSteps) {
  // The reader's current chapter, placed in the last book so that it lies in none of the books the
  // cases unfold.
  const books::ChapterIdx far_away = *books::ChapterIdx::make(books::BookId{65}, 1);
  std::vector<books::BookId> all;
  for (std::uint8_t b = 0; b < 66; ++b) all.push_back(books::BookId{b});
  struct Case {
    const char* name;
    books::BookId expanded;
    Spot from;
    int h, v;
    Spot want;
  };
  // The grid is seven cells wide. Genesis has 50 chapters, so its last row holds just cell 49:
  // going down from 45 stops there, and going up from Exodus lands there. Judges has 21, three
  // full rows, so going up from Ruth lands on 14, the first cell of the last row.
  const Case cases[] = {
      {"down to the partial last row", GENESIS, ChapterSpot{45}, 0, 1, ChapterSpot{49}},
      {"down from the last row to the next book", GENESIS, ChapterSpot{49}, 0, 1, BookSpot{EXODUS}},
      {"up from the first row to the book", GENESIS, ChapterSpot{3}, 0, -1, BookSpot{GENESIS}},
      {"up into the last row's first cell", GENESIS, BookSpot{EXODUS}, 0, -1, ChapterSpot{49}},
      {"up into a grid of 21", JUDGES, BookSpot{RUTH}, 0, -1, ChapterSpot{14}},
      {"down into the grid", GENESIS, BookSpot{GENESIS}, 0, 1, ChapterSpot{0}},
      {"left to the book", GENESIS, ChapterSpot{0}, -1, 0, BookSpot{GENESIS}},
      {"right stops at the end", GENESIS, ChapterSpot{49}, 1, 0, ChapterSpot{49}},
      {"right into the unfolded grid", GENESIS, BookSpot{GENESIS}, 1, 0, ChapterSpot{0}},
  };
  for (const Case& c : cases) {
    State st;
    st.expanded = c.expanded;
    st.cursor = c.from;
    step(st, all, c.h, c.v, far_away);
    ASSERT_TRUE(st.cursor) << c.name;
    EXPECT_EQ(*st.cursor, c.want) << c.name;
  }
  // Left on the unfolded book folds it; Right on a folded book unfolds it
  // and leaves the cursor.
  State st;
  st.expanded = GENESIS;
  st.cursor = BookSpot{GENESIS};
  step(st, all, -1, 0, far_away);
  EXPECT_FALSE(st.expanded);
  step(st, all, 1, 0, far_away);
  EXPECT_EQ(st.expanded, GENESIS);
  EXPECT_EQ(*st.cursor, Spot{BookSpot{GENESIS}});
}

struct Picker {
  test::UiHarness h;
  std::vector<A> actions;
  const books::ChapterIdx current = *books::ChapterIdx::make(books::BookId{18}, 23);  // Psalm 23
  void frame() {
    h.frame([&](test::UiFrame& f) {
      const ui::Response anchor =
          f.ui.interact(ui::Id("picker", "book"), {{100, 10}, {260, 42}}, ui::Sense::Click, {ui::Role::Picker, "Psalm 23"});
      show(f.ui, anchor, f.palette, nullptr, current, actions);
    });
  }
  // The first frame lays out the button that the click must hit. The two after it open the popup
  // and settle its layout, so that its rows can be found.
  void open() {
    frame();
    h.click({150, 20});
    frame();
    frame();
  }
};

TEST(BookPicker, TypingJohn3AndReturnOpensIt) {
  Picker p;
  p.open();
  // Opening unfolds the current book with its chapter marked.
  const ui::WidgetRecord* cell = p.h.find(ui::Id("chapter", 18).with(std::size_t{22}));
  // Cell 22 is chapter 23, the current one.
  ASSERT_NE(cell, nullptr);
  EXPECT_TRUE(cell->selected);
  p.h.type("john 3");
  p.frame();
  p.h.press_key(Key::Enter);
  p.frame();
  ASSERT_EQ(p.actions.size(), 1u);
  EXPECT_EQ(p.actions[0], (A{A::GoToChapter{*books::ChapterIdx::make(JOHN, 3), std::nullopt, false}}));
  // One more frame, so that the widgets searched are those drawn after the popup closed.
  p.frame();
  EXPECT_EQ(p.h.find(ui::Id("chapter", 42).with(std::size_t{2})), nullptr);  // closed
}

TEST(BookPicker, NoMatchClearsTheCursorAndReturnDoesNothing) {
  Picker p;
  p.open();
  // The control character at the end must not enter the query: five backspaces, one for each
  // letter, empty it below.
  p.h.type("qqqzz\x01");
  p.frame();
  p.h.press_key(Key::Enter);
  p.frame();
  EXPECT_TRUE(p.actions.empty());
  EXPECT_EQ(p.h.find_label("Genesis"), nullptr);
  // Backspace down to nothing lists every book again.
  for (int i = 0; i < 5; ++i) {
    p.h.press_key(Key::Backspace);
    p.frame();
  }
  EXPECT_NE(p.h.find_label("Psalms"), nullptr);
}

TEST(BookPicker, ClickingAOneChapterBookOpensIt) {
  Picker p;
  p.open();
  p.h.type("jude");
  p.frame();
  // The second frame gives the filtered rows their place before one is clicked.
  p.frame();
  const ui::WidgetRecord* row = p.h.find(ui::Id("book", JUDE.value));
  ASSERT_NE(row, nullptr);
  p.h.click(row->rect.center());
  p.frame();
  ASSERT_EQ(p.actions.size(), 1u);
  EXPECT_EQ(p.actions[0], (A{A::GoToChapter{*books::ChapterIdx::make(JUDE, 1), std::nullopt, false}}));
}

}  // namespace
}  // namespace tolvane::book_picker
