// "Save Image…" of the real window's share sheet over a picture the person
// saved before, on a disk that is full: the old picture stays whole and
// nothing is left beside it.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "core/study/store.h"
#include "tests/support/paths.h"
#include "tests/support/program_window.h"
#include "tests/support/small_disk.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;

TEST(SaveImageWindow, AFullDiskKeepsThePictureItWasToReplace) {
  test::SmallDisk disk;
  if (!disk.mounted()) GTEST_SKIP() << "no disk to fill: " << disk.why();
  const fs::path picture = disk.path() / "John 3.16.png";
  std::ofstream(picture) << "last week's picture";
  disk.fill();

  const fs::path home = fs::temp_directory_path() / ("tolvane-save-image-" + std::to_string(::getpid()));
  fs::remove_all(home);
  {
    auto store = study::StudyStore::open(home / "study.sqlite");
    ASSERT_TRUE(store) << store.error().full();
    app::Settings settings = app::Settings::load(*store);
    settings.onboarded = true;
    settings.translation = "kjv";
    settings.save(*store);
  }
  // The save dialog is a program that answers the old picture's path.
  const fs::path bin = home / "bin";
  fs::create_directories(bin);
  std::ofstream(bin / "zenity") << "#!/bin/sh\nprintf '%s\\n' '" << picture.string() << "'\n";
  fs::permissions(bin / "zenity", fs::perms::owner_all);
  const char* path = std::getenv("PATH");
  test::ProgramWindow program(home, {{"TOLVANE_BACKGROUND", "1"},
                                     {"TOLVANE_OFFSCREEN", "1"},
                                     {"TOLVANE_DEMO", "jump:John 3:16; select:John 3:16; share"},
                                     {"PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin")}});
  ASSERT_TRUE(program.started());
  program.wait_for(test::Settled{});
  const auto save = program.wait_control("Save Image\u2026");
  ASSERT_TRUE(save) << "no share sheet";
  program.click(*save);
  EXPECT_TRUE(program.wait_control("Couldn't save the image: No space left on device"))
      << "the failure was not told";
  EXPECT_EQ(test_support::read_file(picture), "last week's picture");
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(disk.path())) left.insert(e.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{"John 3.16.png", "filler"}));
  EXPECT_EQ(program.close(), 0);
  fs::remove_all(home);
}

}  // namespace
}  // namespace tolvane
