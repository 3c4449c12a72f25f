// Small hostile inputs must fail fast: each iteration reads one and expects
// its error. Peak memory: run one benchmark alone under /usr/bin/time -v.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <string>

#include "core/import/sword.h"
#include "core/scripture/builder.h"
#include "core/scripture/format.h"
#include "tests/support/hostile_inputs.h"

namespace tolvane {
namespace {

void expect_failure(bool failed) {
  if (!failed) {
    std::fprintf(stderr, "hostile input was accepted\n");
    std::abort();
  }
}

void read_module(benchmark::State& state, std::string_view conf_text, const testing::Files& files) {
  auto conf = import::sword::SwordConf::parse(conf_text);
  const import::sword::MemFiles mem(files);
  for (auto _ : state) {
    model::TranslationBuilder builder{model::TranslationMeta{}};
    expect_failure(!import::sword::read_module(builder, *conf, mem));
  }
}

// Every verse of a raw module names the same 64 KiB of plain text.
void BM_HostileRawSharedEntry(benchmark::State& state) {
  std::string entry;
  while (entry.size() < 65'535) entry += "And it came to pass ";
  entry.resize(65'535);
  read_module(state, "[H]\nModDrv=RawText\nDataPath=modules/texts/hostile\n",
              testing::raw_shared_entry_module(entry));
}
BENCHMARK(BM_HostileRawSharedEntry)->Unit(benchmark::kMillisecond);

// One block inflating to 64 MiB - 1, every verse taking all of it.
void BM_HostileZText4WholeBlock(benchmark::State& state) {
  read_module(state, "[H]\nModDrv=zText4\nDataPath=modules/texts/hostile\n",
              testing::ztext4_whole_block_module((std::size_t{64} << 20) - 1));
}
BENCHMARK(BM_HostileZText4WholeBlock)->Unit(benchmark::kMillisecond);

// A file of a few kilobytes declaring 33,553,920 empty rows.
void BM_HostileDecodeManyRows(benchmark::State& state) {
  model::Translation empty;
  auto file = format::encode(empty, 1);
  const std::uint32_t h = (*file)[6] | (*file)[7] << 8 | (*file)[8] << 16 | std::uint32_t{(*file)[9]} << 24;
  const testing::Bytes prefix(file->begin(), file->begin() + 10 + h);
  std::array<std::uint16_t, 1189> counts{};
  std::fill_n(counts.begin(), 512, 0xFFFF);
  const testing::Bytes bytes = testing::empty_rows_file(prefix, counts);
  state.counters["file_bytes"] = static_cast<double>(bytes.size());
  for (auto _ : state) expect_failure(!format::decode(bytes));
}
BENCHMARK(BM_HostileDecodeManyRows)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tolvane
