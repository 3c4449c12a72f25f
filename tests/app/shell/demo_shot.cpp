// The real window driven by a demo script under X: John 3 beside a second
// translation, with the sidebar open, and in focus mode; each screenshot
// stays in the build folder (demo-*.png). Then the probes, whose lines must
// read as JSON with every field.

#include "core/json_tree.h"
#include "tests/support/build_paths.h"
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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

// Highlights, bookmarks, a verse note and a free note, and reading
// sessions of the last days, for the list pages to show.
void fill_study_data(study::StudyStore& store) {
  const std::int64_t now = study::now();
  for (std::uint8_t v = 1; v <= 12; ++v) {
    const books::VerseRef verse{books::BookId(42), 3, v};
    EXPECT_TRUE(store.set_highlight(verse, static_cast<records::HighlightColor>(v % 6)));
    if (v % 3 == 0) {
      EXPECT_TRUE(store.set_bookmark({books::BookId(18), 23, static_cast<std::uint8_t>(v / 3)}, std::string()));
    }
  }
  EXPECT_TRUE(store.set_note({books::BookId(42), 3, 16}, "# Love\n\n- **God** so loved\n> the *world*"));
  EXPECT_TRUE(store.save_note_item("Rest and promise, from Hebrews 4", {}));
  for (int i = 0; i < 6; ++i)
    EXPECT_TRUE(store.record_reading({"kjv", now - i * 30000, static_cast<std::uint32_t>(300 + 200 * i), books::BookId(42),
                                      static_cast<std::uint8_t>(i + 1), static_cast<std::uint8_t>(10 + i), 36}));
}

fs::path fresh_home(const std::string& name, const std::string& settings, bool data = false) {
  const fs::path home = fs::temp_directory_path() / ("tolvane-" + name + "-" + std::to_string(getpid()));
  fs::remove_all(home);
  auto store = study::StudyStore::open(home / "study.sqlite");
  EXPECT_TRUE(store) << store.error().full();
  if (store) {
    EXPECT_TRUE(store->set_setting("app", settings));
    if (data) fill_study_data(*store);
  }
  return home;
}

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

// Down a band of the shot (in points of the 1280-point-wide window), where
// the runs of rows holding text end and begin after the first one began:
// element 0 is the end of the first run, element 1 the start of the second,
// and so on. `paper` is a point of the band's background.
std::vector<int> ink_rows(const test::Shot& shot, int x0, int x1, int y0, int y1, std::pair<int, int> paper) {
  const double k = shot.image.width / 1280.0;
  auto px = [&](int x, int y) {
    return &shot.image.rgba[(static_cast<std::size_t>(y * k) * shot.image.width + static_cast<std::size_t>(x * k)) * 4];
  };
  const std::uint8_t* bg = px(paper.first, paper.second);
  std::vector<int> edges;
  bool inked = false, seen = false;
  for (int y = y0; y < y1; ++y) {
    bool any = false;
    for (int x = x0; x < x1 && !any; ++x) {
      const std::uint8_t* p = px(x, y);
      any = std::abs(p[0] - bg[0]) + std::abs(p[1] - bg[1]) + std::abs(p[2] - bg[2]) > 60;
    }
    if (any && !inked && seen) edges.push_back(y);
    if (!any && inked) edges.push_back(y);
    seen = seen || any;
    inked = any;
  }
  return edges;
}

struct Case {
  const char* name;
  bool parallel;  // the WEB beside the KJV
  const char* script;
  bool data = false;  // study data for the sidebar and the pages
};

class DemoWindow : public ::testing::TestWithParam<Case> {};

TEST_P(DemoWindow, LeavesAScreenshotOfItsState) {
  const Case& c = GetParam();
  const fs::path home =
      fresh_home(std::string("demo-") + c.name,
                 fmt::format(R"({{"translation":"kjv","parallel":["web"],"parallel_on":{},"chapter":{},"onboarded":true,"sidebar_open":{}}})",
                             c.parallel, JOHN_3.value, std::string(c.name) == "study"),
                 c.data);
  test::ProgramWindow program(home, {{"TOLVANE_DEMO", c.script}, {"TOLVANE_BACKGROUND", "1"},
                                     {"TOLVANE_OFFSCREEN", "1"}});
  ASSERT_TRUE(program.started());
  test::Settled settled;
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
  } else if (std::string(c.name) == "sidebar" || std::string(c.name) == "study") {
    // The sidebar lists its results or the study lists.
    EXPECT_GT(dark_in(shot, 0, 300 * w / 1280), 500u);
  } else if (std::string(c.name) == "share") {
    // Under the style swatches, the style names and the "Shape" heading are
    // two lines of text with room between them, not one on the other.
    const std::vector<int> rows = ink_rows(shot, 260 + 400, 260 + 472, 72 + 158, 72 + 212, {260 + 390, 72 + 170});
    ASSERT_GE(rows.size(), 2u) << "no style names and heading found";
    EXPECT_GE(rows[1] - rows[0], 5) << "the style names run into the Shape heading";
  } else if (std::string(c.name).starts_with("page_")) {
    // A page fills the window from the left margin on.
    EXPECT_GT(dark_in(shot, 0, w / 3), 500u);
  }
  EXPECT_EQ(program.close(), 0) << "the program did not close cleanly";
  fs::remove_all(home);
}

