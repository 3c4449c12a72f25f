// The real program under X: a library holding one item record that cannot
// be read lists the others, with a notice, when a person opens the page.

#include "tests/support/build_paths.h"
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "app/model/settings.h"
#include "core/study/db.h"
#include "core/study/store.h"
#include "tests/support/program_window.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;

TEST(LibraryWindow, AnUnreadableItemIsLeftOutWithANotice) {
  const fs::path home = fs::temp_directory_path() / ("tolvane-library-unreadable-" + std::to_string(getpid()));
  fs::remove_all(home);
  {
    auto store = study::StudyStore::open(home / "study.sqlite");
    ASSERT_TRUE(store) << store.error().full();
    app::Settings settings;
    settings.onboarded = true;
    settings.sidebar_open = true;
    settings.sidebar_tab = app::SidebarTab::Study;
    settings.save(*store);
    for (const char* text : {"Grace enough", "Hope kept", "Broken record"}) ASSERT_TRUE(store->save_note_item(text, {}));
    // A record this version cannot read, as damage or a later version leaves one.
    ASSERT_TRUE(store->connection().exec(
        "UPDATE items SET record = '{\"uid\":' WHERE record LIKE '%Broken record%'"));
  }
  test::ProgramWindow program(home, {{"TOLVANE_BACKGROUND", "1"}, {"TOLVANE_OFFSCREEN", "1"}},
                              test::ProgramWindow::Home::Fresh);
  ASSERT_TRUE(program.started());
  program.wait_for(test::Settled{});
  ASSERT_TRUE(program.found());
  ASSERT_TRUE(test::open_library(program));
  EXPECT_TRUE(program.wait_control("1 item couldn't be read and is left out")) << "no notice of the left-out item";
  EXPECT_TRUE(program.wait_control("Grace enough")) << "the readable items are not listed";
  EXPECT_TRUE(program.wait_control("Hope kept")) << "the readable items are not listed";
  EXPECT_FALSE(program.wait_control("Broken record", std::chrono::milliseconds(0)));
  EXPECT_TRUE(test::unchanged_by_nudge(program, "library-unreadable"));
  EXPECT_EQ(program.close(), 0);
  fs::remove_all(home);
}

}  // namespace
}  // namespace tolvane
