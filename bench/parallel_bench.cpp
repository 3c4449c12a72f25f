// Laying out John 3 of the bundled KJV, WEB, BSB and ASV side by side in
// four columns at the default text size, each column as wide as the reader
// makes it in a 1280-point window. The plain benchmark lays the chapter out
// again with the same font service (a resize, a theme change: shaped words
// are remembered); the Cold one starts each time from a new font service
// that has only measured the column metrics.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/reader/layout.h"
#include "app/ui/text.h"
#include "app/ui/theme_fonts.h"
#include "core/library/library.h"

namespace {

using namespace tolvane;

const books::ChapterIdx JOHN_3 = *books::ChapterIdx::make(books::BookId(42), 3);

std::vector<reader::layout::Column> four_columns() {
  static std::vector<reader::layout::Column> columns = [] {
    auto dir = std::filesystem::temp_directory_path() / ("tolvane-parallel-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    auto library = library::Library::open(dir, library::no_change());
    std::vector<reader::layout::Column> out;
    for (const char* id : {"kjv", "web", "bsb", "asv"}) {
      auto t = library.load(id);
      if (!t) std::abort();
      out.push_back({id, *t});
    }
    std::filesystem::remove_all(dir);
    return out;
  }();
  return columns;
}

// Four columns in a 1280-point window: its width less the reader's margins
// and the scroll bar, 32 points between columns, at most 400 points each.
reader::layout::LayoutInput four_column_input() {
  reader::layout::LayoutInput in;
  const float available = 1280.0f - 40 - 16;
  in.gap = 32;
  in.width = std::floor(std::min((available - 3 * in.gap) / 4, 400.0f));
  return in;
}

void BM_ParallelJohn3FourColumns(benchmark::State& state) {
  static text::Fonts fonts(theme::font_definitions());
  const auto columns = four_columns();
  const auto in = four_column_input();
  std::size_t blocks = 0;
  for (auto _ : state) {
    auto layout = reader::layout::layout_parallel(fonts, in, columns, JOHN_3);
    blocks = layout.blocks.size();
    benchmark::DoNotOptimize(layout);
  }
  state.counters["blocks"] = static_cast<double>(blocks);
  state.counters["width"] = in.width;
}

void BM_ParallelJohn3FourColumnsCold(benchmark::State& state) {
  const auto columns = four_columns();
  const auto in = four_column_input();
  for (auto _ : state) {
    state.PauseTiming();
    auto fresh = std::make_unique<text::Fonts>(theme::font_definitions());
    // Another chapter first, so that the fonts are open but John 3's words
    // are new.
    (void)reader::layout::layout_parallel(*fresh, in, std::vector<reader::layout::Column>{columns.front()},
                                          *books::ChapterIdx::make(books::BookId(0), 1));
    state.ResumeTiming();
    auto layout = reader::layout::layout_parallel(*fresh, in, columns, JOHN_3);
    benchmark::DoNotOptimize(layout);
    state.PauseTiming();
    fresh.reset();
    state.ResumeTiming();
  }
}

BENCHMARK(BM_ParallelJohn3FourColumns)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_ParallelJohn3FourColumnsCold)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

}  // namespace
