#include "app/ui/wake.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace tolvane::ui {
namespace {

// The loop on a fake clock: a wait moves the clock on by the time asked
// for, or only up to a worker's wake-up scripted before it.
struct FakeLoop {
  FakeClock clock{100};
  Wake wake;
  std::vector<double> waits;   // the clock at each wake-up from a sleep
  std::vector<double> frames;  // the clock at each frame drawn
  std::vector<bool> held;      // whether each was drawn at the time of the one before
  std::vector<bool> settling;  // what the loop said after each frame
  std::function<std::uint64_t()> digest;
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
    seams.frame = [&](bool h) {
      frames.push_back(clock.now());
      held.push_back(h);
      if (on_frame) on_frame();
    };
    seams.digest = digest;
    seams.drawn = [&](bool more) { settling.push_back(more); };
    seams.wait = [&](double seconds) {
      double next = clock.now() + seconds;
      if (post_at && *post_at <= next) {
        next = *post_at;
        post_at.reset();
        wake.waker()();
      }
      clock.set(next);
      if (seconds > 0) waits.push_back(next);
    };
    return run_frame_loop(wake, clock, seams);
  }
  // The times frames were drawn at, each once (a frame and those that
  // follow it at once share one).
  std::vector<double> times() const {
    std::vector<double> out;
    for (double t : frames)
      if (out.empty() || out.back() != t) out.push_back(t);
    return out;
  }
};

TEST(Wake, NothingPendingWakesAtMostOnceASecondAndDrawsNothing) {
  FakeLoop loop;
  EXPECT_EQ(loop.run(110), 1u + SETTLE_FRAMES);  // the first frame and the two after it
  ASSERT_EQ(loop.waits.size(), 10u);
  for (std::size_t i = 1; i < loop.waits.size(); ++i) EXPECT_DOUBLE_EQ(loop.waits[i] - loop.waits[i - 1], 1.0);
}

TEST(Wake, DeadlinesWakeTheLoopAtTheirTime) {
  FakeLoop loop;
  loop.wake.at("reading", 102.5);
  loop.wake.at("toasts", 104.0);
  loop.wake.at("backup", 100.25);
  loop.run(106);
  EXPECT_EQ(loop.times(), (std::vector<double>{100, 100.25, 102.5, 104.0}));
  EXPECT_TRUE(loop.wake.empty());  // each deadline was taken once
}

TEST(Wake, ANamedDeadlineSetAgainIsReplacedNotAdded) {
  FakeLoop loop;
  loop.wake.at("settings", 103);
  loop.wake.at("settings", 101.5);
  loop.wake.at_earliest("settings", 102);
  EXPECT_EQ(loop.wake.deadline("settings"), 101.5);
  loop.run(105);
  EXPECT_EQ(loop.times(), (std::vector<double>{100, 101.5}));
}

TEST(Wake, AWorkerWakesTheLoopForAFrameAtOnce) {
  FakeLoop loop;
  loop.post_at = 100.4;
  loop.run(102);
  EXPECT_EQ(loop.times(), (std::vector<double>{100, 100.4}));
}

TEST(Wake, AFramesOwnRepaintRequestBecomesADeadline) {
  FakeLoop loop;
  int n = 0;
  // An animation: frames at once while it runs, then one at 100.3 (each
  // frame asks again, as the window's do).
  loop.on_frame = [&] {
    ++n;
    const double now = loop.clock.now();
    if (n < 3)
      loop.wake.frame_wants(0.0, now);
    else if (now < 100.3)
      loop.wake.frame_wants(100.3 - now, now);
    else
      loop.wake.frame_wants(std::nullopt, now);
  };
  loop.run(103);
  ASSERT_EQ(loop.times().size(), 2u);
  EXPECT_DOUBLE_EQ(loop.times()[1], 100.3);
  EXPECT_TRUE(loop.wake.empty());
}

