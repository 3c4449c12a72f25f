#pragma once
// A running sermon recording: a thread "recorder" that opens the audio
// input, converts what arrives to 16 kHz mono, feeds the chunk writer in
// blocks of 0.1 s, and publishes a few live values its owner reads without
// a lock. Dropping a recording finishes it as `stop` does.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/error.h"
#include "core/recording/chunk_writer.h"
#include "core/recording/manifest.h"
#include "platform/recorder/audio.h"

namespace tolvane::recorder {

inline constexpr std::size_t BLOCK = 1'600;
inline constexpr int EMPTY_WAITS = 8;
inline constexpr std::uint64_t LOOK_EVERY = 80'000;

enum class Permission : std::uint8_t { Pending, Granted, Denied };

inline constexpr std::string_view MICROPHONE_DENIED =
    "Tolvane isn't allowed to use the microphone. Turn it on in System Settings → Privacy & Security → "
    "Microphone, then record again.";
inline constexpr std::string_view SYSTEM_AUDIO_DENIED =
    "Tolvane isn't allowed to record this computer's audio. Turn it on in System Settings → Privacy & "
    "Security → Screen & System Audio Recording, then record again.";

// An open input: whatever keeps it running, and its sample rate.
struct OpenInput {
  std::shared_ptr<void> keep;
  double rate = 16'000;
};

// What a test replaces: the permission (Linux asks none, so the default
// grants it), the audio input, the list of playing applications, the
// receive wait and the chunk writer's options.
struct Options {
  // Gives the first answer; a pending one is later set through the atomic.
  std::function<Permission(recording::Source, std::shared_ptr<std::atomic<Permission>>)> permission;
  std::function<Result<OpenInput>(recording::Source, std::shared_ptr<Channel>)> open;
  std::function<std::vector<std::string>()> playing;
  std::chrono::milliseconds wait{250};
  recording::WriterOptions writer;
};

struct Shared {
  std::atomic<std::uint64_t> samples{0};
  std::atomic<float> level{0};
  std::atomic<std::uint32_t> parts{0};
  std::atomic<bool> stop{false};
  std::atomic<bool> waiting{false};
  std::atomic<bool> ended{false};  // the thread has returned
};

// 16 kHz from any input rate: each output sample is the plain mean of the
// input samples since the one before; below 16 kHz samples repeat.
class Converter {
 public:
  void set_rate(double rate) { step_ = rate / 16'000.0; }
  double step() const { return step_; }
  void push(std::span<const float> in, std::deque<std::int16_t>& out);

 private:
  double step_ = 1.0;
  double phase_ = 0;
  float sum_ = 0;
  std::uint32_t count_ = 0;
};

// The level of a block: its root mean square over 32,767.
float block_level(std::span<const std::int16_t> block);

// The name heard most, the later one on a tie; empty for no names.
std::string tally_winner(const std::vector<std::pair<std::string, std::uint32_t>>& tally);

// "m:ss", from an hour on "h:mm:ss".
std::string duration_label(std::uint64_t seconds);

class Recording {
 public:
  // Blocks until the thread has opened the input, started waiting for the
  // permission, or failed.
  static Result<Recording> start(const std::filesystem::path& data_folder, recording::Source source,
                                 Options options = {});
  Recording(Recording&&) noexcept;
  Recording& operator=(Recording&&) noexcept;
  ~Recording();

  const std::string& id() const { return id_; }
  std::filesystem::path dir(const std::filesystem::path& data_folder) const;
  recording::Source source() const { return source_; }
  std::chrono::milliseconds elapsed() const;
  float level() const;
  bool waiting() const;
  std::uint32_t parts() const;
  // The thread ended by itself, which it does only by failing.
  bool failed() const;
  Result<recording::Manifest> stop();

  struct Thread;

 private:
  Recording() = default;
  std::string id_;
  recording::Source source_ = recording::Source::Microphone;
  std::shared_ptr<Shared> shared_;
  std::unique_ptr<Thread> thread_;
};

// The input the recorder opens by default: PulseAudio.
Result<OpenInput> open_pulse(recording::Source source, std::shared_ptr<Channel> channel);

}  // namespace tolvane::recorder
