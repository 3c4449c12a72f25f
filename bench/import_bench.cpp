// Whole-Bible imports from real files: a SWORD zText module with OSIS
// markup and a ZIP archive of USFM books. Skipped when the files are absent.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/import/driver.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;

// Every pass repeats the whole import from the path with default options, and its result is
// destroyed inside the timed loop too. An absent file or a failed import ends the run as skipped
// with its message, so an error can't pass for a fast time.
void run_import(benchmark::State& state, const fs::path& path) {
  if (!fs::exists(path)) {
    state.SkipWithError(("absent: " + path.string()).c_str());
    return;
  }
  std::uint32_t verses = 0;
  for (auto _ : state) {
    auto r = import::import_path(path, {});
    if (!r) {
      state.SkipWithError(r.error().full().c_str());
      return;
    }
    verses = r->translation.verse_count();
    benchmark::DoNotOptimize(verses);
  }
  state.counters["verses"] = verses;
}

fs::path shared_data() {
  // An empty variable counts as unset. Otherwise the folder is found from this source's path as
  // the compiler was given it: /src/tolvane/bench/import_bench.cpp leads to /src/shared/data. A
  // relative path there gives a folder relative to the working directory.
  if (const char* env = std::getenv("TOLVANE_SHARED_DATA"); env && *env) return env;
  return (fs::path(__FILE__).parent_path().parent_path() / ".." / "shared" / "data").lexically_normal();
}

void BM_ImportSwordWeb(benchmark::State& state) {
  run_import(state, "/usr/share/sword/mods.d/engWEB2015eb.conf");
}
BENCHMARK(BM_ImportSwordWeb)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_ImportUsfmZip(benchmark::State& state) {
  run_import(state, shared_data() / "import-samples/usfm-folder/worldenglishbible-2013-usfm.zip");
}
BENCHMARK(BM_ImportUsfmZip)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_ImportUsfmZipWeb2023(benchmark::State& state) {
  run_import(state, shared_data() / "translations/web/eng-web_usfm.zip");
}
BENCHMARK(BM_ImportUsfmZipWeb2023)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace tolvane
