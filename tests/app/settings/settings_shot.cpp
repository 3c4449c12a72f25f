// The real program under X: each settings page opened by the demo script
// leaves a screenshot (settings-<page>.png), and a fresh home walks through
// the onboarding with two presses of Return.

#include "tests/support/build_paths.h"
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/ui/png.h"
#include "core/study/store.h"
#include "tests/support/program_window.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The process id keeps runs at the same time apart, and the removal clears what an earlier process
// with the same id may have left. The folder is not created here.
fs::path home_for(const std::string& name) {
  const fs::path home = fs::temp_directory_path() / ("tolvane-" + name + "-" + std::to_string(getpid()));
  fs::remove_all(home);
  return home;
}

class SettingsWindow : public ::testing::TestWithParam<const char*> {};

TEST_P(SettingsWindow, PageLeavesAScreenshot) {
  const std::string page = GetParam();
  const fs::path home = home_for("settings-" + page);
  test::ProgramWindow program(home, {{"TOLVANE_DEMO", "settings:" + page}, {"TOLVANE_BACKGROUND", "1"},
                                     {"TOLVANE_OFFSCREEN", "1"}});
  ASSERT_TRUE(program.started());
  test::Settled settled;
  // std::ref passes this object itself, not a copy, so the state of the wait stays in it.
  const test::Shot shot = program.wait_for(std::ref(settled));
  ASSERT_TRUE(program.found());
  (void)ui::write_png(fmt::format("{}/settings-{}.png", TOLVANE_READER_SHOT_DIR, page), shot.image);
  // A blank page gives a picture too, so low floors on colours and dark pixels tell a drawn page
  // from an empty one.
  EXPECT_GE(shot.colours, 8u) << "the page looks blank";
  EXPECT_GT(shot.dark_pixels, 500u) << "no text drawn";
  EXPECT_EQ(program.close(), 0);
  fs::remove_all(home);
}

// The page name also becomes the test's name, so it has to consist of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Pages, SettingsWindow,
                         ::testing::Values("reading", "appearance", "translations", "shortcuts", "data", "account",
                                           "about"),
                         [](const auto& info) { return std::string(info.param); });

TEST(OnboardingWindow, ReturnTwiceEndsItLargeAndStored) {
  const fs::path home = home_for("onboarding");
  {
    test::ProgramWindow program(home, {{"TOLVANE_BACKGROUND", "1"}}, test::ProgramWindow::Home::Fresh);
    ASSERT_TRUE(program.started());
    test::Settled settled;
    const test::Shot first = program.wait_for(std::ref(settled));
    ASSERT_TRUE(program.found());
    (void)ui::write_png(fmt::format("{}/onboarding-1.png", TOLVANE_READER_SHOT_DIR), first.image);
    EXPECT_EQ(program.size(), (std::pair{960, 680}));
    program.press_return();
    // The second screen gets its own Settled, so nothing gathered on the first counts for it.
    test::Settled again;
    const test::Shot second = program.wait_for(std::ref(again));
    (void)ui::write_png(fmt::format("{}/onboarding-2.png", TOLVANE_READER_SHOT_DIR), second.image);
    program.press_return();
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    // The resize may come some time after the key press, so the size is polled for up to 20
    // seconds. The check after the loop tells success from a timeout.
    while (program.size() != std::pair{1280, 800} && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(program.size(), (std::pair{1280, 800}));
    EXPECT_EQ(program.close(), 0);
  }
  // The program is closed and destroyed by now, so this reads what it left on disk.
  auto store = study::StudyStore::open(home / "study.sqlite");
  ASSERT_TRUE(store);
  // A missing setting becomes an empty text, which simply fails the search.
  EXPECT_NE(store->setting("app").value_or("").find("\"onboarded\":true"), std::string::npos);
  fs::remove_all(home);
}

}  // namespace
}  // namespace tolvane
