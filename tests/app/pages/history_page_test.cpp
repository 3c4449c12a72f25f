// The history page reads the sessions once per change of the reading
// history, and a change shows on the next frame.

#include <gtest/gtest.h>

#include "tests/app/shell/app_fixture.h"

namespace tolvane::pages::history {
namespace {

using actions::Action;
using test::AppFixture;

std::size_t rows(const AppFixture& f) { return f.h.all(ui::Role::Row).size(); }

TEST(HistoryPage, ANewSessionShowsOnTheNextFrame) {
  AppFixture f;
  f.frames(2);
  const std::int64_t now = study::now();
  ASSERT_TRUE(f.app->store.record_reading({"kjv", now - 600, 120, books::BookId(42), 3, 16, 36}));
  f.dispatch(Action::OpenPage{3});
  f.frames(2);
  const std::size_t before = rows(f);
  ASSERT_GE(before, 1u);
  const std::uint64_t read_at = f.app->pages.history.sessions_revision;
  f.frames(3);
  EXPECT_EQ(f.app->pages.history.sessions_revision, read_at);  // not read again while nothing changed

  ASSERT_TRUE(f.app->store.record_reading({"kjv", now - 60, 30, books::BookId(42), 4, 2, 54}));
  f.frames(1);
  EXPECT_EQ(rows(f), before + 1);
  ASSERT_TRUE(f.app->store.clear_reading(now - 100));
  f.frames(1);
  EXPECT_EQ(rows(f), before);
}

}  // namespace
}  // namespace tolvane::pages::history
