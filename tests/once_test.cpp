/*
 * Checks a cell that is filled at most once, first from one thread and then from eight at the same
 * time. A failed initialiser leaves it empty for the next caller, and a stored value is never
 * replaced.
 */
#include "core/once.h"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace tolvane {
namespace {

TEST(OnceCell, FailedInitStoresNothingAndRetries) {
  OnceCell<int> cell;
  int calls = 0;
  auto r = cell.get_or_try_init([&]() -> Result<int> {
    ++calls;
    return fail("not yet");
  });
  ASSERT_FALSE(r);
  EXPECT_FALSE(cell.is_set());
  auto ok = cell.get_or_try_init([&]() -> Result<int> {
    ++calls;
    return 7;
  });
  ASSERT_TRUE(ok);
  EXPECT_EQ(**ok, 7);
  // The cell already holds 7, so the initialiser that would give 9 has no effect.
  EXPECT_EQ(*cell.get_or_try_init([&]() -> Result<int> { return 9; }).value(), 7);
  EXPECT_EQ(calls, 2);
  EXPECT_FALSE(cell.set(3));
}

TEST(OnceCell, ConcurrentCallersInitialiseOnce) {
  OnceCell<std::vector<int>> cell;
  std::atomic<int> builds{0};
  std::vector<std::jthread> threads;
  std::atomic<const std::vector<int>*> seen[8] = {};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      seen[t] = &cell.get_or_init([&] {
        ++builds;
        // Each thread would build a different vector, yet all must end up with the same one.
        return std::vector<int>(1000, t);
      });
    });
  }
  // Clearing the vector joins the threads, so the checks below run after every caller is done.
  threads.clear();
  EXPECT_EQ(builds.load(), 1);
  for (auto& s : seen) EXPECT_EQ(s.load(), cell.get());
}

}  // namespace
}  // namespace tolvane