INSTANTIATE_TEST_SUITE_P(Scripts, DemoWindow,
                         ::testing::Values(Case{"parallel", true, "jump:John 3"},
                                           Case{"sidebar", false, "jump:John 3; search:love"},
                                           Case{"focus", false, "jump:John 3:16; focus"},
                                           Case{"menu", false, "jump:John 3:16; menu:John 3:16@420,260"},
                                           Case{"note", false, "jump:John 3:16; note:John 3:16"},
                                           Case{"compare", false, "jump:John 3:16; compare:John 3:16"},
                                           Case{"panel", true, "jump:John 3:16; compare:John 3:16"},
                                           Case{"share", false, "jump:John 3:16; select:John 3:16; share"},
                                           Case{"study", false, "jump:John 3; study:highlights", true},
                                           Case{"page_highlights", false, "page:highlights", true},
                                           Case{"page_bookmarks", false, "page:bookmarks", true},
                                           Case{"page_history", false, "page:history", true},
                                           Case{"page_library", false, "page:library", true},
                                           Case{"page_note", false, "note-select:John 3:16", true},
                                           Case{"palette", false, "palette:john 3:16"},
                                           Case{"shortcuts", false, "shortcuts"},
                                           Case{"import", false, "import; import-drag"},
                                           Case{"importprogress", false, "import; import-progress:22"},
                                           Case{"importreview", false, "import; import-review:no XML document found"},
                                           Case{"consent", false, "jump:John 3; library-consent"}),
                         [](const auto& info) { return std::string(info.param.name); });

// "Save Image…" through a file dialog (a fake zenity that answers a path):
// the PNG is the card at the display's scale, its corners transparent.
TEST(DemoWindow, SavesTheShareCardAsAPng) {
  const fs::path home = fresh_home("demo-save", fmt::format(R"({{"translation":"kjv","chapter":{},"onboarded":true}})",
                                                            JOHN_3.value));
  const fs::path bin = home / "bin", png = home / "card.png";
  fs::create_directories(bin);
  std::ofstream(bin / "zenity") << "#!/bin/sh\nprintf '%s\\n' '" << png.string() << "'\n";
  fs::permissions(bin / "zenity", fs::perms::owner_all);
  const char* path = std::getenv("PATH");
  test::ProgramWindow program(home, {{"TOLVANE_DEMO", "jump:John 3:16; select:John 3:16; share; save-image"},
                                     {"TOLVANE_BACKGROUND", "1"},
                                     {"TOLVANE_OFFSCREEN", "1"},
                                     {"PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin")}});
  ASSERT_TRUE(program.started());
  const auto until = Clock::now() + std::chrono::seconds(60);
  while (!fs::exists(png) && Clock::now() < until) program.wait_for([](const test::Shot&) { return true; });
  ASSERT_TRUE(fs::exists(png)) << "no card was saved";
  auto image = ui::read_png(png);
  ASSERT_TRUE(image) << image.error().full();
  EXPECT_EQ(image->width % 300, 0);
  EXPECT_EQ(image->height * 300, image->width * 376);  // the Portrait card at any scale
  auto alpha = [&](int x, int y) { return image->rgba[(static_cast<std::size_t>(y) * image->width + x) * 4 + 3]; };
  EXPECT_EQ(alpha(0, 0), 0);
  EXPECT_EQ(alpha(image->width - 1, image->height - 1), 0);
  EXPECT_EQ(alpha(image->width / 2, image->height / 2), 255);
  (void)ui::write_png(fmt::format("{}/demo-card.png", TOLVANE_READER_SHOT_DIR), *image);
  EXPECT_EQ(program.close(), 0);
  fs::remove_all(home);
}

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
