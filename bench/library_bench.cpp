// What `tolvane list` and `tolvane read` cost inside the process: opening
// the library (headers only) and the one decode of the chosen translation.

#include <benchmark/benchmark.h>

#include "core/library/library.h"
#include "core/scripture/reference.h"

namespace {

using namespace tolvane;

void BM_OpenLibrary(benchmark::State& state) {
  for (auto _ : state) {
    library::Library lib = library::Library::open("/nonexistent-tolvane-bench", library::no_change());
    benchmark::DoNotOptimize(lib.entries().size());
  }
}
BENCHMARK(BM_OpenLibrary)->Unit(benchmark::kMicrosecond);

// A fresh library each time, so the decode is never cached.
void BM_OpenAndReadVerse(benchmark::State& state) {
  for (auto _ : state) {
    library::Library lib = library::Library::open("/nonexistent-tolvane-bench", library::no_change());
    auto t = lib.load("kjv");
    auto ref = reference::parse("jn 3:16");
    std::string line = (*t)->verses_in(ref->chapter_idx())[15].plain_text();
    benchmark::DoNotOptimize(line);
  }
}
BENCHMARK(BM_OpenAndReadVerse)->Unit(benchmark::kMillisecond);

}  // namespace
