// The real window under X, fed keys faster than it draws: what Return does
// in the search field right after typing, keys typed while the study data
// is busy, and Esc over a sheet that the settings opened. Each acted on
// what an earlier frame had computed.

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "core/study/db.h"
#include "core/study/store.h"
#include "tests/support/program_window.h"
#include "tests/support/wait.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;

// A data folder reading Genesis 1 in the KJV, past the walkthrough.
fs::path genesis_home(const std::string& name) {
  return test::ProgramWindow::reading_home("ordered-" + name, books::ChapterIdx(0));
}

test::ProgramWindow::Env env_with(test::ProgramWindow::Env more = {}) {
  more.insert(more.end(), {{"TOLVANE_BACKGROUND", "1"}, {"TOLVANE_OFFSCREEN", "1"}});
  return more;
}

bool shows(test::ProgramWindow& program, std::string_view label) {
  for (const test::Control& c : program.controls())
    if (c.label == label) return true;
  return false;
}

TEST(OrderedInput, ReturnRightAfterTypingGoesToTheFirstResultOfTheWholeText) {
  const fs::path home = genesis_home("search");
  test::ProgramWindow program(home, env_with());
  ASSERT_TRUE(program.started());
  program.wait_for(test::Settled{});
  ASSERT_TRUE(program.found());
  program.move_pointer(4, program.size().second - 4);
  program.press(XK_slash);
  ASSERT_TRUE(program.wait_control("Search")) << "/ opened no search field";
  program.type("lo");
  // "ve" and Return come before the window has drawn the results of "love".
  program.press_keys({XK_v, XK_e, XK_Return});
  // The first verse with "love" is Genesis 22:2; the first with "lo" is 2:4.
  EXPECT_TRUE(test_support::wait_until([&] { return shows(program, "Genesis 22"); }))
      << "Return did not go to the first result for \"love\"";
  EXPECT_FALSE(shows(program, "Genesis 2"));
  EXPECT_EQ(program.close(), 0);
  fs::remove_all(home);
}

TEST(OrderedInput, KeysTypedWhileTheStudyDataIsBusyEachActInTurn) {
  const fs::path home = genesis_home("busy");
  test::ProgramWindow program(home, env_with());
  ASSERT_TRUE(program.started());
  program.wait_for(test::Settled{});
  ASSERT_TRUE(program.found());
  program.move_pointer(4, program.size().second - 4);

  // Another connection holds the study data for a while: the first colour
  // waits for it, and the keys after it arrive while the window cannot draw.
  auto other = study::Connection::open_file(home / "study.sqlite");
  ASSERT_TRUE(other) << other.error().full();
  ASSERT_TRUE(other->exec("PRAGMA busy_timeout = 5000; BEGIN IMMEDIATE"));
  program.send_keys({XK_j, XK_1});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  program.send_keys({XK_j, XK_2, XK_j, XK_3, XK_j, XK_4, XK_j, XK_5, XK_j, XK_6});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  program.send_keys({XK_j, XK_1, XK_j, XK_2});
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  ASSERT_TRUE(other->exec("COMMIT"));

  // Each step selects the next verse and each digit colours it.
  const std::map<int, int> want{{1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 4}, {6, 5}, {7, 0}, {8, 1}};
  std::map<int, int> got;
  test_support::wait_until(
      [&] {
        got.clear();
        auto store = study::StudyStore::open(home / "study.sqlite");
        if (!store) return false;
        for (const auto& [verse, colour] : store->highlights())
          if (verse.book.value == 0 && verse.chapter == 1) got[verse.verse] = static_cast<int>(colour);
        return got == want;
      },
      [] { std::this_thread::sleep_for(std::chrono::milliseconds(200)); });
  EXPECT_EQ(got, want);
  EXPECT_EQ(program.close(), 0);
  fs::remove_all(home);
}

TEST(OrderedInput, OneEscClosesTheImportSheetOverTheSettingsAndTheNextTheSettings) {
  const fs::path home = genesis_home("escape");
  // The system's open dialog is a program that answers one Bible file.
  const fs::path bin = home / "bin", file = home / "genesis.usfm";
  fs::create_directories(bin);
  std::ofstream(file) << "\\id GEN\n\\h Genesis\n\\c 1\n\\v 1 In the beginning.\n";
  std::ofstream(bin / "zenity") << "#!/bin/sh\nprintf '%s\\n' '" << file.string() << "'\n";
  fs::permissions(bin / "zenity", fs::perms::owner_all);
  const char* path = std::getenv("PATH");
  test::ProgramWindow program(home, env_with({{"PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin")}}));
  ASSERT_TRUE(program.started());
  program.wait_for(test::Settled{});
  ASSERT_TRUE(program.found());
  program.move_pointer(4, program.size().second - 4);

  ASSERT_TRUE(test::open_translation_import(program));
  ASSERT_TRUE(program.wait_control("Choose Another\u2026")) << "the chosen file opened no import sheet";

  program.press(XK_Escape);
  EXPECT_TRUE(test_support::wait_until([&] { return !shows(program, "Choose Another\u2026"); }))
      << "Esc left the import sheet open";
  program.wait_for(test::Settled{});
  EXPECT_TRUE(shows(program, "Translations")) << "one Esc closed the settings too";

  program.press(XK_Escape);
  EXPECT_TRUE(test_support::wait_until([&] { return !shows(program, "Translations"); }))
      << "the second Esc left the settings open";
  EXPECT_EQ(program.close(), 0);
  fs::remove_all(home);
}

}  // namespace
}  // namespace tolvane
