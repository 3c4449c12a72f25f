// The note page's formatting tools, its "more" menu and the "Link verse"
// popup, driven through the window's frames.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "app/pages/note_text.h"
#include "app/ui/widgets/fields.h"
#include "tests/app/shell/app_fixture.h"

namespace tolvane::pages::notes {
namespace {

using actions::Action;
using test::AppFixture;

// BookId counts from zero, so 42 is John, the 43rd book.
const books::VerseRef JOHN_3_16{books::BookId(42), 3, 16};

struct NotePage {
  AppFixture f;
  explicit NotePage(std::string_view stored) {
    f.frames(2);
    EXPECT_TRUE(f.app->store.set_note(JOHN_3_16, stored));
    f.dispatch(Action::OpenItem{f.app->store.note(JOHN_3_16)->uid, std::nullopt, std::nullopt});
    f.frames(2);
    // EXPECT, since an ASSERT returns from the function and won't compile in a constructor.
    EXPECT_TRUE(f.app->pages.notes.note);
  }
  const std::string& text() { return f.app->pages.notes.note->text; }
  // Looked up afresh on each call. A missing editor fails the test, and the stand-by id lets the
  // caller run on to report the rest.
  ui::Id editor() {
    const ui::WidgetRecord* w = f.h.find(ui::Role::TextField, "Write a note\u2026");
    EXPECT_NE(w, nullptr);
    return w ? w->id : ui::Id("none");
  }
  std::optional<widgets::EditorCursor> cursor() { return widgets::text_editor_cursor(f.h.interaction(), editor()); }
  void click(const ui::WidgetRecord* w) {
    // A failed ASSERT leaves only this helper; the calling test carries on.
    ASSERT_NE(w, nullptr);
    f.h.click(w->rect.center());
    f.frames(1);
  }
  void click(std::string_view label) { click(f.h.find(ui::Role::Button, label)); }
  // The four round buttons at the top right: bookmark, share, delete, more.
  const ui::WidgetRecord* head(std::size_t i) {
    // These buttons have no label, so they are known by size and place: unlabelled 32 by 32
    // buttons are grouped by their top edge, and the first row from the top with exactly four is
    // sorted left to right. `i` must be 0 to 3.
    std::map<float, std::vector<const ui::WidgetRecord*>> rows;
    for (const ui::WidgetRecord* w : f.h.all(ui::Role::Button))
      if (w->label.empty() && w->rect.width() == 32 && w->rect.height() == 32) rows[w->rect.min.y].push_back(w);
    for (auto& [y, row] : rows)
      if (row.size() == 4) {
        std::sort(row.begin(), row.end(), [](auto* a, auto* b) { return a->rect.min.x < b->rect.min.x; });
        return row[i];
      }
    return nullptr;
  }
};

TEST(NoteTools, EachToolActsOnTheSelectionOrTheCaret) {
  struct Case {
    std::string_view tool, text;
    std::size_t anchor, caret;  // bytes
    std::string_view want;
    std::size_t want_anchor, want_caret;
  };
  // Positions are byte offsets into the display text. Bolding 2 to 6 puts two asterisks before the
  // word, giving 4 to 8. Making "> said" a list item drops two bytes and adds four, so a caret at
  // 6 lands on 8.
  const Case cases[] = {
      {"Bold", "a word b", 2, 6, "a **word** b", 4, 8},
      {"Bold", "a **word** b", 8, 4, "a word b", 2, 6},  // a backward selection unwraps too
      {"Bold", "ab", 1, 1, "a****b", 3, 3},
      {"Italic", "a word", 2, 6, "a *word*", 3, 7},
      {"Heading", "one\ntwo", 5, 5, "one\n# two", 7, 7},
      {"Heading", "# title", 1, 7, "title", 0, 5},  // never before the line's start
      {"List", "line", 2, 2, "\u2022 line", 6, 6},   // two characters, four bytes
      {"List", "> said", 0, 6, "\u2022 said", 0, 8},
      {"Quote", "one\ntwo", 4, 7, "one\n> two", 6, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " on " + std::string(c.text));
    NotePage p(stored_text(c.text));
    // The cursor takes the caret first, the reverse of the table's order.
    widgets::set_text_editor_cursor(p.f.h.interaction(), p.editor(), {c.caret, c.anchor});
    p.f.frames(1);
    p.click(c.tool);
    EXPECT_EQ(p.text(), c.want);
    EXPECT_TRUE(p.f.app->pages.notes.note->edited_at);
    const auto cursor = p.cursor();
    ASSERT_TRUE(cursor);
    EXPECT_EQ(cursor->anchor, c.want_anchor);
    EXPECT_EQ(cursor->caret, c.want_caret);
    // The editor has the keyboard: typing replaces the new selection.
    EXPECT_TRUE(p.f.h.interaction().has_focus(p.editor()));
    // Forty steps of 0.05 make two seconds, enough for the page to save by itself; nothing here
    // asks for a save.
    p.f.frames(40, 0.05);
    EXPECT_EQ(p.f.app->store.note(JOHN_3_16)->text, stored_text(c.want));
  }
}

TEST(NoteTools, TheCaretLightsTheToolsOfItsLine) {
  NotePage p("# head **bold** and *it*\nplain");
  const auto lit = [&](std::string_view tool) {
    const ui::WidgetRecord* w = p.f.h.find(ui::Role::Button, tool);
    // The rectangle is drawn in by 2 on each side, so colour at the button's edge doesn't count. A
    // button that isn't found counts as unlit.
    return w && p.f.h.painted_colour_in(w->rect.expand(-2), p.f.h.palette().accent_soft);
  };
  widgets::set_text_editor_cursor(p.f.h.interaction(), p.editor(), {10, 10});  // inside "bold"
  p.f.frames(2);
  EXPECT_TRUE(lit("Heading"));
  EXPECT_TRUE(lit("Bold"));
  EXPECT_FALSE(lit("Italic"));
  EXPECT_FALSE(lit("Quote"));
  // The first line takes 24 bytes and its newline one, so "plain" starts at 25 and 27 is inside
  // it.
  widgets::set_text_editor_cursor(p.f.h.interaction(), p.editor(), {27, 27});  // "plain"
  p.f.frames(2);
  EXPECT_FALSE(lit("Heading"));
  EXPECT_FALSE(lit("Bold"));
}

// With no cursor yet, the page must not fall back to offset 0, which here would light Heading.
TEST(NoteTools, NoToolIsLitBeforeTheEditorHadTheFocus) {
  NotePage p("# head **bold**");  // the start of the text is a heading
  const auto lit = [&](std::string_view tool) {
    const ui::WidgetRecord* w = p.f.h.find(ui::Role::Button, tool);
    return w && p.f.h.painted_colour_in(w->rect.expand(-2), p.f.h.palette().accent_soft);
  };
  p.f.frames(2);
  for (std::string_view tool : {"Heading", "Bold", "Italic", "List", "Quote"}) EXPECT_FALSE(lit(tool)) << tool;
  EXPECT_FALSE(p.cursor());
  // A tool pressed now has nothing to act on.
  p.click("Heading");
  EXPECT_EQ(p.text(), "# head **bold**");

  // A click at the start of the text puts the caret on the heading line.
  const ui::WidgetRecord* editor = p.f.h.find(p.editor());
  ASSERT_NE(editor, nullptr);
  p.f.h.click(editor->rect.min + ui::Vec2{2, 8});
  p.f.frames(2);
  EXPECT_TRUE(p.cursor());
  EXPECT_TRUE(lit("Heading"));
}

TEST(NoteTools, TheLinkPopupAddsTheVerseAsABulletLine) {
  NotePage p("see also");
  // Planted to show that opening the popup clears an earlier query.
  p.f.app->pages.notes.link_query = "left over";
  p.click("Link verse");
  p.f.frames(2);
  EXPECT_EQ(p.f.app->pages.notes.link_query, "");
  // The popup's field is known by its hint, which is also the label of the chip made later; the
  // role tells them apart.
  const ui::WidgetRecord* field = p.f.h.find(ui::Role::TextField, "Isaiah 9:2");
  ASSERT_NE(field, nullptr);
  EXPECT_TRUE(p.f.h.interaction().has_focus(field->id));

  // A chapter alone links nothing.
  p.f.h.type("Isaiah 9");
  p.f.frames(1);
  p.f.h.press_key(ui::Key::Enter);
  p.f.frames(1);
  EXPECT_EQ(p.text(), "see also");
  ASSERT_NE(p.f.h.find(ui::Role::TextField, "Isaiah 9:2"), nullptr);

  // The refused query stayed in the field, so this completes it to "Isaiah 9:2".
  p.f.h.type(":2");
  p.f.frames(1);
  p.f.h.press_key(ui::Key::Enter);
  p.f.frames(2);
  EXPECT_EQ(p.text(), "see also\n\u2022 Isaiah 9:2");
  EXPECT_EQ(p.f.app->pages.notes.link_query, "");
  EXPECT_EQ(p.f.h.find(ui::Role::TextField, "Isaiah 9:2"), nullptr);  // closed
  const auto cursor = p.cursor();
  ASSERT_TRUE(cursor);
  EXPECT_EQ(cursor->caret, p.text().size());  // the caret follows the link
  EXPECT_NE(p.f.h.find(ui::Role::Link, "Isaiah 9:2"), nullptr);  // and it shows as a chip

  p.f.frames(40, 0.05);
  EXPECT_EQ(p.f.app->store.note(JOHN_3_16)->text, "see also\n- Isaiah 9:2");
}

TEST(NoteTools, TheLinkToolOpensTheSamePopup) {
  NotePage p("emptied below");
  // Empties the note through the page's own edit path, leaving no line for the link to follow.
  p.f.app->pages.notes.edited("", p.f.h.interaction().time());
  p.click("Link");
  p.f.frames(2);
  EXPECT_NE(p.f.h.find(ui::Role::TextField, "Isaiah 9:2"), nullptr);
  // The line added carries the book's own name, "Psalm", not the spelling typed.
  p.f.h.type("Psalms 23:1");
  p.f.frames(1);
  p.f.h.press_key(ui::Key::Enter);
  p.f.frames(1);
  EXPECT_EQ(p.text(), "\u2022 Psalm 23:1");  // no newline before the first line
}

TEST(NoteMoreMenu, ItsItemsAct) {
  {
    NotePage p("kept *as* typed\n* one");
    // The last of the four is the "more" button; its menu needs a frame before its items can be
    // found.
    p.click(p.head(3));
    p.f.frames(1);
    p.click(p.f.h.find(ui::Role::MenuItem, "Copy as Markdown"));
    // The copy is the stored form: "* one" was shown with a bullet and comes out as "- one", while
    // the emphasis asterisks stay.
    EXPECT_EQ(p.f.viewport.clipboard, "kept *as* typed\n- one");
    p.f.frames(1);
    EXPECT_EQ(p.f.h.find(ui::Role::MenuItem, "Copy as Markdown"), nullptr);  // any click closes it

    p.f.app->pages.notes.edited("changed", p.f.h.interaction().time());
    p.click(p.head(3));
    p.f.frames(1);
    p.click(p.f.h.find(ui::Role::MenuItem, "Open in Reader"));
    p.f.frames(1);
    EXPECT_FALSE(p.f.app->pages.is_open());
    // A single verse is selected as a range whose two ends are equal.
    EXPECT_EQ(p.f.app->reader.selection, (std::pair{JOHN_3_16, JOHN_3_16}));
    EXPECT_EQ(p.f.app->store.note(JOHN_3_16)->text, "changed");  // leaving saved the edit
  }
  {
    NotePage p("to go");
    // An edit still waiting to be saved must not bring the note back once it is deleted.
    p.f.app->pages.notes.edited("not saved", p.f.h.interaction().time());
    p.click(p.head(3));
    p.f.frames(1);
    p.click(p.f.h.find(ui::Role::MenuItem, "Delete Note"));
    p.f.frames(1);
    EXPECT_EQ(p.f.app->store.note(JOHN_3_16), nullptr);
    EXPECT_FALSE(p.f.app->pages.library.open_item);
  }
}

}  // namespace
}  // namespace tolvane::pages::notes
