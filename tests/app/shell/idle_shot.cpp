// The real program left alone under X: with nobody touching it, its timers
// still run (the reading time's periodic write, the first automatic
// backup), what it shows with the pointer still is what a one-pixel move
// shows, and the window carries the program's name.

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "core/study/store.h"
#include "tests/support/program_window.h"
#include "tests/support/wait.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

bool has_backup(const fs::path& home) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(home / "backups", ec))
    if (e.path().filename().string().starts_with("tolvane-backup-") && e.path().extension() == ".json") return true;
  return false;
}

bool has_reading(const fs::path& home) {
  auto store = study::StudyStore::open(home / "study.sqlite");
  if (!store) return false;
  auto rows = store->read_reading_since(0);
  return rows && !rows->empty();
}

TEST(WindowIdle, AStillWindowKeepsItsTimersAndNeedsNoPointerToShowThem) {
  const fs::path home = fs::temp_directory_path() / ("tolvane-idle-" + std::to_string(getpid()));
  fs::remove_all(home);
  test::ProgramWindow::seed_onboarded(home);
  {
    // Something to back up: a backup of an empty study is skipped.
    auto store = study::StudyStore::open(home / "study.sqlite");
    ASSERT_TRUE(store) << store.error().full();
    ASSERT_TRUE(store->set_highlight({books::BookId(42), 1, 1}, records::HighlightColor::Yellow));
  }
  test::ProgramWindow program(home);
  ASSERT_TRUE(program.started());
  program.wait_for(test::Settled{});
  ASSERT_TRUE(program.found()) << "no window titled Tolvane appeared";
  EXPECT_EQ(program.class_hint(), (std::pair<std::string, std::string>{"tolvane", "tolvane"}));
  // The icon comes just after the first frame.
  std::pair<long, long> icon{0, 0};
  test_support::wait_until([&] { return (icon = program.icon_size()).first != 0; });
  EXPECT_EQ(icon, (std::pair<long, long>{256, 256}));

  // The pointer rests in the window's bottom-left corner, over nothing that
  // reacts to it, and is left there.
  const auto [w, h] = program.size();
  program.move_pointer(4, h - 4);
  const auto limit = Clock::now() + std::chrono::seconds(45);
  while (Clock::now() < limit && !(has_backup(home) && has_reading(home)))
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  EXPECT_TRUE(has_backup(home)) << "no first backup from a window left alone";
  EXPECT_TRUE(has_reading(home)) << "no reading time from a window left alone";
  EXPECT_TRUE(test::unchanged_by_nudge(program, "idle"));
  (void)w;
  fs::remove_all(home);
}

}  // namespace
}  // namespace tolvane
