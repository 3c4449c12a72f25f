// Decoding the three built-in study-aid texts, and the lookups that scan.

#include <malloc.h>

#include <fstream>
#include <string>

#include <benchmark/benchmark.h>

#include "core/scripture/bundled.h"
#include "core/crossrefs/crossrefs.h"
#include "core/names/names.h"
#include "core/original/original.h"

namespace tolvane {
namespace {

std::span<const std::uint8_t> bytes_or_skip(benchmark::State& state, std::string_view path) {
  auto bytes = bundled::data_bytes(path);
  if (!bytes) state.SkipWithError(bytes.error().full().c_str());
  return bytes ? *bytes : std::span<const std::uint8_t>();
}

void BM_OriginalDecode(benchmark::State& state) {
  auto bytes = bytes_or_skip(state, original::Original::BUNDLED_PATH);
  for (auto _ : state) {
    auto o = original::Original::decode(bytes);
    if (!o) state.SkipWithError(o.error().full().c_str());
    benchmark::DoNotOptimize(o);
  }
}
BENCHMARK(BM_OriginalDecode)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM").
long status_kib(std::string_view field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':')
      return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

// The peak memory of one decode: the high-water mark of the resident set
// over the decode, measured after handing the allocator's cached pages back
// and resetting the mark (Linux clear_refs 5).
void BM_OriginalDecodePeakMemory(benchmark::State& state) {
  auto bytes = bytes_or_skip(state, original::Original::BUNDLED_PATH);
  double peak_mib = 0;
  for (auto _ : state) {
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    long before = status_kib("VmRSS");
    {
      auto o = original::Original::decode(bytes);
      if (!o) state.SkipWithError(o.error().full().c_str());
    }
    peak_mib = static_cast<double>(status_kib("VmHWM") - before) / 1024.0;
  }
  state.counters["peak_MiB"] = peak_mib;
}
BENCHMARK(BM_OriginalDecodePeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_CrossRefsDecode(benchmark::State& state) {
  auto bytes = bytes_or_skip(state, crossrefs::CrossRefs::BUNDLED_PATH);
  for (auto _ : state) {
    auto c = crossrefs::CrossRefs::decode(bytes);
    if (!c) state.SkipWithError(c.error().full().c_str());
    benchmark::DoNotOptimize(c);
  }
}
BENCHMARK(BM_CrossRefsDecode)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);

void BM_NamesDecode(benchmark::State& state) {
  auto bytes = bytes_or_skip(state, names::Names::BUNDLED_PATH);
  for (auto _ : state) {
    auto n = names::Names::decode(bytes);
    if (!n) state.SkipWithError(n.error().full().c_str());
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_NamesDecode)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);

// A search by transliteration tests every lexicon line.
void BM_OriginalLookupByWord(benchmark::State& state) {
  auto o = original::Original::bundled();
  if (!o) return state.SkipWithError(o.error().full().c_str());
  for (auto _ : state) benchmark::DoNotOptimize((*o)->lookup("agapē"));
}
BENCHMARK(BM_OriginalLookupByWord)->Unit(benchmark::kMicrosecond);

// A study of the most frequent Greek id (the article, about 20,000 words).
void BM_OriginalStudyArticle(benchmark::State& state) {
  auto o = original::Original::bundled();
  if (!o) return state.SkipWithError(o.error().full().c_str());
  std::string_view ids[] = {"G3588"};
  for (auto _ : state)
    benchmark::DoNotOptimize((*o)->study(ids, search::Scope::all()));
}
BENCHMARK(BM_OriginalStudyArticle)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tolvane
