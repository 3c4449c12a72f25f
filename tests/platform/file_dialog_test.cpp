/*
 * Drives the system file dialog against fake zenity and kdialog scripts, checking the arguments
 * they receive and how their output and exit status become a path, a cancellation or an error.
 * FakeDialogs replaces PATH for the whole process while it lives, so create it before asking for a
 * dialog and don't run these tests beside threads that use the environment. Each call needs its
 * script installed first, and args() then reads what that script recorded.
 */
#include "platform/file_dialog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/core/study/study_support.h"

namespace tolvane::platform {
namespace {

namespace fs = std::filesystem;

// PATH holds only a folder of fake dialog programs, each a small shell
// script that records its arguments and answers as told.
class FakeDialogs {
 public:
  // The value is copied before setenv(), which may invalidate the pointer getenv() returned. An
  // empty saved_ means PATH was not set at all, which differs from an empty PATH.
  FakeDialogs() {
    if (const char* path = std::getenv("PATH")) saved_ = path;
    ::setenv("PATH", dir_.path().c_str(), 1);
  }
  // Runs before dir_ is destroyed, so PATH no longer names the folder when it goes.
  ~FakeDialogs() {
    if (saved_) ::setenv("PATH", saved_->c_str(), 1);
    else ::unsetenv("PATH");
  }

  // Installing a program again replaces its answer. The output is pasted between single quotes and
  // must not contain one; any final line break has to be part of it.
  void install(const std::string& program, const std::string& output, int status) {
    const fs::path script = dir_.path() / program;
    // The temporary stream closes the file at the end of this statement, before the script can be
    // run. The script names its shell by full path because PATH has no real programs.
    std::ofstream(script) << "#!/bin/sh\n"
                          << "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << args_file(program).string()
                          << "'\n"
                          << "printf '%s' '" << output << "'\n"
                          << "exit " << status << "\n";
    fs::permissions(script, fs::perms::owner_all);
  }

  // The arguments the program was started with; empty when it never ran.
  std::vector<std::string> args(const std::string& program) const {
    // One line per argument, so an argument that contains a line break comes back as two entries.
    std::vector<std::string> out;
    std::ifstream in(args_file(program));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

 private:
  fs::path args_file(const std::string& program) const { return dir_.path() / (program + ".args"); }
  test::TempFolder dir_;
  std::optional<std::string> saved_;
};

using Strings = std::vector<std::string>;
const FileFilter EXPORTS{"tolvane export", {"json"}};

TEST(FileDialog, ZenityAsksAndAnswers) {
  FakeDialogs fakes;
  // Made before zenity is installed, so the dialog has to look for the program when it is asked,
  // not when it is created.
  auto dialog = system_file_dialog();

  // The final line break is not part of the path, but the space inside it is.
  fakes.install("zenity", "/home/me/my notes.json\n", 0);
  auto saved = dialog->save("Export as JSON", "bible-notes.json");
  ASSERT_TRUE(saved) << saved.error().full();
  EXPECT_EQ(*saved, fs::path("/home/me/my notes.json"));
  EXPECT_EQ(fakes.args("zenity"), (Strings{"--file-selection", "--save", "--confirm-overwrite",
                                           "--title=Export as JSON", "--filename=bible-notes.json"}));

  fakes.install("zenity", "/home/me/backup.json\n", 0);
  // An empty title leaves out the --title argument.
  auto opened = dialog->open("", EXPORTS);
  ASSERT_TRUE(opened) << opened.error().full();
  EXPECT_EQ(*opened, fs::path("/home/me/backup.json"));
  // zenity matches patterns case-sensitively: both cases of every letter.
  EXPECT_EQ(fakes.args("zenity"), (Strings{"--file-selection", "--file-filter=tolvane export | *.[jJ][sS][oO][nN]"}));

  // Paths are separated by line breaks, so "page 2.png" stays in one piece.
  fakes.install("zenity", "/home/me/IMG_0412.JPG\n/home/me/page 2.png\n", 0);
  auto photos = dialog->open_many("Choose photos", FileFilter{"Photos", {"jpg", "jpeg", "png"}});
  ASSERT_TRUE(photos) << photos.error().full();
  EXPECT_EQ(*photos, (std::vector<fs::path>{"/home/me/IMG_0412.JPG", "/home/me/page 2.png"}));
  EXPECT_EQ(fakes.args("zenity"),
            (Strings{"--file-selection", "--title=Choose photos",
                     "--file-filter=Photos | *.[jJ][pP][gG] *.[jJ][pP][eE][gG] *.[pP][nN][gG]", "--multiple",
                     "--separator=", ""}));  // the separator is a line break

  // Status 1 is a successful call that holds no path, so callers must check both levels. Other
  // failures, such as status 5 below, are errors.
  fakes.install("zenity", "", 1);  // cancelled
  auto cancelled = dialog->open("", EXPORTS);
  ASSERT_TRUE(cancelled) << cancelled.error().full();
  EXPECT_FALSE(*cancelled);

  fakes.install("zenity", "", 5);
  auto failed = dialog->save("Export as JSON", "bible-notes.json");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().full(), "zenity exited with status 5");
}

TEST(FileDialog, KdialogStandsInForAMissingZenity) {
  FakeDialogs fakes;
  fakes.install("kdialog", "/home/me/out.md\n", 0);
  auto dialog = system_file_dialog();

  auto saved = dialog->save("Export as Markdown", "bible-notes.md");
  ASSERT_TRUE(saved) << saved.error().full();
  EXPECT_EQ(*saved, fs::path("/home/me/out.md"));
  EXPECT_EQ(fakes.args("kdialog"), (Strings{"--title", "Export as Markdown", "--getsavefilename", "bible-notes.md"}));

  // With no title, --title is dropped again, and "." fills the place of the start folder that
  // comes before the filter.
  auto opened = dialog->open("", EXPORTS);
  ASSERT_TRUE(opened) << opened.error().full();
  EXPECT_EQ(fakes.args("kdialog"), (Strings{"--getopenfilename", ".", "tolvane export (*.json)"}));
}

TEST(FileDialog, NoDialogProgramIsAnError) {
  // Nothing is installed, and the replaced PATH hides any dialog program the machine really has.
  FakeDialogs fakes;
  auto opened = system_file_dialog()->open("", EXPORTS);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().full(), "no file dialog program found: install zenity or kdialog");
}

}  // namespace
}  // namespace tolvane::platform
