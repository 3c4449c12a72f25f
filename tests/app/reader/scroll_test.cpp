/*
 * Checks where a reader's view lands after jumps, restores, scrolling and scroll bar drags, and
 * what the flash and the scroll bar show. Most tests fill a Reader's public fields, run one step
 * function with a layout callback, and read back `top` (the chapter at the top of the view) and
 * `offset` (points into it). Hand-built layouts with evenly spaced anchors let the expected
 * offsets be worked out on paper; one test lays out a real chapter to check that a translation
 * switch keeps the reader's place. The scroll bar tests paint through a UI harness and find shapes
 * by their colour, so the colours in them must match the painter's exactly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "app/reader/reader.h"
#include "tests/app/reader/fixtures.h"
#include "tests/core/study/study_support.h"
#include "tests/support/ui_harness.h"

namespace tolvane::reader {
namespace {

// Book ids count from 0 and chapter indices run through the whole Bible, 0 for Genesis 1 up to
// 1188 for Revelation 22.
constexpr books::BookId JOHN{42};
const books::ChapterIdx JOHN_3 = *books::ChapterIdx::make(JOHN, 3);
// Text size given to the readers below. The landing margins are multiples of it: 0.5 × 20 = 10
// points above a paragraph, 2.2 × 20 = 44 above a verse.
constexpr float S = 20;
constexpr float VIEW = 800;

// Verse v's anchor spans [first + step·(v − 1), first + step·v); one block
// per paragraph, each starting at the anchor of its first verse.
struct Shape {
  int verses = 20;
  float step = 50;
  std::vector<int> paragraph_starts = {1};
  float first = 100;
  float height = 0;  // 0: the anchors' end plus 80
};

// Builds the anchors without gaps, so one verse's bottom is the next one's top, and puts a block's
// y exactly on its first verse's anchor top. With the default spacing and starts {1, 5} the blocks
// lie at 100 and 300.
layout::SharedLayout shaped(books::ChapterIdx chapter, const Shape& shape) {
  auto l = std::make_shared<layout::ChapterLayout>();
  l->chapter = chapter;
  for (int v = 1; v <= shape.verses; ++v)
    l->anchors.push_back({0, static_cast<std::uint32_t>(v - 1), shape.first + shape.step * (v - 1),
                          shape.first + shape.step * v, static_cast<std::uint8_t>(v)});
  // Blocks are appended in the order given, so the starts must ascend for the blocks to run down
  // the page. An empty list leaves anchors without any block, which two jump cases rely on.
  for (int p : shape.paragraph_starts) {
    layout::Block b;
    b.y = shape.first + shape.step * (p - 1);
    b.starts.push_back({0, static_cast<std::uint32_t>(p - 1), static_cast<std::uint8_t>(p)});
    l->blocks.push_back(std::move(b));
  }
  // With the defaults this comes to 100 + 50 × 20 + 80 = 1180.
  l->height = shape.height > 0 ? shape.height : shape.first + shape.step * shape.verses + 80;
  return l;
}

// A chapter that shows a message: no anchors, no blocks of column 0.
layout::SharedLayout message(books::ChapterIdx chapter, float height = 300) {
  auto l = std::make_shared<layout::ChapterLayout>();
  l->chapter = chapter;
  l->height = height;
  return l;
}

// Layouts by chapter; chapters not listed get `fallback` of their own.
struct Layouts {
  std::map<std::uint16_t, layout::SharedLayout> by_chapter;
  float fallback_height = 1000;
  // Counts calls, not chapters: asking twice for the same chapter adds 2.
  int asked = 0;
  // The returned callback captures `this`, so the Layouts object must stay alive and in place
  // while the callback is in use.
  LayoutOf of() {
    return [this](books::ChapterIdx c) {
      ++asked;
      auto it = by_chapter.find(c.value);
      if (it != by_chapter.end()) return it->second;
      // The fallback is stored on first request, so later calls get the same layout. Set
      // `fallback_height` before a chapter is first asked for; a stored layout keeps its old
      // height.
      return by_chapter[c.value] = message(c, fallback_height);
    };
  }
};

// Puts the text 76 points down in a view of 800, so a single chapter of height h can scroll by h +
// 76 − 800 points, or not at all if that is negative.
Reader reader_at(books::ChapterIdx top, float offset, bool continuous) {
  Reader r(top, 1);
  r.offset = offset;
  r.size = S;
  r.viewport_height = VIEW;
  r.text_top = 76;
  r.continuous = continuous;
  return r;
}

// --- jumps ---------------------------------------------------------------------------

TEST(Jumps, LandWithTheParagraphRule) {
  // Verse 7's anchor top is 100 + 6 × 50 = 400.
  struct Case {
    const char* what;
    Shape shape;
    std::uint8_t verse;
    float offset;
  };
  // A verse close below its paragraph's start shows the paragraph from 10 points above it; one
  // farther down lands 44 points below the offset. The two middle cases bracket the limit: 160 /
  // 800 = 0.2 still takes the paragraph (180 − 10 = 170), 320 / 800 = 0.4 takes the verse (580 −
  // 44 = 536). Results below 0 are raised to 0, as with 5 − 10 = −5 and 20 − 44 = −24.
  const Case cases[] = {
      // The paragraph starts at verse 5 (y 300): 100 above = 0.125 × the view.
      {"near its paragraph's start", {20, 50, {1, 5}}, 7, 300 - 0.5f * S},
      // 0.2 × the view above: still shown from its top.
      {"0.2 views below its paragraph's start", {20, 40, {1, 3}}, 7, 180 - 0.5f * S},
      // 0.4 × the view above: the verse lands 2.2 sizes below the text top.
      {"0.4 views below its paragraph's start", {20, 80, {1, 3}}, 7, 100 + 80 * 6 - 2.2f * S},
      {"beyond the last verse lands on the last anchor", {10, 50, {1}}, 40, 100 + 50 * 9 - 2.2f * S},
      {"verse 1 goes to the top", {20, 50, {1, 5}}, 1, 0},
      {"verse 0 goes to the top", {20, 50, {1, 5}}, 0, 0},
      {"paragraph top above the layout's top", {20, 10, {1}, 5}, 2, 0},
      {"never above the layout's top", {20, 10, {}, 10}, 2, 0},
      {"no block before the verse", {20, 50, {}}, 7, 400 - 2.2f * S},
  };
  for (const Case& c : cases) {
    Layouts layouts;
    layouts.by_chapter[JOHN_3.value] = shaped(JOHN_3, c.shape);
    // Starts in another chapter at a nonzero offset, so a jump that left either field alone would
    // fail, even where the expected offset is 0.
    Reader r = reader_at(books::ChapterIdx(3), 123, false);
    r.jump = Jump{JOHN_3, c.verse, false};
    r.step_jumps(layouts.of(), 5);
    EXPECT_FLOAT_EQ(r.offset, c.offset) << c.what;
    EXPECT_EQ(r.top, JOHN_3) << c.what;
    EXPECT_FALSE(r.jump) << c.what;
    EXPECT_FALSE(r.deferred) << c.what;
    EXPECT_FALSE(r.flash) << c.what;
  }
}

// The layout from `shaped` was created non-const, which is what makes it legal to cast the const
// away and append blocks to it.
TEST(Jumps, ParagraphRuleCountsFromTheVersesOwnBlock) {
  // Verse 7 starts a block of its own 1 point below its anchor (within the
  // tolerance): that block, not verse 1's, is where it starts.
  auto l = std::const_pointer_cast<layout::ChapterLayout>(shaped(JOHN_3, {20, 50, {1}}));
  layout::Block b;
  b.y = 401;
  l->blocks.push_back(b);
  // This block lies closer above the anchor than verse 1's but belongs to column 1. If the rule
  // took it, the offset would be 390 − 10 = 380 rather than 391.
  layout::Block other_column;
  other_column.y = 390;
  other_column.column = 1;
  l->blocks.push_back(other_column);
  Layouts layouts;
  layouts.by_chapter[JOHN_3.value] = l;
  Reader r = reader_at(JOHN_3, 0, false);
  r.jump = Jump{JOHN_3, 7, false};
  r.step_jumps(layouts.of(), 0);
  EXPECT_FLOAT_EQ(r.offset, 401 - 0.5f * S);
}

// A jump to a verse without an anchor moves from `jump` to `deferred`, shows the chapter's top
// once, and is tried again on later steps until the layout has anchors.
TEST(Jumps, WaitForAnchorsAndFlashWhenTheyLand) {
  Layouts layouts;
  layouts.by_chapter[JOHN_3.value] = message(JOHN_3);
  Reader r = reader_at(books::ChapterIdx(0), 500, false);
  r.jump = Jump{JOHN_3, 16, true};
  r.step_jumps(layouts.of(), 10);
  // The view waits at the chapter's top.
  EXPECT_EQ(r.top, JOHN_3);
  EXPECT_EQ(r.offset, 0);
  ASSERT_TRUE(r.deferred);
  EXPECT_EQ(*r.deferred, (Jump{JOHN_3, 16, true}));
  EXPECT_FALSE(r.flash);

  r.offset = 42;  // still loading: the next frames leave the view alone
  r.step_jumps(layouts.of(), 11);
  EXPECT_EQ(r.offset, 42);
  EXPECT_TRUE(r.deferred);

  // Replacing the map entry plays the part of loading: the next step asks the callback again and
  // finds the anchors.
  layouts.by_chapter[JOHN_3.value] = shaped(JOHN_3, {36, 50, {1}});
  r.step_jumps(layouts.of(), 12.5);
  EXPECT_FALSE(r.deferred);
  EXPECT_FALSE(r.jump);
  // Verse 16 begins at 850, far below its paragraph's start at 100, so the verse rule applies: 850
  // − 44 = 806.
  EXPECT_FLOAT_EQ(r.offset, 100 + 50 * 15 - 2.2f * S);
  ASSERT_TRUE(r.flash);
  EXPECT_EQ(r.flash->verse, (books::VerseRef{JOHN, 3, 16}));
  // The flash is timed from the step in which the jump lands, not from the request at 10, so
  // waiting for the text uses up none of it.
  EXPECT_EQ(r.flash->start, 12.5);
}

// Verse 1 means the chapter's top, which needs no anchor, so nothing has to be deferred and the
// flash starts in the same step.
TEST(Jumps, VerseOneIntoAMessageLandsAtOnce) {
  Layouts layouts;
  layouts.by_chapter[JOHN_3.value] = message(JOHN_3);
  Reader r = reader_at(books::ChapterIdx(0), 500, false);
  r.jump = Jump{JOHN_3, 1, true};
  r.step_jumps(layouts.of(), 3);
  EXPECT_FALSE(r.deferred);
  EXPECT_EQ(r.offset, 0);
  ASSERT_TRUE(r.flash);
  EXPECT_EQ(r.flash->verse, (books::VerseRef{JOHN, 3, 1}));
}

TEST(Jumps, ANewJumpReplacesTheDeferredOne) {
  Layouts layouts;
  layouts.by_chapter[JOHN_3.value] = message(JOHN_3);
  const books::ChapterIdx john_4(JOHN_3.value + 1);
  layouts.by_chapter[john_4.value] = shaped(john_4, {});
  Reader r = reader_at(JOHN_3, 0, false);
  // If this older jump survived the new one, it would pull the view back to John 3 as soon as that
  // chapter got its anchors.
  r.deferred = Jump{JOHN_3, 16, false};
  r.jump = Jump{john_4, 1, false};
  r.step_jumps(layouts.of(), 0);
  EXPECT_FALSE(r.deferred);
  EXPECT_EQ(r.top, john_4);
}

// John 3 laid out for real, its 21 verses of uneven length in paragraphs
// that start where `starts` says.
layout::SharedLayout john_3_in(const std::vector<int>& starts) {
  std::vector<test::VerseSpec> verses;
  for (int v = 1; v <= 21; ++v) {
    // The "[p]" at the front of a verse's text makes it start a paragraph, so the same words can
    // be laid out with different breaks.
    std::string text = std::find(starts.begin(), starts.end(), v) != starts.end() ? "[p]" : "";
    // Word counts vary from 7 (verse 10: 70 mod 23 = 1) to 28 (verse 13: 91 mod 23 = 22), so
    // verses end at different places in their lines.
    for (int w = 0; w < 6 + (v * 7) % 23; ++w) text += w == 0 ? "Word" : " word";
    verses.push_back({static_cast<std::uint8_t>(v), text + "."});
  }
  const model::Translation t = test::one_chapter(JOHN, 3, std::move(verses));
  return std::make_shared<const layout::ChapterLayout>(
      layout::layout_chapter(test::reader_fonts(), test::layout_input(), t, JOHN_3));
}

// The verse a person sees first at the top of the text: the first whose
// text reaches below the view's top (it ends where the next verse starts,
// or with its paragraph).
int verse_at_top(const layout::ChapterLayout& l, float offset) {
  // Keeps column 0 in the order of the anchors, which must be reading order for the next entry to
  // be the next verse.
  std::vector<const layout::VerseAnchor*> column;
  for (const layout::VerseAnchor& a : l.anchors)
    if (a.column == 0) column.push_back(&a);
  for (std::size_t i = 0; i < column.size(); ++i) {
    // Neighbouring verses can share a line, so an anchor's bottom may lie below the next one's
    // top; the smaller of the two is the end. The last verse has only its own bottom.
    const float end = i + 1 < column.size() ? std::min(column[i + 1]->top, column[i]->bottom) : column[i]->bottom;
    // Up to 1 point of a verse left in view does not count, which absorbs rounding. With anchors
    // 50 apart from 100 and offset 250, verse 3 ends at 250 and is skipped, so the answer is verse
    // 4.
    if (end > offset + 1) return column[i]->number;
  }
  return 0;
}

// Runs the whole switch: jump in the old layout, take a restore point from the resulting offset,
// then apply it to the new layout. What must survive is the verse seen at the top, which need not
// be the verse jumped to.
TEST(Jumps, ATranslationSwitchAfterAJumpKeepsTheVerseAtTheTop) {
  const std::vector<int> every_verse = {1, 2,  3,  4,  5,  6,  7,  8,  9,  10, 11,
                                        12, 13, 14, 15, 16, 17, 18, 19, 20, 21};
  const std::vector<int> long_paragraphs = {1, 9, 14, 22};
  const std::vector<int> one_paragraph = {1};
  struct Case {
    const char* what;
    std::vector<int> before, after;
    std::uint8_t verse;
  };
  const Case cases[] = {
      {"a paragraph a verse, then long paragraphs", every_verse, long_paragraphs, 16},
      {"long paragraphs, then a paragraph a verse", long_paragraphs, every_verse, 16},
      {"a paragraph a verse, then one paragraph", every_verse, one_paragraph, 16},
      {"one paragraph, then a paragraph a verse", one_paragraph, every_verse, 16},
      {"to a paragraph's first verse", long_paragraphs, one_paragraph, 14},
  };
  for (const Case& c : cases) {
    const layout::SharedLayout before = john_3_in(c.before), after = john_3_in(c.after);
    Reader r = reader_at(books::ChapterIdx(0), 0, false);
    r.jump = Jump{JOHN_3, c.verse, false};
    r.step_jumps([&](books::ChapterIdx) { return before; }, 0);
    const int seen = verse_at_top(*before, r.offset);
    // A landing leaves room above the verse, so an earlier verse may be the first one seen; up to
    // two before the target are accepted here.
    ASSERT_GE(seen, c.verse - 2) << c.what;

    // The restore point stores a verse and a fraction into it rather than points, because the same
    // offset in the other layout would fall on different text.
    r.restore = Reader::restore_point(*before, JOHN_3, r.offset);
    ASSERT_TRUE(r.restore) << c.what;
    EXPECT_GE(r.restore->fraction, 0.0f) << c.what;
    EXPECT_LE(r.restore->fraction, 1.0f) << c.what;
    r.step_jumps([&](books::ChapterIdx) { return after; }, 0);
    EXPECT_EQ(verse_at_top(*after, r.offset), seen) << c.what;
    // The verse jumped to is still in view.
    const layout::VerseAnchor* jumped = nullptr;
    for (const layout::VerseAnchor& a : after->anchors)
      if (a.column == 0 && a.number == c.verse) jumped = &a;
    ASSERT_NE(jumped, nullptr);
    // The bound is 800 − 76 − 40 = 684 points below the offset, which leaves two text sizes of
    // room at the bottom of the view.
    EXPECT_LT(jumped->top - r.offset, VIEW - r.text_top - 2 * S) << c.what;
  }
}

// A restore lands at the anchor's top plus the fraction of its height, without the margins a jump
// adds: verse 4 gives 250 + 25 = 275. A verse past the end falls back to the last anchor, 1050 +
// 12.5 = 1062.5.
TEST(Jumps, RestoreKeepsTheFractionIntoTheVerse) {
  struct Case {
    const char* what;
    std::uint8_t verse;
    float fraction;
    float offset;
  };
  const Case cases[] = {
      {"into verse 4", 4, 0.5f, 250 + 0.5f * 50},
      {"a verse the new layout lacks: the last one", 60, 0.25f, 100 + 50 * 19 + 0.25f * 50},
      {"at the verse's top", 2, 0, 150},
  };
  for (const Case& c : cases) {
    Layouts layouts;
    layouts.by_chapter[JOHN_3.value] = shaped(JOHN_3, {20, 50, {1}});
    Reader r = reader_at(books::ChapterIdx(0), 7, false);
    r.restore = Reader::Restore{JOHN_3, c.verse, c.fraction};
    r.step_jumps(layouts.of(), 0);
    EXPECT_FALSE(r.restore) << c.what;
    EXPECT_FLOAT_EQ(r.offset, c.offset) << c.what;
    EXPECT_EQ(r.top, JOHN_3) << c.what;
  }

  // Without anchors nothing moves, and the restore is spent.
  Layouts none;
  none.by_chapter[JOHN_3.value] = message(JOHN_3);
  Reader r = reader_at(books::ChapterIdx(0), 7, false);
  // Unlike a jump, a restore is not deferred when the layout has no anchors: the step clears it
  // and leaves both `top` and `offset` as they were.
  r.restore = Reader::Restore{JOHN_3, 3, 0.5f};
  r.step_jumps(none.of(), 0);
  EXPECT_FALSE(r.restore);
  EXPECT_EQ(r.top, books::ChapterIdx(0));
  EXPECT_EQ(r.offset, 7);
}

// --- scrolling -----------------------------------------------------------------------------

TEST(Scroll, KeyboardEasingTakesTwentyEightPercentAFrame) {
  Layouts layouts;
  // Tall enough that clamping at the chapter's end cannot disturb the easing.
  layouts.fallback_height = 10000;
  Reader r = reader_at(JOHN_3, 0, false);
  r.scroll_pending = 100;
  const ScrollFrame frame{};
  EXPECT_TRUE(r.step_scroll(frame, layouts.of()));
  EXPECT_FLOAT_EQ(r.offset, 28);
  // The first frame left 72 pending, and 28 % of that is 20.16.
  EXPECT_TRUE(r.step_scroll(frame, layouts.of()));
  EXPECT_FLOAT_EQ(r.offset, 28 + 20.16f);
  int frames = 2;
  float last_pending = r.scroll_pending;
  // The steps shrink by a factor of 0.72 and would never quite reach 0, hence the final whole
  // step: after 13 frames about 1.4 is left, 28 % of which is 0.39, so the next frame takes it
  // all. The frame limit keeps a failure from looping forever.
  while (r.step_scroll(frame, layouts.of())) {
    ASSERT_LT(++frames, 100);
    if (r.scroll_pending == 0) {
      // Taken whole only once 28 % of it is under half a point.
      EXPECT_LT(last_pending, 0.5f / 0.28f);
      EXPECT_GT(last_pending, 0.5f);
    }
    last_pending = r.scroll_pending;
  }
  EXPECT_EQ(r.scroll_pending, 0);
  EXPECT_NEAR(r.offset, 100, 1e-3);
  // A keyboard step counts as scrolling: the bar shows.
  EXPECT_EQ(r.last_scroll, 0);
}

TEST(Scroll, WheelOnlyWhileHoveredAndCancelsTheDeferredJump) {
  Layouts layouts;
  layouts.fallback_height = 10000;
  Reader r = reader_at(JOHN_3, 100, false);
  r.deferred = Jump{JOHN_3, 9, false};
  ScrollFrame frame{};
  frame.now = 7;
  frame.wheel = 30;
  EXPECT_FALSE(r.step_scroll(frame, layouts.of()));
  EXPECT_EQ(r.offset, 100);
  EXPECT_TRUE(r.deferred);
  // Minus infinity stands for a view that has not scrolled, so no clock value can look recent to
  // the scroll bar.
  EXPECT_EQ(r.last_scroll, -std::numeric_limits<double>::infinity());

  frame.hovered = true;
  r.step_scroll(frame, layouts.of());
  EXPECT_EQ(r.offset, 130);
  // The reader has moved the view by hand, so a waiting jump is dropped; otherwise it would snatch
  // the view away when it landed.
  EXPECT_FALSE(r.deferred);
  EXPECT_EQ(r.last_scroll, 7);
}

TEST(Scroll, SingleChapterClampsToItsEnd) {
  struct Case {
    const char* what;
    float height, offset, pending, wheel;
    float offset_after;
    // Checked only where true. In the keyboard case 28 % of 500 is 140, the offset 1410 is cut to
    // 1276, and the remaining 360 must go, or it would keep pushing against the end on later
    // frames.
    bool pending_dropped;
  };
  // The end: height + text top − the view = 2000 + 76 − 800 = 1276.
  const Case cases[] = {
      {"past the end", 2000, 1270, 0, 30, 1276, false},
      {"above the top", 2000, 10, 0, -30, 0, false},
      {"keyboard scroll into the end drops the rest", 2000, 1270, 500, 0, 1276, true},
      {"shorter than the view cannot move", 500, 0, 0, 60, 0, false},
      {"within range", 2000, 500, 0, 30, 530, false},
  };
  for (const Case& c : cases) {
    Layouts layouts;
    layouts.by_chapter[JOHN_3.value] = message(JOHN_3, c.height);
    Reader r = reader_at(JOHN_3, c.offset, false);
    r.scroll_pending = c.pending;
    ScrollFrame frame{};
    frame.hovered = true;
    frame.wheel = c.wheel;
    r.step_scroll(frame, layouts.of());
    EXPECT_FLOAT_EQ(r.offset, c.offset_after) << c.what;
    EXPECT_EQ(r.top, JOHN_3) << c.what;
    if (c.pending_dropped) {
      EXPECT_EQ(r.scroll_pending, 0) << c.what;
    }
  }
}

// An offset outside its chapter is carried into the neighbour: 950 + 120 = 1070 becomes 70 in the
// next chapter, and 30 − 100 = −70 becomes 930 in the previous one. In the last chapter the limit
// is its height less half the view, 1000 − 400 = 600. After 64 moves the walk stops for the frame
// and leaves the rest, 36000, in the offset.
TEST(Scroll, ContinuousModeWalksAcrossChapters) {
  struct Case {
    const char* what;
    std::uint16_t top;
    float offset, wheel, pending;
    std::uint16_t top_after;
    float offset_after;
    bool pending_dropped;
  };
  // Every chapter is 1000 high.
  const Case cases[] = {
      {"down into the next chapter", 500, 950, 120, 0, 501, 70, false},
      {"down across two chapters", 500, 950, 2100, 0, 503, 50, false},
      {"up into the previous chapter", 500, 30, -100, 0, 499, 930, false},
      {"above Genesis 1 stops at its top", 0, 30, -100, -400, 0, 0, true},
      {"below Revelation 22 stops half a view above its end", 1188, 500, 300, 400, 1188, 600, true},
      {"into Revelation 22 from before", 1187, 900, 800, 0, 1188, 600, false},
      {"at most 64 moves a frame", 100, 0, 100000, 0, 164, 100000 - 64000, false},
  };
  for (const Case& c : cases) {
    Layouts layouts;
    Reader r = reader_at(books::ChapterIdx(c.top), c.offset, true);
    r.scroll_pending = c.pending;
    ScrollFrame frame{};
    frame.hovered = true;
    frame.wheel = c.wheel;
    r.step_scroll(frame, layouts.of());
    EXPECT_EQ(r.top.value, c.top_after) << c.what;
    EXPECT_FLOAT_EQ(r.offset, c.offset_after) << c.what;
    if (c.pending_dropped) {
      EXPECT_EQ(r.scroll_pending, 0) << c.what;
    }
    // Limits the cost of a frame, since the walk needs chapter heights and a large wheel value
    // could otherwise ask for hundreds of layouts.
    EXPECT_LE(layouts.asked, 2 + 64 + 1) << c.what;
  }
}

// The pointer's share of the track is held between 0 and 0.9999. In continuous mode it is
// multiplied by 1189: the whole part is the chapter, the rest the fraction of its height, so the
// middle gives 594.5, or 5000 points into chapter 594. A share of exactly 1 would name chapter
// 1189, one past the last.
TEST(Scroll, BarDragSetsThePosition) {
  struct Case {
    const char* what;
    bool continuous;
    float pointer_y;
    std::uint16_t top_after;
    float offset_after;
  };
  // The track runs from 100 to 500; every chapter is 10000 high, so a single
  // chapter's range is 10000 + 76 − 800 = 9276.
  const Case cases[] = {
      // 0.9999 × 1189 = 1188.8811.
      {"continuous, the bottom", true, 600, 1188, 0.8811f * 10000},
      {"continuous, the top", true, 50, 0, 0},
      {"continuous, the middle", true, 300, 594, 0.5f * 10000},
      {"single chapter, halfway", false, 300, 500, 0.5f * 9276},
      {"single chapter, past the bottom", false, 900, 500, 0.9999f * 9276},
  };
  for (const Case& c : cases) {
    Layouts layouts;
    layouts.fallback_height = 10000;
    Reader r = reader_at(books::ChapterIdx(500), 10, c.continuous);
    // Leftover easing and a waiting jump are both set, since either one would move the view off
    // the dragged position on a later frame if it were kept.
    r.scroll_pending = 300;
    r.deferred = Jump{JOHN_3, 5, false};
    ScrollFrame frame{};
    frame.hovered = true;
    frame.wheel = 25;  // the drag wins over the wheel
    frame.bar_pointer_y = c.pointer_y;
    frame.track_top = 100;
    frame.track_bottom = 500;
    r.step_scroll(frame, layouts.of());
    EXPECT_EQ(r.top.value, c.top_after) << c.what;
    EXPECT_NEAR(r.offset, c.offset_after, 2) << c.what;  // single precision over 1189 chapters
    EXPECT_EQ(r.scroll_pending, 0) << c.what;
    EXPECT_FALSE(r.deferred) << c.what;
  }
}

// Wheel lines are added to `wheel_pending` as −50 points each, and a call hands out part of the
// sum: −45 of −50 after a tenth of a second, then −4.5 of the remaining −5.
TEST(Scroll, WheelEasesInNinetyPercentPerTenthOfASecond) {
  Reader r;
  // One line up is 50 points towards the top.
  EXPECT_FLOAT_EQ(r.smooth_wheel(1, 0.1), -45);
  EXPECT_FLOAT_EQ(r.wheel_pending, -5);
  // A long frame takes no more than a tenth of a second's share.
  EXPECT_FLOAT_EQ(r.smooth_wheel(0, 2.0), -4.5);
  // The rest, under half a point, comes whole.
  EXPECT_FLOAT_EQ(r.smooth_wheel(0, 0.1), -0.5f);
  EXPECT_EQ(r.wheel_pending, 0);
  EXPECT_EQ(r.smooth_wheel(0, 0.1), 0);

  // Many short frames add up to the whole movement, downwards.
  float sum = 0;
  sum += r.smooth_wheel(-2, 1.0 / 60);
  for (int i = 0; i < 200 && r.wheel_pending != 0; ++i) sum += r.smooth_wheel(0, 1.0 / 60);
  EXPECT_NEAR(sum, 100, 1e-3);
  EXPECT_EQ(r.wheel_pending, 0);
  // A frame without time takes nothing yet.
  EXPECT_EQ(r.smooth_wheel(1, 0), 0);
  EXPECT_FLOAT_EQ(r.wheel_pending, -50);
}

TEST(Scroll, WheelStepsAreWholeDevicePixelsAndAddUpToTheMovement) {
  for (const float ppp : {1.0f, 1.5f, 2.0f, 1.25f}) {
    Reader r;
    // Three lines down make 150 points. At 1.25 pixels a point that is 187.5 pixels, so the last
    // step is half a pixel, 0.4 points; the other scales come out whole.
    std::vector<float> steps{r.smooth_wheel_pixels(-3, 1.0 / 60, ppp)};
    for (int i = 0; i < 400 && r.wheel_pending != 0; ++i) steps.push_back(r.smooth_wheel_pixels(0, 1.0 / 60, ppp));
    EXPECT_EQ(r.wheel_pending, 0) << ppp;
    float sum = 0;
    for (std::size_t i = 0; i < steps.size(); ++i) {
      sum += steps[i];
      // All but a last step under a pixel (what 150 points leave at 1.25).
      if (i + 1 < steps.size()) {
        EXPECT_NEAR(steps[i] * ppp, std::round(steps[i] * ppp), 1e-3) << ppp << " step " << i;
      }
      // While movement is pending a frame must advance, even if its eased share would round to no
      // pixel; otherwise the scroll would stall before its end.
      EXPECT_GT(steps[i], 0) << ppp << " step " << i;
    }
    EXPECT_NEAR(sum, 150, 1e-3) << ppp;
    // Eased: the first frame takes a share, and the end comes within a
    // second of frames.
    EXPECT_LT(steps.front(), 100) << ppp;
    EXPECT_LT(steps.size(), 60u) << ppp;
  }
  Reader r;
  EXPECT_EQ(r.smooth_wheel_pixels(1, 0, 1), 0);
  EXPECT_FLOAT_EQ(r.wheel_pending, -50);
}

// --- the flash ------------------------------------------------------------------------------

TEST(Flash, FullThenFadingOverOnePointFourSeconds) {
  struct Case {
    double seconds;
    float strength;
    bool kept;
  };
  const Case cases[] = {
      {0, 1, true}, {0.8, 1, true}, {1.5, 0.5f, true}, {2.2, 0, true}, {2.25, 0, false},
  };
  for (const Case& c : cases) {
    Reader r;
    r.flash = Reader::Flash{{JOHN, 3, 16}, 0};
    EXPECT_NEAR(r.step_flash(c.seconds), c.strength, 1e-5) << c.seconds;
    EXPECT_EQ(r.flash.has_value(), c.kept) << c.seconds;
  }
  Reader none;
  EXPECT_EQ(none.step_flash(5), 0);
}

// Alpha is scaled along with the colour channels, so strength 0 gives four zeros. A strength above
// 1 counts as 1, and 81 × 0.5 = 40.5 rounds to 41.
TEST(Flash, ColourScalesEveryChannel) {
  theme::Palette p;
  p.accent_soft = {40, 81, 200, 101};
  EXPECT_EQ(flash_colour(p, 1), p.accent_soft);
  EXPECT_EQ(flash_colour(p, 0.5f), (ui::Colour{20, 41, 100, 51}));  // halves round away from zero
  EXPECT_EQ(flash_colour(p, 0), (ui::Colour{0, 0, 0, 0}));
  EXPECT_EQ(flash_colour(p, 3), p.accent_soft);
}

// --- the scroll bar ---------------------------------------------------------------------------

struct BarScene {
  Reader reader = reader_at(books::ChapterIdx(929), 0, false);
  ShowInput input;
  ui::Rect area{{0, 0}, {1200, 800}};

  BarScene() {
    input.inset = 52;
    reader.text_top = 76;
  }
  ui::Rect track() const { return Reader::bar_track(area, input.inset); }
  // One frame: the bar's region, then its painting.
  void frame(test::UiHarness& h) {
    // The interaction comes first because painting takes its response, which tells whether the bar
    // is hovered.
    h.frame([&](test::UiFrame& f) {
      const ui::Response bar =
          f.ui.interact(ui::Id("reader").with("bar"), track(), ui::Sense::Click | ui::Sense::Drag);
      reader.paint_scroll_bar(f.ui, bar, input, f.palette);
    });
  }
  void cache(books::ChapterIdx c, float height) { reader.cache[c] = Cached{false, 0, message(c, height)}; }
};

// The track is 10 wide, 2 in from the right edge, and keeps 4 points clear at both ends: 20 + 52 +
// 4 = 76 at the top, 820 − 4 = 816 at the bottom.
TEST(ScrollBar, TrackSitsAtTheRightBelowTheInset) {
  const ui::Rect t = Reader::bar_track({{10, 20}, {1210, 820}}, 52);
  EXPECT_EQ(t.min, (ui::Vec2{1198, 76}));
  EXPECT_EQ(t.max, (ui::Vec2{1208, 816}));
}

TEST(ScrollBar, SingleChapterThumbFollowsTheOffset) {
  struct Case {
    const char* what;
    float offset;
    float p;  // 0 top … 1 bottom
  };
  // Height 1676: content 1752, range 952, thumb 800 / 1752 of the track.
  const Case cases[] = {{"top", 0, 0}, {"middle", 476, 0.5f}, {"end", 952, 1}};
  // The scene's track runs from 56 to 796, 740 points, so the thumb is about 338 high. It travels
  // over the remaining 402, and offset 476 of 952 puts its top near 257.
  for (const Case& c : cases) {
    test::UiHarness h;
    BarScene s;
    s.cache(s.reader.top, 1676);
    s.reader.offset = c.offset;
    s.reader.last_scroll = h.clock().now();  // just scrolled: shown, faint
    s.frame(h);
    const ui::Rect track = s.track();
    const float length = 800.0f / 1752 * track.height();
    const auto thumb = h.painted_bounds(ui::fade(h.palette().ink_3, 0.7f));
    ASSERT_TRUE(thumb) << c.what;
    EXPECT_NEAR(thumb->min.x, track.min.x + 2, 0.01) << c.what;
    EXPECT_NEAR(thumb->max.x, track.max.x - 2, 0.01) << c.what;
    EXPECT_NEAR(thumb->height(), length, 0.5) << c.what;
    EXPECT_NEAR(thumb->min.y, track.min.y + (track.height() - length) * c.p, 0.5) << c.what;
    // Not hovered: no track fill.
    EXPECT_FALSE(h.painted_bounds(ui::fade(h.palette().fill, 0.8f))) << c.what;
    // The fade after scrolling needs frames of its own.
    ASSERT_TRUE(h.repaint_after()) << c.what;
    EXPECT_LE(*h.repaint_after(), 0.25) << c.what;
  }
}

TEST(ScrollBar, ShortChapterAndIdleBarDrawNothing) {
  test::UiHarness h;
  BarScene s;
  s.cache(s.reader.top, 600);  // 600 + 76 fits in 800
  s.reader.last_scroll = h.clock().now();
  s.frame(h);
  // The rectangle is widened by 2 because the hover fill reaches 1 point outside the track.
  EXPECT_FALSE(h.painted_in(s.track().expand(2)));

  test::UiHarness idle;
  BarScene t;
  t.cache(t.reader.top, 5000);
  t.frame(idle);  // never scrolled, not hovered
  EXPECT_FALSE(idle.painted_in(t.track().expand(2)));
  EXPECT_FALSE(idle.repaint_after());
}

TEST(ScrollBar, FadesOutAfterTheLastScroll) {
  test::UiHarness h;
  BarScene s;
  s.cache(s.reader.top, 5000);
  s.reader.last_scroll = h.clock().now();
  s.frame(h);
  EXPECT_TRUE(h.painted_in(s.track()));
  // A second later the flag drops; 0.2 s after that the bar is gone.
  h.advance(1.05);
  s.frame(h);
  EXPECT_TRUE(h.painted_in(s.track()));
  h.advance(0.1);
  s.frame(h);
  EXPECT_TRUE(h.painted_in(s.track()));
  // Shapes are found by exact colour, so a half-faded thumb no longer matches although something
  // is still painted in the track.
  EXPECT_FALSE(h.painted_bounds(ui::fade(h.palette().ink_3, 0.7f))) << "halfway faded";
  h.advance(0.11);
  s.frame(h);
  EXPECT_FALSE(h.painted_in(s.track()));
  EXPECT_FALSE(h.repaint_after());
}

TEST(ScrollBar, HoverFillsTheTrackAndDarkensTheThumb) {
  test::UiHarness h;
  BarScene s;
  s.cache(s.reader.top, 5000);
  const ui::Rect track = s.track();
  // The scene has not scrolled, so the pointer over the track is the sole reason for the bar to
  // show.
  h.move(track.center());
  s.frame(h);
  const auto fill = h.painted_bounds(ui::fade(h.palette().fill, 0.8f));
  ASSERT_TRUE(fill);
  EXPECT_NEAR(fill->min.x, track.min.x - 1, 0.01);
  EXPECT_NEAR(fill->max.y, track.max.y + 1, 0.01);
  EXPECT_TRUE(h.painted_bounds(h.palette().ink_2));
}

TEST(ScrollBar, ContinuousThumbAndNewTestamentLine) {
  test::UiHarness h;
  BarScene s;
  s.reader.continuous = true;
  s.reader.top = books::ChapterIdx(594);
  s.reader.offset = 250;
  s.cache(s.reader.top, 1000);
  s.reader.last_scroll = h.clock().now();
  s.frame(h);
  const ui::Rect track = s.track();
  const auto thumb = h.painted_bounds(ui::fade(h.palette().ink_3, 0.7f));
  ASSERT_TRUE(thumb);
  // In continuous mode the thumb has a fixed height instead of one in proportion to the view.
  EXPECT_NEAR(thumb->height(), 36, 0.1);
  const float p = (594 + 0.25f) / 1189;
  // The thumb's top moves over the track less its own 36 points, while the line below is placed on
  // the full track height: 56 + 929 / 1189 × 740 ≈ 634.
  EXPECT_NEAR(thumb->min.y, track.min.y + (track.height() - 36) * p, 0.1);
  const auto line = h.painted_bounds(h.palette().separator);
  ASSERT_TRUE(line);
  EXPECT_NEAR(line->center().y, track.min.y + 929.0f / 1189 * track.height(), 0.5);
  EXPECT_NEAR(line->min.x, track.min.x + 1, 1);
  EXPECT_NEAR(line->max.x, track.max.x - 1, 1);
}

TEST(ScrollBar, TooltipNamesTheChapterUnderThePointer) {
  // Declared before the library, so the folder is destroyed after it.
  test::TempFolder dir;
  const library::Library lib = library::Library::open(dir.path(), library::no_change());
  const books::ChapterIdx matthew_1(929);
  const library::SharedEntry kjv = lib.get("kjv");
  ASSERT_TRUE(kjv);
  struct Case {
    std::vector<std::string> columns;
    std::string text;
  };
  // The name comes from the translation in the column when the library has it; an unknown
  // translation or no column at all falls back to the English name.
  const Case cases[] = {
      {{"kjv"}, fmt::format("{} 1", kjv->meta.ref_name(matthew_1.book()))},
      {{"no-such-translation"}, "Matthew 1"},
      {{}, "Matthew 1"},
  };
  for (const Case& c : cases) {
    test::UiHarness h;
    BarScene s;
    s.reader.continuous = true;
    s.input.library = &lib;
    s.input.columns = c.columns;
    const ui::Rect track = s.track();
    // Just below the New Testament line: Matthew 1.
    const float y = track.min.y + (929.5f / 1189) * track.height();
    h.move({track.center().x, y});
    s.frame(h);
    // The first frame starts the hover and the second, just past the delay, shows the tooltip; a
    // single frame could not show it.
    h.advance(ui::TOOLTIP_DELAY + 0.01);
    s.frame(h);
    ASSERT_TRUE(h.tooltip()) << c.text;
    EXPECT_EQ(h.tooltip()->text, c.text);
    EXPECT_EQ(h.tooltip()->id, ui::Id("bar-tip"));
  }
}

}  // namespace
}  // namespace tolvane::reader
