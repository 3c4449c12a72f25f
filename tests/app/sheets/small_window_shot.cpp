// The real window at its smallest (620×420 points): a sheet taller than
// the window keeps its footer on the screen and scrolls its body. The
// import of a file with three kinds of problems shows its review with
// three issue cards, and "Add to Library" is there to click.

#include "tests/support/build_paths.h"
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/ui/interact.h"
#include "tests/support/program_window.h"
#include "tests/support/wait.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;

bool inside(const test::Control& c, int width, int height) {
  return c.x0 >= 0 && c.y0 >= 0 && c.x1 <= static_cast<float>(width) && c.y1 <= static_cast<float>(height);
}

TEST(SmallestWindow, TheImportReviewKeepsItsButtonsOnTheScreen) {
  const fs::path home = test::ProgramWindow::reading_home("small-import", *books::ChapterIdx::make(books::BookId(42), 3));
  const fs::path bin = home / "bin", file = home / "mine.usfm";
  fs::create_directories(bin);
  // Books missing (all but Ruth), a book skipped (Tobit) and a chapter
  // adjusted (Ruth has four): three cards.
  std::ofstream(file) << "\\id RUT\n\\c 1\n\\v 1 Now it came to pass in the days when the judges ruled.\n"
                         "\\c 9\n\\v 1 A chapter Ruth does not have.\n"
                         "\\id TOB\n\\c 1\n\\v 1 The book of the words of Tobit.\n";
  // The file dialog, answering at once.
  std::ofstream(bin / "zenity") << "#!/bin/sh\nprintf '%s\\n' '" << file.string() << "'\n";
  fs::permissions(bin / "zenity", fs::perms::owner_all);
  const char* path = std::getenv("PATH");
  test::ProgramWindow program(home, {{"TOLVANE_BACKGROUND", "1"},
                                     {"PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin")}});
  ASSERT_TRUE(program.started());
  (void)program.wait_for(test::Settled{});
  ASSERT_TRUE(program.found());
  program.resize(620, 420);

  program.press(XK_i, ControlMask);  // Import a translation…
  auto choose = program.wait_control("Choose File\u2026");
  ASSERT_TRUE(choose) << "Ctrl+I opened no import sheet";
  ASSERT_TRUE(inside(*choose, 620, 420));
  program.click(*choose);
  ASSERT_TRUE(program.wait_control("\u201cmine.usfm\u201d")) << "the chosen file was not read";
  auto import = program.wait_control("Import");
  ASSERT_TRUE(import);
  EXPECT_TRUE(inside(*import, 620, 420)) << "\"Import\" is off the window: " << import->y0 << "–" << import->y1;
  program.click(*import);

  // The review, with its three cards, taller than the window.
  std::vector<test::Control> cards;
  std::optional<test::Control> sheet, add;
  const bool reviewed = test_support::wait_until([&] {
    cards.clear();
    sheet.reset();
    add.reset();
    for (test::Control& c : program.controls()) {
      if (c.role == static_cast<int>(ui::Role::Popup) && c.label == "Import") sheet = c;
      if (c.label == "Add to Library") add = c;
      if (c.role == static_cast<int>(ui::Role::Row) && sheet && c.y0 >= sheet->y0) cards.push_back(std::move(c));
    }
    return add && cards.size() == 3;
  });
  ASSERT_TRUE(reviewed) << cards.size() << " issue cards";
  EXPECT_TRUE(inside(*sheet, 620, 420)) << "the sheet runs off the window: " << sheet->y0 << "–" << sheet->y1;
  EXPECT_TRUE(inside(*add, 620, 420)) << "\"Add to Library\" is off the window: " << add->y0 << "–" << add->y1;
  EXPECT_GT(cards.back().y1, add->y0 - 16) << "the cards fit above the footer; the case shows nothing";
  program.click(*add);
  EXPECT_TRUE(test_support::wait_until([&] {
    for (const test::Control& c : program.controls())
      if (c.label.starts_with("Imported ")) return true;
    return false;
  })) << "the translation was not added";
  EXPECT_EQ(program.close(), 0);
  fs::remove_all(home);
}

}  // namespace
}  // namespace tolvane
