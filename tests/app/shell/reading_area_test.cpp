// The central panel around the reader, in a real application object: the
// reader's top inset, the column heads of a parallel view and the chapter
// capsule with its enable rules.

#include <cstdlib>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/json_tree.h"
#include "tests/app/shell/app_fixture.h"

namespace tolvane::app {
namespace {

using test::AppFixture;

// Matches the role as well as the label, so other widgets with the same text aren't taken for the
// button. Gives null when there is none, which callers check first.
const ui::WidgetRecord* button(const AppFixture& f, std::string_view label) {
  return f.h.find(ui::Role::Button, label);
}

TEST(ReadingArea, OneColumnHasNoHeadsAndReadsBelowTheToolbar) {
  AppFixture f;
  f.frames(2);
  EXPECT_FLOAT_EQ(f.app->reader.inset, 52);
  EXPECT_EQ(f.h.find(ui::Id("column-head", 0)), nullptr);
}

TEST(ReadingArea, ParallelColumnsGetHeadsAndOnlyLaterOnesClose) {
  AppFixture f;
  // These come after the main translation, kjv, so two entries make three columns.
  f.app->settings.parallel = {"web", "bsb"};
  f.app->settings.parallel_on = true;
  f.frames(2);
  // The heads take 66 points below the toolbar's 52, so the text starts at 118.
  EXPECT_FLOAT_EQ(f.app->reader.inset, 52 + 66);
  for (int i = 0; i < 3; ++i) EXPECT_NE(f.h.find(ui::Id("column-head", i)), nullptr) << i;
  // The first column can't be closed from its head.
  EXPECT_EQ(f.h.find(ui::Id("column-close", 0)), nullptr);
  const ui::WidgetRecord* close = f.h.find(ui::Id("column-close", 2));
  ASSERT_NE(close, nullptr);
  // The close button sits at the right end of its column's head.
  const auto [x, w] = f.app->reader.column_rects.at(2);
  EXPECT_FLOAT_EQ(close->rect.max.x, x + w);
  f.h.click(close->rect.center());
  f.frame();
  // Closing the column at index 2 removes bsb, the second parallel entry, and leaves the others in
  // order.
  EXPECT_EQ(f.app->columns(), (std::vector<std::string>{"kjv", "web"}));
}

TEST(ReadingArea, AColumnHeadOpensItsColumnMenu) {
  AppFixture f;
  f.app->settings.parallel = {"web"};
  f.app->settings.parallel_on = true;
  f.frames(2);
  const ui::WidgetRecord* head = f.h.find(ui::Id("column-head", 1));
  ASSERT_NE(head, nullptr);
  // Makes sure the entry found later comes from the click and wasn't on screen before.
  EXPECT_EQ(f.h.find_label("Remove column"), nullptr);
  f.h.click(head->rect.center());
  f.frames(3);
  const ui::WidgetRecord* remove = f.h.find_label("Remove column");
  ASSERT_NE(remove, nullptr);
  f.h.click(remove->rect.center());
  f.frames(2);
  // Removing the only parallel column leaves the main translation by itself.
  EXPECT_EQ(f.app->columns(), std::vector<std::string>{"kjv"});
}

TEST(ReadingArea, ChapterButtonsFollowTheEnds) {
  struct Case {
    std::uint16_t chapter;
    bool continuous;
    float offset;
    bool previous, next;
  };
  // Chapters count from 0, so 0 and 1188 are the two ends. At the first chapter the previous
  // button works only in continuous scrolling, once the offset is far enough from the chapter's
  // top: 41 is enough, 30 isn't.
  const Case cases[] = {
      {0, false, 0, false, true},
      {0, true, 41, true, true},  // back to the chapter's top first
      {0, true, 30, false, true},
      {500, false, 0, true, true},
      {1188, false, 0, true, false},
  };
  for (const Case& c : cases) {
    AppFixture f;
    f.app->settings.continuous_scroll = c.continuous;
    // A new reader replaces the fixture's own, to start at the chapter of the case.
    f.app->reader = reader::Reader(books::ChapterIdx(c.chapter), 1);
    f.frames(1);
    // Set between two frames: the first runs with the new reader, the second draws the buttons
    // from this offset.
    f.app->reader.offset = c.offset;
    f.frames(1);
    const auto* prev = button(f, "Previous chapter (\u2190)");
    const auto* next = button(f, "Next chapter (\u2192)");
    ASSERT_NE(prev, nullptr);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(prev->enabled, c.previous) << c.chapter << " " << c.offset;
    EXPECT_EQ(next->enabled, c.next) << c.chapter;
  }
}

TEST(ReadingArea, NextChapterButtonMovesOn) {
  AppFixture f;
  f.frames(2);
  // A copy, as the click changes the reader's current chapter.
  const books::ChapterIdx before = f.app->reader.current.first;
  const auto* next = button(f, "Next chapter (\u2192)");
  ASSERT_NE(next, nullptr);
  // The capsule is centred under the column, 20 above the bottom.
  EXPECT_FLOAT_EQ(next->rect.center().y, std::round(800 - 20 - 16.0f));
  f.h.click(next->rect.center());
  f.frame();
  EXPECT_EQ(f.app->reader.current.first.value, before.value + 1);
}

TEST(ReadingArea, TheToolbarGivesWayToTheFocusBar) {
  AppFixture f;
  f.frames(2);
  EXPECT_FALSE(f.app->toolbar_rects.empty()) << "the toolbar's controls";
  f.app->focus_mode = true;
  f.frames(2);
  // The list of control areas must be emptied, not left over from the last frame that had a
  // toolbar.
  EXPECT_TRUE(f.app->toolbar_rects.empty());
}

TEST(ReadingArea, FocusModeRaisesTheCapsuleAndInsetsTheReaderLess) {
  AppFixture f;
  f.app->focus_mode = true;
  f.frames(2);
  EXPECT_FLOAT_EQ(f.app->reader.inset, 40);
  const auto* next = button(f, "Next chapter (\u2192)");
  ASSERT_NE(next, nullptr);
  // The centre is at 742 here, 22 points higher than with the toolbar.
  EXPECT_FLOAT_EQ(next->rect.center().y, std::round(800 - 42 - 16.0f));
}

}  // namespace
}  // namespace tolvane::app

