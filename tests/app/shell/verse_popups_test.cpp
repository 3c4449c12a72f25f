/*
 * Checks the popups and actions around verses and library items: the delete question, highlights,
 * the note and compare popovers and the verse menu. Each test builds a new app, sets the selection
 * or the stored items directly, dispatches actions and then reads the app's popups, its toasts and
 * its study store. An action may change the app at once, but a widget can be found or clicked only
 * after a frame has drawn it, so frames are run before each lookup.
 */
#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "app/shell/bible_app.h"
#include "app/ui/fresh_press.h"
#include "tests/app/shell/app_fixture.h"

namespace tolvane::app {
namespace {

using actions::Action;
using test::AppFixture;
using ui::Key;

const books::ChapterIdx JOHN_3 = *books::ChapterIdx::make(books::BookId(42), 3);
// Three verses in a row, so a selection from V16 to V18 has V17 in its middle without naming it.
constexpr books::VerseRef V16{books::BookId(42), 3, 16}, V17{books::BookId(42), 3, 17}, V18{books::BookId(42), 3, 18};

// Keeps the order of the toasts. Comparing the whole list also catches a toast that should not be
// there.
std::vector<std::string> toast_texts(const AppFixture& f) {
  std::vector<std::string> out;
  for (const auto& t : f.app->toasts) out.push_back(t.text);
  return out;
}

TEST(VersePopups, DeletingALibraryItemAsksFirstAndDeletesThatItemOnly) {
  AppFixture f;
  f.frames(2);
  auto uid = f.app->store.save_note_item("Sermon notes", {{V16, V16}});
  ASSERT_TRUE(uid);
  f.dispatch(Action::ConfirmDeleteItem{*uid});
  f.frames(2);
  ASSERT_NE(f.h.find_label("Delete Note"), nullptr);
  // Without this step the click would come within a double click's time of the question appearing.
  f.h.advance(ui::DOUBLE_CLICK_INTERVAL);  // the person reads the question
  f.h.click(f.h.find_label("Delete Note")->rect.center());
  f.frames(2);
  auto gone = f.app->store.item(*uid);
  ASSERT_TRUE(gone);
  // The outer value tells whether the read worked, the inner one whether there is an item.
  // Deleting may either remove the item or leave it marked with deleted_at; both count.
  EXPECT_TRUE(!*gone || (*gone)->deleted_at);
  EXPECT_FALSE(f.app->delete_confirm);
  EXPECT_EQ(toast_texts(f), std::vector<std::string>{"Deleted from your library"});
}

TEST(VersePopups, NothingDeletedClaimsNoSuccess) {
  AppFixture f;
  f.frames(2);
  auto uid = f.app->store.save_note_item("Keep me", {{V16, V16}});
  ASSERT_TRUE(uid);
  // A prefix of the uid is not the item; a uid that is gone is nothing.
  f.dispatch(Action::DeleteLibraryItem{uid->substr(0, 8)});
  f.dispatch(Action::DeleteLibraryItem{"no-such-uid"});
  // Read back from the store, as the toasts alone would not show whether the note with the
  // matching prefix survived.
  auto kept = f.app->store.item(*uid);
  ASSERT_TRUE(kept && *kept);
  EXPECT_FALSE((*kept)->deleted_at);
  for (const auto& t : f.app->toasts) EXPECT_EQ(t.text, "That item is no longer in your library");
  // A confirmation for something missing closes without asking.
  f.dispatch(Action::ConfirmDeleteItem{"no-such-uid"});
  f.frames(1);
  EXPECT_FALSE(f.app->delete_confirm);
  EXPECT_EQ(f.h.find(ui::Id("delete-item")), nullptr);
}

TEST(VersePopups, AHighlightIsAllTheSelectionOrNothing) {
  // Makes the last of three inserts fail. Verses 16 and 17 would be stored by themselves, so
  // finding neither shows that the highlight is undone as a whole.
  AppFixture f;
  f.frames(2);
  f.app->reader.selection = std::pair{V16, V18};
  {
    study::Connection db = test::raw_connection(f.dir.path() / "study.sqlite");
    // The number is book 42, chapter 003 and verse 018 written together, which is V18. The
    // connection closes with the block, before the app writes.
    test::exec(db, "CREATE TRIGGER no_18 BEFORE INSERT ON highlights WHEN NEW.verse = 42003018 "
                   "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
  }
  f.dispatch(Action::Highlight{2});
  EXPECT_FALSE(f.app->store.highlight(V16));
  EXPECT_FALSE(f.app->store.highlight(V17));
  // One toast for the whole selection, not one for each verse.
  ASSERT_EQ(f.app->toasts.size(), 1u);
  EXPECT_TRUE(f.app->toasts[0].text.starts_with("Couldn't save highlight: ")) << f.app->toasts[0].text;
}

TEST(VersePopups, ReplacingANoteSavesTheOpenOneAndExitKeepsAPendingOne) {
  AppFixture f;
  f.frames(2);
  f.app->go_to(JOHN_3, 16, false);
  f.frames(2);
  f.dispatch(Action::NoteAt{V16});
  ASSERT_TRUE(f.app->note_popover);
  // Draws the popover once, so that its text field is there to take the typing.
  f.frames(1);
  f.h.type("first");
  f.frames(1);
  f.dispatch(Action::NoteAt{V17});
  // No frame lies between the second NoteAt and this check: the first note is saved by the action
  // itself, before its popover is replaced.
  ASSERT_NE(f.app->store.note(V16), nullptr);
  EXPECT_EQ(f.app->store.note(V16)->text, "first");
  ASSERT_TRUE(f.app->note_popover);
  EXPECT_EQ(f.app->note_popover->verse_ref, V17);
  EXPECT_EQ(f.app->reader.selection, (std::pair{V17, V17}));
  f.frames(1);
  f.h.type("second");
  f.frames(1);
  // The popover is still open here and nothing has asked for a save, so on_exit() has to store the
  // pending text.
  f.app->on_exit();
  ASSERT_NE(f.app->store.note(V17), nullptr);
  EXPECT_EQ(f.app->store.note(V17)->text, "second");
}

TEST(VersePopups, DeleteNoteDropsThatVersesPopover) {
  AppFixture f;
  f.frames(2);
  ASSERT_TRUE(f.app->store.set_note(V16, "x"));
  f.dispatch(Action::NoteAt{V16});
  // The popover belongs to V16, so deleting the note of another verse must leave it open.
  f.dispatch(Action::DeleteNote{V17});
  EXPECT_TRUE(f.app->note_popover);
  f.dispatch(Action::DeleteNote{V16});
  EXPECT_FALSE(f.app->note_popover);
  EXPECT_EQ(f.app->store.note(V16), nullptr);
}

TEST(VersePopups, MenuOnlyWithASelectionAndCompareNarrowsIt) {
  AppFixture f;
  f.frames(2);
  // With nothing selected the menu would have no verse to act on, so the action is ignored.
  f.dispatch(Action::OpenVerseMenu{{300, 300}});
  EXPECT_FALSE(f.app->verse_menu);
  f.app->reader.selection = std::pair{V16, V18};
  f.dispatch(Action::OpenVerseMenu{{300, 300}});
  ASSERT_TRUE(f.app->verse_menu);
  f.frames(1);
  EXPECT_NE(f.h.find(ui::Id("verse-menu")), nullptr);
  f.chord(Key::Escape);
  EXPECT_FALSE(f.app->verse_menu);
  // The menu took the Escape: the selection stays.
  EXPECT_TRUE(f.app->reader.selection);

  f.dispatch(Action::Compare{});
  // Comparing works on one verse, so the selection V16 to V18 shrinks to its first.
  EXPECT_EQ(f.app->reader.selection, (std::pair{V16, V16}));
  ASSERT_TRUE(f.app->compare_popover);
  EXPECT_EQ(f.app->compare_popover->verse, V16);
  // It closes once its verse is no longer selected.
  f.app->reader.selection = std::pair{V17, V17};
  // The popover is closed while a frame is drawn, not by the assignment to the selection.
  f.frames(1);
  EXPECT_FALSE(f.app->compare_popover);
}

// The menu opened with a right click on a verse: no label runs into the
// keys at its right, however long this computer's key texts are.
TEST(VersePopups, MenuLabelsNeverRunIntoTheirKeys) {
  AppFixture f;
  f.frames(2);
  f.app->go_to(JOHN_3, std::nullopt, false);
  f.frames(3);
  // The middle of the reading area, where the chapter's text is expected, so the click falls on a
  // verse and selects it for the menu.
  const ui::Vec2 at = f.app->reading_rect.center();
  f.h.secondary_click(at);
  f.frames(3);
  ASSERT_TRUE(f.app->verse_menu);
  const ui::WidgetRecord* card = f.h.find(ui::Id("verse-menu"));
  ASSERT_NE(card, nullptr);
  for (const char* label : {"Copy", "Copy with Reference", "Open in Parallel", "Compare Translations",
                            "Select Verse Range"}) {
    SCOPED_TRACE(label);
    const ui::WidgetRecord* row = f.h.find(ui::Role::MenuItem, label);
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(card->rect.contains(row->rect.min) && card->rect.contains(row->rect.max));
    // Between the label and the keys lies the widest gap of the row's
    // glyphs, far wider than a space.
    // The card is painted over everything: its glyphs are those painted
    // after the last one outside it (the verses behind it are not).
    const std::vector<test::Quad> all = f.h.glyph_quads();
    // Ends up one past the last glyph outside the card. If of glyphs 0 to 4 only number 2 is
    // outside, `first` is 3.
    std::size_t first = 0;
    for (std::size_t i = 0; i < all.size(); ++i)
      if (!card->rect.contains(all[i].min) || !card->rect.contains(all[i].max)) first = i + 1;
    std::vector<test::Quad> quads;
    for (std::size_t i = first; i < all.size(); ++i)
      if (row->rect.contains(all[i].min) && row->rect.contains(all[i].max)) quads.push_back(all[i]);
    ASSERT_GE(quads.size(), 2u);
    // Glyphs come in the order they were painted, which need not run from left to right.
    std::sort(quads.begin(), quads.end(), [](const test::Quad& a, const test::Quad& b) { return a.min.x < b.min.x; });
    // `reach` is the furthest right edge so far, so overlapping glyphs do not count as a gap.
    // Spans 10-18, 19-26 and 60-70 give gaps of 1 and 34, and 34 passes. `widest` starts far below
    // zero because a gap is negative where glyphs overlap.
    float reach = quads.front().max.x, widest = -1e9f;
    for (std::size_t i = 1; i < quads.size(); ++i) {
      widest = std::max(widest, quads[i].min.x - reach);
      reach = std::max(reach, quads[i].max.x);
    }
    EXPECT_GT(widest, 12);
  }
}

}  // namespace
}  // namespace tolvane::app
