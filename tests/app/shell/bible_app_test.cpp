/*
 * Drives the whole application through a test fixture and checks what keys and actions leave in
 * the store, the reader, the history, the settings and the toasts. A test usually draws a few
 * frames, sends a key chord or dispatches an action, and then reads the result from the
 * application's own members. Time is simulated: the second argument of frames() is the seconds
 * that pass before the frame, so the storing interval and the toast lifetime are checked without
 * waiting. Where it matters what reached the disk or came from elsewhere, a test opens a second
 * store on the same database or reopens the application on the same folder.
 */
#include "app/shell/bible_app.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/pages/elide.h"
#include "app/shell/startup.h"
#include "app/ui/widgets/buttons.h"
#include "app/ui/widgets/fields.h"
#include "core/auth/token_source.h"
#include "core/json_tree.h"
#include "tests/app/shell/app_fixture.h"
#include "tests/support/fake_http.h"
#include "tests/support/wait.h"

namespace tolvane::app {
namespace {

using actions::Action;
using test::AppFixture;
using ui::Key;
using ui::Mods;

// Books count from 0, so John is 42, while chapters and verses inside a book count from 1. The
// index made here runs through the whole Bible with Genesis 1 at 0, which is why the tests can
// write the next chapter as value + 1.
const books::ChapterIdx JOHN_3 = *books::ChapterIdx::make(books::BookId(42), 3);

TEST(BibleApp, ChordsReachTheStudyStore) {
  AppFixture f;
  f.frames(2);
  f.app->go_to(JOHN_3, 16, false);
  f.chord(Key::D, Mods::command());  // Ctrl+D
  EXPECT_NE(f.app->store.bookmark({books::BookId(42), 3, 16}), nullptr);
  ASSERT_FALSE(f.app->toasts.empty());
  EXPECT_EQ(f.app->toasts.back().text, "Bookmarked John 3:16");

  books::VerseRef v16{books::BookId(42), 3, 16}, v17{books::BookId(42), 3, 17};
  // A selection is an inclusive pair of verses, so a single key press colours both 16 and 17.
  f.app->reader.selection = std::pair{v16, v17};
  f.chord(Key::Num2);  // green
  EXPECT_EQ(f.app->store.highlight(v16), records::HighlightColor::Green);
  EXPECT_EQ(f.app->store.highlight(v17), records::HighlightColor::Green);
  f.chord(Key::Backspace);
  EXPECT_FALSE(f.app->store.highlight(v16));
  // Pending changes count changed records, not edits: verse 16 was coloured and then cleared, yet
  // it adds one.
  EXPECT_EQ(f.app->store.pending_changes(), 3u);  // one bookmark, two highlights
}

TEST(BibleApp, ChaptersHistoryAndColumnsFromKeys) {
  AppFixture f;
  f.frames(2);
  f.app->go_to(JOHN_3, std::nullopt, false);
  // Steps from John 3 to John 4. The one entry in the history is the place that go_to left, not
  // John 3.
  f.chord(Key::ArrowRight);
  EXPECT_EQ(f.app->reader.current.first.value, JOHN_3.value + 1);
  EXPECT_EQ(f.app->history.back_positions.size(), 1u);  // chapter steps leave history alone
  f.chord(Key::OpenBracket, Mods::command());
  // Back leads to John 1, where the reader stood before go_to. Going back also keeps John 4 as the
  // place to go forward to, so the next chord returns there and not to John 3.
  EXPECT_EQ(f.app->reader.current.first, books::ChapterIdx(books::FIRST_CHAPTER[42]));
  f.chord(Key::CloseBracket, Mods::command());
  EXPECT_EQ(f.app->reader.current.first.value, JOHN_3.value + 1);

  f.chord(Key::P, Mods::command() | Mods::shift_key());  // parallel on
  EXPECT_EQ(f.app->columns(), (std::vector<std::string>{"kjv", "web"}));
  f.chord(Key::Equals, Mods::command());
  EXPECT_EQ(f.app->settings.typo.size, 21);
}

// Stepping past either end must leave the value as it is, neither wrapping round nor failing.
// Chapter indices run from 0 to 1188, and the text size from 12 to 34.
TEST(BibleApp, EdgesOfTheBibleAndTheTextSize) {
  AppFixture f;
  f.frames(2);
  struct Case {
    books::ChapterIdx from;
    Action action;
    std::uint16_t want;
  };
  const Case cases[] = {
      {books::ChapterIdx(0), Action::PreviousChapter{}, 0},
      {books::ChapterIdx(1188), Action::NextChapter{}, 1188},
      {books::ChapterIdx(5), Action::PreviousChapter{}, 4},
  };
  // The position is set directly, so each case starts at its own chapter whatever the case before
  // it did. The third case, 5 to 4, shows that the step does work away from the ends.
  for (const auto& c : cases) {
    f.app->reader.current = {c.from, 1};
    f.dispatch(c.action);
    EXPECT_EQ(f.app->reader.current.first.value, c.want) << actions::to_string(c.action);
  }
  f.app->settings.typo.size = 34;
  f.dispatch(Action::TextSize{1});
  EXPECT_EQ(f.app->settings.typo.size, 34);
  f.app->settings.typo.size = 12;
  f.dispatch(Action::TextSize{-1});
  EXPECT_EQ(f.app->settings.typo.size, 12);
}

TEST(BibleApp, PlainKeysGoToAFocusedTextFieldButNotToAFocusedButton) {
  AppFixture f;
  std::string typed;
  // A field and a button in the toolbar's band over the reader, drawn
  // before it, as the toolbar will be, clear of the toolbar's own controls
  // (a click on More would open its menu, which takes the plain keys).
  const ui::Rect field{{700, 10}, {900, 40}}, button{{910, 10}, {990, 40}};
  // The two widgets and the application have to share one frame for keyboard focus to pass between
  // them, so this builds the frame itself instead of calling the fixture's frames().
  auto frame = [&] {
    f.h.frame([&](test::UiFrame& u) {
      widgets::text_field(u.ui, u.palette, field, typed, "Find", nullptr, false, false, ui::Id("find"));
      widgets::plain_button(u.ui, u.palette, button, "Done", ui::Id("done"));
      Frame fr{u.ia, u.painter, u.screen, f.viewport, nullptr};
      f.app->ui(fr);
    });
  };
  books::VerseRef v16{books::BookId(42), 3, 16};
  f.app->go_to(JOHN_3, 16, false);
  f.app->reader.selection = std::pair{v16, v16};
  frame();
  f.h.click(field.center());
  frame();
  frame();
  f.h.press_key(Key::J);
  frame();
  // J would move the selection to verse 17 if the reader had received it. With the focus in the
  // text field the selection stays on 16.
  EXPECT_EQ(f.app->reader.selection->first.verse, 16);  // the field took it
  f.h.click(button.center());
  frame();
  frame();
  f.h.press_key(Key::J);
  frame();
  // A focused button has no use for a letter, so the same key now reaches the reader and moves the
  // selection from 16 to 17.
  EXPECT_EQ(f.app->reader.selection->first.verse, 17);
}

// Checks the history by itself, with no application: a push that repeats the newest place adds
// nothing, and the oldest places fall off at the limit.
TEST(History, KeepsTheLatestTwoHundredWithoutRepeats) {
  History h;
  Position a{books::ChapterIdx(1), 1};
  h.push(a);
  h.push(a);
  EXPECT_EQ(h.back_positions.size(), 1u);
  for (int i = 0; i < 250; ++i) h.push({books::ChapterIdx(static_cast<std::uint16_t>(i + 2)), 1});
  ASSERT_EQ(h.back_positions.size(), History::LIMIT);
  // Chapter 1 and then chapters 2 to 251 were pushed, 251 places in all. The oldest 51 are dropped
  // to keep 200, which leaves 52 at the front.
  EXPECT_EQ(h.back_positions.front().chapter.value, 52);
  Position here{books::ChapterIdx(900), 3};
  auto to = h.back(here);
  ASSERT_TRUE(to);
  // back() files the place it is given for forward(), so going back and then forward returns to
  // the same chapter and verse.
  EXPECT_EQ(h.forward(*to), here);
  History empty;
  EXPECT_FALSE(empty.back(here));
  // With nowhere to go back to, the current place must not be filed either, or forward would lead
  // to where the reader already is.
  EXPECT_TRUE(empty.forward_positions.empty());
}

TEST(BibleApp, SettingsAreStoredAtMostEveryOneAndAHalfSeconds) {
  AppFixture f;
  // Past the reader's first frames and its prefetch of the chapters around.
  f.frames(8);
  // Reads the stored settings text, not the live settings, since the two differ while a store is
  // being held back.
  auto stored = [&] { return f.app->store.setting("app").value_or(""); };
  f.app->settings.whole_words = true;
  f.frames(1, 2.0);
  EXPECT_NE(stored().find("\"whole_words\":true"), std::string::npos);
  f.app->settings.whole_words = false;
  f.frames(1, 1.0);  // within 1.5 s of the last store
  EXPECT_NE(stored().find("\"whole_words\":true"), std::string::npos);
  // The wait asked for is a little longer than the 1.5 s interval, so the held change is written
  // by a later frame even if no input arrives.
  EXPECT_EQ(f.h.interaction().repaint_after(), 1.6);
  // 1.0 s and 0.6 s make 1.6 s since the last store, which is past the interval, so the change
  // goes out now.
  f.frames(1, 0.6);
  EXPECT_NE(stored().find("\"whole_words\":false"), std::string::npos);
}

TEST(BibleApp, ToastsLiveFourSecondsFromTheirFirstDrawing) {
  AppFixture f;
  f.frames(2);
  f.dispatch(Action::Toast{"first"});
  f.frames(1, 1.0);  // first drawn here
  f.dispatch(Action::Toast{"second"});
  f.frames(1, 3.1);  // first shown 3.1 s ago, second drawn here
  ASSERT_EQ(f.app->toasts.size(), 2u);
  f.frames(1, 1.0);  // first shown 4.1 s ago
  ASSERT_EQ(f.app->toasts.size(), 1u);
  EXPECT_EQ(f.app->toasts[0].text, "second");
  EXPECT_NE(f.h.find(ui::Role::Label, "second"), nullptr);
  // The second toast is now 1.0 + 3.0 = 4.0 s old. Reaching the lifetime is enough to remove it.
  f.frames(1, 3.0);
  EXPECT_TRUE(f.app->toasts.empty());
}

TEST(BibleApp, AToastMadeAtTheEndOfALongWaitIsStillSeenWhole) {
  AppFixture f;
  f.frames(2);
  // Made by a command that waited 6 s (a busy database): the next frame
  // comes 6 s after the last one drawn.
  f.dispatch(Action::Toast{"Couldn't save highlight: database is locked"});
  f.frames(1, 6.0);
  EXPECT_NE(f.h.find(ui::Role::Label, "Couldn't save highlight: database is locked"), nullptr);
  // The lifetime runs from the frame that first draws the toast. Counted from the dispatch, 6 s
  // earlier, it would already be over and the message would never be seen.
  EXPECT_EQ(f.app->deadlines.deadline("toasts"), f.h.interaction().time() + app::TOAST_LIFETIME);
  f.frames(1, 3.9);
  EXPECT_NE(f.h.find(ui::Role::Label, "Couldn't save highlight: database is locked"), nullptr);
  // 3.9 s and 0.2 s make 4.1 s since the first drawing, just past the lifetime.
  f.frames(1, 0.2);
  EXPECT_TRUE(f.app->toasts.empty());
}

TEST(BibleApp, SyncedReadingPreferencesAreHeldInRange) {
  AppFixture f;
  f.frames(2);
  // Another device wrote absurd sizes.
  records::Reading r = f.app->settings.to_reading();
  r.size = 0;
  r.line_spacing = 60000;
  // A second connection to the same database plays the other device. refresh_if_changed() must
  // notice its write before the next frame can take the values in.
  auto other = test::open_store(f.dir.db());
  ASSERT_TRUE(other.set_reading(r));
  ASSERT_TRUE(f.app->store.refresh_if_changed());
  f.frames(1);
  // The size of 0 and the spacing of 60000 are pulled to the nearest usable bounds before they
  // reach the layout.
  EXPECT_GE(f.app->settings.typo.size, MIN_TEXT_SIZE);
  EXPECT_LE(f.app->settings.typo.line_height, MAX_LINE_HEIGHT);
}

TEST(BibleApp, ExitKeepsThePositionAndSettings) {
  AppFixture f;
  f.frames(2);
  f.app->go_to(JOHN_3, 16, false);
  f.app->settings.toolbar_translation = false;
  // on_exit() comes before the object is destroyed, and the old application is gone before open()
  // builds a new one on the same folder, so the values checked below can only have come from disk.
  f.app->on_exit();
  f.app.reset();
  f.open();
  EXPECT_EQ(f.app->reader.current.first, JOHN_3);
  EXPECT_EQ(f.app->reader.current.second, 16);
  EXPECT_FALSE(f.app->settings.toolbar_translation);
}

TEST(BibleApp, EraseAllBacksUpFirstAndErasesOnlyThen) {
  const books::VerseRef v{books::BookId(42), 3, 16};
  {
    // A backup folder that cannot be made: nothing is erased.
    AppFixture f;
    f.frames(2);
    ASSERT_TRUE(f.app->store.set_highlight(v, records::HighlightColor::Yellow));
    { std::ofstream(f.app->data_dir / "backups") << "not a folder"; }
    // A plain file now stands where the backup folder would be made, so the backup fails. The
    // highlight must survive, since erasing without a backup would lose it for good.
    f.dispatch(Action::EraseAll{});
    ASSERT_FALSE(f.app->toasts.empty());
    EXPECT_TRUE(f.app->toasts.back().text.starts_with("Couldn't erase: ")) << f.app->toasts.back().text;
    EXPECT_EQ(f.app->store.highlights().size(), 1u);
  }
  AppFixture f;
  f.frames(2);
  ASSERT_TRUE(f.app->store.set_highlight(v, records::HighlightColor::Yellow));
  f.dispatch(Action::EraseAll{});
  ASSERT_FALSE(f.app->toasts.empty());
  // This refers to text inside the toast list, so no frame may be drawn and no action dispatched
  // while it is in use.
  const std::string& text = f.app->toasts.back().text;
  ASSERT_TRUE(text.starts_with("Erased. A backup was saved first: ")) << text;
  const std::filesystem::path backup = text.substr(std::string("Erased. A backup was saved first: ").size());
  EXPECT_EQ(backup.parent_path(), f.app->data_dir / "backups");
  std::ifstream in(backup);
  const std::string doc((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(doc.find("\"reference\": \"John 3:16\""), std::string::npos) << doc;
  EXPECT_TRUE(f.app->store.highlights().empty());
  // Too long a path loses folders from its middle, never its file name.
  const auto folders = pages::path_folders(text);
  ASSERT_TRUE(folders);
  // path_folders() gives the start and end of the folder part within the whole message. The range
  // stops before the last separator, which keeps the file name out of what may be shortened.
  EXPECT_EQ(text.substr(folders->first, folders->second - folders->first), backup.parent_path().string());
}

// The command line writes through its own connection while the window is
// open; the backup and the erase see those rows, not the window's cache.
TEST(BibleApp, EraseAllAndItsBackupSeeWhatOtherProcessesWrote) {
  AppFixture f;
  f.frames(2);
  const books::VerseRef verses[] = {{books::BookId(0), 1, 1}, {books::BookId(42), 3, 16}, {books::BookId(44), 8, 28}};
  {
    // Opened in a scope of its own, so this connection is closed before the erase. The application
    // is not told about the rows and draws no frame in between.
    auto other = study::StudyStore::open(f.app->data_dir / "study.sqlite");
    ASSERT_TRUE(other) << other.error().full();
    for (const auto& v : verses) {
      ASSERT_TRUE(other->set_highlight(v, records::HighlightColor::Green));
      ASSERT_TRUE(other->set_note(v, "from the command line"));
      ASSERT_TRUE(other->set_bookmark(v, "kept"));
    }
  }
  f.dispatch(Action::EraseAll{});
  ASSERT_FALSE(f.app->toasts.empty());
  const std::string& text = f.app->toasts.back().text;
  const std::string head = "Erased. A backup was saved first: ";
  ASSERT_TRUE(text.starts_with(head)) << text;
  const auto doc = nlohmann::json::parse(std::ifstream(text.substr(head.size())));
  for (const char* list : {"highlights", "notes", "bookmarks"}) EXPECT_EQ(doc.at(list).size(), 3u) << list;

  // A fresh connection reads what is really in the database, independent of what the window holds
  // in memory.
  auto check = study::StudyStore::open(f.app->data_dir / "study.sqlite");
  ASSERT_TRUE(check);
  const auto counts = check->counts();
  EXPECT_EQ(counts.highlights + counts.notes + counts.bookmarks, 0u);
  // An erased row may stay in its table marked as deleted, so the rows without that mark are
  // counted, not the whole table.
  for (const char* table : {"highlights", "bookmarks"})
    EXPECT_EQ(test::int_of(check->connection(), fmt::format("SELECT COUNT(*) FROM {} WHERE deleted = 0", table)), 0)
        << table;
}

}  // namespace
}  // namespace tolvane::app

namespace tolvane::app {
namespace {

// Translations read through the program's own server follow the sign-in:
// once an account exists, their requests carry its token.
TEST(BibleApp, SigningInHandsTheAccountToServerReadTranslations) {
  // Declared before the fixture and so destroyed after it: the application can still reach the
  // server while it shuts down. The 503 answer is enough, because the test looks at the requests
  // and not at the chapter.
  test_support::FakeHttp server;
  server.server().Get(R"(.*)", [](const httplib::Request&, httplib::Response& res) { res.status = 503; });
  server.start();
  test::AppFixture f;
  std::ofstream(f.dir.path() / "online.json")
      << R"([{"id":"srv","name":"Server","provider":{"kind":"tolvane_bible","bible_id":"x"},"abbrev":"SRV"}])";
  // The list of online translations is read when the application opens, so it is reopened now that
  // the file exists.
  f.app.reset();
  f.open();
  ASSERT_TRUE(f.app->library.get("srv"));
  f.frames(2);
  const books::ChapterIdx gen1(0);
  (void)f.app->library.chapter("srv", gen1);
  EXPECT_EQ(server.count(), 0u) << "nobody is signed in";

  // Putting in a client with a fixed token stands for a completed sign-in. The frames after it let
  // the application pass the account on to the library before the chapter is asked for again.
  f.app->account->api = api::Api(server.base(), std::make_shared<auth::StaticToken>("tok"));
  f.frames(2);
  (void)f.app->library.chapter("srv", gen1);
  (void)test_support::wait_until([&] { return server.count() > 0; });
  ASSERT_GT(server.count(), 0u);
  EXPECT_EQ(server.requests().front().header("Authorization"), "Bearer tok");
}

}  // namespace
}  // namespace tolvane::app
