/*
 * Wraps AAC packets that are already encoded in an MPEG-4 audio file. Bytes and the box helpers
 * build the nested structures from the inside out, and moov uses them to describe the packets from
 * their sizes alone. write_m4a sends the file type, that index and then the packets, without
 * seeking back. The sizes must therefore be complete before the call, and the reader must deliver
 * the same packets in the same order.
 */
#include "core/recording/mp4.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <system_error>

#include "core/recording/aac.h"

namespace tolvane::recording::mp4 {

namespace {

// Appends integers high byte first. The wider methods shift and pass down, and u8 masks off the
// rest: u16(0x1234) appends 0x12, then 0x34.
class Bytes {
 public:
  Bytes& u8(std::uint32_t v) {
    s_.push_back(static_cast<char>(v & 0xFF));
    return *this;
  }
  Bytes& u16(std::uint32_t v) { return u8(v >> 8).u8(v); }
  Bytes& u24(std::uint32_t v) { return u8(v >> 16).u16(v); }
  Bytes& u32(std::uint32_t v) { return u16(v >> 16).u16(v); }
  Bytes& zeros(std::size_t n) {
    s_.append(n, '\0');
    return *this;
  }
  Bytes& text(std::string_view t) {
    s_.append(t);
    return *this;
  }
  Bytes& raw(const std::string& b) {
    s_.append(b);
    return *this;
  }
  const std::string& str() const { return s_; }

