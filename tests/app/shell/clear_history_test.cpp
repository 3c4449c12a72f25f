// Clearing the reading history while a chapter is being read: the open
// session goes with the cleared rows, and the reading that goes on is a new
// session that does not bring the cleared time back.

#include <gtest/gtest.h>

#include <string_view>

#include "tests/app/shell/app_fixture.h"

namespace tolvane::app {
namespace {

using test::AppFixture;

const books::ChapterIdx JOHN_1 = *books::ChapterIdx::make(books::BookId(42), 1);

const ui::WidgetRecord* control(AppFixture& f, std::string_view label) {
  for (ui::Role role : {ui::Role::Row, ui::Role::Button, ui::Role::MenuItem})
    if (const ui::WidgetRecord* w = f.h.find(role, label)) return w;
  return nullptr;
}

void click(AppFixture& f, std::string_view label) {
  const ui::WidgetRecord* w = control(f, label);
  ASSERT_NE(w, nullptr) << "no \"" << label << "\" to click";
  f.h.click(w->rect.center());
  f.frames(2);
}

TEST(ClearHistory, ClearingTheOpenSessionStartsANewOne) {
  // Each range holds the session being read.
  for (const std::string_view item : {"Clear Today", "Clear the Last 7 Days", "Clear All History"}) {
    SCOPED_TRACE(std::string(item));
    AppFixture f;
    f.app->settings.sidebar_open = true;
    f.app->settings.sidebar_tab = SidebarTab::Study;
    f.app->go_to(JOHN_1, std::nullopt, false);
    // John 1 read for a little over nine minutes, written every 20 s.
    f.frames(4);
    f.frames(56, 10);
    auto before = f.app->store.reading_since(0);
    ASSERT_EQ(before.size(), 1u);
    EXPECT_GE(before[0].seconds, 540u);

    click(f, "History");
    ASSERT_EQ(f.app->pages.page, pages::Page::History);
    click(f, "Clear\u2026");
    click(f, item);
    EXPECT_TRUE(f.app->store.reading_since(0).empty());
    EXPECT_NE(control(f, "Open John 1"), nullptr) << "the page does not show the empty history";

    // Back to the reader by the empty page's own button, reading on for 30 s.
    click(f, "Open John 1");
    ASSERT_EQ(f.app->pages.page, pages::Page::Reader);
    f.frames(3, 10);
    const auto after = f.app->store.reading_since(0);
    ASSERT_EQ(after.size(), 1u) << "the cleared session came back, or the new one was not written";
    EXPECT_GT(after[0].started, before[0].started);
    EXPECT_LE(after[0].seconds, 40u) << "the new session carries the cleared time";
    EXPECT_GE(after[0].seconds, 20u);
    f.app->on_exit();
    ASSERT_EQ(f.app->store.reading_since(0).size(), 1u);
    EXPECT_LE(f.app->store.reading_since(0)[0].seconds, 40u);
  }
}

}  // namespace
}  // namespace tolvane::app
