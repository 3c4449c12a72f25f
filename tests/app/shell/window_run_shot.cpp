// Starts the real program under X, waits for its window to show the text,
// takes a screenshot, closes the window the way a window manager does and
// checks what the program kept.

#include "tests/support/build_paths.h"
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "app/ui/png.h"
#include "core/study/store.h"
#include "tests/support/program_window.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;

TEST(WindowRun, OpensReadsAndKeepsThePosition) {
  const fs::path home = fs::temp_directory_path() / ("tolvane-window-" + std::to_string(getpid()));
  fs::remove_all(home);
  {
    auto store = study::StudyStore::open(home / "study.sqlite");
    ASSERT_TRUE(store) << store.error().full();
    ASSERT_TRUE(store->set_setting("app", R"({"translation":"web","chapter":500,"verse":3,"onboarded":true})"));
  }

  test::ProgramWindow program(home);
  ASSERT_TRUE(program.started());
  test::Shot shot = program.wait_for([](const test::Shot& s) { return s.colours >= 8 && s.dark_pixels > 500; });
  ASSERT_TRUE(program.found()) << "no window titled Tolvane appeared";
  (void)ui::write_png(TOLVANE_RUN_SHOT_PATH, shot.image);
  EXPECT_GE(shot.colours, 8u) << "the window looks blank";
  EXPECT_GT(shot.dark_pixels, 500u) << "no text drawn";
  ASSERT_EQ(program.close(), 0) << "the program did not close cleanly";

  auto store = study::StudyStore::open(home / "study.sqlite");
  ASSERT_TRUE(store);
  auto doc = store->setting("app").value_or("");
  EXPECT_NE(doc.find("\"translation\":\"web\""), std::string::npos) << doc;
  EXPECT_NE(doc.find("\"chapter\":500"), std::string::npos) << doc;
  // The jump shows verse 3 with the start of its paragraph; the position
  // kept is the verse read at the reading line, at most verse 3.
  const bool near = doc.find("\"verse\":1,") != std::string::npos || doc.find("\"verse\":2,") != std::string::npos ||
                    doc.find("\"verse\":3,") != std::string::npos;
  EXPECT_TRUE(near) << doc;
  fs::remove_all(home);
}

}  // namespace
}  // namespace tolvane
