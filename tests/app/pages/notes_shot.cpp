// The real program under X: a note whose text mentions verses, opened from
// the library and typed into at its end, keeps the window and what was
// typed; its "Linked" chips follow the text.

#include "tests/support/build_paths.h"
#include <chrono>
#include <filesystem>
#include <optional>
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

// A data folder reading John 3, the study sidebar open, with `text` as
// John 3:16's note.
fs::path home_with_note(const std::string& name, const std::string& text) {
  return ProgramWindow::reading_home(
      name, *books::ChapterIdx::make(books::BookId(42), 3),
      [](app::Settings& s) {
        s.sidebar_open = true;
        s.sidebar_tab = app::SidebarTab::Study;
      },
      [&](study::StudyStore& store) { ASSERT_TRUE(store.set_note(JOHN_3_16, text)); });
}

// Once the window is at rest, opens the note's page from its library row
// (the one whose label holds `row`); the page's editor, or none with the
// step that failed.
std::optional<test::Control> open_note_page(ProgramWindow& program, std::string_view row) {
  program.wait_for(test::Settled{});
  if (!program.found()) {
    ADD_FAILURE() << "no window";
    return std::nullopt;
  }
  if (const auto opened = test::open_library(program, row); !opened) {
    ADD_FAILURE() << opened.message();
    return std::nullopt;
  }
  const auto editor = program.wait_control_with(ui::Role::TextField, "Write a note");
  if (!editor) ADD_FAILURE() << "the note's page shows no editor";
  return editor;
}

std::string stored_note(const fs::path& home) {
  auto store = study::StudyStore::open(home / "study.sqlite");
  const study::Note* n = store ? store->note(JOHN_3_16) : nullptr;
  return n ? n->text : "";
}

TEST(NotesWindow, TypingIntoANoteThatMentionsVersesKeepsTheWindowAndTheText) {
  const std::string text = "See Romans 8:28 and John 3:16";
  const fs::path home = home_with_note("note-mentions", text);
  ProgramWindow program(home, {{"TOLVANE_BACKGROUND", "1"}, {"TOLVANE_OFFSCREEN", "1"}});
  ASSERT_TRUE(program.started());
  const auto editor = open_note_page(program, "Romans 8:28");
  ASSERT_TRUE(editor);
  ASSERT_TRUE(program.wait_control_with(ui::Role::Link, "Romans 8:28")) << "the note's page shows no Linked chips";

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

// A long note's page typed into shows after each letter what the whole
// frame shows: a frame draws again only what changed (a letter, its line,
// a paragraph that wraps anew), and the glyphs new to the atlas on the way
// leave the rest of the picture standing.
TEST(NotesWindow, TypingInALongNoteShowsWhatAWholeFrameShows) {
  std::string text;
  for (int i = 0; i < 300; ++i)
    text += "Paragraph " + std::to_string(i) +
            ": the children of Israel went up out of the land of Egypt, and Moses took the bones of Joseph with "
            "him, for he had straitly sworn the children of Israel, saying, God will surely visit you.\n";
  const fs::path home = home_with_note("long-note-page", text);
  ProgramWindow program(home, {{"TOLVANE_BACKGROUND", "1"}, {"TOLVANE_OFFSCREEN", "1"}});
  ASSERT_TRUE(program.started());
  const auto editor = open_note_page(program, "Paragraph 0");
  ASSERT_TRUE(editor);

  // Into the first paragraph, near its start.
  program.click(static_cast<int>(editor->x0) + 30, static_cast<int>(editor->y0) + 10);
  program.move_pointer(4, program.size().second - 4);
  for (const std::string_view typed : {"a", "b", "c", "qz", " wide words ", "x"}) {
    program.type(typed);
    // At rest: the word count follows a frame after the letter.
    const test::Shot drawn = program.wait_for(test::Settled{});
    program.expose();
    const test::Shot whole = program.wait_for(test::Settled{});
    ASSERT_EQ(drawn.image.width, whole.image.width);
    ASSERT_TRUE(drawn.image.rgba == whole.image.rgba) << "after \"" << typed << "\" the window shows another picture";
  }
  EXPECT_EQ(program.close(), 0);
  fs::remove_all(home);
}

}  // namespace
}  // namespace tolvane
