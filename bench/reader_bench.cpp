// Frames of the reading column, headless (a toolkit context without a
// renderer, our painter filling draw lists): scrolling through chapters
// already laid out, and a fling through chapters that have to be laid out
// as they come, in continuous mode in a 1280 × 800 window. Each iteration is
// one frame; the counters give the slowest frame seen.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/reader/reader.h"
#include "bench/study_support.h"
#include "core/library/library.h"
#include "tests/support/ui_harness.h"

namespace {

using namespace tolvane;

struct World {
  study::bench::BenchFolder folder{"reader"};
  library::Library library = library::Library::open(folder.path(), library::no_change());
  study::StudyStore store = study::bench::open_or_die(folder.file("study.sqlite"));

  static World& get() {
    static World w;
    return w;
  }
};

reader::ShowInput input_for(World& w, std::vector<std::string> columns) {
  reader::ShowInput in;
  in.columns = std::move(columns);
  in.library = &w.library;
  in.store = &w.store;
  in.generation = std::make_shared<std::atomic<std::uint64_t>>(0);
  in.continuous = true;
  return in;
}

const books::ChapterIdx JOHN_1 = *books::ChapterIdx::make(books::BookId(42), 1);

void run_frames(benchmark::State& state, std::vector<std::string> columns, float lines_per_frame, bool warm) {
  World& w = World::get();
  (void)w.library.load(columns.front());
  for (std::size_t i = 1; i < columns.size(); ++i) (void)w.library.load(columns[i]);
  test::UiHarness h({.size = {1280, 800}});
  reader::Reader r(JOHN_1, 1);
  auto in = input_for(w, std::move(columns));
  std::vector<actions::Action> actions;
  auto frame = [&] {
    h.frame([&](test::UiFrame& f) { r.show(f.ui, in, actions); });
    actions.clear();
  };
  h.move({640, 400});
  if (warm) {
    // Lay out John 1 to 4 by scrolling through them once and back.
    for (int i = 0; i < 400 && r.top.value < JOHN_1.value + 3; ++i) {
      h.wheel({0, -lines_per_frame});
      h.advance(1.0 / 60);
      frame();
    }
    r.top = JOHN_1;
    r.offset = 0;
    for (int i = 0; i < 10; ++i) {
      h.advance(1.0 / 60);
      frame();
    }
  }
  // The first frame lays out what the window opens on; it is not scrolling.
  h.advance(1.0 / 60);
  frame();
  double slowest = 0, slowest_laid_out = 0;
  int over_8ms = 0;
  std::uint64_t most_built = 0;
  std::uint64_t built = r.layouts_built;
  float direction = -1;
  for (auto _ : state) {
    // Back and forth between John 1 and John 3 when warm; onwards when not.
    if (warm && r.top.value >= JOHN_1.value + 2) direction = 1;
    if (warm && r.top == JOHN_1 && r.offset < 100) direction = -1;
    h.wheel({0, direction * lines_per_frame});
    h.advance(1.0 / 60);
    const std::uint64_t before = r.layouts_built;
    const auto t0 = std::chrono::steady_clock::now();
    frame();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    slowest = std::max(slowest, ms);
    if (r.layouts_built == before) slowest_laid_out = std::max(slowest_laid_out, ms);
    if (ms > 8) ++over_8ms;
    most_built = std::max<std::uint64_t>(most_built, r.layouts_built - before);
  }
  state.counters["slowest_ms"] = slowest;
  state.counters["over_8ms"] = over_8ms;
  state.counters["most_layouts_a_frame"] = static_cast<double>(most_built);
  // The slowest frame that laid nothing out.
  state.counters["slowest_laid_out_ms"] = slowest_laid_out;
  state.counters["layouts"] = static_cast<double>(r.layouts_built - built);
}

void BM_ScrollLaidOut(benchmark::State& state) { run_frames(state, {"kjv"}, 3, true); }
void BM_ScrollLaidOutParallel(benchmark::State& state) { run_frames(state, {"kjv", "web"}, 3, true); }
// About 3,000 points a frame once the wheel's easing has caught up.
void BM_Fling(benchmark::State& state) { run_frames(state, {"kjv"}, 60, false); }
void BM_FlingParallel(benchmark::State& state) { run_frames(state, {"kjv", "web", "bsb", "asv"}, 60, false); }

BENCHMARK(BM_ScrollLaidOut)->Unit(benchmark::kMillisecond)->Iterations(300);
BENCHMARK(BM_ScrollLaidOutParallel)->Unit(benchmark::kMillisecond)->Iterations(300);
BENCHMARK(BM_Fling)->Unit(benchmark::kMillisecond)->Iterations(300);
BENCHMARK(BM_FlingParallel)->Unit(benchmark::kMillisecond)->Iterations(300);

}  // namespace
