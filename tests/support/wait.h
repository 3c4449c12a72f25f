#pragma once
// Waiting on a condition with a time limit. Under a loaded machine a count
// of frames or polls can run out long before the condition holds, so every
// wait in the tests is bounded by time instead.

#include <chrono>
#include <thread>

namespace tolvane::test_support {

inline constexpr std::chrono::seconds WAIT_LIMIT{30};

// Runs `step` until `done` holds or `limit` has passed; whether it holds.
template <class Done, class Step>
bool wait_until(Done&& done, Step&& step, std::chrono::milliseconds limit = WAIT_LIMIT) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return done();
    step();
  }
  return true;
}

// The same with a short pause between the checks.
template <class Done>
bool wait_until(Done&& done, std::chrono::milliseconds limit = WAIT_LIMIT) {
  return wait_until(done, [] { std::this_thread::sleep_for(std::chrono::milliseconds(2)); }, limit);
}

}  // namespace tolvane::test_support
