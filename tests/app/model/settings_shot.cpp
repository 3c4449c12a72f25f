// The real program under X started on a stored settings document a person
// may have: one with a value a later version wrote, one with the older
// appearance keys beside a value nested 50,000 deep, and one that is no
// JSON at all. What can be read is kept; what cannot is kept aside.

#include "tests/support/build_paths.h"
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/model/settings.h"
#include "core/study/db.h"
#include "core/study/store.h"
#include "tests/support/program_window.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string deep(std::size_t n) { return std::string(n, '[') + std::string(n, ']'); }

struct Case {
  const char* name;
  std::string stored;
  bool onboarding;                  // the walkthrough comes back
  std::string_view translation;     // afterwards, in the stored document
  bool kept_aside;                  // the stored text is kept under app.unreadable-…
};

class StoredSettingsWindow : public ::testing::TestWithParam<Case> {};

TEST_P(StoredSettingsWindow, KeepsWhatItCanRead) {
  const Case& c = GetParam();
  const fs::path home = fs::temp_directory_path() / (std::string("tolvane-stored-") + c.name + "-" +
                                                      std::to_string(getpid()));
  fs::remove_all(home);
  {
    auto store = study::StudyStore::open(home / "study.sqlite");
    ASSERT_TRUE(store) << store.error().full();
    ASSERT_TRUE(store->set_setting("app", c.stored));
  }
  {
    test::ProgramWindow program(home, {{"TOLVANE_BACKGROUND", "1"}}, test::ProgramWindow::Home::Fresh);
    ASSERT_TRUE(program.started());
    program.wait_for(test::Settled{});
    ASSERT_TRUE(program.found()) << "no window: the start failed";
    // The walkthrough keeps the window small; the reader opens it large.
    const std::pair<int, int> want = c.onboarding ? std::pair{960, 680} : std::pair{1280, 800};
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (program.size() != want && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(program.size(), want);
    EXPECT_EQ(program.close(), 0);
  }
  auto store = study::StudyStore::open(home / "study.sqlite");
  ASSERT_TRUE(store);
  auto text = store->setting("app");
  ASSERT_TRUE(text);
  auto now = app::Settings::from_json(*text);
  ASSERT_TRUE(now) << text->substr(0, 200);
  EXPECT_EQ(now->translation, c.translation);
  EXPECT_EQ(text->find("\"theme\""), std::string::npos) << "the older appearance keys stayed";
  if (!c.onboarding) {
    EXPECT_TRUE(now->onboarded);
    EXPECT_EQ(now->highlight_name(0), "Promises");
  }
  std::vector<std::string> aside;
  auto stmt = store->connection().prepare("SELECT value FROM settings WHERE key LIKE 'app.unreadable-%'");
  ASSERT_TRUE(stmt);
  while (stmt->step().value_or(false)) aside.emplace_back(stmt->text(0));
  if (c.kept_aside)
    EXPECT_EQ(aside, std::vector<std::string>{c.stored}) << "the unreadable document was not kept";
  else
    EXPECT_TRUE(aside.empty());
  fs::remove_all(home);
}

INSTANTIATE_TEST_SUITE_P(
    Documents, StoredSettingsWindow,
    ::testing::Values(
        Case{"later", R"({"translation":"web","highlight_names":["Promises"],"share":{"style":"Glass"},"onboarded":true})",
             false, "web", false},
        Case{"deep", R"({"theme":"Dark","later":)" + deep(50'000) +
                         R"(,"translation":"web","highlight_names":["Promises"],"onboarded":true})",
             false, "web", false},
        Case{"unreadable", R"({"translation":"web","onboarded":true,)", true, "kjv", true}),
    [](const auto& info) { return std::string(info.param.name); });

// Sizes past the float range (a damaged row, another writer) and an
// override map with one bad entry: Settings opens on its Reading page and
// stays, and what is saved back is held in range with every good override.
TEST(StoredSettingsWindow, HostileSizesOpenTheSettings) {
  const fs::path home = fs::temp_directory_path() / ("tolvane-stored-hostile-" + std::to_string(getpid()));
  fs::remove_all(home);
  {
    auto store = study::StudyStore::open(home / "study.sqlite");
    ASSERT_TRUE(store) << store.error().full();
    ASSERT_TRUE(store->set_setting(
        "app", R"({"translation":"kjv","typo":{"size":1e39,"line_height":1e39,"measure":-1e39},)"
               R"("shortcuts":{"copy":42,"note":"shift+N","bookmark":"alt+B"},"onboarded":true})"));
  }
  {
    // Fresh: seeding would load and save the row first, mending it.
    test::ProgramWindow program(home, {{"TOLVANE_BACKGROUND", "1"}}, test::ProgramWindow::Home::Fresh);
    ASSERT_TRUE(program.started());
    program.wait_for(test::Settled{});
    ASSERT_TRUE(program.found()) << "no window: the start failed";
    program.press(XK_comma, ControlMask);
    ASSERT_TRUE(program.wait_control("Reset to Defaults")) << "Ctrl+, showed no Reading page";
    program.wait_for(test::Settled{});
    EXPECT_EQ(program.close(), 0) << "the window did not live through its Settings";
  }
  auto store = study::StudyStore::open(home / "study.sqlite");
  ASSERT_TRUE(store);
  auto text = store->setting("app");
  ASSERT_TRUE(text);
  auto now = app::Settings::from_json(*text);
  ASSERT_TRUE(now) << text->substr(0, 200);
  EXPECT_EQ(now->typo.size, app::MAX_TEXT_SIZE);
  EXPECT_EQ(now->typo.line_height, app::MAX_LINE_HEIGHT);
  EXPECT_EQ(now->typo.measure, app::MIN_MEASURE);
  EXPECT_EQ(now->shortcuts, (std::map<std::string, std::string>{{"bookmark", "alt+B"}, {"note", "shift+N"}}));
  fs::remove_all(home);
}

}  // namespace
}  // namespace tolvane
