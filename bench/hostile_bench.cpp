// Small hostile inputs must fail fast: each iteration reads one and expects
// its error. Peak memory: run one benchmark alone under /usr/bin/time -v.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <string>

#include "core/import/sword.h"
#include "core/scripture/builder.h"
#include "core/scripture/format.h"
#include "core/sync/convex_protocol.h"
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

// One sync message as the server would send it: a 15 MB Transition whose
// change-feed value is `value`.
std::string sync_transition(std::string_view value) {
  std::string m = R"({"type":"Transition","startVersion":{},"endVersion":{},"modifications":[)"
                  R"({"type":"QueryUpdated","queryId":0,"logLines":[],"journal":null,"value":)";
  m += value;
  m += "}]}";
  return m;
}

void dispatch_feed(benchmark::State& state, const std::string& message) {
  using namespace sync::convex_backend;
  state.counters["message_bytes"] = static_cast<double>(message.size());
  for (auto _ : state) {
    Session s;
    std::size_t refused = 0;
    s.queries[0] = Query{"library/sync:changes", json::Ordered::object(),
                         [&](sync::CallResult r) { refused += r ? 0 : 1; }, std::nullopt, std::nullopt};
    auto d = dispatch(s, message);
    expect_failure(d.kind == Dispatched::Kind::Protocol || refused == 1);
  }
}

// The feed's value is {"$bytes": 15 MB of base64}.
void BM_HostileSyncBytes(benchmark::State& state) {
  dispatch_feed(state, sync_transition("{\"$bytes\":\"" + std::string(15'000'000, 'A') + "\"}"));
}
BENCHMARK(BM_HostileSyncBytes)->Unit(benchmark::kMillisecond);

// The feed's value is an array of 7.5 million numbers.
void BM_HostileSyncArray(benchmark::State& state) {
  std::string items = "[";
  items.reserve(15'000'002);
  for (int i = 0; i < 7'499'999; ++i) items += "0,";
  items += "0]";
  dispatch_feed(state, sync_transition(items));
}
BENCHMARK(BM_HostileSyncArray)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tolvane
