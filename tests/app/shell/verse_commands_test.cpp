// The commands that act on one verse without a selection, and the other
// commands of the window's dispatch: the verse the reader is at, comparing
// it, the sidebar tab, the developer token, closing, paging, the verses the
// Ask panel cites, and the keys a shortcut being recorded takes.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "app/account/account.h"
#include "app/ask/ask_panel.h"
#include "core/auth/session.h"
#include "core/secrets/store.h"
#include "tests/app/shell/app_fixture.h"
#include "tests/core/photos/fixtures.h"

namespace tolvane::test {
namespace {

using books::BookId;
using books::ChapterIdx;
using books::VerseRef;

// Book ids count from 0 and chapters from 1. The result of make() is dereferenced unchecked while
// the program starts, so these have to be chapters that exist.
const ChapterIdx PSALM_23 = *ChapterIdx::make(BookId(18), 23);
const ChapterIdx JOHN_1 = *ChapterIdx::make(BookId(42), 1);
const ChapterIdx GENESIS_1 = *ChapterIdx::make(BookId(0), 1);
const ChapterIdx PSALM_119 = *ChapterIdx::make(BookId(18), 119);

// Opens `chapter` at its top and lets the reader lay it out.
void open_at_top(AppFixture& f, ChapterIdx chapter) {
  // The first frame comes before the jump so that the app has been drawn once. The three after it
  // give the reader time to lay the chapter out, which put_on_reading_line needs.
  f.frame();
  f.dispatch(Action::GoToChapter{chapter, std::nullopt, false});
  f.frames(3);
}

// Scrolls so that the reading line (22 % down the reading area) falls in
// the middle of `verse`'s first column.
void put_on_reading_line(AppFixture& f, ChapterIdx chapter, std::uint8_t verse) {
  reader::Reader& r = f.app->reader;
  // A failed ASSERT leaves this helper and not the test that called it, so the caller's own checks
  // still run.
  ASSERT_TRUE(r.cache.contains(chapter) && r.cache.at(chapter).layout);
  const auto& layout = *r.cache.at(chapter).layout;
  // Side by side the same verse number has an anchor in more than one column, so the search is
  // held to the first.
  const auto a = std::find_if(layout.anchors.begin(), layout.anchors.end(),
                              [&](const auto& x) { return x.column == 0 && x.number == verse; });
  ASSERT_NE(a, layout.anchors.end());
  r.top = chapter;
  // Puts the middle of the verse 22 % down the viewport. With text_top 50, a verse from 400 to 440
  // and a viewport 800 high, the offset is 50 + 420 - 176 = 294.
  r.offset = r.text_top + (a->top + a->bottom) / 2 - 0.22f * r.viewport_height;
  f.frames(2);
}

TEST(VerseCommands, TheCurrentVerseIsTheOneTheReaderIsAt) {
  struct Case {
    const char* name;
    ChapterIdx chapter;
    bool parallel;
    std::uint8_t at;  // 0: the chapter's top
  } cases[] = {
      {"a psalm's top, its first verse short", PSALM_23, false, 0},
      {"a gospel's top", JOHN_1, false, 0},
      {"Genesis' top", GENESIS_1, false, 0},
      {"mid-psalm", PSALM_119, false, 40},
      {"side by side, at the top", PSALM_23, true, 0},
      {"side by side, mid-chapter", JOHN_1, true, 12},
  };
  for (const Case& c : cases) {
    AppFixture f;
    // Set before the first frame, so the chapter is laid out with the right columns from the
    // start.
    f.app->settings.parallel_on = c.parallel;
    open_at_top(f, c.chapter);
    if (c.at != 0) put_on_reading_line(f, c.chapter, c.at);
    // At the top the first verse is expected, even where it ends above the reading line. The
    // braces keep both arms a uint8_t; a plain 1 would turn the whole expression into an int.
    const VerseRef want{c.chapter.book(), c.chapter.chapter(), c.at == 0 ? std::uint8_t{1} : c.at};
    EXPECT_EQ(f.app->reader.current, std::pair(c.chapter, want.verse)) << c.name;
    // Ctrl+D with nothing selected bookmarks that verse; Note opens on it.
    f.chord(Key::D, Mods::command());
    EXPECT_NE(f.app->store.bookmark(want), nullptr) << c.name;
    ASSERT_FALSE(f.app->toasts.empty()) << c.name;
    EXPECT_EQ(f.app->toasts.back().text, "Bookmarked " + want.display()) << c.name;
    f.dispatch(Action::Note{});
    ASSERT_TRUE(f.app->note_popover) << c.name;
    EXPECT_EQ(f.app->note_popover->verse_ref, want) << c.name;
  }
}

TEST(VerseCommands, CompareWithoutASelectionComparesTheCurrentVerse) {
  const VerseRef first{BookId(18), 23, 1};
  {
    // In a block of its own, so this app is gone before the second one is made.
    AppFixture f;
    open_at_top(f, PSALM_23);
    f.dispatch(Action::Compare{});
    // A selection is a pair of first and last verse, so one verse is the same reference twice.
    EXPECT_EQ(f.app->reader.selection, (std::pair{first, first}));
    ASSERT_TRUE(f.app->compare_popover);
    EXPECT_EQ(f.app->compare_popover->verse, first);
  }
  // Side by side the inspector opens instead and the Ask panel goes at
  // once, without its closing slide.
  AppFixture f;
  f.app->settings.parallel_on = true;
  open_at_top(f, PSALM_23);
  f.dispatch(Action::Ask{});
  // The panel has to be open before Compare is sent, or its absence afterwards would prove
  // nothing. No frame is drawn between Compare and the checks, so a panel that was still sliding
  // out would show in ask_closing.
  f.frames(2);
  ASSERT_TRUE(f.app->panels.ask);
  f.dispatch(Action::Compare{});
  EXPECT_EQ(f.app->reader.selection, (std::pair{first, first}));
  ASSERT_TRUE(f.app->verse_panel);
  EXPECT_FALSE(f.app->compare_popover);
  EXPECT_FALSE(f.app->panels.ask);
  EXPECT_FALSE(f.app->panels.ask_closing);
}

TEST(VerseCommands, TheSidebarTabIsKeptAcrossARestart) {
  AppFixture f;
  f.frame();
  f.dispatch(Action::ShowSidebarTab{app::SidebarTab::Study});
  EXPECT_TRUE(f.app->settings.sidebar_open);
  EXPECT_EQ(f.app->settings.sidebar_tab, app::SidebarTab::Study);
  // on_exit() has to run while the app still exists. reset() then leaves f.app null until open()
  // makes a new app, whose settings can come from nothing but what was stored.
  f.app->on_exit();
  f.app.reset();
  f.open();
  EXPECT_TRUE(f.app->settings.sidebar_open);
  EXPECT_EQ(f.app->settings.sidebar_tab, app::SidebarTab::Study);
}

TEST(VerseCommands, TheDeveloperTokenReachesTheAccount) {
  AppFixture f;
  // The test keeps its own share of the store, so it can look at what the account wrote there.
  auto secrets = std::make_shared<secrets::MemoryStore>();
  f.app->account = std::make_unique<account::Account>(secrets, std::nullopt, nullptr);
  f.frame();
  f.dispatch(Action::SetDevToken{"  dev-1 "});
  // The blanks around the token are dropped before it is stored. The dereference opens the result
  // of the read; what is compared is the optional inside.
  EXPECT_EQ(*secrets->get(auth::DEV_TOKEN_ENTRY), "dev-1");
  f.dispatch(Action::SetDevToken{""});
  // An empty token removes the entry instead of storing an empty text.
  EXPECT_EQ(*secrets->get(auth::DEV_TOKEN_ENTRY), std::nullopt);
}

TEST(VerseCommands, CloseWaitsForPhotosBeingSaved) {
  AppFixture f;
  f.frame();
  const auto photo = f.dir.path() / "page.jpg";
  const auto bytes = photo_fixtures::solid_jpeg(30, 20, {120, 80, 60});
  // The stream is a temporary and is destroyed at the end of this statement, so the file is
  // written out and closed before it is dropped on the window.
  std::ofstream(photo, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<std::streamsize>(bytes.size()));
  f.h.input().drop({photo.string()});
  f.frame();
  f.frame();
  ASSERT_TRUE(f.app->photo_import);
  f.h.click(f.h.find_label("Save photos")->rect.center());
  f.frame();
  // The case needs the save to be under way when Close arrives, so this is asserted before going
  // on.
  ASSERT_TRUE(f.app->photo_import && f.app->photo_import->saving);
  f.dispatch(Action::Close{});
  EXPECT_FALSE(f.viewport.closed);
  EXPECT_EQ(f.app->toasts.back().text, "Wait for your photos to finish saving before closing");
  // Ends the wait for the save; the frame after it lets the app take note before Close is tried
  // again.
  f.app->photo_import->settle();
  f.frame();
  f.dispatch(Action::Close{});
  EXPECT_TRUE(f.viewport.closed);
}

TEST(VerseCommands, APageKeepsThreeLinesOfTheLast) {
  AppFixture f;
  f.app->settings.typo.size = 20;
  f.app->settings.typo.line_height = 1.6;  // 32 points a line
  open_at_top(f, JOHN_1);
  // A reference to the live reader, so later reads see what each dispatch changed.
  const reader::Reader& r = f.app->reader;
  ASSERT_EQ(r.line_height, 32.0f);
  f.dispatch(Action::ScrollPages{1});
  // With a viewport 800 high and an inset of 40 a page would be 800 - 40 - 96 = 664 points, and
  // two pages back -1328.
  EXPECT_FLOAT_EQ(r.scroll_pending, r.viewport_height - r.inset - 3 * 32);
  // Clears the first scroll, so that the second is measured from zero.
  f.app->reader.scroll_pending = 0;
  f.dispatch(Action::ScrollPages{-2});
  EXPECT_FLOAT_EQ(r.scroll_pending, -2 * (r.viewport_height - r.inset - 3 * 32));
}

TEST(VerseCommands, TheReaderMarksWhatTheOpenAskPanelCites) {
  AppFixture f;
  open_at_top(f, PSALM_23);
  f.dispatch(Action::Ask{});
  // The panel is held through its base type; the cast gives null if none is open or it is of
  // another type. The pointer does not own it and must not be used once the Ask action at the end
  // closes the panel.
  auto* panel = dynamic_cast<ask_panel::AskPanel*>(f.app->panels.ask.get());
  ASSERT_NE(panel, nullptr);
  panel->messages.push_back({chat::Role::User, "Who is my shepherd?"});
  // Citations stand in double braces within the text, and the brackets around the first one must
  // not disturb it. "23:1-2" becomes one range from verse 1 to verse 2.
  panel->messages.push_back({chat::Role::Assistant, "The Lord is ({{Psalm 23:1-2}}), as in {{John 10:11}}."});
  // A question without an answer yet keeps the marks of the last answer.
  panel->messages.push_back({chat::Role::User, "And then?"});
  f.frames(2);
  using Range = std::pair<VerseRef, VerseRef>;
  EXPECT_EQ(f.app->reader.cited, (std::vector<Range>{{{BookId(18), 23, 1}, {BookId(18), 23, 2}},
                                                    {{BookId(42), 10, 11}, {BookId(42), 10, 11}}}));
  panel->messages.push_back({chat::Role::Assistant, "Also {{Psalm 23:4}}."});
  f.frames(1);
  // The new answer replaces the earlier marks and does not add to them.
  EXPECT_EQ(f.app->reader.cited, (std::vector<Range>{{{BookId(18), 23, 4}, {BookId(18), 23, 4}}}));
  f.dispatch(Action::Ask{});  // closes it
  f.frames(1);
  EXPECT_TRUE(f.app->reader.cited.empty());
}

TEST(ShortcutCapture, TheRecordedChordRunsNoOtherCommand) {
  struct Case {
    const char* name;
    Key key;
    Mods mods;
    std::optional<std::string> search;  // the override stored, as Chord::spec writes it; none: unchanged
    bool ends;                          // the recording ends
  } cases[] = {
      {"the palette's own chord", Key::K, Mods::command(), "cmd+K", true},
      {"the window's quit chord", Key::Q, Mods::command(), "cmd+Q", true},
      {"a plain key", Key::B, {}, "B", true},
      {"a fixed key, refused", Key::J, {}, std::nullopt, false},
      {"escape cancels", Key::Escape, {}, std::nullopt, true},
  };
  // Each case gets a new app, so no override from the one before is left in the settings.
  for (const Case& c : cases) {
    AppFixture f;
    f.dispatch(Action::OpenSettings{3});
    f.frames(3);
    // The button exists as a widget only after the settings page has been drawn, hence the frames
    // before the lookup.
    const ui::WidgetRecord* target = f.h.find(ui::Id("record", "search"));
    ASSERT_NE(target, nullptr) << c.name;
    f.h.click(target->rect.center());
    f.frame();
    ASSERT_TRUE(f.app->settings_ui && f.app->settings_ui->recording) << c.name;
    f.chord(c.key, c.mods);
    f.frames(1);
    // Each check stands for what a chord would do outside recording: Ctrl+K opens the palette,
    // Ctrl+Q closes the window, J steps to a verse and Escape closes the settings.
    EXPECT_FALSE(f.app->command_palette) << c.name;
    EXPECT_FALSE(f.viewport.closed) << c.name;
    EXPECT_FALSE(f.app->reader.selection) << c.name << ": no verse was stepped to";
    ASSERT_TRUE(f.app->settings_ui) << c.name << ": the settings stay open";
    EXPECT_EQ(f.app->settings_ui->recording.has_value(), !c.ends) << c.name;
    const auto& overrides = f.app->settings.shortcuts;
    if (c.search) {
      ASSERT_TRUE(overrides.contains("search")) << c.name;
      EXPECT_EQ(overrides.at("search"), *c.search) << c.name;
    } else {
      // A refused or cancelled recording leaves no entry at all, so the default chord stays in
      // force.
      EXPECT_FALSE(overrides.contains("search")) << c.name;
    }
  }
  // The chord taken from Jump leaves Jump without one.
  AppFixture f;
  f.dispatch(Action::OpenSettings{3});
  f.frames(3);
  f.h.click(f.h.find(ui::Id("record", "search"))->rect.center());
  f.frame();
  f.chord(Key::K, Mods::command());
  // at() throws when the key is missing, so Jump must have been given an override of its own, and
  // an empty one.
  EXPECT_EQ(f.app->settings.shortcuts.at("jump"), "");
}

}  // namespace
}  // namespace tolvane::test
