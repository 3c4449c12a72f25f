/*
 * Drives the chunk writer with generated tones and a fake AAC stream, then compares the manifest
 * on disk, the WAV and AAC files and the writer's own counters. Samples go two ways: into WAV
 * chunks of 480,000 samples and through the encoder into parts of 4,688 packets. The manifest
 * lists a chunk or part once it has closed, so the tests read it between pushes as well as after
 * the finish. Encoder failures must leave the WAV side going, and interrupted recordings are
 * closed from the files left in the folder.
 */
#include "core/recording/chunk_writer.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <csignal>
#include <cstring>

#include "core/recording/wav.h"
#include "tests/core/recording/fixtures.h"

namespace tolvane::recording {
namespace {

namespace fs = std::filesystem;
using test::bytes_of;
using test::FakeStream;
using test::Scratch;

// Knobs for the fake encoder, handed on by `options`. A negative `fail_after` means it does not
// fail while encoding; `no_encoder` makes the factory itself fail, before there is a stream.
struct Setup {
  std::uint32_t samples_per_packet = aac::FRAME;
  int fail_after = -1;
  bool no_encoder = false;
  bool fail_finish = false;
};

WriterOptions options(Setup s, std::FILE* log = nullptr) {
  WriterOptions o;
  std::int64_t t = 1'700'000'000;
  // Each call moves the time on by one second, so times are repeatable but depend on how often the
  // writer asks.
  o.clock = [t]() mutable { return t++; };
  // The log stays owned by the test, which closes it.
  o.log = log;
  o.encoder = [s]() -> Result<std::unique_ptr<aac::Stream>> {
    if (s.no_encoder) return fail("no encoder here");
    auto f = std::make_unique<FakeStream>();
    f->samples_per_packet = s.samples_per_packet;
    f->fail_after = s.fail_after;
    f->fail_finish = s.fail_finish;
    return std::unique_ptr<aac::Stream>(std::move(f));
  };
  return o;
}

// Reads four little-endian bytes; `at + 3` must lie inside `b`. The step through unsigned char
// matters where char is signed: 0x80 would otherwise widen to 0xFFFFFF80 and spoil the upper
// bytes.
std::uint32_t le32(const std::string& b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

TEST(ChunkWriter, CreatedAndFinishedAtOnceLeavesOnlyTheManifest) {
  Scratch data;
  auto w = ChunkWriter::create(data.path(), Source::Microphone, "2026-12-27", options({})).value();
  const auto dir = w.dir();
  EXPECT_EQ(dir.filename().string().size(), 36u);
  // The manifest is readable as soon as `create` returns, with no end time yet.
  auto opened = read(dir).value();
  EXPECT_FALSE(opened.ended_at);
  ASSERT_TRUE(opened.aac);
  EXPECT_EQ(opened.aac->priming_frames, 1'024u);
  auto m = w.finish().value();
  EXPECT_EQ(read(dir).value(), m);
  EXPECT_TRUE(m.ended_at);
  EXPECT_TRUE(m.chunks.empty());
  EXPECT_EQ(m.samples, 0u);
  EXPECT_EQ(m.recorded_on, "2026-12-27");
  ASSERT_TRUE(m.aac);
  EXPECT_TRUE(m.aac->files.empty());
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  // A finish without samples leaves neither an empty chunk nor an empty part behind.
  EXPECT_EQ(names, std::vector<std::string>{"recording.json"});
}

TEST(ChunkWriter, ChunksCloseAtThirtySecondsAndSplitBlocks) {
  Scratch data;
  auto w = ChunkWriter::create(data.path(), Source::Microphone, std::nullopt, options({})).value();
  auto block = test::tone(479'000);
  ASSERT_TRUE(w.push(block));
  EXPECT_TRUE(read(w.dir())->chunks.empty());
  // 479,000 + 1,600 = 480,600: the first 1,000 samples of this block fill chunk 0 and the other
  // 600 open chunk 1.
  ASSERT_TRUE(w.push(test::tone(1'600)));
  auto mid = read(w.dir()).value();
  ASSERT_EQ(mid.chunks.size(), 1u);
  EXPECT_EQ(mid.chunks[0], (Chunk{0, "chunk-0000.wav", 0, 30'000}));
  // The manifest counts samples up to the last closed chunk, while the writer's own counter
  // includes the 600 in the open one.
  EXPECT_EQ(mid.samples, 480'000u);
  EXPECT_EQ(w.samples(), 480'600u);
  // Brings the total to 720,000, leaving 240,000 samples for chunk 1: 15,000 ms at 16 samples a
  // millisecond.
  ASSERT_TRUE(w.push(test::tone(720'000 - 480'600)));
  auto m = w.finish().value();
  ASSERT_EQ(m.chunks.size(), 2u);
  EXPECT_EQ(m.chunks[1], (Chunk{1, "chunk-0001.wav", 30'000, 15'000}));
  EXPECT_EQ(m.samples, 720'000u);
  EXPECT_EQ(m.duration_ms(), 45'000u);
  auto wav = bytes_of(w.dir() / "chunk-0001.wav");
  ASSERT_EQ(wav.size(), 44u + 240'000u * 2);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  // The RIFF size at byte 4 leaves out its own first 8 bytes, so it is 44 - 8 = 36 plus the data;
  // byte 40 holds the data size alone, 240,000 × 2 bytes.
  EXPECT_EQ(le32(wav, 4), 36u + 480'000u);
  EXPECT_EQ(le32(wav, 40), 480'000u);
  auto first = block;
  auto more = test::tone(1'600);
  // Rebuilds chunk 0 from what was pushed, to show that the split at the border neither loses nor
  // repeats a sample.
  first.insert(first.end(), more.begin(), more.begin() + 1'000);
  EXPECT_EQ(read_wav(w.dir() / "chunk-0000.wav").value(), first);
}

TEST(ChunkWriter, FinishingRightAfterAChunkClosedMakesNoEmptyChunk) {
  Scratch data;
  auto w = ChunkWriter::create(data.path(), Source::SystemAudio, std::nullopt, options({})).value();
  // Exactly 30 s: the chunk closes on its last sample, and the next file must not appear before
  // there is a sample for it.
  ASSERT_TRUE(w.push(test::tone(480'000)));
  auto m = w.finish().value();
  EXPECT_EQ(m.chunks.size(), 1u);
  EXPECT_FALSE(fs::exists(w.dir() / "chunk-0001.wav"));
}

// What others save while it records (the details sheet or `sermon`, the
// library's mark) survives every write of the writer's own copy: at a closed
// chunk, at a closed part and at the finish; the recorder's "app" joins the
// saved details.
TEST(ChunkWriter, KeepsWhatOthersSavedWhileItRecords) {
  Scratch data;
  // At 100 samples a packet, 480,000 samples make 4,800 packets, just over the 4,688 of a part, so
  // one push closes both a chunk and a part.
  auto w = ChunkWriter::create(data.path(), Source::SystemAudio, std::nullopt,
                               options({.samples_per_packet = 100})).value();
  const std::string id = w.manifest().id;
  Details typed;
  typed.title = "Set while recording";
  typed.speaker = "Pastor Mid";
  ASSERT_TRUE(save_details(data.path(), id, typed));
  ASSERT_TRUE(w.push(test::tone(480'000)));  // a chunk and parts close
  auto mid = read(w.dir()).value();
  EXPECT_EQ(mid.chunks.size(), 1u);
  EXPECT_EQ(mid.details, typed);
  ASSERT_TRUE(mark_uploaded(w.dir(), "user-1", 7));
  typed.from = "Hope Church";
  ASSERT_TRUE(save_details(data.path(), id, typed));
  ASSERT_TRUE(w.push(test::tone(1'600)));
  // Only the app is set here; title, speaker and sender must come from what was saved on disk in
  // the meantime.
  w.set_app("Firefox");
  auto m = w.finish().value();
  Details want = typed;
  want.app = "Firefox";
  EXPECT_EQ(m.details, want);
  EXPECT_EQ(m.uploaded, (Uploaded{"user-1", 7}));
  EXPECT_TRUE(m.ended_at);
  EXPECT_EQ(m.samples, 481'600u);
  EXPECT_EQ(read(w.dir()).value(), m);
}

TEST(ChunkWriter, PartsCloseAfterTheirLastPacketAndTheManifestIsWrittenOnlyThen) {
  Scratch data;
  // One packet a sample: a part closes every 4,688 samples.
  auto w = ChunkWriter::create(data.path(), Source::Microphone, std::nullopt, options({.samples_per_packet = 1}))
               .value();
  // Taken as a baseline, so the test does not depend on how many writes `create` makes.
  const auto created = w.manifest_writes();
  // 8,000 packets: one part closes at 4,688 and 3,312 wait in the second. Five pushes cause a
  // single manifest write.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(w.push(test::tone(1'600)));
  EXPECT_EQ(w.parts(), 1u);
  EXPECT_EQ(w.manifest_writes(), created + 1);
  ASSERT_TRUE(w.push(test::tone(5'000)));  // 13,000 packets: the second part closes
  EXPECT_EQ(w.parts(), 2u);
  auto m = w.finish().value();
  ASSERT_EQ(m.aac->files.size(), 3u);
  EXPECT_EQ(m.aac->files[0], (Part{0, "part-0000.aac", 4'688}));
  // The finish closes the part still open, with 13,000 - 9,376 = 3,624 packets. The fake holds no
  // samples back at one a packet, so its finish adds none.
  EXPECT_EQ(m.aac->files[2], (Part{2, "part-0002.aac", 13'000 - 2 * 4'688}));
  auto part = bytes_of(w.dir() / "part-0000.aac");
  auto packets = aac::adts_packets(std::span(reinterpret_cast<const std::uint8_t*>(part.data()), part.size()));
  ASSERT_TRUE(packets);
  // The split succeeds only on whole frames, so the file ends exactly after its last packet.
  EXPECT_EQ(packets->size(), 4'688u);
}

TEST(ChunkWriter, AnEncoderFailureDropsTheAacRecordAndWavGoesOn) {
  Scratch data;
  std::FILE* log = std::tmpfile();
  auto w = ChunkWriter::create(data.path(), Source::Microphone, std::nullopt,
                               options({.samples_per_packet = 1, .fail_after = 7}, log))
               .value();
  // The fake fails once seven calls have passed, so these pushes succeed: 11,200 packets, which is
  // two full parts and 1,824 in a third.
  for (int i = 0; i < 7; ++i) ASSERT_TRUE(w.push(test::tone(1'600)));
  EXPECT_EQ(w.parts(), 2u);
  // The eighth encode call fails, yet the push succeeds, and the manifest on disk loses its AAC
  // record at once rather than at the finish.
  ASSERT_TRUE(w.push(test::tone(1'600)));
  EXPECT_FALSE(read(w.dir())->aac);
  ASSERT_TRUE(w.push(test::tone(480'000)));
  auto m = w.finish().value();
  EXPECT_FALSE(m.aac);
  // 8 × 1,600 + 480,000 = 492,800 samples: one full chunk and 12,800 samples in a second.
  EXPECT_EQ(m.chunks.size(), 2u);
  // Closed parts stay in the folder although the manifest no longer names them.
  EXPECT_TRUE(fs::exists(w.dir() / "part-0000.aac"));
  EXPECT_TRUE(fs::exists(w.dir() / "part-0001.aac"));
  std::rewind(log);
  char line[512] = {};
  ASSERT_TRUE(std::fgets(line, sizeof line, log));
  EXPECT_EQ(std::string(line), fmt::format("recording {}: AAC parts stopped, WAV continues: the encoder broke\n", m.id));
  std::fclose(log);
}

TEST(ChunkWriter, WithoutAnEncoderTheRecordingKeepsWavOnly) {
  Scratch data;
  std::FILE* log = std::tmpfile();
  auto w = ChunkWriter::create(data.path(), Source::Microphone, std::nullopt, options({.no_encoder = true}, log))
               .value();
  // A failing encoder factory does not fail `create`; the recording just starts without an AAC
  // record.
  EXPECT_FALSE(read(w.dir())->aac);
  ASSERT_TRUE(w.push(test::tone(1'600)));
  auto m = w.finish().value();
  EXPECT_EQ(m.samples, 1'600u);
  std::fclose(log);
}

TEST(ChunkWriter, AFailingFinishOfTheEncoderStillEndsTheRecording) {
  Scratch data;
  std::FILE* log = std::tmpfile();
  auto w =
      ChunkWriter::create(data.path(), Source::Microphone, std::nullopt, options({.fail_finish = true}, log)).value();
  ASSERT_TRUE(w.push(test::tone(1'600)));
  // The encoder breaks only while draining, so the writer has to drop the AAC record and still
  // write the end time.
  auto m = w.finish().value();
  EXPECT_TRUE(m.ended_at);
  EXPECT_FALSE(m.aac);
  std::fclose(log);
}

// A death mid-recording: the open chunk and part are on disk unlisted.
TEST(CloseInterrupted, ListsTheChunkAndPartThatWereOpen) {
  Scratch data;
  fs::path dir;
  {
    auto w = ChunkWriter::create(data.path(), Source::Microphone, "2026-12-27", options({.samples_per_packet = 1}))
                 .value();
    dir = w.dir();
    ASSERT_TRUE(w.push(test::tone(480'000 + 16'000)));  // one chunk and 1 s more; 105 parts and a bit
    // Dropped: what a crash leaves, minus the unflushed buffers.
  }
  const auto before = read(dir).value();
  EXPECT_FALSE(before.ended_at);
  // Parts count from 0, so the number of listed parts is also the index of the open, unlisted one:
  // 105 listed, then part-0105.aac.
  const auto listed_parts = before.aac->files.size();
  // A torn last frame, as a part cut by the power going.
  {
    std::FILE* f = std::fopen((dir / fmt::format("part-{:04}.aac", listed_parts)).c_str(), "ab");
    // Five bytes of a seven-byte header, too short to hold a frame.
    const std::uint8_t torn[] = {0xFF, 0xF1, 0x60, 0x40, 0x20};
    std::fwrite(torn, 1, sizeof torn, f);
    std::fclose(f);
  }
  auto m = close_interrupted(dir).value();
  ASSERT_EQ(m.chunks.size(), 2u);
  EXPECT_EQ(m.chunks[1], (Chunk{1, "chunk-0001.wav", 30'000, 1'000}));
  EXPECT_EQ(m.samples, 496'000u);
  // The end time comes from the samples, not from a clock: 496,000 / 16,000 = 31 s.
  EXPECT_EQ(*m.ended_at, before.started_at + 31);
  ASSERT_EQ(m.aac->files.size(), listed_parts + 1);
  const auto& last = m.aac->files.back();
  auto part = bytes_of(dir / last.file);
  auto packets = aac::adts_packets(std::span(reinterpret_cast<const std::uint8_t*>(part.data()), part.size()));
  // The strict splitter would refuse the torn bytes, so this shows that closing cut them off the
  // file as well as out of the count.
  ASSERT_TRUE(packets) << packets.error().full();
  EXPECT_EQ(packets->size(), last.packets);
  EXPECT_EQ(read_wav(dir / "chunk-0001.wav")->size(), 16'000u);
  auto wav = bytes_of(dir / "chunk-0001.wav");
  // The WAV header must carry the final data size: 16,000 samples × 2 bytes.
  EXPECT_EQ(le32(wav, 40), 32'000u);
  // Closed now: a second call writes nothing.
  EXPECT_EQ(close_interrupted(dir).value(), m);
}

// The disk fills mid-recording (a file-size limit in a child process): the
// push reports it, and the manifest stays whole.
TEST(ChunkWriter, AFullDiskIsAnErrorAndTheManifestSurvives) {
  Scratch data;
  const fs::path marker = data.path() / "dir";
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // By default this signal kills a process that writes past its file-size limit; ignored, the
    // write fails with an error that the writer can report.
    std::signal(SIGXFSZ, SIG_IGN);
    auto w = ChunkWriter::create(data.path(), Source::Microphone, std::nullopt, options({}));
    // Each exit code names one outcome: 2 for a failed create, 3 for an unexpected error, 4 for no
    // error at all. `_exit` also skips destructors, so the child's copy of `data` does not delete
    // the folder the parent reads next.
    if (!w) ::_exit(2);
    std::FILE* f = std::fopen(marker.c_str(), "w");
    // The folder is chosen inside the child, so its path goes to the parent through a file, closed
    // before the limit applies.
    std::fputs(w->dir().c_str(), f);
    std::fclose(f);
    // A full chunk needs 960,000 bytes of samples, so the limit strikes while chunk 0 is open and
    // the manifest lists no chunks.
    rlimit limit{500'000, 500'000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    auto block = test::tone(1'600);
    for (int i = 0; i < 2'000; ++i) {
      auto pushed = w->push(block);
      if (!pushed) ::_exit(pushed.error().full().find("File too large") != std::string::npos ? 0 : 3);
    }
    ::_exit(4);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  auto m = read(fs::path(bytes_of(marker)));
  ASSERT_TRUE(m);
  EXPECT_TRUE(m->chunks.empty());
  EXPECT_FALSE(m->ended_at);
}

}  // namespace
}  // namespace tolvane::recording