 private:
  std::string s_;
};

// The size counts itself and the type: a 20-byte payload gives 28. type must have four characters,
// as nothing here pads it.
std::string box(std::string_view type, const std::string& payload) {
  Bytes b;
  b.u32(static_cast<std::uint32_t>(payload.size() + 8)).text(type).raw(payload);
  return b.str();
}

std::string full_box(std::string_view type, std::uint8_t version, std::uint32_t flags, const std::string& payload) {
  Bytes b;
  b.u8(version).u24(flags).raw(payload);
  return box(type, b.str());
}

void unity_matrix(Bytes& b) {
  b.u32(0x0001'0000).u32(0).u32(0).u32(0).u32(0x0001'0000).u32(0).u32(0).u32(0).u32(0x4000'0000);
}

// The length is one byte whose high bit would announce another, so a payload must stay below 128
// bytes. The largest here, for tag 3, has 25.
std::string descriptor(std::uint8_t tag, const std::string& payload) {
  Bytes b;
  b.u8(tag).u8(static_cast<std::uint32_t>(payload.size())).raw(payload);
  return b.str();
}

}  // namespace

// The length of the result does not depend on first_offset, which changes only values inside stco.
// write_m4a relies on this.
std::string moov(std::uint32_t priming, std::uint64_t limit, std::span<const std::uint32_t> sizes,
                 std::uint32_t first_offset) {
  const std::uint64_t n = sizes.size();
  std::uint64_t total = 0;
  std::uint32_t largest = 0;
  for (auto s : sizes) {
    total += s;
    largest = std::max(largest, s);
  }
  const std::uint64_t frames = n * aac::FRAME;
  // With 10,000 frames, 2,000 of priming and a limit of 7,500, 8,000 remain and 7,500 are shown.
  // The comparison keeps the unsigned subtraction from wrapping.
  const std::uint64_t shown = std::min(frames > priming ? frames - priming : 0, limit);
  const auto duration = static_cast<std::uint32_t>(shown);
  const std::uint64_t chunks = (n + CHUNK_PACKETS - 1) / CHUNK_PACKETS;
  std::uint32_t average = 0;
  if (n > 0) {
    // 40,000 bytes over 160,000 frames, or 10 s, give 32,000 bits a second. The clamp keeps the
    // cast from double in range.
    double rate = static_cast<double>(total) * 8.0 / (static_cast<double>(frames) / 16'000.0);
    average = static_cast<std::uint32_t>(std::clamp(rate, 0.0, 4'294'967'295.0));
  }

  Bytes mvhd;
  mvhd.u32(0).u32(0).u32(16'000).u32(duration).u32(0x0001'0000).u16(0x0100).zeros(10);
  unity_matrix(mvhd);
  mvhd.zeros(24).u32(2);

  Bytes tkhd;
  tkhd.u32(0).u32(0).u32(1).u32(0).u32(duration).zeros(8).u16(0).u16(0).u16(0x0100).u16(0);
  unity_matrix(tkhd);
  tkhd.u32(0).u32(0);

  Bytes elst;
  // The one edit starts at priming and lasts duration, so players skip the encoder's lead-in and
  // whatever lies past limit. mdhd still counts all frames.
  elst.u32(1).u32(duration).u32(priming).u16(1).u16(0);

  Bytes mdhd;
  mdhd.u32(0).u32(0).u32(16'000).u32(static_cast<std::uint32_t>(frames)).u16(0x55C4).u16(0);

  Bytes hdlr;
  hdlr.u32(0).text("soun").zeros(12).text("SoundHandler").u8(0);

  Bytes smhd;
  smhd.u16(0).u16(0);

  Bytes dref;
  dref.u32(1).raw(full_box("url ", 0, 1, {}));

  Bytes config;
  config.u8(0x40).u8(0x15).u24(largest).u32(largest * 125).u32(average).raw(descriptor(5, "\x14\x08"));
  Bytes es;
  es.u16(0).u8(0).raw(descriptor(4, config.str())).raw(descriptor(6, "\x02"));
  const std::string esds = full_box("esds", 0, 0, descriptor(3, es.str()));

  Bytes mp4a;
  mp4a.zeros(6).u16(1).zeros(8).u16(1).u16(16).u16(0).u16(0).u32(16'000u << 16).raw(esds);
  Bytes stsd;
  stsd.u32(1).raw(box("mp4a", mp4a.str()));

  Bytes stts;
  stts.u32(1).u32(static_cast<std::uint32_t>(n)).u32(aac::FRAME);

  Bytes stsc;
  {
    std::uint32_t entries = 0;
    Bytes rows;
    if (n > 0) {
      // A row holds for the chunks after it until the next row, so a second is needed only for a
      // shorter last chunk. If CHUNK_PACKETS were 10, 25 packets would give the rows (1, 10, 1)
      // and (3, 5, 1).
      rows.u32(1).u32(static_cast<std::uint32_t>(std::min<std::uint64_t>(n, CHUNK_PACKETS))).u32(1);
      ++entries;
      if (chunks > 1 && n % CHUNK_PACKETS != 0) {
        rows.u32(static_cast<std::uint32_t>(chunks))
            .u32(static_cast<std::uint32_t>(n - (chunks - 1) * CHUNK_PACKETS))
            .u32(1);
        ++entries;
      }
    }
    stsc.u32(entries).raw(rows.str());
  }

  Bytes stsz;
  stsz.u32(0).u32(static_cast<std::uint32_t>(n));
  for (auto s : sizes) stsz.u32(s);

  Bytes stco;
  stco.u32(static_cast<std::uint32_t>(chunks));
  std::uint32_t offset = first_offset;
  for (std::uint64_t i = 0; i < n; ++i) {
    // Packets lie back to back, so the running sum of sizes is each packet's offset, and a chunk
    // takes that of its first packet.
    if (i % CHUNK_PACKETS == 0) stco.u32(offset);
    offset += sizes[i];
  }

  Bytes sgpd;
  sgpd.text("roll").u32(2).u32(1).u16(0xFFFF);
  Bytes sbgp;
  sbgp.text("roll").u32(1).u32(static_cast<std::uint32_t>(n)).u32(1);

  const std::string stbl = box("stbl", full_box("stsd", 0, 0, stsd.str()) + full_box("stts", 0, 0, stts.str()) +
                                           full_box("stsc", 0, 0, stsc.str()) + full_box("stsz", 0, 0, stsz.str()) +
                                           full_box("stco", 0, 0, stco.str()) + full_box("sgpd", 1, 0, sgpd.str()) +
                                           full_box("sbgp", 0, 0, sbgp.str()));
  const std::string minf =
      box("minf", full_box("smhd", 0, 0, smhd.str()) + box("dinf", full_box("dref", 0, 0, dref.str())) + stbl);
  const std::string mdia = box("mdia", full_box("mdhd", 0, 0, mdhd.str()) + full_box("hdlr", 0, 0, hdlr.str()) + minf);
  const std::string trak =
      box("trak", full_box("tkhd", 0, 7, tkhd.str()) + box("edts", full_box("elst", 0, 0, elst.str())) + mdia);
  return box("moov", full_box("mvhd", 0, 0, mvhd.str()) + trak);
}

Result<void> write_m4a(std::FILE* out, std::uint32_t priming, std::uint64_t limit,
                       std::span<const std::uint32_t> sizes, const PacketReader& packets) {
  std::uint64_t total = 0;
  for (auto s : sizes) total += s;
  // Tested in 64 bits and before the first write, so a refused recording leaves out untouched.
  if (total + 1'048'576 >= 4'294'967'295ULL) return fail("recording too long for 32-bit chunk offsets");
  // `mdhd` counts every packet's samples in 32 bits.
  if (static_cast<std::uint64_t>(sizes.size()) * aac::FRAME >= (1ULL << 32))
    return fail("recording too long for 32-bit durations");
  // The offsets depend on the length of moov itself, so it is built once to measure and once for
  // real. 36 is the 28 bytes of ftyp plus the 8 of the mdat header: after a moov of 1,000 bytes
  // the first packet lies at 1,036. out must stand at the start of its file.
  const std::size_t length = moov(priming, limit, sizes, 0).size();
  const std::string movie = moov(priming, limit, sizes, static_cast<std::uint32_t>(length + 36));
  Bytes head;
  head.u32(28).text("ftypM4A ").u32(0).text("M4A mp42isom").raw(movie).u32(static_cast<std::uint32_t>(total + 8)).text(
      "mdat");
  auto write_error = [] { return Error(std::error_code(errno, std::generic_category()).message()); };
  if (std::fwrite(head.str().data(), 1, head.str().size(), out) != head.str().size()) return fail(write_error());
  std::uint64_t copied = 0;
  for (;;) {
    auto next = packets();
    if (!next) return fail(std::move(next).error().context("copying packets"));
    if (next->empty()) break;
    if (std::fwrite(next->data(), 1, next->size(), out) != next->size())
      return fail(write_error().context("copying packets"));
    copied += next->size();
  }
  // The sizes went out before the packets, so another byte count would leave the index pointing at
  // wrong data. On any error out holds a partial file, and a write still buffered can fail later,
  // when the caller flushes or closes it.
  if (copied != total) return fail("packets hold {} bytes, sizes say {}", copied, total);
  return {};
}

}  // namespace tolvane::recording::mp4
