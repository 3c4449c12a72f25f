/*
 * Checks that `spawn` gives the new thread its name, and that a refused start comes back as an
 * error naming the thread, with the function not run.
 */
#include "core/spawn.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <future>

#include "tests/support/refused_threads.h"

namespace tolvane {
namespace {

TEST(Spawn, NamesTheThreadAndTurnsARefusalIntoAnError) {
  std::promise<std::string> seen;
  auto started = spawn("spawn-test", [&seen](std::stop_token) {
    // Linux allows a thread name 15 characters and a terminating zero.
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    seen.set_value(name);
  });
  ASSERT_TRUE(started) << started.error().full();
  EXPECT_EQ(seen.get_future().get(), "spawn-test");

  test::RefusedThreads refused;
  bool ran = false;
  auto none = spawn("spawn-test", [&ran] { ran = true; });
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().full(), "starting the thread spawn-test: Resource temporarily unavailable");
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace tolvane
