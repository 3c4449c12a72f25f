#include "app/ui/wake.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace tolvane::ui {
namespace {

// The loop on a fake clock: a wait moves the clock on by the time asked
// for, or only up to a worker's wake-up scripted before it.
struct FakeLoop {
  FakeClock clock{100};
  Wake wake;
  std::vector<double> waits;   // the clock at each wake-up
  std::vector<double> frames;  // the clock at each frame drawn
  std::optional<double> post_at;  // a worker asks for a frame then
  bool hidden = false;
  double stop_at = 0;
  std::function<void()> on_frame;

  std::size_t run(double until) {
    stop_at = until;
    LoopSeams seams;
    seams.running = [&] { return clock.now() < stop_at; };
    seams.hidden = [&] { return hidden; };
    seams.input_arrived = [] { return false; };
    seams.frame = [&] {
      frames.push_back(clock.now());
      if (on_frame) on_frame();
    };
    seams.wait = [&](double seconds) {
      double next = clock.now() + seconds;
      if (post_at && *post_at <= next) {
        next = *post_at;
        post_at.reset();
        wake.waker()();
      }
      clock.set(next);
      waits.push_back(next);
    };
    return run_frame_loop(wake, clock, seams);
  }
};

TEST(Wake, NothingPendingWakesAtMostOnceASecondAndDrawsNothing) {
  FakeLoop loop;
  EXPECT_EQ(loop.run(110), 1u);  // the first frame only
  ASSERT_EQ(loop.waits.size(), 10u);
  for (std::size_t i = 1; i < loop.waits.size(); ++i) EXPECT_DOUBLE_EQ(loop.waits[i] - loop.waits[i - 1], 1.0);
}

TEST(Wake, DeadlinesWakeTheLoopAtTheirTime) {
  FakeLoop loop;
  loop.wake.at("reading", 102.5);
  loop.wake.at("toasts", 104.0);
  loop.wake.at("backup", 100.25);
  loop.run(106);
  EXPECT_EQ(loop.frames, (std::vector<double>{100, 100.25, 102.5, 104.0}));
  EXPECT_TRUE(loop.wake.empty());  // each deadline was taken once
}

TEST(Wake, ANamedDeadlineSetAgainIsReplacedNotAdded) {
  FakeLoop loop;
  loop.wake.at("settings", 103);
  loop.wake.at("settings", 101.5);
  loop.wake.at_earliest("settings", 102);
  EXPECT_EQ(loop.wake.deadline("settings"), 101.5);
  loop.run(105);
  EXPECT_EQ(loop.frames, (std::vector<double>{100, 101.5}));
}

TEST(Wake, AWorkerWakesTheLoopForAFrameAtOnce) {
  FakeLoop loop;
  loop.post_at = 100.4;
  loop.run(102);
  EXPECT_EQ(loop.frames, (std::vector<double>{100, 100.4}));
}

TEST(Wake, AFramesOwnRepaintRequestBecomesADeadline) {
  FakeLoop loop;
  int n = 0;
  // An animation: frames at once while it runs, then one 0.3 s later.
  loop.on_frame = [&] {
    ++n;
    if (n < 3)
      loop.wake.frame_wants(0.0, loop.clock.now());
    else if (n == 3)
      loop.wake.frame_wants(0.3, loop.clock.now());
    else
      loop.wake.frame_wants(std::nullopt, loop.clock.now());
  };
  loop.run(103);
  ASSERT_EQ(loop.frames.size(), 4u);
  EXPECT_DOUBLE_EQ(loop.frames[3], 100.3);
  EXPECT_TRUE(loop.wake.empty());
}

TEST(Wake, AHiddenWindowDrawsNothingButTheLoopStillTurns) {
  FakeLoop loop;
  loop.hidden = true;
  loop.wake.at("hidden", 100.25);
  EXPECT_EQ(loop.run(101), 0u);
  EXPECT_DOUBLE_EQ(loop.waits.front(), 100.25);
}

TEST(Wake, AWakerOutlivingTheServiceDoesNothing) {
  std::function<void()> waker;
  int posts = 0;
  {
    Wake wake;
    wake.set_poster([&] { ++posts; });
    waker = wake.waker();
    waker();
    EXPECT_TRUE(wake.requested());
    EXPECT_EQ(wake.timeout(0), 0.0);
    wake.disarm();
    waker();
  }
  waker();
  EXPECT_EQ(posts, 1);
}

}  // namespace
}  // namespace tolvane::ui
