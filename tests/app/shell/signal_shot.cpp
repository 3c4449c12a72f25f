// The real window ended by a signal a moment after typing, as a logout, a
// `kill` or Ctrl+C in its terminal ends it: it goes the way Quit goes, so
// the note being typed (not yet saved by itself) and the place read are
// kept, and the program exits by itself.

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "core/study/store.h"
#include "tests/support/program_window.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;

TEST(SignalledWindow, EndsTheWayQuitDoesKeepingTheNoteBeingTyped) {
  struct Case {
    const char* name;
    int signo;
  };
  for (const Case c : {Case{"SIGTERM", SIGTERM}, Case{"SIGHUP", SIGHUP}, Case{"SIGINT", SIGINT}}) {
    SCOPED_TRACE(c.name);
    const fs::path home =
        test::ProgramWindow::reading_home(std::string("signal-") + c.name, *books::ChapterIdx::make(books::BookId(42), 3));
    test::ProgramWindow program(
        home, {{"TOLVANE_BACKGROUND", "1"}, {"TOLVANE_OFFSCREEN", "1"}});
    ASSERT_TRUE(program.started());
    program.wait_for(test::Settled{});
    ASSERT_TRUE(program.found());
    program.move_pointer(4, program.size().second - 4);
    // On to John 4, then a note on its first verse.
    program.press(XK_Right);
    program.press(XK_n);
    ASSERT_TRUE(program.wait_control("Done")) << "N opened no note popover";
    program.type("amen");
    // Well within the note's own save delay.
    program.send(c.signo);
    EXPECT_EQ(program.wait_exit(std::chrono::seconds(30)), 0) << "the program did not end by itself";

    auto store = study::StudyStore::open(home / "study.sqlite");
    ASSERT_TRUE(store) << store.error().full();
    std::string saved;
    for (const auto& [verse, note] : store->notes()) saved = note.text;
    EXPECT_EQ(saved, "amen");
    const app::Settings settings = app::Settings::load(*store);
    EXPECT_EQ(settings.chapter, *books::ChapterIdx::make(books::BookId(42), 4));
    fs::remove_all(home);
  }
}

}  // namespace
}  // namespace tolvane