namespace tolvane::app {
namespace {

TEST(Probes, TheScrollProbeScrollsReportsAndCloses) {
  // Set before the fixture is built, because the probe is created along with the application, and
  // removed right after so that later tests in this process start without one.
  setenv("TOLVANE_SCROLL_PROBE", "1", 1);
  test::AppFixture f;
  unsetenv("TOLVANE_SCROLL_PROBE");
  ASSERT_TRUE(f.app->scroll_probe);
  testing::internal::CaptureStdout();
  // The probe reports at frame 903, so 1000 leaves some room; the loop ends sooner once the window
  // closes.
  for (int i = 0; i < 1000 && !f.viewport.closed; ++i) f.frames(1);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(f.viewport.closed);
  EXPECT_FALSE(f.app->scroll_probe);
  // Parsing without exceptions gives a discarded value on bad input. The whole captured output
  // must be one JSON text, so any other print to standard output would fail here.
  const auto line = nlohmann::json::parse(out, nullptr, false);
  ASSERT_FALSE(line.is_discarded()) << out;
  EXPECT_EQ(line.value("frames", 0), 900) << out;
  // A missing key reads as 0 and fails too. A positive number means the probe scrolled forward.
  EXPECT_GT(line.value("chapters_crossed", 0), 0) << out;
  EXPECT_TRUE(line.contains("ui_ms") && line["ui_ms"].contains("p99")) << out;
}

// The scroll bar's chapter tooltip, which reads the chapter under the
// pointer, sits beside the bar at the pointer's height.
TEST(ReadingArea, TheScrollBarsChapterTipSitsBesideThePointer) {
  for (const float share : {0.1f, 0.5f, 0.9f}) {
    SCOPED_TRACE(share);
    AppFixture f;
    f.app->settings.continuous_scroll = true;
    f.frames(3);
    const ui::WidgetRecord* bar = f.h.find(ui::Id("reader").with("bar"));
    ASSERT_NE(bar, nullptr);
    // The share picks a height along the bar: 0.5 is its middle, 0.1 and 0.9 lie near the ends.
    const ui::Vec2 at{bar->rect.center().x, bar->rect.min.y + share * bar->rect.height()};
    f.h.move(at);
    f.frames(3);
    // Moves the clock on while the pointer rests, so that the tip is due in the next frame.
    f.h.advance(0.5);
    // This frame is built by hand so that the tooltip is painted after the interface, within the
    // same frame; its rectangle can then be read below.
    f.h.frame([&](test::UiFrame& fr) {
      Frame frame{fr.ia, fr.painter, fr.screen, f.viewport, nullptr};
      f.app->ui(frame);
      fr.ia.paint_tooltip(fr.painter, fr.palette, fr.screen);
    });
    const auto& tip = f.h.tooltip();
    ASSERT_TRUE(tip);
    EXPECT_FALSE(tip->text.empty());
    // The tip must end to the left of the bar and start less than 300 points from it.
    EXPECT_LE(tip->rect.max.x, bar->rect.min.x);
    EXPECT_GT(tip->rect.min.x, bar->rect.min.x - 300);
    EXPECT_NEAR(tip->rect.center().y, at.y, 1);
  }
}

}  // namespace
}  // namespace tolvane::app
