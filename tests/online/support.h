#pragma once
// Clocks and a change signal for the online tests: time moves only when a
// test or a wait moves it, so windows, gaps and day changes take no time.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "core/library/library.h"
#include "core/online/source.h"
#include "core/scripture/builder.h"

namespace tolvane::online::test {

class FakeClock final : public Clock {
 public:
  std::chrono::steady_clock::time_point monotonic() const override {
    std::lock_guard lock(mutex_);
    return now_;
  }
  std::int64_t unix_secs() const override {
    std::lock_guard lock(mutex_);
    return unix_;
  }
  // Moves time to the deadline at once and remembers the wait.
  bool sleep_until(std::chrono::steady_clock::time_point deadline, std::stop_token stop) const override {
    std::lock_guard lock(mutex_);
    if (stop.stop_requested()) return false;
    if (deadline > now_) {
      sleeps_.push_back(deadline - now_);
      now_ = deadline;
    }
    return true;
  }

  void advance(std::chrono::steady_clock::duration d) {
    std::lock_guard lock(mutex_);
    now_ += d;
  }
  void set_unix(std::int64_t secs) {
    std::lock_guard lock(mutex_);
    unix_ = secs;
  }
  std::vector<std::chrono::steady_clock::duration> sleeps() const {
    std::lock_guard lock(mutex_);
    return sleeps_;
  }

 private:
  mutable std::mutex mutex_;
  mutable std::chrono::steady_clock::time_point now_{std::chrono::hours(1000)};
  std::int64_t unix_ = 1'750'000'000;
  mutable std::vector<std::chrono::steady_clock::duration> sleeps_;
};

// A chapter of `verses` verses, each holding "word".
inline model::Translation chapter_of(books::ChapterIdx c, std::uint32_t verses) {
  model::TranslationBuilder b(model::TranslationMeta{});
  b.begin_book(c.book());
  b.begin_chapter(c.chapter());
  for (std::uint32_t v = 1; v <= verses; ++v) {
    b.begin_verse(v, v);
    b.text("word");
  }
  return std::move(b).finish();
}

// Counts change callbacks and lets a test wait for the n-th.
class Changes {
 public:
  library::ChangeCallback callback() {
    return std::make_shared<const std::function<void()>>([this] {
      std::lock_guard lock(mutex_);
      ++count_;
      cv_.notify_all();
    });
  }
  void wait_for(int n) {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return count_ >= n; });
  }
  int count() {
    std::lock_guard lock(mutex_);
    return count_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int count_ = 0;
};

}  // namespace tolvane::online::test
