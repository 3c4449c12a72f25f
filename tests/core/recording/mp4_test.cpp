/*
 * Tests MP4 output from single bytes up to whole recordings. The low-level tests find boxes by
 * their type letters and read big-endian fields at fixed offsets behind them. The assembly tests
 * make a real recording through record, alter or inspect its folder, and let ffprobe measure the
 * result. An audio.m4a that already exists is returned unchanged, so a test that needs a fresh
 * build has to prepare the folder before the first successful call.
 */
#include "tests/support/build_paths.h"
#include "core/recording/mp4.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>

#include "core/recording/chunk_writer.h"
#include "core/recording/wav.h"
#include "core/study/assemble.h"
#include "tests/core/recording/fixtures.h"

namespace tolvane::recording::mp4 {
namespace {

namespace fs = std::filesystem;
using test::bytes_of;
using test::Scratch;

// Each char passes through unsigned char, because a signed char of 0x80 or more would widen with
// its sign and fill the higher bytes with ones. The bytes 00 00 04 9E give 4 * 256 + 158 = 1182.
std::uint32_t be32(const std::string& b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) << 24 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3]));
}

// The payload offset of the first box of `type` in `b` (a plain scan; the
// four letters never occur in these test files' other bytes).
std::size_t find_box(const std::string& b, std::string_view type) {
  auto at = b.find(type);
  EXPECT_NE(at, std::string::npos) << type;
  return at + 4;
}

