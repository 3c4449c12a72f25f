/*
 * Drives the note editor frame by frame against a real study store in a temporary folder. Typed
 * text is held as pending and written 1.2 s after the edit, or at once when a key, an outside
 * click or the delete button closes the popover. A failed write keeps the text, reports one toast
 * and is retried at growing intervals. Two clocks are at work: the harness clock drives delays and
 * retries, while the wall clock only feeds the age shown in the status line.
 */
#include "app/popups/note_popover.h"

#include <gtest/gtest.h>

#include "app/ui/fresh_press.h"
#include "tests/core/study/study_support.h"
#include "tests/support/ui_harness.h"

namespace tolvane::note_popover {
namespace {

using A = actions::Action;
using ui::Key;
using ui::Mods;

constexpr books::VerseRef JOHN_3_16{books::BookId{42}, 3, 16};
// Ids count from zero here too: Psalms, the 19th book, is 18.
constexpr books::VerseRef PSALM_23_1{books::BookId{18}, 23, 1};
const ui::Rect ANCHOR{{300, 200}, {500, 230}};

// The store and the library both work inside dir, so dir must be built first and destroyed last.
// The wall clock callback set in open() holds this fixture's address, so the fixture must stay
// where it is while pop is in use.
struct Popover {
  test::TempFolder dir;
  study::StudyStore store = test::open_store(dir.db());
  library::Library library = library::Library::open(dir.path(), library::no_change());
  test::UiHarness h;
  std::int64_t wall = 1'800'000'000;
  std::optional<NotePopover> pop;
  std::vector<A> actions;
  std::string translation = "kjv";

