// The real window under X, driven with keys and clicks, then left with the
// pointer still: what it shows once a note is saved, the share sheet has
// made its picture, a rating checkbox is clicked or the photo dialog has
// answered is what a one-pixel pointer move shows. Each of these once
// waited for the pointer to move.

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "core/study/store.h"
#include "tests/support/program_window.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A data folder reading John 3 in the KJV, past the walkthrough.
fs::path john_3_home(const std::string& name) {
  return test::ProgramWindow::reading_home("still-" + name, *books::ChapterIdx::make(books::BookId(42), 3));
}

test::ProgramWindow::Env env_for(const fs::path& home, test::ProgramWindow::Env more = {}) {
  more.insert(more.end(), {{"TOLVANE_BACKGROUND", "1"},
                           {"TOLVANE_OFFSCREEN", "1"},
                           {"TOLVANE_WIDGETS", test::ProgramWindow::controls_file(home)}});
  return more;
}

TEST(StillWindow, ANoteSavedWhileThePointerRestsSaysSo) {
  const fs::path home = john_3_home("note");
  test::ProgramWindow program(home, env_for(home));
  ASSERT_TRUE(program.started());
  program.wait_for(test::Settled{});
  ASSERT_TRUE(program.found());
  // The pointer rests in a corner over nothing; only keys reach the window.
  program.move_pointer(4, program.size().second - 4);
  program.press(XK_n);
  ASSERT_TRUE(program.wait_control("Done")) << "N opened no note popover";
  program.type("grace");
  std::string saved;
  for (const auto until = Clock::now() + std::chrono::seconds(20); saved.empty() && Clock::now() < until;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto store = study::StudyStore::open(home / "study.sqlite");
    if (!store) continue;
    for (const auto& [verse, note] : store->notes()) saved = note.text;
  }
  ASSERT_EQ(saved, "grace") << "the typed note was not saved by itself";
  // Its status line says so without the pointer moving.
  EXPECT_TRUE(test::unchanged_by_nudge(program, "note"));
  EXPECT_EQ(program.close(), 0);
  fs::remove_all(home);
}

TEST(StillWindow, SharingShowsTheFilesMenuAtOnce) {
  const fs::path home = john_3_home("share");
  test::ProgramWindow program(home, env_for(home, {{"TOLVANE_DEMO", "jump:John 3:16; select:John 3:16; share"}}));
  ASSERT_TRUE(program.started());
  program.wait_for(test::Settled{});
  const auto share = program.wait_control("Share\u2026");
  ASSERT_TRUE(share) << "no share sheet";
  program.click(*share);
  // The picture is taken, written, and the sheet comes back with what to
  // do with the file.
  EXPECT_TRUE(program.wait_control("Show in Files")) << "the sheet did not come back with its menu";
  EXPECT_TRUE(test::unchanged_by_nudge(program, "share"));
  EXPECT_EQ(program.close(), 0);
  fs::remove_all(home);
}

TEST(StillWindow, TheShareCheckboxShowsItsNewStateAtOnce) {
  const fs::path home = john_3_home("rating");
  // A bad answer's rating row, its "Share this conversation" off.
  test::ProgramWindow program(home, env_for(home, {{"TOLVANE_DEMO", "consent; ask-rated:other"}}));
  ASSERT_TRUE(program.started());
  program.wait_for(test::Settled{});
  const auto box = program.wait_control("Share this conversation");
  ASSERT_TRUE(box) << "no rating row";
  program.click(*box);
  // Turned on, it shows the second box under it.
  EXPECT_TRUE(program.wait_control("Include my notes and sermons it read")) << "the click did not show";
  EXPECT_TRUE(test::unchanged_by_nudge(program, "rating"));
  EXPECT_EQ(program.close(), 0);
  fs::remove_all(home);
}

TEST(StillWindow, ThePhotoSheetListsWhatTheDialogChose) {
  const fs::path home = john_3_home("photo");
  // The system's open dialog is a program that answers one photo.
  const fs::path bin = home / "bin", photo = home / "page one.jpg";
  fs::create_directories(bin);
  std::ofstream(photo) << "not decoded before saving";
  std::ofstream(bin / "zenity") << "#!/bin/sh\nprintf '%s\\n' '" << photo.string() << "'\n";
  fs::permissions(bin / "zenity", fs::perms::owner_all);
  const char* path = std::getenv("PATH");
  test::ProgramWindow program(home, env_for(home, {{"PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin")}}));
  ASSERT_TRUE(program.started());
  program.wait_for(test::Settled{});
  ASSERT_TRUE(program.found());
  program.move_pointer(4, program.size().second - 4);
  // Through the palette, as a person adds photos.
  program.press(XK_k, ControlMask);
  ASSERT_TRUE(program.wait_control("Command palette")) << "Ctrl+K opened no palette";
  program.type("add photos");
  const auto row = program.wait_control("Add photos to your library\u2026");
  ASSERT_TRUE(row) << "the palette did not offer to add photos";
  program.click(*row);
  const auto choose = program.wait_control("Choose photos\u2026");
  ASSERT_TRUE(choose) << "the palette did not open the photo sheet";
  program.click(*choose);
  EXPECT_TRUE(program.wait_control("1. page one.jpg")) << "the sheet kept its hint after the dialog answered";
  EXPECT_TRUE(test::unchanged_by_nudge(program, "photo"));
  EXPECT_EQ(program.close(), 0);
  fs::remove_all(home);
}

}  // namespace
}  // namespace tolvane
