// The real window under X with the system's open dialog on the screen (a
// stand-in dialog program that waits for a person): quitting the window,
// by its key or by a signal, takes the dialog with it.

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/program_window.h"
#include "tests/support/wait.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;

// Gone, or a zombie nobody has reaped yet: either way off the screen.
bool ended(pid_t pid) {
  if (::kill(pid, 0) != 0) return true;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

// The exit status also says the dialog's thread was done before the program
// ended: one still blocked on the dialog leaves its buffers to the leak check.
TEST(FileDialogWindow, QuittingWithTheDialogOpenEndsTheDialog) {
  struct Case {
    const char* name;
    bool by_signal;
  };
  for (const Case c : {Case{"Ctrl+Q", false}, Case{"SIGTERM", true}}) {
    SCOPED_TRACE(c.name);
    const fs::path home = test::ProgramWindow::reading_home(std::string("dialog-") + (c.by_signal ? "term" : "quit"),
                                                            books::ChapterIdx(0));
    const fs::path bin = home / "bin", pid_file = home / "dialog.pid";
    fs::create_directories(bin);
    // A dialog that stays until it is ended, as one waiting for a person.
    std::ofstream(bin / "zenity") << "#!/bin/sh\necho $$ > '" << pid_file.string() << ".new'\nmv '"
                                  << pid_file.string() << ".new' '" << pid_file.string() << "'\nexec sleep 600\n";
    fs::permissions(bin / "zenity", fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    test::ProgramWindow program(home, {{"TOLVANE_BACKGROUND", "1"},
                                       {"TOLVANE_OFFSCREEN", "1"},
                                       {"PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin")}});
    ASSERT_TRUE(program.started());
    program.wait_for(test::Settled{});
    ASSERT_TRUE(program.found());

    ASSERT_TRUE(test::open_translation_import(program));
    ASSERT_TRUE(test_support::wait_until([&] { return fs::exists(pid_file); })) << "no dialog was opened";
    pid_t dialog = 0;
    std::ifstream(pid_file) >> dialog;
    ASSERT_GT(dialog, 0);
    ASSERT_FALSE(ended(dialog));

    if (c.by_signal)
      program.send(SIGTERM);
    else
      program.press(XK_q, ControlMask);
    EXPECT_EQ(program.wait_exit(std::chrono::seconds(30)), 0) << "the window did not quit";
    EXPECT_TRUE(test_support::wait_until([&] { return ended(dialog); })) << "the dialog outlived the window";
    if (!ended(dialog)) ::kill(dialog, SIGKILL);
    fs::remove_all(home);
  }
}

}  // namespace
}  // namespace tolvane
