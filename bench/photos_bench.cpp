// Page photos: preparing a 12-megapixel camera JPEG (with and without 100
// strokes), capturing 20 of them into a study database, and the page
// loader's decode of a 2048 × 1536 JPEG to RGBA.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <atomic>
#include <chrono>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include <unistd.h>

#include "core/photos/codec.h"
#include "core/photos/prepare.h"
#include "core/study/photos.h"
#include "core/study/store.h"

namespace tolvane::photos {
namespace {

// A camera-like picture: smooth shading with sensor noise, so the JPEG
// is about as large as a phone's (some 6 MB at 4032 × 3024).
std::vector<std::uint8_t> camera_jpeg(std::uint32_t w, std::uint32_t h, int quality) {
  // Widening w first makes the product a std::size_t one, so it can't wrap in 32 bits; 4032 × 3024
  // × 3 comes to 36,578,304 bytes.
  std::vector<std::uint8_t> rgb(std::size_t{w} * h * 3);
  // The fixed seed repeats the same noise, so successive runs compress the same picture.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> noise(-24, 24);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::size_t i = (std::size_t{y} * w + x) * 3;
      // A left-to-right ramp plus a checkerboard of 40-pixel squares: at x = 2016 of 4032 the ramp
      // adds 60, giving 150 or 170 depending on the square.
      const int base = 90 + static_cast<int>(120.0 * x / w) + ((x / 40 + y / 40) % 2) * 20;
      // The clamp matters at the bright end: 229 + 20 + 24 = 273 would wrap in a byte. The dark
      // end stays at 66 or above.
      for (int c = 0; c < 3; ++c) rgb[i + c] = static_cast<std::uint8_t>(std::clamp(base + c * 10 + noise(rng), 0, 255));
    }
  return encode_jpeg(rgb, w, h, quality).value();
}

// Encoded once, on the first call. Callers make that call before their loop or while the timer is
// paused, so the encoding is not measured.
const std::vector<std::uint8_t>& camera() {
  static const auto bytes = camera_jpeg(4032, 3024, 92);
  return bytes;
}

// Horizontal strokes of 20 points, x from 500 to 8,100 and y from 100 to 9,505. Every third one,
// from the first, is a highlight: 34 against 66 pen strokes.
std::vector<records::Stroke> hundred_strokes() {
  std::vector<records::Stroke> out;
  for (std::uint16_t s = 0; s < 100; ++s) {
    records::Stroke st{{}, s % 3 ? "pen" : "highlight", "yellow", 30};
    for (std::uint16_t p = 0; p < 20; ++p)
      st.points.push_back({static_cast<std::uint16_t>(500 + p * 400), static_cast<std::uint16_t>(100 + s * 95)});
    out.push_back(std::move(st));
  }
  return out;
}

void BM_Prepare12Megapixels(benchmark::State& state) {
  const auto& bytes = camera();
  state.counters["input_mb"] = static_cast<double>(bytes.size()) / 1e6;
  // The argument is only a switch: any value but 0 gives the same hundred strokes.
  const auto strokes = state.range(0) ? hundred_strokes() : std::vector<records::Stroke>{};
  for (auto _ : state) benchmark::DoNotOptimize(prepare(bytes, strokes));
}
BENCHMARK(BM_Prepare12Megapixels)->Arg(0)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3)
    ->ReportAggregatesOnly(true);

void BM_LoaderDecode2048(benchmark::State& state) {
  static const auto bytes = camera_jpeg(2048, 1536, 85);
  for (auto _ : state) {
    auto image = decode(bytes, Alpha::Keep);
    benchmark::DoNotOptimize(to_rgba8(*image));
  }
}
BENCHMARK(BM_LoaderDecode2048)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

void BM_Capture20Photos(benchmark::State& state) {
  const auto dir = std::filesystem::temp_directory_path() / ("tolvane-photo-bench-" + std::to_string(::getpid()));
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    auto store = study::StudyStore::open(dir / "study.sqlite").value();
    study::PhotoCapture capture;
    capture.kind = records::ItemKind::Handwritten;
    for (int i = 0; i < 20; ++i) capture.photos.push_back({camera(), {}});
    // A second connection keeps asking for the write lock without waiting;
    // its longest run of refusals is how long the capture held the lock.
    std::atomic<bool> done{false};
    // A plain double is enough: only the watcher writes it while running, and it is read after
    // join().
    double longest_ms = 0;
    std::thread watcher([&] {
      auto db = study::open_connection(dir / "study.sqlite").value();
      (void)db.exec("PRAGMA busy_timeout = 0");
      std::optional<std::chrono::steady_clock::time_point> busy_since;
      while (!done.load()) {
        // Read before the attempt, so a run lasts from its first refused try to the first one
        // granted: refused at 10 ms and 12 ms, granted at 15 ms, counts as 5 ms.
        const auto t = std::chrono::steady_clock::now();
        if (db.exec("BEGIN IMMEDIATE")) {
          (void)db.exec("COMMIT");
          if (busy_since)
            longest_ms = std::max(longest_ms, std::chrono::duration<double, std::milli>(t - *busy_since).count());
          busy_since.reset();
        } else if (!busy_since) {
          busy_since = t;
        }
      }
    });
    state.ResumeTiming();
    benchmark::DoNotOptimize(store.capture_photos(std::move(capture)).value());
    state.PauseTiming();
    // Must come before join(), since the watcher loops until it sees the flag.
    done = true;
    watcher.join();
    state.counters["write_lock_ms"] = longest_ms;
    // The timer has to be running again when the iteration ends, because the library pauses it
    // itself after the last one.
    state.ResumeTiming();
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_Capture20Photos)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace tolvane::photos
