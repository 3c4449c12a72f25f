/*
 * Checks ADTS framing, status texts and the real AAC encoder by exact bytes, counts and error
 * texts. Hand-framed payloads go through the strict splitter, which refuses a damaged tail, and
 * through the lenient scan, which counts the whole frames before it. The encoder test then feeds
 * one second of tone in blocks and drains it, since samples short of a frame come out only at the
 * finish.
 */
#include "core/recording/aac.h"

#include <gtest/gtest.h>

#include "tests/core/recording/fixtures.h"

namespace tolvane::recording::aac {
namespace {

std::span<const std::uint8_t> as_bytes(const std::vector<std::uint8_t>& v) { return v; }

// Puts a header before each payload of counting bytes, so a payload of n takes n + 7 bytes: {3, 4}
// gives frames at bytes 0 and 10, 21 bytes in all.
std::vector<std::uint8_t> framed(const std::vector<std::size_t>& payloads) {
  std::vector<std::uint8_t> out;
  for (std::size_t n : payloads) {
    auto h = adts_header(n);
    out.insert(out.end(), h.begin(), h.end());
    for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(i));
  }
  return out;
}

TEST(Adts, HeaderCarriesTheFrameLength) {
  EXPECT_EQ(adts_header(0), (std::array<std::uint8_t, 7>{0xFF, 0xF1, 0x60, 0x40, 0x00, 0xFF, 0xFC}));
  // 2,041 + 7 = 2,048: bit 11 set.
  EXPECT_EQ(adts_header(2'041), (std::array<std::uint8_t, 7>{0xFF, 0xF1, 0x60, 0x41, 0x00, 0x1F, 0xFC}));
  // 93 + 7 = 100: its upper bits, 100 >> 3 = 12, fill byte 4 as 0x0C, and its low three bits, 4,
  // top byte 5: 4 << 5 | 0x1F = 0x9F.
  EXPECT_EQ(adts_header(93), (std::array<std::uint8_t, 7>{0xFF, 0xF1, 0x60, 0x40, 0x0C, 0x9F, 0xFC}));
}

TEST(Adts, SplitsPartsBackIntoPackets) {
  auto bytes = framed({3, 700, 1});
  auto packets = adts_packets(as_bytes(bytes)).value();
  ASSERT_EQ(packets.size(), 3u);
  EXPECT_EQ(packets[1].size(), 700u);
  // Packets are views into the input without their headers, so `bytes` must outlive them. The
  // first frame takes 3 + 7 = 10 bytes.
  EXPECT_EQ(packets[1].data(), bytes.data() + 10 + 7);
  EXPECT_TRUE(adts_packets({})->empty());
  EXPECT_EQ(whole_frames(as_bytes(bytes)).packets, 3u);
}

TEST(Adts, RefusesWhatIsNoPartFile) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::string error;
  };
  auto two = framed({3, 4});
  auto cut_header = framed({3});
  cut_header.insert(cut_header.end(), {0xFF, 0xF1, 0x60});
  auto long_frame = framed({3, 4});
  long_frame.pop_back();
  auto bad_sync = framed({3});
  // 0xF1 to 0xE1 clears one of the twelve sync bits.
  bad_sync[1] = 0xE1;
  const Case cases[] = {
      {cut_header, "no ADTS header at byte 10"},
      {long_frame, "a truncated ADTS frame at byte 10"},
      {framed({0}), "a truncated ADTS frame at byte 0"},
      {bad_sync, "no ADTS header at byte 0"},
  };
  for (const auto& c : cases) {
    auto r = adts_packets(as_bytes(c.bytes));
    ASSERT_FALSE(r) << c.error;
    EXPECT_EQ(r.error().full(), c.error);
  }
  EXPECT_EQ(whole_frames(as_bytes(long_frame)).bytes, 10u);
  // A frame with a CRC flag (protection_absent 0) and MPEG-2 ID is still taken.
  auto flagged = two;
  flagged[1] = 0xF8;
  EXPECT_TRUE(adts_packets(as_bytes(flagged)));
}

TEST(StatusText, FourPrintableBytesAreQuotedElseDecimal) {
  EXPECT_EQ(status_text("AudioConverterNew", 0x77686174), "AudioConverterNew failed: 'what'");
  EXPECT_EQ(status_text("avcodec_send_frame", -22), "avcodec_send_frame failed: -22");
  // The third byte, 0x01, is not printable, so the whole value falls back to decimal.
  EXPECT_EQ(status_text("x", 0x41420143), "x failed: 1094844739");
}

TEST(Encoder, EncodesWholeFramesAndDrainsAtFinish) {
  auto enc = Encoder::create();
  ASSERT_TRUE(enc) << enc.error().full();
  Encoder& e = **enc;
  EXPECT_EQ(e.priming_frames(), 1'024u);
  EXPECT_EQ(e.max_packet_size(), 768u);
  EXPECT_TRUE(e.encode({})->empty());
  std::size_t packets = 0;
  std::size_t bytes = 0;
  // Blocks smaller than a frame lose nothing: 10 × 1,600 = 16,000 samples.
  for (int i = 0; i < 10; ++i) {
    auto block = test::tone(1'600, 440.0, static_cast<std::size_t>(i) * 1'600);
    auto out = e.encode(block);
    ASSERT_TRUE(out) << out.error().full();
    packets += out->size();
    for (auto& p : *out) {
      EXPECT_LE(p.size(), 768u);
      bytes += p.size();
    }
  }
  auto last = e.finish();
  ASSERT_TRUE(last) << last.error().full();
  packets += last->size();
  for (auto& p : *last) bytes += p.size();
  // 16,000 samples and the priming: ⌈(16,000 + 1,024) / 1,024⌉ frames.
  EXPECT_EQ(packets, 17u);
  // About 32 kbit/s over one second.
  EXPECT_GT(bytes, 2'000u);
  EXPECT_LT(bytes, 6'000u);
  EXPECT_FALSE(e.encode(test::tone(10)));
}

}  // namespace
}  // namespace tolvane::recording::aac
