// The real window with a fixed token, library sync agreed and the loopback
// fake backend: another device's highlight reaches this computer's study
// database and shows in the reader, and this computer's own highlight
// reaches the fake. The screenshot stays in the build folder (sync.png).

#include "tests/support/build_paths.h"
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/ui/png.h"
#include "core/study/store.h"
#include "tests/support/fake_convex.h"
#include "tests/support/proc_cpu.h"
#include "tests/support/program_window.h"
#include "tests/support/wait.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;

TEST(WindowSync, AnotherDevicesHighlightArrivesAndOursLeaves) {
  const fs::path home = fs::temp_directory_path() / ("tolvane-sync-" + std::to_string(getpid()));
  fs::remove_all(home);
  fs::create_directories(home);
  test::ProgramWindow::seed_onboarded(home);
  {
    auto store = study::StudyStore::open(home / "study.sqlite");
    ASSERT_TRUE(store);
    app::Settings settings = app::Settings::load(*store);
    settings.library_consent = true;
    settings.chapter = *books::ChapterIdx::make(books::BookId(42), 3);
    settings.verse = 14;
    settings.save(*store);
    ASSERT_TRUE(store->set_highlight({books::BookId(42), 3, 15}, records::HighlightColor::Blue));
  }
  auto lib = std::make_shared<test_support::FakeLibrary>();
  const std::uint32_t john_3_16 = 42'003'016;
  lib->put("highlight:42003016", {{"type", "highlight"}, {"uid", "other"}, {"seq", 0}, {"verse", john_3_16},
                                  {"color", "green"}});
  test_support::FakeConvex server(lib);
  test::ProgramWindow program(home, {{"TOLVANE_API_TOKEN", test_support::test_token("user-1")},
                                     {"TOLVANE_CONVEX_URL", server.url()}});
  ASSERT_TRUE(program.started());
  auto both = [&](const test::Shot&) {
    {
      std::lock_guard lock(lib->mutex);
      if (!lib->records.contains("highlight:42003015")) return false;
    }
    auto db = study::open_connection(home / "study.sqlite");
    if (!db) return false;
    auto stmt = db->prepare("SELECT color FROM highlights WHERE verse = 42003016 AND deleted = 0");
    return stmt && stmt->step().value_or(false) && stmt->integer(0) == 1;
  };
  test::Shot shot = program.wait_for(both);
  EXPECT_TRUE(both(shot));
  (void)ui::write_png(fs::path(TOLVANE_READER_SHOT_DIR) / "sync.png", shot.image);
  EXPECT_EQ(program.close(), 0);
  {
    std::lock_guard lock(lib->mutex);
    EXPECT_EQ(lib->records["highlight:42003015"].record["color"], "blue");
  }
  fs::remove_all(home);
}

// Started while the backend is away, the window's thread "sync" waits at
// almost no cost, connects by itself once the backend is back and sends
// this computer's highlight.
// A signed-in person who keeps the library on this computer finds the way
// back in the sidebar's footer: "Turn On Sync" asks the question again.
TEST(WindowSync, KeepingTheLibraryHereLeavesTheWayBackToSync) {
  const fs::path home = fs::temp_directory_path() / ("tolvane-sync-local-" + std::to_string(getpid()));
  fs::remove_all(home);
  test::ProgramWindow::seed_onboarded(home);
  {
    auto store = study::StudyStore::open(home / "study.sqlite");
    ASSERT_TRUE(store);
    app::Settings settings = app::Settings::load(*store);
    settings.sidebar_open = true;
    settings.save(*store);
  }
  test::ProgramWindow program(home, {{"TOLVANE_API_TOKEN", test_support::test_token("user-1")},
                                     {"TOLVANE_BACKGROUND", "1"}});
  ASSERT_TRUE(program.started());
  const auto keep = program.wait_control("Keep on This Computer");
  ASSERT_TRUE(keep) << "no sync question for a signed-in person";
  program.click(*keep);
  ASSERT_TRUE(test_support::wait_until(
      [&] { return !program.wait_control("Keep on This Computer", std::chrono::milliseconds(0)); }))
      << "the question stayed";
  // The footer's button, now that the question's own is gone.
  const auto turn_on = program.wait_control("Turn On Sync");
  ASSERT_TRUE(turn_on) << "nothing leads back to sync";
  program.click(*turn_on);
  EXPECT_TRUE(program.wait_control("Keep on This Computer")) << "\"Turn On Sync\" did not ask again";
  EXPECT_EQ(program.close(), 0);
  fs::remove_all(home);
}

