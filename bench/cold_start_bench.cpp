// The terminal commands of a cold process, in-process: each iteration opens
// its own library, so the first decode (and for search the index build) is
// paid every time, as a fresh process pays it. The whole-process figures,
// with loading and page faults, come from bench/cold_start.sh.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/cli/cli.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;

void run_command(benchmark::State& state, std::vector<std::string> args) {
  const fs::path dir = fs::temp_directory_path() / ("tolvane-cold-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  for (auto _ : state) {
    std::ostringstream out, err;
    auto ran = cli::run(args, dir, cli::Output{out, err});
    if (!ran || !*ran) state.SkipWithError("command failed");
    benchmark::DoNotOptimize(out);
  }
  fs::remove_all(dir);
}

void BM_CommandVersion(benchmark::State& state) { run_command(state, {"--version"}); }
BENCHMARK(BM_CommandVersion)->Unit(benchmark::kMicrosecond);

void BM_CommandReadJohn316(benchmark::State& state) { run_command(state, {"read", "jn", "3:16"}); }
BENCHMARK(BM_CommandReadJohn316)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

void BM_CommandSearchLivingWater(benchmark::State& state) {
  run_command(state, {"search", "living water", "-t", "web"});
}
BENCHMARK(BM_CommandSearchLivingWater)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace tolvane
