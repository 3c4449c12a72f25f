/*
 * Checks how an edit to a note travels from the page's state to the store and back. An edit marks
 * the note as pending, a flush turns it into a SetNote action, and the stored text then becomes
 * the saved one. The NotesState tests call State directly with their own clock values, while the
 * NotesPage tests run the application object and let its frames move time on.
 */
#include <gtest/gtest.h>

#include "app/pages/note_text.h"
#include "tests/app/shell/app_fixture.h"

namespace tolvane::pages::notes {
namespace {

using actions::Action;
using test::AppFixture;

const books::VerseRef JOHN_3_16{books::BookId(42), 3, 16};

TEST(NotesState, OnlyEditedNotesAreWritten) {
  State s;
  s.load(JOHN_3_16, "* one\n* two");
  std::vector<Action> out;
  s.flush(out);
  EXPECT_TRUE(out.empty());  // "* " would come back as "- " if it were written

  // One edit rewrites the whole text in its normal form: the two loaded "* " lines and the new
  // bullet all come out as "- ".
  s.edited(s.note->text + "\n\u2022 three", 10);
  s.flush(out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], Action(Action::SetNote{JOHN_3_16, "- one\n- two\n- three"}));
  EXPECT_FALSE(s.note->edited_at);
}

// The application object with the note page open on John 3:16's note.
struct NotePage {
  AppFixture f;
  std::string uid;
  NotePage() {
    f.frames(2);
    EXPECT_TRUE(f.app->store.set_note(JOHN_3_16, "first"));
    uid = f.app->store.note(JOHN_3_16)->uid;
    f.dispatch(Action::OpenItem{uid, std::nullopt, std::nullopt});
    f.frames(2);
    // EXPECT, because gtest's ASSERT macros return from the function and can't be used in a
    // constructor.
    EXPECT_TRUE(f.app->pages.notes.note);
  }
  // A missing note and an empty one both read as "".
  std::string stored() { return f.app->store.note(JOHN_3_16) ? f.app->store.note(JOHN_3_16)->text : ""; }
  void edit(std::string text) { f.app->pages.notes.edited(std::move(text), f.h.interaction().time()); }
};

TEST(NotesPage, SavesAMomentAfterTheLastEdit) {
  NotePage p;
  ASSERT_EQ(p.f.app->pages.library.open_note(p.f.app->store), JOHN_3_16);
  p.edit("second");
  // One step of 0.3 is too short for the save; the two further steps below are enough.
  p.f.frames(1, 0.3);
  EXPECT_EQ(p.stored(), "first");
  p.f.frames(2, 0.3);
  EXPECT_EQ(p.stored(), "second");
  EXPECT_EQ(p.f.app->pages.notes.note->saved, "second");
}

TEST(NotesPage, LeavingThePageSavesAPendingEdit) {
  NotePage p;
  p.edit("left at once");
  p.f.dispatch(Action::Back{});
  p.f.frames(1);
  EXPECT_FALSE(p.f.app->pages.is_open());
  EXPECT_EQ(p.stored(), "left at once");

  // Open again, edit, and let a chip's jump close the page.
  p.f.dispatch(Action::OpenItem{p.uid, std::nullopt, std::nullopt});
  p.f.frames(1);
  p.edit("jumped away");
  p.f.dispatch(Action::GoToChapter{*JOHN_3_16.chapter_idx(), 16, true});
  p.f.frames(1);
  EXPECT_EQ(p.stored(), "jumped away");

  p.f.dispatch(Action::OpenItem{p.uid, std::nullopt, std::nullopt});
  p.f.frames(1);
  p.edit("at exit");
  p.f.app->on_exit();
  EXPECT_EQ(p.stored(), "at exit");
}

TEST(NotesPage, AChangeFromElsewhereReplacesAnUneditedNote) {
  NotePage p;
  ASSERT_TRUE(p.f.app->store.set_note(JOHN_3_16, "from another device"));
  p.f.frames(1);
  EXPECT_EQ(p.f.app->pages.notes.note->text, "from another device");
  p.edit("mine");
  ASSERT_TRUE(p.f.app->store.set_note(JOHN_3_16, "theirs"));
  // The step is kept short so that "mine" is still waiting to be saved when the store changes
  // under it.
  p.f.frames(1, 0.1);
  EXPECT_EQ(p.f.app->pages.notes.note->text, "mine");  // a pending edit is never reloaded
}

TEST(NotesState, AFailedSaveStaysPendingAndIsTriedAgain) {
  AppFixture f;
  f.frames(1);
  State s;
  s.load(JOHN_3_16, "");
  s.edited("kept", 5);
  std::vector<Action> out;
  s.flush(out);
  ASSERT_EQ(out.size(), 1u);
  // Nothing reached the store (the write failed): the edit is pending again.
  s.settle(f.app->store, 6);
  // The pending time is now 6, the time given to settle, and not the 5 of the edit itself.
  EXPECT_EQ(s.note->edited_at, 6);
  EXPECT_EQ(s.note->saved, "");
  out.clear();
  s.flush(out);
  ASSERT_EQ(out.size(), 1u);
  ASSERT_TRUE(f.app->store.set_note(JOHN_3_16, "kept"));
  s.settle(f.app->store, 7);
  EXPECT_EQ(s.note->saved, "kept");
  EXPECT_FALSE(s.note->edited_at);
}

}  // namespace
}  // namespace tolvane::pages::notes
