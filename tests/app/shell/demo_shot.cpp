// The real window driven by a demo script under X: John 3 beside a second
// translation, with the sidebar open, and in focus mode; each screenshot
// stays in the build folder (demo-*.png). Then the probes, whose lines must
// read as JSON with every field.

#include <chrono>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/ui/png.h"
#include "core/scripture/books.h"
#include "core/study/store.h"
#include "tests/support/program_window.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const books::ChapterIdx JOHN_3 = *books::ChapterIdx::make(books::BookId(42), 3);

fs::path fresh_home(const std::string& name, const std::string& settings) {
  const fs::path home = fs::temp_directory_path() / ("tolvane-" + name + "-" + std::to_string(getpid()));
  fs::remove_all(home);
  auto store = study::StudyStore::open(home / "study.sqlite");
  EXPECT_TRUE(store) << store.error().full();
  if (store) {
    EXPECT_TRUE(store->set_setting("app", settings));
  }
  return home;
}

// Accepts the first shot with text that comes a while after the first
// one, so the script's steps (one a frame) have all run.
struct Settled {
  std::optional<Clock::time_point> first;
  bool operator()(const test::Shot& s) {
    if (s.colours < 8 || s.dark_pixels < 500) return false;
    if (!first) first = Clock::now();
    return Clock::now() - *first > std::chrono::milliseconds(1500);
  }
};

// Dark pixels (text) in the columns [x0, x1) of the shot.
std::size_t dark_in(const test::Shot& shot, int x0, int x1) {
  std::size_t n = 0;
  for (int y = 0; y < shot.image.height; ++y)
    for (int x = std::max(x0, 0); x < std::min(x1, shot.image.width); ++x) {
      const auto* p = &shot.image.rgba[(static_cast<std::size_t>(y) * shot.image.width + x) * 4];
      if (p[0] + p[1] + p[2] < 200) ++n;
    }
  return n;
}

struct Case {
  const char* name;
  bool parallel;  // the WEB beside the KJV
  const char* script;
};

class DemoWindow : public ::testing::TestWithParam<Case> {};

TEST_P(DemoWindow, LeavesAScreenshotOfItsState) {
  const Case& c = GetParam();
  const fs::path home =
      fresh_home(std::string("demo-") + c.name,
                 fmt::format(R"({{"translation":"kjv","parallel":["web"],"parallel_on":{},"chapter":{},"onboarded":true}})",
                             c.parallel, JOHN_3.value));
  test::ProgramWindow program(home, {{"TOLVANE_DEMO", c.script}, {"TOLVANE_BACKGROUND", "1"},
                                     {"TOLVANE_OFFSCREEN", "1"}});
  ASSERT_TRUE(program.started());
  Settled settled;
  const test::Shot shot = program.wait_for(std::ref(settled));
  ASSERT_TRUE(program.found()) << "no window titled Tolvane appeared";
  (void)ui::write_png(fmt::format("{}/demo-{}.png", TOLVANE_READER_SHOT_DIR, c.name), shot.image);
  EXPECT_GE(shot.colours, 8u) << "the window looks blank";
  EXPECT_GT(shot.dark_pixels, 500u) << "no text drawn";
  const int w = shot.image.width;
  if (std::string(c.name) == "parallel") {
    // Text in the outer quarters of the window: two columns, not one
    // centred.
    EXPECT_GT(dark_in(shot, 0, w / 4), 500u);
    EXPECT_GT(dark_in(shot, 3 * w / 4, w), 500u);
  } else if (std::string(c.name) == "sidebar") {
    // The sidebar card holds no text yet; the chapter moved right of it.
    EXPECT_LT(dark_in(shot, 0, 300 * w / 1280), 200u);
  }
  EXPECT_EQ(program.close(), 0) << "the program did not close cleanly";
  fs::remove_all(home);
}

INSTANTIATE_TEST_SUITE_P(Scripts, DemoWindow,
                         ::testing::Values(Case{"parallel", true, "jump:John 3"},
                                           Case{"sidebar", false, "jump:John 3; search:love"},
                                           Case{"focus", false, "jump:John 3:16; focus"},
                                           Case{"palette", false, "palette:john 3:16"},
                                           Case{"shortcuts", false, "shortcuts"},
                                           Case{"import", false, "import; import-drag"},
                                           Case{"importprogress", false, "import; import-progress:22"},
                                           Case{"importreview", false, "import; import-review:no XML document found"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ProbeCase {
  const char* name;
  const char* variable;
  const char* value;
  std::vector<std::string> fields;
};

class ProbeWindow : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(ProbeWindow, PrintsItsLineAndCloses) {
  const ProbeCase& c = GetParam();
  const fs::path home = fresh_home(std::string("probe-") + c.name,
                                   fmt::format(R"({{"chapter":{},"onboarded":true}})", JOHN_3.value));
  test::ProgramWindow program(home, {{c.variable, c.value}});
  ASSERT_TRUE(program.started());
  ASSERT_EQ(program.wait_exit(std::chrono::seconds(90)), 0) << "the probe did not close the window";
  const std::string out = program.output();
  std::istringstream lines(out);
  std::string line;
  ASSERT_TRUE(std::getline(lines, line)) << "nothing printed";
  const auto json = nlohmann::json::parse(line, nullptr, false);
  ASSERT_TRUE(json.is_object()) << line;
  for (const std::string& field : c.fields) EXPECT_TRUE(json.contains(field)) << field << " in " << line;
  if (std::string(c.name) == "startup") {
    EXPECT_EQ(line.find(' '), std::string::npos) << line;
  }
  fs::remove_all(home);
}

INSTANTIATE_TEST_SUITE_P(
    Probes, ProbeWindow,
    ::testing::Values(
        ProbeCase{"startup", "TOLVANE_STARTUP_PROBE", "1",
                  {"init_ms", "first_frame_built_ms", "first_frame_presented_ms", "epoch_ms"}},
        ProbeCase{"sidebar", "TOLVANE_SIDEBAR_PROBE", "2",
                  {"toggles", "frames_per_toggle", "chapter_layouts_per_toggle", "ui_ms", "frame_interval_ms",
                   "long_intervals", "idle_frames"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tolvane
