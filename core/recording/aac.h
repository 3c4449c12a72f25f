#pragma once
// AAC-LC parts: the encoder over libavcodec (mono, 16 kHz, 32 kbit/s,
// 1,024 samples a packet), the 7-byte ADTS header written before every
// packet of a part file, and the splitter that takes a part file apart.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace tolvane::recording::aac {

using Packet = std::vector<std::uint8_t>;

inline constexpr std::uint32_t FRAME = 1'024;
inline constexpr std::uint32_t BIT_RATE = 32'000;
// The most one ADTS frame of ours takes: the header and 6,144 bits of one
// channel. A part file larger than its packets allow is refused unread.
inline constexpr std::uint64_t PACKET_BOUND = 7 + 768;

// The ADTS header of a packet of `payload` bytes (AAC LC, 16 kHz, mono,
// no CRC, variable bit rate).
std::array<std::uint8_t, 7> adts_header(std::size_t payload);

// The raw packets of a part file, as views into `bytes`, in file order:
// "no ADTS header at byte {}" where no header starts, "a truncated ADTS
// frame at byte {}" for a frame without payload or reaching past the end.
Result<std::vector<std::span<const std::uint8_t>>> adts_packets(std::span<const std::uint8_t> bytes);

// How many leading bytes of `bytes` are whole ADTS frames, and how many
// frames they are: where a part cut short by a death is cut.
struct WholeFrames {
  std::size_t bytes = 0;
  std::uint32_t packets = 0;
};
WholeFrames whole_frames(std::span<const std::uint8_t> bytes);

// "{call} failed: '{four}'" when the status's four big-endian bytes are
// printable, else "{call} failed: {status}" in signed decimal.
std::string status_text(std::string_view call, std::int32_t status);

// What the chunk writer feeds: the encoder, or a test's stand-in.
class Stream {
 public:
  virtual ~Stream() = default;
  // Any count of samples, also none; gives the packets now complete.
  virtual Result<std::vector<Packet>> encode(std::span<const std::int16_t> samples) = 0;
  // The last packets; the stream is not used again.
  virtual Result<std::vector<Packet>> finish() = 0;
  virtual std::uint32_t priming_frames() const = 0;
};

class Encoder final : public Stream {
 public:
  // libavcodec's native "aac" encoder, one thread; fails when libavcodec
  // cannot be loaded or the encoder cannot be opened.
  static Result<std::unique_ptr<Encoder>> create();
  ~Encoder() override;

  Result<std::vector<Packet>> encode(std::span<const std::int16_t> samples) override;
  // Sends the short last frame, then the end, and drains to the end.
  Result<std::vector<Packet>> finish() override;
  std::uint32_t priming_frames() const override { return priming_frames_; }
  std::uint32_t max_packet_size() const { return max_packet_size_; }

  struct State;

 private:
  explicit Encoder(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
  std::uint32_t priming_frames_ = 0;
  std::uint32_t max_packet_size_ = 768;  // 6,144 bits a channel
};

}  // namespace tolvane::recording::aac
