#pragma once
// Small helpers of the recording tests: a scratch folder, file bytes, a
// tone, a stand-in AAC stream whose packets and failures a test sets, and a
// wait for what a recorder thread does.

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "core/recording/aac.h"

namespace tolvane::recording::test {

namespace fs = std::filesystem;

class Scratch {
 public:
  explicit Scratch(std::string_view tag = "rec") {
    static std::atomic<int> counter{0};
    path_ = fs::temp_directory_path() / fmt::format("tolvane-{}-{}-{}", tag, ::getpid(), counter++);
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

inline std::string bytes_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::vector<std::int16_t> tone(std::size_t samples, double hz = 440.0, std::size_t offset = 0) {
  std::vector<std::int16_t> out(samples);
  for (std::size_t i = 0; i < samples; ++i)
    out[i] = static_cast<std::int16_t>(12'000.0 * std::sin(2.0 * M_PI * hz * static_cast<double>(i + offset) / 16'000.0));
  return out;
}

// One packet of `packet_bytes` bytes for every `samples_per_packet`
// samples; fails from its `fail_after`-th encode call on.
class FakeStream final : public aac::Stream {
 public:
  std::uint32_t samples_per_packet = aac::FRAME;
  std::size_t packet_bytes = 100;
  int fail_after = -1;
  bool fail_finish = false;

  Result<std::vector<aac::Packet>> encode(std::span<const std::int16_t> samples) override {
    if (fail_after >= 0 && calls_++ >= fail_after) return fail("the encoder broke");
    held_ += samples.size();
    std::vector<aac::Packet> out;
    for (; held_ >= samples_per_packet; held_ -= samples_per_packet)
      out.emplace_back(packet_bytes, static_cast<std::uint8_t>(out.size()));
    return out;
  }
  Result<std::vector<aac::Packet>> finish() override {
    if (fail_finish) return fail("the encoder broke at the end");
    std::vector<aac::Packet> out;
    if (held_ > 0) out.emplace_back(packet_bytes, 7);
    return out;
  }
  std::uint32_t priming_frames() const override { return 1'024; }

 private:
  std::uint64_t held_ = 0;
  int calls_ = 0;
};

// Whether `f` holds within ten seconds.
template <class F>
bool eventually(F&& f) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!f()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::yield();
  }
  return true;
}

}  // namespace tolvane::recording::test