TEST(Moov, LengthFollowsPacketsChunksAndEntries) {
  struct Case {
    std::size_t n;
    std::uint32_t chunks, entries;
  };
  // Packets go into chunks of 64, and stsc holds one entry for each run of equally filled chunks.
  // So 128 packets make two chunks but one entry, while 130 make chunks of 64, 64 and 2 and thus
  // two entries.
  for (auto c : {Case{0, 0, 0}, Case{1, 1, 1}, Case{64, 1, 1}, Case{65, 2, 2}, Case{128, 2, 1}, Case{130, 3, 2}}) {
    std::vector<std::uint32_t> sizes(c.n, 90);
    auto m = moov(1'024, UINT64_MAX, sizes, 0);
    // For 130 packets this is 626 + 520 + 12 + 24 = 1182: four bytes per packet size, four per
    // chunk offset and twelve per stsc entry.
    EXPECT_EQ(m.size(), 626 + 4 * c.n + 4 * c.chunks + 12 * c.entries) << c.n;
    auto stsc = find_box(m, "stsc");
    EXPECT_EQ(be32(m, stsc + 4), c.entries);
    if (c.entries == 2) {
      // Entries start after the flags and the count and take 12 bytes each. The second one
      // describes the last chunk: for 130 packets, chunk 3 with 130 - 2 * 64 = 2 packets.
      EXPECT_EQ(be32(m, stsc + 8 + 12), c.chunks);
      EXPECT_EQ(be32(m, stsc + 8 + 16), c.n - (c.chunks - 1) * 64);
    }
  }
}

TEST(Moov, EditListHidesThePrimingWithinTheLimit) {
  std::vector<std::uint32_t> sizes(10, 50);
  struct Case {
    std::uint32_t priming;
    std::uint64_t limit;
    std::uint32_t shown;
  };
  // Ten packets last 10 * 1'024 = 10'240 samples. The shown length is that less the priming, cut
  // to the limit: 9'216 without a limit, 5'000 with one. Priming longer than the track gives 0 and
  // must not wrap below zero.
  for (auto c : {Case{1'024, UINT64_MAX, 9 * 1'024}, Case{1'024, 5'000, 5'000}, Case{20'000, UINT64_MAX, 0}}) {
    auto m = moov(c.priming, c.limit, sizes, 700);
    auto elst = find_box(m, "elst");
    EXPECT_EQ(be32(m, elst + 8), c.shown);
    EXPECT_EQ(be32(m, elst + 12), c.priming);
    auto mdhd = find_box(m, "mdhd");
    // The media duration stays at the full length, since only the edit list hides samples.
    EXPECT_EQ(be32(m, mdhd + 16), 10'240u);
    auto stco = find_box(m, "stco");
    EXPECT_EQ(be32(m, stco + 8), 700u);
  }
}

TEST(WriteM4a, EmptyTrackAndOffsetsIntoTheMediaData) {
  Scratch dir;
  for (std::size_t n : {std::size_t{0}, std::size_t{130}}) {
    std::vector<std::uint32_t> sizes(n);
    std::string payload;
    for (std::size_t i = 0; i < n; ++i) {
      // Sizes run from 1 to 7 over and over, so the first 64 packets hold 9 * 28 + 1 = 253 bytes,
      // and the second chunk starts that far behind the first.
      sizes[i] = static_cast<std::uint32_t>(1 + i % 7);
      payload.append(sizes[i], static_cast<char>('a' + i % 26));
    }
    const fs::path path = dir.path() / "a.m4a";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    bool given = false;
    // The reader hands over the whole payload once, then an empty span to mark the end. The span
    // only points into payload, which must outlive the call.
    auto r = write_m4a(f, 1'024, UINT64_MAX, sizes, [&]() -> Result<std::span<const std::uint8_t>> {
      if (given) return std::span<const std::uint8_t>{};
      given = true;
      return std::span(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size());
    });
    std::fclose(f);
    ASSERT_TRUE(r) << r.error().full();
    auto b = bytes_of(path);
    const std::size_t moov_len = be32(b, 28);
    EXPECT_EQ(b.size(), 28 + moov_len + 8 + payload.size());
    EXPECT_EQ(b.substr(4, 8), "ftypM4A ");
    EXPECT_EQ(b.substr(28 + moov_len + 4, 4), "mdat");
    if (n == 0) {
      EXPECT_EQ(moov_len, 626u);
      continue;
    }
    auto stco = find_box(b, "stco");
    const std::uint32_t first = be32(b, stco + 8);
    // Offsets count from the start of the file: 28 bytes of ftyp, the moov box and the 8-byte mdat
    // header come before the first packet.
    EXPECT_EQ(first, moov_len + 36);
    EXPECT_EQ(b[first], 'a');
    std::uint32_t second = first;
    for (int i = 0; i < 64; ++i) second += sizes[static_cast<std::size_t>(i)];
    EXPECT_EQ(be32(b, stco + 12), second);
  }
}

TEST(WriteM4a, RefusesWhat32BitFieldsCannotHold) {
  std::FILE* f = std::tmpfile();
  auto none = []() -> Result<std::span<const std::uint8_t>> { return std::span<const std::uint8_t>{}; };
  // This size is 1 MiB below UINT32_MAX and still refused, so the limit lies below what the field
  // itself could hold.
  std::vector<std::uint32_t> huge{4'293'918'719u};
  EXPECT_EQ(write_m4a(f, 0, 0, huge, none).error().full(), "recording too long for 32-bit chunk offsets");
  // 4'194'304 packets of 1'024 samples make exactly 2^32, one more than a 32-bit duration holds,
  // while their 4 MiB of data pass the offset check.
  std::vector<std::uint32_t> many(4'194'304, 1);
  EXPECT_EQ(write_m4a(f, 0, 0, many, none).error().full(), "recording too long for 32-bit durations");
  // Both refusals must come before the first write. The failures below show up only while packets
  // are copied, so they are tried after this check.
  EXPECT_EQ(std::ftell(f), 0);
  std::vector<std::uint32_t> two{3, 3};
  std::array<std::uint8_t, 5> five{};
  bool given = false;
  auto short_reader = [&]() -> Result<std::span<const std::uint8_t>> {
    if (given) return std::span<const std::uint8_t>{};
    given = true;
    return std::span<const std::uint8_t>(five);
  };
  EXPECT_EQ(write_m4a(f, 0, 0, two, short_reader).error().full(), "packets hold 5 bytes, sizes say 6");
  auto broken = []() -> Result<std::span<const std::uint8_t>> { return fail("disk gone"); };
  EXPECT_EQ(write_m4a(f, 0, 0, two, broken).error().full(), "copying packets: disk gone");
  std::fclose(f);
}

// What ffprobe says the file lasts, in seconds.
double probed_duration(const fs::path& file) {
  std::string cmd = "ffprobe -v error -show_entries format=duration -of csv=p=0 '" + file.string() + "'";
  std::FILE* p = ::popen(cmd.c_str(), "r");
  char line[128] = {};
  bool read = std::fgets(line, sizeof line, p) != nullptr;
  int status = ::pclose(p);
  // A negative length fails the callers' comparisons, so a file that ffprobe cannot read does not
  // pass.
  if (!read || status != 0) return -1;
  return std::atof(line);
}

// Pushes at most 1'600 samples at a time, a tenth of a second at 16 kHz; 112'500 samples take 70
// full pushes and one of 500. Without aac the encoder factory fails, which leaves WAV chunks
// alone.
Manifest record(const fs::path& data, std::size_t samples, bool aac) {
  WriterOptions o;
  o.log = nullptr;
  if (!aac) o.encoder = []() -> Result<std::unique_ptr<aac::Stream>> { return fail("no encoder"); };
  auto w = ChunkWriter::create(data, Source::Microphone, "2026-12-27", o).value();
  for (std::size_t done = 0; done < samples; done += 1'600)
    EXPECT_TRUE(w.push(test::tone(std::min<std::size_t>(1'600, samples - done), 440.0, done)));
  return w.finish().value();
}

TEST(AssembleM4a, PartsMakeAFileOfTheRecordedLength) {
  Scratch data;
  auto m = record(data.path(), 16'000 * 7 + 500, true);
  const fs::path dir = recording_dir(data.path(), m.id).value();
  ASSERT_TRUE(m.aac);
  ASSERT_EQ(m.aac->files.size(), 1u);
  EXPECT_GT(probed_duration(dir / "part-0000.aac"), 6.9);
  auto made = study::assemble_m4a(dir);
  ASSERT_TRUE(made) << made.error().full();
  ASSERT_TRUE(*made);
  EXPECT_EQ(**made, bytes_of(dir / "audio.m4a"));
  // 112'500 samples at 16 kHz last 7.03125 s. The tolerance is 8 samples, far less than a packet
  // of 1'024, so leftover priming or padding would show.
  EXPECT_NEAR(probed_duration(dir / "audio.m4a"), 7.03125, 0.0005);
  EXPECT_FALSE(fs::exists(dir / "audio.m4a.tmp"));
  // An earlier file is used as it is.
  {
    std::FILE* f = std::fopen((dir / "audio.m4a").c_str(), "wb");
    std::fputs("kept", f);
    std::fclose(f);
  }
  EXPECT_EQ(**study::assemble_m4a(dir), "kept");
}

TEST(AssembleM4a, AWavOnlyRecordingIsEncodedFromItsChunks) {
  Scratch data;
  auto m = record(data.path(), 480'000 + 32'000, false);
  ASSERT_FALSE(m.aac);
  const fs::path dir = recording_dir(data.path(), m.id).value();
  auto made = study::assemble_m4a(dir);
  ASSERT_TRUE(made) << made.error().full();
  ASSERT_TRUE(*made);
  EXPECT_NEAR(probed_duration(dir / "audio.m4a"), 32.0, 0.0005);
}

TEST(AssembleM4a, GivesNoneWithoutAudioAndFailsOnAPartThatDisagrees) {
  Scratch data;
  auto empty = record(data.path(), 0, true);
  // Having no audio is a success that holds an empty optional, not an error, even when the folder
  // does not exist.
  EXPECT_FALSE(*study::assemble_m4a(recording_dir(data.path(), empty.id).value()));
  EXPECT_FALSE(*study::assemble_m4a(data.path() / "nowhere"));
  auto m = record(data.path(), 16'000, true);
  const fs::path dir = recording_dir(data.path(), m.id).value();
  // Only the manifest changes, so the part on disk holds one packet fewer than it claims.
  m.aac->files[0].packets += 1;
  ASSERT_TRUE(write_recording_manifest(dir, m));
  EXPECT_EQ(study::assemble_m4a(dir).error().full(),
            fmt::format("part-0000.aac holds {} packets, not {}", m.aac->files[0].packets - 1, m.aac->files[0].packets));
  fs::remove(dir / "part-0000.aac");
  EXPECT_EQ(study::assemble_m4a(dir).error().message(), fmt::format("reading {}", (dir / "part-0000.aac").string()));
}

TEST(AssembleM4a, TheToolPrintsThePathOrTheError) {
  Scratch data;
  auto m = record(data.path(), 16'000, true);
  const fs::path dir = recording_dir(data.path(), m.id).value();
  // Standard error joins the pipe, so the same fgets catches the path or the error line.
  std::string cmd = std::string(TOLVANE_M4A) + " '" + dir.string() + "' 2>&1";
  std::FILE* p = ::popen(cmd.c_str(), "r");
  char line[512] = {};
  ASSERT_TRUE(std::fgets(line, sizeof line, p));
  EXPECT_EQ(::pclose(p), 0);
  EXPECT_EQ(std::string(line), (dir / "audio.m4a").string() + "\n");
  p = ::popen((std::string(TOLVANE_M4A) + " /nonexistent 2>&1").c_str(), "r");
  ASSERT_TRUE(std::fgets(line, sizeof line, p));
  EXPECT_NE(::pclose(p), 0);
  EXPECT_EQ(std::string(line), "error: /nonexistent has no audio to assemble\n");
}

// A part or chunk larger than the manifest allows is refused before it is
// read: a sparse file of 64 GiB costs nothing.
TEST(AssembleM4a, RefusesFilesLargerThanTheManifestAllows) {
  constexpr std::uintmax_t HUGE = std::uintmax_t{64} << 30;
  Scratch data;
  auto parts = record(data.path(), 16'000, true);
  const fs::path with_parts = recording_dir(data.path(), parts.id).value();
  fs::resize_file(with_parts / "part-0000.aac", HUGE);
  // The limit is the manifest's packet count times the largest packet size, whatever length the
  // file has.
  EXPECT_EQ(study::assemble_m4a(with_parts).error().full(),
            fmt::format("reading {}: part-0000.aac is larger than {} bytes", (with_parts / "part-0000.aac").string(),
                        parts.aac->files[0].packets * aac::PACKET_BOUND));

  auto chunks = record(data.path(), 16'000, false);
  const fs::path with_chunks = recording_dir(data.path(), chunks.id).value();
  fs::resize_file(with_chunks / "chunk-0000.wav", HUGE);
  EXPECT_EQ(study::assemble_m4a(with_chunks).error().full(),
            fmt::format("reading {}: chunk-0000.wav is larger than {} bytes", (with_chunks / "chunk-0000.wav").string(),
                        16'000 * 2 + WAV_HEADER));
}

// A chunk of any other format than the recorder's is not taken for audio.
TEST(ReadWav, ChecksTheFormat) {
  Scratch data;
  auto m = record(data.path(), 1'600, false);
  const fs::path chunk = recording_dir(data.path(), m.id).value() / "chunk-0000.wav";
  ASSERT_EQ(read_wav(chunk).value().size(), 1'600u);
  const std::string good = bytes_of(chunk);
  // Each case overwrites one field of a good header: format tag 3 (float, not PCM), two channels,
  // 0xAC44 = 44'100 Hz in little-endian order, 8 bits. The last one destroys the "fmt " name and
  // gets a different error.
  struct {
    std::size_t at;
    std::string bytes;
  } cases[] = {{20, {3, 0}}, {22, {2, 0}}, {24, {'\x44', '\xAC', 0, 0}}, {34, {8, 0}}, {12, "junk"}};
  for (const auto& c : cases) {
    std::string bad = good;
    bad.replace(c.at, c.bytes.size(), c.bytes);
    std::FILE* f = std::fopen(chunk.c_str(), "wb");
    std::fwrite(bad.data(), 1, bad.size(), f);
    std::fclose(f);
    auto read = read_wav(chunk);
    ASSERT_FALSE(read) << c.at;
    EXPECT_TRUE(read.error().full().ends_with(c.at == 12 ? "not a WAV chunk" : "not 16-bit mono PCM at 16 kHz"))
        << read.error().full();
  }
}

}  // namespace
}  // namespace tolvane::recording::mp4
