#pragma once
// One message from a short-lived detached worker to the UI thread: the
// worker fills the slot once and wakes the window; the UI takes it on a
// later frame without blocking. Only the slot is shared, so a UI that
// dropped its end makes the worker's message go nowhere.

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "core/spawn.h"

namespace tolvane::ui {

template <class T>
struct OneShot {
  std::mutex mutex;
  std::condition_variable done;
  std::optional<T> message;

  // The message once it has come; never blocks.
  std::optional<T> take() {
    std::lock_guard lock(mutex);
    return std::exchange(message, std::nullopt);
  }
  // Blocks until the message has come (tests, scripts); leaves it in place.
  void wait() {
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return message.has_value(); });
  }
};

// Starts `work` (returning T) on a detached thread; its result goes into
// the returned slot, then `wake` (when set) asks for a frame. When the
// system refuses the thread the slot holds `refused(error)` at once.
template <class T, class F, class R>
std::shared_ptr<OneShot<T>> run_detached(F work, std::function<void()> wake, R refused) {
  auto slot = std::make_shared<OneShot<T>>();
  auto fill = [slot](T message) {
    {
      std::lock_guard lock(slot->mutex);
      slot->message = std::move(message);
    }
    slot->done.notify_all();
  };
  auto thread = spawn("", [fill, work = std::move(work), wake]() mutable {
    fill(work());
    if (wake) wake();
  });
  if (thread) {
    thread->detach();
  } else {
    fill(refused(thread.error()));
    if (wake) wake();
  }
  return slot;
}

}  // namespace tolvane::ui
