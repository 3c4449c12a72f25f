/*
 * Checks how verses are selected by click, shift-click, secondary click and keyboard step, and how
 * a step brings the new verse into view. A selection is an optional pair of first and last verse
 * kept on the Reader, and the tests set it directly before each action. Stepping asks a library
 * for the translation's verses, then either adds to `scroll_pending`, when the verse is laid out
 * in or next to the view, or sets `jump`.
 */
#include <gtest/gtest.h>

#include "app/reader/reader.h"
#include "tests/core/study/study_support.h"

namespace tolvane::reader {
namespace {

using books::VerseRef;

constexpr books::BookId JOHN{42};
const books::ChapterIdx JOHN_3 = *books::ChapterIdx::make(JOHN, 3);
const books::ChapterIdx JOHN_4 = *books::ChapterIdx::make(JOHN, 4);

VerseRef john(std::uint8_t chapter, std::uint8_t verse) { return {JOHN, chapter, verse}; }

// One library is opened on first use and shared by the tests in this file, which is why it is
// handed out as const. The folder is declared first, so it is destroyed after the library.
const library::Library& kjv_library() {
  static test::TempFolder dir;
  static library::Library lib = library::Library::open(dir.path(), library::no_change());
  return lib;
}

// A laid-out chapter with one anchor per verse, `step` points apart.
layout::SharedLayout anchored(books::ChapterIdx chapter, int verses, float step) {
  auto l = std::make_shared<layout::ChapterLayout>();
  l->chapter = chapter;
  for (int v = 1; v <= verses; ++v)
    l->anchors.push_back({0, 0, 100 + step * (v - 1), 100 + step * v, static_cast<std::uint8_t>(v)});
  l->height = 100 + step * verses + 80;
  return l;
}

TEST(Selection, ExpandsWithinOneChapterOnly) {
  Reader r;
  EXPECT_TRUE(r.selected_refs().empty());
  r.selection = std::pair{john(3, 16), john(3, 18)};
  EXPECT_EQ(r.selected_refs(), (std::vector{john(3, 16), john(3, 17), john(3, 18)}));
  // A pair that spans chapters yields its first verse alone, and a reversed pair yields nothing,
  // so code that sets the selection has to keep it in order.
  r.selection = std::pair{john(3, 36), john(4, 2)};
  EXPECT_EQ(r.selected_refs(), std::vector{john(3, 36)});
  r.selection = std::pair{john(3, 9), john(3, 5)};
  EXPECT_TRUE(r.selected_refs().empty());
}

// A plain click selects one verse, or clears the selection if that verse was the whole of it.
// Shift extends from the old first verse and reorders the pair: from 5–9, shift on 3 gives 3–5,
// dropping 6 to 9. Across chapters there is no range, so shift acts like a fresh selection.
TEST(Selection, ClickRules) {
  struct Case {
    const char* what;
    std::optional<std::pair<VerseRef, VerseRef>> before;
    VerseRef clicked;
    bool shift;
    std::optional<std::pair<VerseRef, VerseRef>> after;
  };
  const Case cases[] = {
      {"shift before the start", std::pair{john(3, 5), john(3, 9)}, john(3, 3), true, std::pair{john(3, 3), john(3, 5)}},
      {"shift anchors on the start, not the end", std::pair{john(3, 5), john(3, 9)}, john(3, 12), true,
       std::pair{john(3, 5), john(3, 12)}},
      {"shift in another chapter", std::pair{john(3, 5), john(3, 9)}, john(4, 2), true, std::pair{john(4, 2), john(4, 2)}},
      {"shift without a selection", std::nullopt, john(3, 7), true, std::pair{john(3, 7), john(3, 7)}},
      {"the only selected verse", std::pair{john(3, 7), john(3, 7)}, john(3, 7), false, std::nullopt},
      {"one verse of several", std::pair{john(3, 5), john(3, 9)}, john(3, 7), false, std::pair{john(3, 7), john(3, 7)}},
      {"shift on the only selected verse", std::pair{john(3, 7), john(3, 7)}, john(3, 7), true,
       std::pair{john(3, 7), john(3, 7)}},
  };
  for (const Case& c : cases) {
    Reader r;
    r.selection = c.before;
    r.click_verse(c.clicked, c.shift);
    EXPECT_EQ(r.selection, c.after) << c.what;
  }
}

// A click inside the current selection leaves the whole range in place; one outside replaces it
// with that single verse.
TEST(Selection, SecondaryClickSelectsAnUnselectedTargetOnly) {
  Reader r;
  r.selection = std::pair{john(3, 5), john(3, 9)};
  auto refs = r.selected_refs();
  r.secondary_click(john(3, 6), refs);
  EXPECT_EQ(r.selection, (std::pair{john(3, 5), john(3, 9)}));
  r.secondary_click(john(3, 12), refs);
  EXPECT_EQ(r.selection, (std::pair{john(3, 12), john(3, 12)}));
}

// With nothing selected, the first step picks the current verse whatever the direction; later
// steps move by one. Hence 16, 17, and after two steps back, 15.
TEST(Selection, FirstStepSelectsTheReadingPositionThenMoves) {
  Reader r(JOHN_3, 16);
  r.jump.reset();
  r.step_selection(kjv_library(), "kjv", 1);
  EXPECT_EQ(r.selection, (std::pair{john(3, 16), john(3, 16)}));
  r.step_selection(kjv_library(), "kjv", 1);
  EXPECT_EQ(r.selection, (std::pair{john(3, 17), john(3, 17)}));
  r.step_selection(kjv_library(), "kjv", -1);
  r.step_selection(kjv_library(), "kjv", -1);
  EXPECT_EQ(r.selection, (std::pair{john(3, 15), john(3, 15)}));
}

TEST(Selection, SteppingCrossesChaptersAndBooksAndStopsAtTheEnds) {
  const auto& lib = kjv_library();
  Reader r(JOHN_3, 1);
  // John 3 ends at verse 36, so one step forward must carry into chapter 4.
  r.selection = std::pair{john(3, 36), john(3, 36)};
  r.step_selection(lib, "kjv", 1);
  EXPECT_EQ(r.selection, (std::pair{john(4, 1), john(4, 1)}));
  // Not laid out: the reader jumps there.
  EXPECT_EQ(r.jump, (Jump{JOHN_4, 1, false}));

  const VerseRef malachi_end{books::BookId(38), 4, 6}, matthew_start{books::BookId(39), 1, 1};
  r.selection = std::pair{malachi_end, malachi_end};
  r.step_selection(lib, "kjv", 1);
  EXPECT_EQ(r.selection, (std::pair{matthew_start, matthew_start}));

  const VerseRef first{books::BookId(0), 1, 1}, last{books::BookId(65), 22, 21};
  for (auto [from, step] : {std::pair{first, -1}, std::pair{last, 1}}) {
    r.selection = std::pair{from, from};
    // The step into Matthew went to a chapter that is not laid out; clearing `jump` here lets the
    // check below show that a step at either end of the Bible sets none.
    r.jump.reset();
    r.step_selection(lib, "kjv", step);
    EXPECT_EQ(r.selection, (std::pair{from, from}));
    EXPECT_FALSE(r.jump);
  }
}

TEST(Selection, StepIntoAnUnknownTranslationDoesNothing) {
  Reader r(JOHN_3, 1);
  r.selection = std::pair{john(3, 2), john(3, 2)};
  r.step_selection(kjv_library(), "nope", 1);
  EXPECT_EQ(r.selection, (std::pair{john(3, 2), john(3, 2)}));
}

TEST(Selection, StepScrollsWhenTheVerseIsLaidOutOnScreenOrJustBelow) {
  const auto& lib = kjv_library();
  Reader r(JOHN_3, 1);
  r.jump.reset();
  r.size = 20;
  r.inset = 52;
  r.viewport_height = 800;
  r.top = JOHN_3;
  r.offset = 0;
  // Verse n begins at 100 + 40 (n - 1).
  r.cache[JOHN_3] = Cached{false, 0, anchored(JOHN_3, 36, 40)};

  // Verse 5 is on screen: nothing moves.
  r.selection = std::pair{john(3, 4), john(3, 4)};
  r.step_selection(lib, "kjv", 1);
  EXPECT_FLOAT_EQ(r.scroll_pending, 0);
  EXPECT_FALSE(r.jump);

  // Verse 20 starts at 860, below the viewport less 3 s: scroll it in.
  r.selection = std::pair{john(3, 19), john(3, 19)};
  r.step_selection(lib, "kjv", 1);
  // The verse's bottom, 900, is brought to three text sizes above the view's bottom: 900 − 160 =
  // 740 = 800 − 60.
  EXPECT_FLOAT_EQ(r.scroll_pending, 60 + (860 + 40 - 800));
  EXPECT_FALSE(r.jump);

  // Scrolled down past verse 2: scroll up to it.
  r.scroll_pending = 0;
  r.offset = 300;
  r.selection = std::pair{john(3, 3), john(3, 3)};
  r.step_selection(lib, "kjv", -1);
  // The sum is −272, which moves the offset to 28 and puts verse 2 at 112 below the view's top:
  // the inset of 52 plus three sizes of 20.
  EXPECT_FLOAT_EQ(r.scroll_pending, (140 - 300) - 52 - 60);

  // The next chapter right below, in continuous mode only.
  const float john3_height = r.cache[JOHN_3].layout->height;
  r.cache[JOHN_4] = Cached{false, 0, anchored(JOHN_4, 54, 40)};
  // The offset becomes 1220, so John 3 ends 400 down the view and John 4:1 follows 100 below that.
  r.offset = john3_height - 400;
  r.scroll_pending = 0;
  r.continuous = true;
  r.selection = std::pair{john(3, 36), john(3, 36)};
  r.step_selection(lib, "kjv", 1);
  EXPECT_FLOAT_EQ(r.scroll_pending, 0);  // John 4:1 sits 500 below the top of the view
  EXPECT_FALSE(r.jump);
  r.continuous = false;
  // The step before moved the selection to John 4:1, so it is set back to repeat the same step.
  // Without continuous mode the next chapter is not shown below this one, and being cached does
  // not spare the jump.
  r.selection = std::pair{john(3, 36), john(3, 36)};
  r.step_selection(lib, "kjv", 1);
  EXPECT_EQ(r.jump, (Jump{JOHN_4, 1, false}));
}

}  // namespace
}  // namespace tolvane::reader
