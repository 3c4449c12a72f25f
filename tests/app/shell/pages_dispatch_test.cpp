// The sidebar and the list pages inside the application object: opening and
// closing pages, the search driving the reader, and the library's actions.

#include <gtest/gtest.h>

#include "tests/app/shell/app_fixture.h"

namespace tolvane::app {
namespace {

using actions::Action;
using test::AppFixture;

// Books count from zero and chapters from one, so John is 42 and Romans 44.
const books::ChapterIdx JOHN_3 = *books::ChapterIdx::make(books::BookId(42), 3);
const books::ChapterIdx ROMANS_8 = *books::ChapterIdx::make(books::BookId(44), 8);

TEST(AppPages, BackOnlyClosesAPageAndForwardClosesItAndStepsOn) {
  AppFixture f;
  f.frames(2);
  // Two moves build the history that the rest relies on: Back then returns to John 3 and leaves
  // Romans 8 ahead for Forward.
  f.app->go_to(JOHN_3, std::nullopt, false);
  f.app->go_to(ROMANS_8, std::nullopt, false);
  f.dispatch(Action::Back{});
  ASSERT_EQ(f.app->reader.current.first, JOHN_3);

  f.dispatch(Action::OpenPage{2});
  EXPECT_EQ(f.app->pages.page, pages::Page::Highlights);
  // With a page open, Back is used up by closing it, so the reader stays on John 3 and the history
  // doesn't move.
  f.dispatch(Action::Back{});
  EXPECT_FALSE(f.app->pages.is_open());
  EXPECT_EQ(f.app->reader.current.first, JOHN_3);

  f.dispatch(Action::OpenPage{3});
  // Forward closes the page and steps on in the same action. Reaching Romans 8 also shows that the
  // Back above left the forward entry in place.
  f.dispatch(Action::Forward{});
  EXPECT_FALSE(f.app->pages.is_open());
  EXPECT_EQ(f.app->reader.current.first, ROMANS_8);

  f.dispatch(Action::OpenPage{1});
  f.dispatch(Action::GoToChapter{JOHN_3, 16, true});
  EXPECT_FALSE(f.app->pages.is_open());
  f.dispatch(Action::OpenPage{9});  // no such page
  EXPECT_FALSE(f.app->pages.is_open());
  f.dispatch(Action::OpenLibraryPage{"Romans 8"});
  EXPECT_EQ(f.app->pages.page, pages::Page::Library);
  EXPECT_EQ(f.app->pages.query, "Romans 8");
}

TEST(AppPages, EveryPageDrawsWithDataAndEmpty) {
  AppFixture f;
  f.frames(2);
  // The first round draws the four pages from an empty store and only has to get through it; the
  // second, after the records are saved, looks at what was drawn.
  for (std::uint8_t p = 1; p <= 4; ++p) {
    f.dispatch(Action::OpenPage{p});
    f.frames(2);
  }
  const books::VerseRef v{books::BookId(42), 3, 16};
  ASSERT_TRUE(f.app->store.set_highlight(v, records::HighlightColor::Blue));
  ASSERT_TRUE(f.app->store.toggle_bookmark(v));
  ASSERT_TRUE(f.app->store.record_reading({"kjv", study::now() - 60, 300, books::BookId(42), 3, 16, 36}));
  ASSERT_TRUE(f.app->store.save_note_item("A thought on John 3:16", {{v, v}}));
  for (std::uint8_t p = 1; p <= 4; ++p) {
    f.dispatch(Action::OpenPage{p});
    f.frames(2);
    bool titled = false;
    // One widget with the Row role anywhere in the frame is enough to pass.
    for (const auto& w : f.h.widgets()) titled = titled || w.role == ui::Role::Row;
    EXPECT_TRUE(titled) << int(p);
  }
}

TEST(AppPages, OpeningAnItemNeedsItsWholeUid) {
  AppFixture f;
  f.frames(2);
  auto uid = f.app->store.save_note_item("Some words", {});
  ASSERT_TRUE(uid);
  // The first six characters of a real uid must not match it: no page opens and the toast is the
  // one for a missing item.
  f.dispatch(Action::OpenItem{uid->substr(0, 6), std::nullopt, std::nullopt});
  EXPECT_FALSE(f.app->pages.is_open());
  ASSERT_FALSE(f.app->toasts.empty());
  EXPECT_EQ(f.app->toasts.back().text, "That item is no longer in your library");
  f.dispatch(Action::OpenItem{*uid, std::nullopt, std::nullopt});
  EXPECT_EQ(f.app->pages.page, pages::Page::Library);
  ASSERT_TRUE(f.app->pages.library.open_item);
  EXPECT_EQ(f.app->pages.library.open_item->uid, *uid);
  f.frames(2);

  // Deleting reports success only when the item went.
  f.dispatch(Action::DeleteLibraryItem{uid->substr(0, 6)});
  EXPECT_EQ(f.app->toasts.back().text, "That item is no longer in your library");
  ASSERT_TRUE(f.app->pages.library.open_item);
  f.dispatch(Action::DeleteLibraryItem{*uid});
  EXPECT_EQ(f.app->toasts.back().text, "Deleted from your library");
  EXPECT_FALSE(f.app->pages.library.open_item);
  f.dispatch(Action::DeleteLibraryItem{*uid});
  EXPECT_EQ(f.app->toasts.back().text, "That item is no longer in your library");
}

TEST(AppPages, ClearingAllHistoryAlsoRemovesRowsBefore1970) {
  AppFixture f;
  f.frames(2);
  // A time of -86400 is one day before the epoch, so a clearing that began at zero would leave
  // this row behind. The second row is recent, to show that both kinds go.
  ASSERT_TRUE(f.app->store.record_reading({"kjv", -86400, 60, books::BookId(0), 1, 3, 31}));
  ASSERT_TRUE(f.app->store.record_reading({"kjv", study::now() - 10, 60, books::BookId(0), 2, 3, 25}));
  f.dispatch(Action::ClearHistory{pages::history::ALL});
  auto left = f.app->store.read_reading_since(pages::history::ALL);
  ASSERT_TRUE(left);
  EXPECT_TRUE(left->empty());
}

TEST(AppSidebar, SearchStepsMoveTheReaderAndSaturate) {
  AppFixture f;
  f.frames(2);
  f.dispatch(Action::Search{std::string("beginning")});
  f.frames(3);
  // At least three results are needed, so that index 1 is neither the first nor the last.
  ASSERT_GT(f.app->sidebar_search.results, 2u);
  const auto& verses = *f.app->sidebar.result_verses;
  // A step is only stored by the dispatch; the next frame applies it, moving `current` from 0 to 1
  // and the reader to that verse's chapter.
  f.dispatch(Action::MoveSearchSelection{1});
  f.frames(1);
  EXPECT_EQ(f.app->sidebar_search.current, 1u);
  auto lib = f.app->library.load("kjv");
  ASSERT_TRUE(lib);
  EXPECT_EQ(f.app->reader.current.first, (*lib)->verse_view(verses[1])->chapter);

  // Steps past either end stay on the last or the first result.
  f.dispatch(Action::MoveSearchSelection{INT32_MAX});
  f.dispatch(Action::MoveSearchSelection{INT32_MAX});
  EXPECT_EQ(f.app->sidebar_search.pending_move, INT32_MAX);
  f.frames(1);
  EXPECT_EQ(f.app->sidebar_search.current, verses.size() - 1);
  // The same at the lower end: -5 plus INT32_MIN is held at INT32_MIN, and the frame stops at
  // index 0.
  f.dispatch(Action::MoveSearchSelection{-5});
  f.dispatch(Action::MoveSearchSelection{INT32_MIN});
  EXPECT_EQ(f.app->sidebar_search.pending_move, INT32_MIN);
  f.frames(1);
  EXPECT_EQ(f.app->sidebar_search.current, 0u);

  // Another translation searches again.
  f.dispatch(Action::SetTranslation{"web"});
  // The dispatch drops the finished search at once, and the next frame runs it again under the new
  // translation. `verses` isn't read after this point.
  EXPECT_FALSE(f.app->sidebar.last_search);
  f.frames(1);
  EXPECT_EQ(f.app->sidebar.last_search->translation, "web");
}

}  // namespace
}  // namespace tolvane::app