// What a frame did after its controls were drawn (a click's result, a
// worker's answer taken in late) shows in the frames after it, asked for by
// nobody.
TEST(Wake, AFrameIsFollowedByFramesUntilOneDrawsWhatTheLastDrew) {
  const struct {
    const char* what;
    int changes;          // frames after the first whose picture differs from the one before
    std::size_t drawn;    // frames drawn at 100
  } cases[] = {
      {"nothing changes: two more frames", 0, 1 + SETTLE_FRAMES},
      {"the next frame changes: two more after it", 1, 1 + SETTLE_FRAMES},
      {"three changes in a row", 3, 1 + 3 + 1},
      {"an endless change stops at the limit", 1000, 1 + SETTLE_LIMIT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeLoop loop;
    std::uint64_t picture = 0;
    int drawn = 0;
    loop.digest = [&] { return drawn++ <= c.changes ? ++picture : picture; };
    loop.run(100.5);
    EXPECT_EQ(loop.frames.size(), c.drawn);
    EXPECT_EQ(loop.times(), (std::vector<double>{100}));
    // Each frame but the last said more were to come.
    ASSERT_EQ(loop.settling.size(), c.drawn);
    EXPECT_FALSE(loop.settling.back());
    for (std::size_t i = 0; i + 1 < loop.settling.size(); ++i) EXPECT_TRUE(loop.settling[i]);
  }
}

TEST(Wake, AReasonDuringTheFramesAfterStartsThemAgain) {
  FakeLoop loop;
  int n = 0;
  // The second frame asks for one at once (an animation's last step).
  loop.on_frame = [&] {
    if (++n == 2) loop.wake.frame_wants(0.0, loop.clock.now());
  };
  loop.run(100.5);
  EXPECT_EQ(loop.frames.size(), 3u + SETTLE_FRAMES);  // the first, the second, the one it asked for and two more
}

// An animation asks for its frames at its own rate; a frame drawn for it
// alone owes none after it, and the frames owed to a frame drawn for a
// reason are drawn at that frame's time, where the animation holds still.
struct Pulse {
  FakeLoop& loop;
  double every;         // the animation's rate
  double until = 1e9;   // it stops asking then
  double shown = 0;     // the time it last drew at
  int state = 0;        // what else the picture shows
  bool display_rate = false;
  explicit Pulse(FakeLoop& l, double e, bool display = false) : loop(l), every(e), display_rate(display) {
    loop.on_frame = [this] {
      if (!loop.held.back()) shown = loop.clock.now();
      if (shown < until)
        loop.wake.animation_wants(every, shown, display_rate);
      else
        loop.wake.animation_wants(std::nullopt, shown);
    };
    loop.digest = [this] { return static_cast<std::uint64_t>(shown * 1000) * 31 + static_cast<std::uint64_t>(state); };
  }
};

TEST(Wake, AnAnimationAloneGetsTheFramesItAsksForAndNoMore) {
  FakeLoop loop;
  Pulse pulse(loop, 0.125);
  loop.run(101.01);
  // The first frame and the two it owes, then one frame each 1/8 s.
  ASSERT_EQ(loop.frames.size(), 3u + 8u);
  for (std::size_t i = 3; i < loop.frames.size(); ++i) {
    EXPECT_DOUBLE_EQ(loop.frames[i] - loop.frames[i - 1], 0.125);
    EXPECT_FALSE(loop.held[i]);
    EXPECT_FALSE(loop.settling[i]);
  }
  EXPECT_TRUE(loop.held[1] && loop.held[2]);
}

TEST(Wake, FramesOwedBesideAnAnimationStopWhenNothingElseChanges) {
  const struct {
    const char* what;
    int changes;        // held frames whose picture differs from the one before
    std::size_t drawn;  // frames drawn at the worker's time
  } cases[] = {
      {"a worker's answer that changes nothing more", 0, 1 + SETTLE_FRAMES},
      {"one that shows in the frame after", 1, 1 + SETTLE_FRAMES},
      {"a change three frames long", 3, 1 + 3 + 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeLoop loop;
    Pulse pulse(loop, 0.125);
    loop.post_at = 100.3;
    int left = -1;
    const auto animate = loop.on_frame;
    loop.on_frame = [&] {
      if (loop.clock.now() == 100.3 && !loop.held.back()) left = c.changes;
      if (loop.held.back() && left > 0) {
        --left;
        ++pulse.state;
      }
      animate();
    };
    loop.run(100.6);
    std::size_t at_worker = 0;
    for (std::size_t i = 0; i < loop.frames.size(); ++i) at_worker += loop.frames[i] == 100.3;
    EXPECT_EQ(at_worker, c.drawn);
    // Beside them, only the pulse's own frames, 1/8 s apart from the last.
    const std::vector<double> times = loop.times();
    ASSERT_EQ(times.size(), 6u);
    EXPECT_EQ(times[3], 100.3);
    EXPECT_NEAR(times[4] - times[3], 0.125, 1e-9);
    EXPECT_NEAR(times[5] - times[4], 0.125, 1e-9);
  }
}

// A slide at the display's rate takes in what else wants a frame (input
// faster than the display, a worker) and the frames owed: the window draws
// no faster than the display.
TEST(Wake, BesideAnAnimationAtTheDisplaysRateEverythingWaitsForItsFrames) {
  FakeLoop loop;
  Pulse slide(loop, 0.02, true);
  loop.post_at = 100.105;
  loop.run(100.199);
  ASSERT_EQ(loop.frames.size(), 10u);
  for (std::size_t i = 0; i < loop.frames.size(); ++i) {
    EXPECT_NEAR(loop.frames[i], 100 + 0.02 * static_cast<double>(i), 1e-9) << i;
    EXPECT_FALSE(loop.held[i]) << i;
  }
}

TEST(Wake, AnAnimationsLastFrameIsFollowedByOneThatShowsItAtRest) {
  FakeLoop loop;
  Pulse pulse(loop, 0.25);
  pulse.until = 100.5;
  loop.run(102);
  // 100 (and the two it owes), 100.25, then 100.5, which asked for nothing
  // more and changed: one frame more at its time.
  EXPECT_EQ(loop.frames, (std::vector<double>{100, 100, 100, 100.25, 100.5, 100.5}));
  EXPECT_TRUE(loop.held.back());
  EXPECT_FALSE(loop.wake.animating());
}

TEST(Wake, AHiddenWindowDrawsNothingButTheLoopStillTurns) {
  FakeLoop loop;
  loop.hidden = true;
  loop.wake.at("hidden", 100.25);
  EXPECT_EQ(loop.run(101), 0u);
  // It owes nothing while hidden: it sleeps.
  EXPECT_DOUBLE_EQ(loop.waits.front(), 100.25);
  EXPECT_EQ(loop.waits.size(), 2u);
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
