// The main screen's frame loop in a real application object: the sidebar
// opening beside the reading area, the search-result bar, the sidebar probe
// and the demo script.

#include <cstdlib>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/json_tree.h"
#include "tests/app/shell/app_fixture.h"
#include "tests/support/wait.h"

namespace tolvane::app {
namespace {

using test::AppFixture;
using actions::Action;

// Sets a variable for the scope of one fixture's construction.
struct Env {
  const char* name;
  Env(const char* n, const char* value) : name(n) { setenv(n, value, 1); }
  ~Env() { unsetenv(name); }
};

TEST(FrameLoop, TheSidebarSlidesOpenBesideTheReadingArea) {
  AppFixture f;
  f.frames(2);
  EXPECT_EQ(f.app->reading_rect.min.x, 0);
  f.dispatch(Action::ToggleSidebar{});
  f.frames(1);
  const float first = f.app->panels.sidebar_fraction;
  EXPECT_GT(first, 0);
  EXPECT_LT(first, 1);
  EXPECT_EQ(f.h.repaint_after(), 0.0);  // frames keep coming while it moves
  f.frames(60);
  EXPECT_EQ(f.app->panels.sidebar_fraction, 1);
  EXPECT_FALSE(f.app->panels.sidebar.running);
  // A floating sidebar is 8 wider for its margin, and casts its shadow.
  EXPECT_EQ(f.app->reading_rect.min.x, SIDEBAR_WIDTH + SIDEBAR_FLOAT_MARGIN);
  ASSERT_TRUE(f.app->panels.sidebar_shadow);
  EXPECT_EQ(*f.app->panels.sidebar_shadow,
            (ui::Rect{{8, 8}, {SIDEBAR_WIDTH + SIDEBAR_FLOAT_MARGIN, 800 - 8}}));
}

TEST(FrameLoop, PanelsFollowTheSettingsAndFocusMode) {
  AppFixture f;
  f.app->settings.reduce_motion = true;
  f.app->settings.sidebar_attached = true;
  f.app->settings.sidebar_open = true;
  f.frames(2);
  // Without motion the panel is there at once, attached and shadowless.
  EXPECT_EQ(f.app->panels.sidebar_fraction, 1);
  EXPECT_EQ(f.app->reading_rect.min.x, SIDEBAR_WIDTH);
  EXPECT_FALSE(f.app->panels.sidebar_shadow);
  EXPECT_TRUE(f.h.painted_colour_in({{10, 300}, {20, 310}}, f.h.palette().sidebar));

  f.app->sidebar_search.query = "love";
  f.frames(1);
  EXPECT_EQ(f.app->panels.sidebar_width, SIDEBAR_SEARCH_WIDTH);

  f.dispatch(Action::ToggleFocusMode{});
  f.frames(1);
  EXPECT_EQ(f.app->panels.sidebar_fraction, 0);
  EXPECT_EQ(f.app->reading_rect.min.x, 0);
}

TEST(FrameLoop, TheSearchBarShowsWithAQueryAndResults) {
  const struct {
    const char* query;
    std::size_t results;
    bool bar;
  } cases[] = {{"love", 3, true}, {"   ", 3, false}, {"love", 0, false}};
  for (const auto& c : cases) {
    AppFixture f;
    f.app->sidebar_search.query = c.query;
    f.app->sidebar_search.results = c.results;
    f.frames(2);
    const ui::WidgetRecord* stepper = f.h.find(ui::Id("search-stepper"));
    EXPECT_EQ(stepper != nullptr, c.bar) << c.query << c.results;
    EXPECT_FLOAT_EQ(f.app->reader.inset, c.bar ? 52 + 48 : 52) << c.query << c.results;
  }
}

TEST(FrameLoop, TheStepperStepsByItsHalves) {
  AppFixture f;
  f.app->sidebar_search.query = "love";
  f.app->sidebar_search.results = 3;
  f.frames(2);
  const ui::WidgetRecord* stepper = f.h.find(ui::Id("search-stepper"));
  ASSERT_NE(stepper, nullptr);
  // The capsule is a no-drag area of the title region.
  bool listed = false;
  for (const ui::Rect& r : f.app->toolbar_rects) listed |= r.contains(stepper->rect.center());
  EXPECT_TRUE(listed);
  f.h.click(stepper->rect.center() - ui::Vec2{0, 6});
  f.frame();
  EXPECT_EQ(f.app->sidebar_search.pending_move, -1);
  f.h.click(stepper->rect.center() + ui::Vec2{0, 6});
  f.frame();
  f.h.click(stepper->rect.center() + ui::Vec2{0, 6});
  f.frame();
  EXPECT_EQ(f.app->sidebar_search.pending_move, 1);
}

TEST(FrameLoop, EscapeClearsTheSearchBeforeTheSelection) {
  AppFixture f;
  f.frames(2);
  const books::VerseRef v{books::BookId(42), 3, 16};
  f.app->reader.selection = std::pair{v, v};
  f.app->sidebar_search.query = "love";
  f.dispatch(Action::Escape{});
  EXPECT_EQ(f.app->sidebar_search.query, "");
  EXPECT_FALSE(f.app->reader.selection);  // clearing the search clears it too

  f.app->sidebar_search.query = "  ";
  f.app->reader.selection = std::pair{v, v};
  f.dispatch(Action::Escape{});
  EXPECT_EQ(f.app->sidebar_search.query, "  ");
  EXPECT_FALSE(f.app->reader.selection);
}

TEST(FrameLoop, ASearchActionFillsTheQueryAndFocusesTheField) {
  AppFixture f;
  f.frames(2);
  f.dispatch(Action::Search{"grace"});
  EXPECT_EQ(f.app->sidebar_search.query, "grace");
  EXPECT_TRUE(f.app->sidebar_search.focus_search);
  EXPECT_TRUE(f.app->settings.sidebar_open);
  f.dispatch(Action::Search{std::nullopt});
  EXPECT_EQ(f.app->sidebar_search.query, "grace");
}

TEST(Probes, TheSidebarProbeTogglesMeasuresAndReports) {
  std::optional<AppFixture> f;
  {
    Env on("TOLVANE_SIDEBAR_PROBE", "2");
    f.emplace();
  }
  ASSERT_TRUE(f->app->sidebar_probe);
  testing::internal::CaptureStdout();
  // Real instants drive the probe; each frame is short, so the run takes
  // 1.5 s + 0.9 s + 0.45 s of wall-clock time at the most.
  (void)test_support::wait_until([&] { return f->viewport.closed; }, [&] { f->frames(1); });
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(f->viewport.closed);
  EXPECT_FALSE(f->app->sidebar_probe);
  const auto line = nlohmann::json::parse(out, nullptr, false);
  ASSERT_FALSE(line.is_discarded()) << out;
  EXPECT_EQ(line.value("toggles", 0), 2) << out;
  ASSERT_TRUE(line["frames_per_toggle"].is_array()) << out;
  EXPECT_EQ(line["frames_per_toggle"].size(), 2u) << out;
  EXPECT_EQ(line["chapter_layouts_per_toggle"].size(), 2u) << out;
  for (const char* key : {"mean", "p50", "p95", "p99", "max"}) EXPECT_TRUE(line["ui_ms"].contains(key)) << key;
  EXPECT_TRUE(line.contains("long_intervals") && line.contains("idle_frames")) << out;
  // Two toggles: open, then shut again.
  EXPECT_FALSE(f->app->settings.sidebar_open);
}

TEST(Demo, TheScriptRunsOneStepAFrameFromTheFourth) {
  std::optional<AppFixture> f;
  {
    Env script("TOLVANE_DEMO", " jump:John 3:16 ; focus;more:1 ");
    f.emplace();
  }
  ASSERT_EQ(f->app->demo.steps.size(), 3u);
  f->frames(3);
  EXPECT_EQ(f->app->demo.steps.size(), 3u);
  f->frames(1);
  EXPECT_EQ(f->app->demo.steps.size(), 2u);
  EXPECT_EQ(f->app->reader.current.first, books::ChapterIdx::make(books::BookId(42), 3));
  EXPECT_EQ(f->h.repaint_after(), 0.0);
  f->frames(1);
  EXPECT_TRUE(f->app->focus_mode);
  f->dispatch(Action::ToggleFocusMode{});
  f->frames(2);
  EXPECT_NE(f->h.find_label("Focus Mode"), nullptr);  // a row of the More menu
  EXPECT_EQ(f->app->toolbar_state.more_highlight, 1u);
  EXPECT_TRUE(f->app->demo.steps.empty());
}

}  // namespace
}  // namespace tolvane::app

namespace tolvane::app {
namespace {

TEST(Demo, TheRevealStepKeepsTheFocusBarShown) {
  std::optional<test::AppFixture> f;
  {
    Env script("TOLVANE_DEMO", "focus");
    f.emplace();
  }
  f->frames(30);
  ASSERT_TRUE(f->app->focus_mode);
  EXPECT_EQ(f->h.find(ui::Id("focus-bar")), nullptr);  // no pointer near the top
  f->app->demo.steps.push_back("reveal");
  f->frames(30);
  EXPECT_NE(f->h.find(ui::Id("focus-bar")), nullptr);
}

}  // namespace
}  // namespace tolvane::app
