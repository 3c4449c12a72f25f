// The "init" thread's work at start-up: open (and on the first run create)
// the study database, load the settings and the library, decode the chosen
// translation once.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "app/shell/startup.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;

void BM_InitializeExistingData(benchmark::State& state) {
  const fs::path dir = fs::temp_directory_path() / ("tolvane-init-bench-" + std::to_string(getpid()));
  fs::remove_all(dir);
  (void)app::initialize(dir, library::no_change());  // the study database exists from now on
  for (auto _ : state) {
    auto init = app::initialize(dir, library::no_change());
    if (!init) state.SkipWithError(init.error().full().c_str());
    benchmark::DoNotOptimize(init);
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_InitializeExistingData)->Unit(benchmark::kMillisecond);

void BM_InitializeFirstRun(benchmark::State& state) {
  const fs::path dir = fs::temp_directory_path() / ("tolvane-init-first-" + std::to_string(getpid()));
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(dir);
    state.ResumeTiming();
    auto init = app::initialize(dir, library::no_change());
    if (!init) state.SkipWithError(init.error().full().c_str());
    benchmark::DoNotOptimize(init);
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_InitializeFirstRun)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tolvane