TEST(WindowSync, ReconnectsByItselfWhenTheBackendComesUpLate) {
  using namespace std::chrono_literals;
  using Clock = std::chrono::steady_clock;
  const fs::path home = fs::temp_directory_path() / ("tolvane-sync-late-" + std::to_string(getpid()));
  fs::remove_all(home);
  test::ProgramWindow::seed_onboarded(home);
  {
    auto store = study::StudyStore::open(home / "study.sqlite");
    ASSERT_TRUE(store);
    app::Settings settings = app::Settings::load(*store);
    settings.library_consent = true;
    settings.save(*store);
    ASSERT_TRUE(store->set_highlight({books::BookId(42), 3, 15}, records::HighlightColor::Blue));
  }
  auto lib = std::make_shared<test_support::FakeLibrary>();
  test_support::FakeConvex server(lib);
  server.refuse = true;
  test::ProgramWindow program(home, {{"TOLVANE_API_TOKEN", test_support::test_token("user-1")},
                                     {"TOLVANE_CONVEX_URL", server.url()}});
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(test_support::wait_until([&] { return test_support::thread_cpu(program.pid(), "sync").has_value(); }, 30'000ms))
      << "no thread \"sync\"";
  // Past the first call, which waits 3 s for a link, the thread only waits.
  std::this_thread::sleep_for(3500ms);
  const auto cpu_before = *test_support::thread_cpu(program.pid(), "sync");
  const auto from = Clock::now();
  std::this_thread::sleep_for(2500ms);
  const auto cpu = *test_support::thread_cpu(program.pid(), "sync") - cpu_before;
  const auto span = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - from);
  const double waiting = static_cast<double>(cpu.count()) / static_cast<double>(span.count());
  EXPECT_EQ(server.connections.load(), 0);
  EXPECT_LT(waiting, 0.05);
  std::cout << fmt::format("window, down at start: thread \"sync\" used {:.1f} % of a core while waiting\n",
                           waiting * 100);
  server.refuse = false;
  const auto up = Clock::now();
  ASSERT_TRUE(test_support::wait_until([&] { return server.connections.load() > 0; }, 40'000ms))
      << "no connection after the backend came back";
  const auto reconnect = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - up);
  auto sent = [&](const test::Shot&) {
    std::lock_guard lock(lib->mutex);
    return lib->records.contains("highlight:42003015");
  };
  EXPECT_TRUE(sent(program.wait_for(sent)));
  // The reconnection back-off is at most 8 s by then.
  EXPECT_LT(reconnect, 9s);
  std::cout << fmt::format("window, down at start: reconnected {} ms after the backend came back\n",
                           reconnect.count());
  EXPECT_EQ(program.close(), 0);
  fs::remove_all(home);
}

// The start-up probe under the real window: signed in with sync agreed, it
// writes its start-up line, then the first sync's once the engine caught up
// with the fake's 2,000 records, and closes the window by itself.
TEST(WindowSync, TheStartUpProbeWaitsForTheFirstSync) {
  const fs::path home = fs::temp_directory_path() / ("tolvane-sync-probe-" + std::to_string(getpid()));
  fs::remove_all(home);
  test::ProgramWindow::seed_onboarded(home);
  {
    auto store = study::StudyStore::open(home / "study.sqlite");
    ASSERT_TRUE(store);
    app::Settings settings = app::Settings::load(*store);
    settings.library_consent = true;
    settings.save(*store);
  }
  auto lib = std::make_shared<test_support::FakeLibrary>();
  lib->page_size = 2000;
  for (int i = 0; i < 2000; ++i) {
    // Verses spread over Genesis to Revelation, each a different one.
    const std::int64_t verse = std::int64_t{i % 66} * 1'000'000 + (1 + i / 66 % 20) * 1000 + 1 + i / 1320;
    lib->put(test_support::FakeLibrary::verse_key("highlight", verse),
             {{"type", "highlight"}, {"uid", "h" + std::to_string(i)}, {"seq", 0}, {"verse", verse}, {"color", "green"}});
  }
  test_support::FakeConvex server(lib);
  test::ProgramWindow program(home, {{"TOLVANE_API_TOKEN", test_support::test_token("user-1")},
                                     {"TOLVANE_CONVEX_URL", server.url()},
                                     {"TOLVANE_STARTUP_PROBE", "1"}});
  ASSERT_TRUE(program.started());
  EXPECT_EQ(program.wait_exit(std::chrono::seconds(60)), 0);
  const std::string out = program.output();
  const auto first = out.find('\n');
  ASSERT_NE(first, std::string::npos) << out;
  EXPECT_TRUE(out.starts_with("{\"init_ms\":")) << out;
  const std::string second = out.substr(first + 1);
  ASSERT_TRUE(second.starts_with("{\"sync_ms\":")) << out;
  EXPECT_TRUE(second.ends_with(",\"cursor\":2000}\n")) << out;
  const double sync_ms = std::strtod(second.c_str() + 11, nullptr);
  RecordProperty("sync_ms", std::to_string(sync_ms));
  std::cout << "sync_ms " << sync_ms << "\n";
  fs::remove_all(home);
}

}  // namespace
}  // namespace tolvane