  // Must run before show() or stored(), which dereference pop. The replaced wall clock makes ages
  // exact, since wall moves only if a test changes it.
  void open(books::VerseRef v = JOHN_3_16) {
    pop = NotePopover::make(v, store);
    pop->wall_clock = [this] { return wall; };
  }
  bool show() {
    return h.frame([&](test::UiFrame& f) {
      return pop->show(f.ui, f.palette, library, store, translation, ANCHOR, actions);
    });
  }
  // Reads from the store, not the editor, so a test can tell typed text from written text.
  std::string stored() const {
    const study::Note* n = store.note(pop->verse_ref);
    return n ? n->text : "(none)";
  }
  // Makes every note write fail, or work again.
  void fail_writes(bool on) {
    // The trigger is put in through a second connection. It belongs to the database's schema, not
    // to that connection, so the store's own inserts into items abort as well until it is dropped.
    study::Connection db = test::raw_connection(dir.db());
    test::exec(db, on ? "CREATE TRIGGER no_items BEFORE INSERT ON items BEGIN SELECT RAISE(ABORT, 'disk full'); END"
                      : "DROP TRIGGER no_items");
  }
  // Counts over the whole life of the fixture, so a second toast shows as 2, not as another 1.
  int toasts() const {
    int n = 0;
    for (const A& a : actions) n += a.is<A::Toast>();
    return n;
  }
};

TEST(NotePopover, TypingSavesAfterTheDelayAndTellsTheAge) {
  Popover p;
  p.open();
  EXPECT_FALSE(p.show());  // focuses the editor
  p.h.type("Grace");
  p.show();
  EXPECT_EQ(p.stored(), "(none)");
  EXPECT_EQ(status(p.pop->text, p.pop->saved, p.pop->saved_at, p.wall), "Editing\u2026");
  EXPECT_TRUE(p.h.repaint_after().has_value());  // a frame comes without input
  // 1.0 s is short of the 1.2 s delay; the 0.3 s that follow bring it to 1.3 s and past it.
  p.h.advance(1.0);
  p.show();
  EXPECT_EQ(p.stored(), "(none)");
  p.h.advance(0.3);
  p.show();
  EXPECT_EQ(p.stored(), "Grace");
  // That frame drew "Editing…" before it saved: the next comes at once.
  EXPECT_EQ(p.h.repaint_after(), 0.0);
  EXPECT_EQ(status(p.pop->text, p.pop->saved, p.pop->saved_at, p.wall), "Saved \u00b7 just now");
  EXPECT_EQ(status(p.pop->text, p.pop->saved, p.pop->saved_at, p.wall + 61), "Saved \u00b7 1 min ago");
}

// Ages are whole minutes rounded down: 3599 s is 59 min. Saved text without a known time gets the
// bare word.
TEST(NotePopover, StatusLines) {
  const std::int64_t now = 1'800'000'000;
  EXPECT_EQ(status("", "", std::nullopt, now), "");
  EXPECT_EQ(status("a", "a", std::nullopt, now), "Saved");
  EXPECT_EQ(status("a", "", std::nullopt, now), "Editing\u2026");
  EXPECT_EQ(status("a", "a", now - 3599, now), "Saved \u00b7 59 min ago");
  // Blank text that deleted the note claims nothing was saved.
  EXPECT_EQ(status("   ", "   ", now, now), "");
}

TEST(NotePopover, ClosingKeysSaveAndReturnTypesALine) {
  struct Case {
    const char* name;
    Key key;
    Mods mods;
    bool closes;
  };
  const Case cases[] = {
      {"escape", Key::Escape, {}, true},
      {"ctrl+return", Key::Enter, Mods::command(), true},
      {"return", Key::Enter, {}, false},
  };
  for (const Case& c : cases) {
    Popover p;
    p.open();
    p.show();
    p.h.type("Hope");
    p.show();
    p.h.press_key(c.key, c.mods);
    EXPECT_EQ(p.show(), c.closes) << c.name;
    if (c.closes) {
      EXPECT_EQ(p.stored(), "Hope") << c.name;
      // A closing key is consumed, so nothing behind the popover sees it. Plain Return is left to
      // the editor, which turns it into a line break.
      EXPECT_FALSE(p.h.input().key_pressed(c.key, c.mods)) << c.name;
    } else {
      EXPECT_EQ(p.pop->text, "Hope\n") << c.name;
    }
  }
}

TEST(NotePopover, AFailedCloseKeepsItOpenAndRetriesQuietly) {
  Popover p;
  p.open();
  p.show();
  p.h.type("Faith");
  p.show();
  p.fail_writes(true);
  p.h.press_key(Key::Escape);
  // Closing now would lose the text, so the popover refuses to close while the write fails.
  EXPECT_FALSE(p.show());
  EXPECT_EQ(p.pop->text, "Faith");
  EXPECT_EQ(p.toasts(), 1);
  // No retry before 1.2 s have passed since the failure, and no second toast.
  p.h.advance(1.0);
  p.show();
  p.h.advance(0.5);
  p.show();
  EXPECT_EQ(p.toasts(), 1);
  p.fail_writes(false);
  // The retry at 1.5 s failed too, which doubled the wait to 2.4 s.
  p.h.advance(1.3);
  p.show();
  EXPECT_EQ(p.stored(), "(none)");
  // Counted from the failed Escape, the second attempt came at 1.5 s and the next is due at 1.5 +
  // 2.4 = 3.9 s. The frame at 2.8 s is too early; this one at 4.0 s writes. The earlier Escape is
  // not remembered, so the popover stays open.
  p.h.advance(1.2);
  EXPECT_FALSE(p.show());
  EXPECT_EQ(p.stored(), "Faith");
  // After a success a new failure is told again.
  p.fail_writes(true);
  p.h.type("!");
  p.show();
  // Escape writes without waiting for the delay, so the new failure comes in the next frame.
  p.h.press_key(Key::Escape);
  p.show();
  EXPECT_EQ(p.toasts(), 2);
}

TEST(NotePopover, AStoreThatKeepsFailingIsTriedEverLessOftenAndToldOnce) {
  Popover p;
  p.open();
  p.show();
  p.h.type("Faith");
  p.show();
  p.fail_writes(true);
  p.h.advance(1.3);
  p.show();
  ASSERT_EQ(p.pop->failures, 1u);
  // The window sleeps until each attempt, and each wait doubles up to 30 s.
  for (const double wait : {1.2, 2.4, 4.8, 9.6, 19.2, 30.0, 30.0}) {
    const unsigned before = p.pop->failures;
    ASSERT_TRUE(p.h.repaint_after().has_value());
    // The frame just drawn made the attempt, so the time to the next repaint is the whole new
    // wait. After 19.2 the double would be 38.4, which the limit cuts to 30.
    EXPECT_NEAR(*p.h.repaint_after(), wait, 1e-6) << before;
    // One frame 0.1 s before the attempt is due and one 0.1 s after it pin down its moment from
    // both sides.
    p.h.advance(wait - 0.1);
    p.show();
    EXPECT_EQ(p.pop->failures, before) << "tried early after " << before;
    p.h.advance(0.2);
    p.show();
    EXPECT_EQ(p.pop->failures, before + 1) << "not tried after " << before;
  }
  EXPECT_EQ(p.toasts(), 1);
  EXPECT_EQ(p.pop->text, "Faith");
  p.fail_writes(false);
  p.h.advance(30.1);
  p.show();
  EXPECT_EQ(p.stored(), "Faith");
  EXPECT_EQ(p.pop->failures, 0u);
}

TEST(NotePopover, ClickOutsideSavesAndCloses) {
  Popover p;
  p.open();
  p.show();
  p.h.type("Love");
  p.show();
  // An outside click this soon after opening would count as the second half of a double-click and
  // be ignored.
  p.h.advance(ui::DOUBLE_CLICK_INTERVAL);
  p.h.click({50, 700});
  EXPECT_TRUE(p.show());
  EXPECT_EQ(p.stored(), "Love");
}

// Opened by a click on a margin mark: the second click of that double-click,
// outside the card, leaves it open.
TEST(NotePopover, TheDoubleClicksSecondClickOutsideKeepsItOpen) {
  Popover p;
  p.open();
  p.show();
  p.h.advance(0.15);
  p.h.click({50, 700});
  EXPECT_FALSE(p.show());
  p.h.advance(ui::DOUBLE_CLICK_INTERVAL);
  p.h.click({50, 700});
  EXPECT_TRUE(p.show());
}

TEST(NotePopover, DeleteWritesPendingTextThenAsksForTheDeletion) {
  Popover p;
  p.open();
  p.show();
  p.h.type("Gone soon");
  p.show();
  const ui::WidgetRecord* del = p.h.find(ui::Id("note-delete"));
  ASSERT_NE(del, nullptr);
  p.h.click(del->rect.center());
  EXPECT_TRUE(p.show());
  // The popover only asks for the deletion: the note is still in the store, with its last text,
  // when the action goes out.
  EXPECT_EQ(p.stored(), "Gone soon");
  ASSERT_FALSE(p.actions.empty());
  EXPECT_EQ(p.actions.back(), A{A::DeleteNote{JOHN_3_16}});
}

TEST(NotePopover, OpensOnTheStoredNote) {
  Popover p;
  ASSERT_TRUE(p.store.set_note(JOHN_3_16, "kept"));
  p.open();
  EXPECT_EQ(p.pop->text, "kept");
  EXPECT_TRUE(p.pop->saved_at.has_value());
  EXPECT_FALSE(p.pop->pending());
}

// A letter typed and taken back leaves nothing to save; a letter after
// that is pending again, and saved.
TEST(NotePopover, ALetterTakenBackLeavesNothingPending) {
  // Pending means that the text differs from what was last saved, not that a key was pressed.
  // Going from Faith to Faithx and back therefore cancels the save and the repaint planned for it.
  Popover p;
  ASSERT_TRUE(p.store.set_note(JOHN_3_16, "Faith"));
  p.open();
  p.show();
  p.h.type("x");
  p.show();
  EXPECT_TRUE(p.pop->pending());
  p.h.press_key(Key::Backspace);
  p.show();
  EXPECT_FALSE(p.pop->pending());
  p.h.advance(2.0);
  p.show();
  EXPECT_FALSE(p.h.repaint_after().has_value());  // no save to come
  p.h.type("!");
  p.show();
  EXPECT_TRUE(p.pop->pending());
  p.h.advance(2.0);
  p.show();
  EXPECT_EQ(p.stored(), "Faith!");
  EXPECT_FALSE(p.pop->pending());
}

TEST(NotePopover, HeadingAndPlacement) {
  Popover p;
  // A translation the library does not have must not stop the popover from drawing.
  p.translation = "none-such";
  p.open(PSALM_23_1);
  p.show();
  EXPECT_NE(p.h.find_label("Note"), nullptr);
  const ui::WidgetRecord* card = p.h.find(ui::Id("note-popover"));
  ASSERT_NE(card, nullptr);
  EXPECT_FLOAT_EQ(card->rect.min.y, ANCHOR.max.y + 14);
  // The card is centred on the anchor: its middle is (300 + 500) / 2 = 400, less half the card's
  // width.
  EXPECT_FLOAT_EQ(card->rect.min.x, 400 - 173);
  // Near the right edge the card keeps 8 points inside.
  const ui::Rect right{{1080, 200}, {1120, 230}};
  // Goes round show() to pass another anchor. Centred on 1100 the card would reach 1100 + 173 =
  // 1273, past the window's 1200, so it is pushed left.
  p.h.frame([&](test::UiFrame& f) { return p.pop->show(f.ui, f.palette, p.library, p.store, "kjv", right, p.actions); });
  EXPECT_FLOAT_EQ(p.h.find(ui::Id("note-popover"))->rect.max.x, 1200 - 8);
}

}  // namespace
}  // namespace tolvane::note_popover
