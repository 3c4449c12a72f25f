#pragma once
// What the audio callbacks send the recorder thread: mono float samples at
// the input's rate, or the text of a failure. The callbacks never wait on
// the recorder: a push only takes the queue's lock for the append.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tolvane::recorder {

struct AudioMessage {
  enum class Kind : std::uint8_t { Samples, Failed };
  Kind kind = Kind::Samples;
  std::vector<float> samples;
  std::string error;
};

class Channel {
 public:
  void push(AudioMessage message) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(message));
    }
    ready_.notify_one();
  }
  // The next message, or none once `timeout` passes without one.
  std::optional<AudioMessage> receive(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    if (!ready_.wait_for(lock, timeout, [&] { return !queue_.empty(); })) return std::nullopt;
    AudioMessage m = std::move(queue_.front());
    queue_.pop_front();
    return m;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<AudioMessage> queue_;
};

}  // namespace tolvane::recorder
