// Recording: AAC encoding and the chunk writer against the clock, the M4A
// assembly of an hour, `tolvane sermons` over 100 hour-long transcripts as
// a whole process, and the recorder's start and stop against a PulseAudio
// daemon of its own.

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "core/recording/aac.h"
#include "core/recording/chunk_writer.h"
#include "core/study/assemble.h"
#include "platform/recorder/recorder.h"
#include "tests/support/pulse_server.h"

// Times the recording path stage by stage, mostly on material made up on the spot. A synthetic
// tone feeds the encoder and the chunk writer, while the assembly and the sermons command read
// manifests, parts and transcripts written to disk before their loops. Benchmarks that need files
// take a scratch folder of their own and delete it when they finish. The last one records live
// sound, so its results are the averaged counters, not the iteration time.
extern char** environ;

namespace tolvane {
namespace {

namespace fs = std::filesystem;

// Two sines, at 16,000 samples a second about 440 Hz and 79 Hz. Their peaks add up to 12,000 at
// most, well inside 16 bits.
std::vector<std::int16_t> tone(std::size_t n) {
  std::vector<std::int16_t> out(n);
  for (std::size_t i = 0; i < n; ++i)
    out[i] = static_cast<std::int16_t>(9'000 * std::sin(i * 0.1728) + 3'000 * std::sin(i * 0.031));
  return out;
}

// Tag and process id keep benchmarks and simultaneous runs apart. Anything left under the same
// name is deleted first, so the folder starts empty; removing it afterwards is up to the caller.
fs::path scratch(std::string_view tag) {
  auto p = fs::temp_directory_path() / fmt::format("tolvane-bench-{}-{}", tag, ::getpid());
  fs::remove_all(p);
  fs::create_directories(p);
  return p;
}

// Ten minutes of audio through the encoder; the counter is times realtime.
void BM_AacEncodeRealtime(benchmark::State& state) {
  const auto block = tone(16'000 * 60);
  double audio = 0;
  for (auto _ : state) {
    // A new encoder each time, since finish() ends the stream.
    auto enc = recording::aac::Encoder::create().value();
    for (int i = 0; i < 10; ++i) benchmark::DoNotOptimize(enc->encode(block));
    benchmark::DoNotOptimize(enc->finish());
    // Ten blocks of 60 s. The rate counter divides the sum by the elapsed time, so 600 s encoded
    // in 2 s would show as 300.
    audio += 600;
  }
  state.counters["x_realtime"] =
      benchmark::Counter(audio, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AacEncodeRealtime)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->UseRealTime();

// An hour fed flat out in 0.1 s blocks: WAV chunks, AAC parts, manifests.
void BM_ChunkWriterHour(benchmark::State& state) {
  const auto block = tone(1'600);
  const fs::path data = scratch("writer");
  double audio = 0;
  std::uint64_t writes = 0;
  for (auto _ : state) {
    recording::WriterOptions o;
    o.log = nullptr;
    auto w = recording::ChunkWriter::create(data, recording::Source::Microphone, "2026-12-27", o).value();
    // 36,000 blocks of 1,600 samples, 0.1 s each, make 3,600 s.
    for (int i = 0; i < 36'000; ++i)
      if (!w.push(block)) state.SkipWithError("push failed");
    auto m = w.finish();
    if (!m) state.SkipWithError("finish failed");
    // Read after finish(), so that writes made while finishing are counted too.
    writes = w.manifest_writes();
    audio += 3'600;
    // Clearing the recording away is not part of the work measured, and it gives the next
    // iteration an empty folder.
    state.PauseTiming();
    fs::remove_all(recording::recordings_dir(data));
    state.ResumeTiming();
  }
  state.counters["x_realtime"] = benchmark::Counter(audio, benchmark::Counter::kIsRate);
  state.counters["manifest_writes"] = static_cast<double>(writes);
  fs::remove_all(data);
}
BENCHMARK(BM_ChunkWriterHour)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();

// An hour's 12 parts (about 14 MB of packets), assembled warm.
void BM_AssembleM4aHour(benchmark::State& state) {
  const fs::path dir = scratch("m4a");
  recording::Manifest m;
  m.id = "00000000-0000-4000-8000-000000000001";
  m.aac = recording::Parts{1'024, {}};
  // 57,600,000 samples fill exactly 56,250 packets of 1,024, and the added one makes 56,251.
  std::uint32_t left = 36'000 * 1'600 / 1'024 + 1;
  for (std::uint32_t p = 0; left > 0; ++p) {
    // Parts are filled to PART_PACKETS, and the last one takes what is left.
    const std::uint32_t packets = std::min(left, recording::PART_PACKETS);
    std::string bytes;
    for (std::uint32_t i = 0; i < packets; ++i) {
      // Sizes vary between 200 and 299 bytes in a fixed pattern: 200, 237, 274, 211 and so on. The
      // bodies are filler bytes, not encoded sound.
      const std::size_t size = 200 + (i * 37) % 100;
      auto h = recording::aac::adts_header(size);
      bytes.append(reinterpret_cast<const char*>(h.data()), h.size());
      bytes.append(size, static_cast<char>(i));
    }
    const std::string name = fmt::format("part-{:04}.aac", p);
    // The temporary stream is closed at the end of this statement, so the part is complete on disk
    // before anything reads it.
    std::ofstream(dir / name, std::ios::binary) << bytes;
    // The packet count recorded here has to match what was just written to the part.
    m.aac->files.push_back({p, name, packets});
    left -= packets;
  }
  m.samples = 36'000ull * 1'600;
  m.ended_at = 3'600;
  (void)recording::write_recording_manifest(dir, m);
  for (auto _ : state) {
    state.PauseTiming();
    // The previous result is removed, untimed, so that each iteration has to make the file anew.
    fs::remove(dir / "audio.m4a");
    state.ResumeTiming();
    auto made = study::assemble_m4a(dir);
    // Two failures are told apart in the result, an error and a call that made nothing; either one
    // spoils the measurement.
    if (!made || !*made) state.SkipWithError("assemble failed");
    benchmark::DoNotOptimize(made);
  }
  state.counters["parts"] = static_cast<double>(m.aac->files.size());
  fs::remove_all(dir);
}
BENCHMARK(BM_AssembleM4aHour)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

// Finds the program from this executable's own path: build/bench/x leads to build/app/tolvane. It
// therefore has to be built in the same tree, and /proc ties this to Linux.
fs::path program() { return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "app" / "tolvane"; }

// The whole process: `tolvane sermons` over 100 transcripts of an hour.
void BM_SermonsProcess100Hours(benchmark::State& state) {
  const fs::path home = scratch("sermons");
  const char* books[] = {"Romans", "John", "Psalm", "Genesis", "Isaiah"};
  for (int r = 0; r < 100; ++r) {
    recording::Manifest m;
    m.id = fmt::format("00000000-0000-4000-8000-{:012}", r);
    m.started_at = 1'700'000'000 + r * 86'400;
    m.recorded_on = "2026-12-27";
    const fs::path dir = recording::recordings_dir(home) / m.id;
    fs::create_directories(dir);
    (void)recording::write_recording_manifest(dir, m);
    std::string t = R"({"durationMs":3600000,"language":"en","segments":[)";
    // About 9,000 words an hour, in 15 s segments.
    for (int s = 0; s < 240; ++s) {
      if (s) t += ',';
      std::string text;
      for (int w = 0; w < 37; ++w) text += (w % 11 == 0) ? "And " : "the word of grace ";
      // Book and chapter rotate separately: recording 2, segment 10 takes books[12 % 5] and
      // chapter 1 + 10 % 8, which reads "Psalm 3 says so."
      text += fmt::format("{} {} says so.", books[(r + s) % 5], 1 + s % 8);
      // Doubled braces stand for single ones in the format string. The text goes in unescaped, so
      // it must not contain quotes or backslashes.
      t += fmt::format(R"({{"startMs":{},"endMs":{},"speaker":null,"text":"{}"}})", s * 15'000, s * 15'000 + 14'000,
                       text);
    }
    t += "]}";
    std::ofstream(dir / "transcript.json") << t;
  }
  const std::string exe = program().string();
  const std::string env_home = "TOLVANE_HOME=" + home.string();
  for (auto _ : state) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output is thrown away, while its error output still reaches the
    // terminal.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv{const_cast<char*>(exe.c_str()), const_cast<char*>("sermons"), nullptr};
    // This is the child's entire environment: it inherits nothing, neither HOME nor PATH, and
    // finds the test data through TOLVANE_HOME alone.
    std::vector<char*> envp{const_cast<char*>(env_home.c_str()), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
      state.SkipWithError("spawn failed");
    int status = 0;
    // Waiting inside the loop makes the time cover the process from spawn to exit.
    waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("sermons failed");
  }
  fs::remove_all(home);
}
// Wall time is needed because the work happens in a child, which this process's own CPU time would
// not include.
BENCHMARK(BM_SermonsProcess100Hours)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

// From start to the first block, and from asking to stop to the stopped
// recording, on a daemon of our own: this computer's audio while paplay
// plays into its null sink, which paces the monitor in real time (the sine
// source sends in bursts of about two seconds).
void BM_RecordFirstBlockAndStop(benchmark::State& state) {
  test::PulseServer server;
  if (!server.ready()) {
    state.SkipWithError("pulseaudio did not start");
    return;
  }
  server.play(60);
  const fs::path data = scratch("record");
  double first_ms = 0, stop_ms = 0, start_ms = 0;
  int runs = 0;
  for (auto _ : state) {
    recorder::Options o;
    o.writer.log = nullptr;
    const auto t0 = std::chrono::steady_clock::now();
    auto r = recorder::Recording::start(data, recording::Source::SystemAudio, o);
    if (!r) {
      state.SkipWithError("start failed");
      // SkipWithError only marks the run as failed; leaving the loop takes the break, and r must
      // not be used after a failed start.
      break;
    }
    const auto started = std::chrono::steady_clock::now();
    while (r->elapsed().count() == 0) std::this_thread::yield();
    const auto t1 = std::chrono::steady_clock::now();
    // Gives stop() half a second of sound to finish. The wait counts in the iteration time, which
    // is why the counters are timed by hand.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto t2 = std::chrono::steady_clock::now();
    auto m = r->stop();
    const auto t3 = std::chrono::steady_clock::now();
    if (!m) state.SkipWithError("stop failed");
    first_ms += std::chrono::duration<double, std::milli>(t1 - t0).count();
    // Both figures count from t0, so the first includes the second: a start that returns at 40 ms
    // with its first block at 70 ms adds 40 and 70.
    start_ms += std::chrono::duration<double, std::milli>(started - t0).count();
    stop_ms += std::chrono::duration<double, std::milli>(t3 - t2).count();
    ++runs;
  }
  server.stop_playing();
  // The divisor is at least 1, so a first start that fails gives 0 and not a division by zero.
  state.counters["first_block_ms"] = first_ms / std::max(runs, 1);
  state.counters["stop_ms"] = stop_ms / std::max(runs, 1);
  state.counters["start_ms"] = start_ms / std::max(runs, 1);
  fs::remove_all(data);
}
BENCHMARK(BM_RecordFirstBlockAndStop)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3)->UseRealTime();

}  // namespace
}  // namespace tolvane
