// A study database the program refuses at start-up is told in the window,
// which stays until it is closed.

#include "tests/support/build_paths.h"
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "core/study/db.h"
#include "core/study/store.h"
#include "tests/support/program_window.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;

TEST(WindowRun, ARefusedStudyDatabaseIsShownInTheWindow) {
  const fs::path home = fs::temp_directory_path() / ("tolvane-refused-" + std::to_string(getpid()));
  fs::remove_all(home);
  fs::create_directories(home);
  {
    auto db = study::open_connection(home / "study.sqlite");
    ASSERT_TRUE(db) << db.error().full();
    ASSERT_TRUE(db->exec("PRAGMA user_version = 99"));
  }

  test::ProgramWindow program(home, {}, test::ProgramWindow::Home::Fresh);
  ASSERT_TRUE(program.started());
  test::Shot shot = program.wait_for([](const test::Shot& s) { return s.dark_pixels > 300; });
  ASSERT_TRUE(program.found()) << "no window titled Tolvane appeared";
  EXPECT_GT(shot.dark_pixels, 300u) << "the refusal is not drawn";
  EXPECT_EQ(program.close(), 1);
  fs::remove_all(home);
}

}  // namespace
}  // namespace tolvane
