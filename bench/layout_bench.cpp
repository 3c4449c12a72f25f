// Laying out one chapter of the bundled KJV in a single reading column, as
// the reader does for a 1280-point window (a 640-point column at the default
// 20-point text): Psalm 119, the longest chapter (176 verses of poetry with
// a gutter number each), and John 3 (36 verses of prose). The plain runs lay
// out again what the font service has shaped before (a resize, a theme
// change); the Cold one lays Psalm 119 out for the first time in a font
// service that has only laid out Genesis 1 (its faces are loaded, the
// psalm's words are not shaped yet), as on the first visit in a session.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "app/reader/layout.h"
#include "app/ui/text.h"
#include "app/ui/theme_fonts.h"
#include "core/library/library.h"

namespace {

using namespace tolvane;

const model::Translation& kjv() {
  static const library::SharedTranslation t = [] {
    library::Library lib = library::Library::open("/nonexistent-tolvane-bench", library::no_change());
    auto loaded = lib.load("kjv");
    if (!loaded) std::abort();
    return *loaded;
  }();
  return *t;
}

text::Fonts& fonts() {
  static text::Fonts f(theme::font_definitions());
  return f;
}

reader::layout::LayoutInput input() {
  reader::layout::LayoutInput in;
  in.width = 640;
  in.gap = 32;
  return in;
}

void lay_out(benchmark::State& state, books::BookId book, std::uint8_t chapter) {
  const model::Translation& t = kjv();
  const books::ChapterIdx c = *books::ChapterIdx::make(book, chapter);
  benchmark::DoNotOptimize(reader::layout::layout_chapter(fonts(), input(), t, c));
  std::size_t blocks = 0;
  for (auto _ : state) {
    reader::layout::ChapterLayout l = reader::layout::layout_chapter(fonts(), input(), t, c);
    blocks = l.blocks.size();
    benchmark::DoNotOptimize(l);
  }
  state.counters["blocks"] = static_cast<double>(blocks);
}

void BM_ChapterLayoutPsalm119(benchmark::State& state) { lay_out(state, books::PSALMS, 119); }
BENCHMARK(BM_ChapterLayoutPsalm119)->Unit(benchmark::kMillisecond)->Repetitions(10)->ReportAggregatesOnly(true);

void BM_ChapterLayoutJohn3(benchmark::State& state) { lay_out(state, books::BookId(42), 3); }
BENCHMARK(BM_ChapterLayoutJohn3)->Unit(benchmark::kMillisecond)->Repetitions(10)->ReportAggregatesOnly(true);

void BM_ChapterLayoutPsalm119Cold(benchmark::State& state) {
  const model::Translation& t = kjv();
  const books::ChapterIdx c = *books::ChapterIdx::make(books::PSALMS, 119);
  for (auto _ : state) {
    state.PauseTiming();
    auto cold = std::make_unique<text::Fonts>(theme::font_definitions());
    benchmark::DoNotOptimize(reader::layout::layout_chapter(*cold, input(), t, books::ChapterIdx(0)));
    state.ResumeTiming();
    benchmark::DoNotOptimize(reader::layout::layout_chapter(*cold, input(), t, c));
    state.PauseTiming();
    cold.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ChapterLayoutPsalm119Cold)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
