// The real program under X: a note whose text mentions verses, opened from
// the library and typed into at its end, keeps the window and what was
// typed; its "Linked" chips follow the text.

#include "tests/support/build_paths.h"
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>

#include "app/model/settings.h"
#include "app/ui/interact.h"
#include "core/study/store.h"
#include "tests/support/program_window.h"
#include "tests/support/wait.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using test::ProgramWindow;

const books::VerseRef JOHN_3_16{books::BookId(42), 3, 16};

std::string stored_note(const fs::path& home) {
  auto store = study::StudyStore::open(home / "study.sqlite");
  const study::Note* n = store ? store->note(JOHN_3_16) : nullptr;
  return n ? n->text : "";
}

TEST(NotesWindow, TypingIntoANoteThatMentionsVersesKeepsTheWindowAndTheText) {
  const std::string text = "See Romans 8:28 and John 3:16";
  const fs::path home = ProgramWindow::reading_home(
      "note-mentions", *books::ChapterIdx::make(books::BookId(42), 3),
      [](app::Settings& s) {
        s.sidebar_open = true;
        s.sidebar_tab = app::SidebarTab::Study;
      },
      [&](study::StudyStore& store) { ASSERT_TRUE(store.set_note(JOHN_3_16, text)); });
  ProgramWindow program(home, {{"TOLVANE_BACKGROUND", "1"}, {"TOLVANE_OFFSCREEN", "1"}});
  ASSERT_TRUE(program.started());
  program.wait_for(test::Settled{});
  ASSERT_TRUE(program.found());

  ASSERT_TRUE(test::open_library(program, "Romans 8:28"));
  ASSERT_TRUE(program.wait_control_with(ui::Role::Link, "Romans 8:28")) << "the note's page shows no Linked chips";
  const auto editor = program.wait_control_with(ui::Role::TextField, "Write a note");
  ASSERT_TRUE(editor) << "the note's page shows no editor";

  // Below the last line of the text puts the caret at its end; then two
  // letters, a frame each, then one more passage.
  program.click(static_cast<int>(editor->x1) - 8, static_cast<int>(editor->y1) - 8);
  program.type("ok");
  program.type(" Ruth 2");
  std::string saved;
  EXPECT_TRUE(test_support::wait_until([&] { return (saved = stored_note(home)) == text + "ok Ruth 2"; },
                                       [] { std::this_thread::sleep_for(std::chrono::milliseconds(100)); },
                                       std::chrono::seconds(20)))
      << "saved \"" << saved << "\"";
  EXPECT_TRUE(program.wait_control_with(ui::Role::Link, "Ruth 2")) << "the chips do not follow the text";
  EXPECT_EQ(program.close(), 0);
  fs::remove_all(home);
}

}  // namespace
}  // namespace tolvane
