// Full-text search over the King James text: building the search index,
// reading the kept one from its file and searching with it from cold,
// a one-word query and a two-word phrase over the whole Bible, and the
// worst suggestion (three long misspelled words, so every one of the 72
// trial searches runs and finds nothing).

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>

#include "core/scripture/bundled.h"
#include "core/scripture/format.h"
#include "core/scripture/model.h"
#include "core/search/index.h"
#include "core/search/kept.h"
#include "core/search/query.h"
#include "core/search/suggest.h"

namespace {

using namespace tolvane;

const model::Translation& kjv() {
  static const std::unique_ptr<model::Translation> t = [] {
    auto bytes = bundled::translation_bytes("kjv");
    if (!bytes) {
      std::fprintf(stderr, "no kjv: %s\n", bytes.error().full().c_str());
      std::abort();
    }
    auto decoded = format::decode(*bytes);
    if (!decoded) {
      std::fprintf(stderr, "kjv: %s\n", decoded.error().full().c_str());
      std::abort();
    }
    auto owned = std::make_unique<model::Translation>(std::move(*decoded));
    (void)owned->search_index();
    return owned;
  }();
  return *t;
}

void BM_SearchIndexBuild(benchmark::State& state) {
  const model::Translation& t = kjv();
  for (auto _ : state) {
    search::SearchIndex index = search::SearchIndex::build(t);
    benchmark::DoNotOptimize(index);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * t.text.size()));
}
BENCHMARK(BM_SearchIndexBuild)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

// What a search from cold does once the index is kept: the translation
// decoded, marked as the library marks it, the index read from its file in
// a data folder and one query.
void BM_SearchKeptIndexCold(benchmark::State& state) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("tolvane-bench-kept-" + std::to_string(::getpid()));
  const auto bytes = bundled::translation_bytes("kjv").value();
  const std::uint64_t hash = search::content_hash(bytes);
  auto run_once = [&] {
    model::Translation t = format::decode(bytes).value();
    search::keep_index(t, dir, hash);
    search::SearchResults r = search::run(t, "living water", search::Scope::all(), false);
    return r;
  };
  (void)run_once();  // writes the file
  std::size_t hits = 0;
  for (auto _ : state) {
    search::SearchResults r = run_once();
    hits = r.verses.size();
    benchmark::DoNotOptimize(r);
  }
  state.counters["verses"] = static_cast<double>(hits);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_SearchKeptIndexCold)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

// The checks of a kept file alone (checksum and structure).
void BM_SearchKeptIndexRead(benchmark::State& state) {
  const model::Translation& t = kjv();
  const std::string bytes = search::kept_bytes(t.search_index().text(), t.search_index().offsets(), 1);
  const auto span = std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  for (auto _ : state) {
    auto parts = search::read_kept(span, 1, t.verse_count());
    if (!parts) state.SkipWithError(parts.error().full().c_str());
    benchmark::DoNotOptimize(parts);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_SearchKeptIndexRead)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

void run_query(benchmark::State& state, const char* query) {
  const model::Translation& t = kjv();
  std::size_t hits = 0;
  for (auto _ : state) {
    search::SearchResults r = search::run(t, query, search::Scope::all(), false);
    hits = r.verses.size();
    benchmark::DoNotOptimize(r);
  }
  state.counters["verses"] = static_cast<double>(hits);
}

void BM_SearchOneWord(benchmark::State& state) { run_query(state, "love"); }
BENCHMARK(BM_SearchOneWord)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

// The most common word: a hit in nearly every verse.
void BM_SearchOneCommonWord(benchmark::State& state) { run_query(state, "the"); }
BENCHMARK(BM_SearchOneCommonWord)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

void BM_SearchPhrase(benchmark::State& state) { run_query(state, "\"the lord\""); }
BENCHMARK(BM_SearchPhrase)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

// Two words with more than 4,000 candidates after the first: the merging road.
void BM_SearchTwoCommonWords(benchmark::State& state) { run_query(state, "shall and"); }
BENCHMARK(BM_SearchTwoCommonWords)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

void BM_SuggestWorst(benchmark::State& state) {
  const model::Translation& t = kjv();
  for (auto _ : state) {
    auto s = search::suggest(t, "rightiousness commandmants everlastinq", search::Scope::all(), false);
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_SuggestWorst)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

// A pasted text of `words` words that matches nothing: the search and the
// "did you mean" the sidebar runs after it.
std::string pasted(std::size_t words) {
  static const char* const LATIN[] = {"lorem", "ipsum", "dolor", "sitamet", "consectetur", "adipiscing",
                                      "elitsed", "eiusmod", "tempor", "incididunt", "labore", "magnam"};
  std::string text;
  for (std::size_t i = 0; i < words; ++i) {
    if (i > 0) text += ' ';
    text += LATIN[i % std::size(LATIN)];
  }
  return text;
}

void BM_SearchPaste(benchmark::State& state) {
  const model::Translation& t = kjv();
  const std::string text = pasted(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    search::SearchResults r = search::run(t, text, search::Scope::all(), false);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_SearchPaste)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

void BM_SuggestPaste(benchmark::State& state) {
  const model::Translation& t = kjv();
  const std::string text = pasted(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto s = search::suggest(t, text, search::Scope::all(), false);
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_SuggestPaste)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
