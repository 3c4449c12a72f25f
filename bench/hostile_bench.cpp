// Small hostile inputs must fail fast: each iteration reads one and expects
// its error (or, where noted, a bounded success). The counter peak_MB is the
// process's peak resident size: run one benchmark alone
// (--benchmark_filter) to read it for that case.

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/api/error.h"
#include "core/assistant/turn.h"
#include "core/import/sword.h"
#include "core/json.h"
#include "core/json_tree.h"
#include "core/library/library.h"
#include "core/photos/prepare.h"
#include "core/recording/chunk_writer.h"
#include "core/recording/manifest.h"
#include "core/recording/wav.h"
#include "core/study/assemble.h"
#include "core/scripture/builder.h"
#include "core/scripture/format.h"
#include "tests/core/photos/fixtures.h"
#include "core/sync/convex_protocol.h"
#include "tests/support/hostile_inputs.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;

void expect_failure(bool failed) {
  if (!failed) {
    std::fprintf(stderr, "hostile input was accepted\n");
    std::abort();
  }
}

void expect_success(bool ok) {
  if (!ok) {
    std::fprintf(stderr, "a bounded case failed\n");
    std::abort();
  }
}

void expect_error(const Error& e, std::string_view want) {
  if (e.full().find(want) == std::string::npos) {
    std::fprintf(stderr, "unexpected error: %s\n", e.full().c_str());
    std::abort();
  }
}

void peak(benchmark::State& state) {
  rusage r{};
  ::getrusage(RUSAGE_SELF, &r);
  state.counters["peak_MB"] = static_cast<double>(r.ru_maxrss) / 1024.0;
}

// A folder of this process under the temporary folder, removed at the end.
struct TempDir {
  fs::path path = fs::temp_directory_path() / ("tolvane-hostile-" + std::to_string(::getpid()));
  TempDir() { fs::create_directories(path); }
  ~TempDir() { fs::remove_all(path); }
};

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

// --- the assistant's reply stream ------------------------------------------

// A valid reply whose answer never ends: 64 kB text deltas, fed until the
// turn refuses it. The counter shown_MB is what a terminal would print.
void BM_HostileAssistantEndlessText(benchmark::State& state) {
  const std::string start =
      "data: {\"type\":\"content_block_start\",\"index\":0,\"content_block\":{\"type\":\"text\",\"text\":\"\"}}\n\n";
  const std::string delta = "data: {\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":\"text_delta\","
                            "\"text\":\"" + std::string(64 * 1024, 'x') + "\"}}\n\n";
  std::size_t shown = 0;
  for (auto _ : state) {
    shown = 0;
    assistant::ReplyReader reader([&](const assistant::Event& e) {
      if (auto* t = std::get_if<assistant::Event::Text>(&e.value)) shown += t->text.size();
    });
    auto fed = reader.feed(start);
    while (fed) fed = reader.feed(delta);
    expect_error(fed.error(), assistant::TOO_LONG);
  }
  state.counters["shown_MB"] = static_cast<double>(shown) / (1024.0 * 1024.0);
  peak(state);
}
BENCHMARK(BM_HostileAssistantEndlessText)->Unit(benchmark::kMillisecond);

// New content blocks without end.
void BM_HostileAssistantEndlessBlocks(benchmark::State& state) {
  for (auto _ : state) {
    assistant::ReplyReader reader(nullptr);
    Result<bool> fed = true;
    for (std::size_t i = 0; fed; ++i)
      fed = reader.feed(fmt::format("data: {{\"type\":\"content_block_start\",\"index\":{},\"content_block\":"
                                    "{{\"type\":\"text\",\"text\":\"\"}}}}\n\n",
                                    i));
    expect_error(fed.error(), assistant::TOO_LONG);
  }
  peak(state);
}
BENCHMARK(BM_HostileAssistantEndlessBlocks)->Unit(benchmark::kMillisecond);

// --- JSON ----------------------------------------------------------------------

// `[` or `{` and 32 MiB of commas, as a study export or an error body.
void BM_HostileJsonCommas(benchmark::State& state) {
  const std::string text = (state.range(0) ? "{" : "[") + std::string(32u << 20, ',');
  for (auto _ : state) expect_failure(!json::parse(text));
  peak(state);
}
BENCHMARK(BM_HostileJsonCommas)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// --- recordings ----------------------------------------------------------------

// A recording of one second whose part (0) or chunk (1) is a sparse 64 GiB
// file: refused by its size.
void BM_HostileRecordingSparseFile(benchmark::State& state) {
  const bool wav = state.range(0) == 1;
  TempDir data;
  recording::WriterOptions o;
  o.log = nullptr;
  if (wav) o.encoder = []() -> Result<std::unique_ptr<recording::aac::Stream>> { return fail("no encoder"); };
  auto w = recording::ChunkWriter::create(data.path, recording::Source::Microphone, "2026-12-27", o).value();
  expect_success(w.push(std::vector<std::int16_t>(16'000, 100)).has_value());
  const recording::Manifest m = w.finish().value();
  const fs::path dir = recording::recording_dir(data.path, m.id).value();
  fs::resize_file(dir / (wav ? "chunk-0000.wav" : "part-0000.aac"), std::uintmax_t{64} << 30);
  for (auto _ : state) expect_error(study::assemble_m4a(dir).error(), "is larger than");
  peak(state);
}
BENCHMARK(BM_HostileRecordingSparseFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// --- photos --------------------------------------------------------------------

// A progressive JPEG of 10000 × 10000 with 882 empty scans.
void BM_HostilePhotoScans(benchmark::State& state) {
  const auto bytes = photo_fixtures::progressive_scans(10'000, 10'000, 882);
  state.counters["file_kB"] = static_cast<double>(bytes.size()) / 1024.0;
  for (auto _ : state) expect_error(photos::prepare(photo_fixtures::span(bytes), {}).error(), "Photo has too many scans");
  peak(state);
}
BENCHMARK(BM_HostilePhotoScans)->Unit(benchmark::kMillisecond);

// A 16-bit RGBA PNG of 8000 × 6000 that compresses to under a megabyte:
// 384 MB of rows to inflate, refused from its header.
void BM_HostilePhoto16BitPng(benchmark::State& state) {
  const auto bytes = photo_fixtures::png(8'000, 6'000, PNG_COLOR_TYPE_RGBA, 16,
                                         [](std::uint32_t y) { return photo_fixtures::Bytes(8'000 * 8, y & 0xFF); });
  state.counters["file_kB"] = static_cast<double>(bytes.size()) / 1024.0;
  for (auto _ : state) expect_error(photos::prepare(photo_fixtures::span(bytes), {}).error(), "Photo is too large");
  peak(state);
}
BENCHMARK(BM_HostilePhoto16BitPng)->Unit(benchmark::kMillisecond);

// The largest PNGs still taken, each a file of some 100 kB: rows just under
// the inflated limit (0: 8-bit RGB, 1: 16-bit RGBA, 2: the same interlaced
// and so read whole) and 100 megapixels of 1-bit grey (3), which expand
// to 300 MB of RGB unless averaged while read. Prepared, within bounds.
void BM_HostilePhotoLargestPng(benchmark::State& state) {
  struct Shape {
    std::uint32_t w, h;
    int type, depth, channels;
    bool interlaced;
  };
  constexpr Shape shapes[] = {{5'600, 3'990, PNG_COLOR_TYPE_RGB, 8, 3, false},
                              {4'000, 2'090, PNG_COLOR_TYPE_RGBA, 16, 4, false},
                              {4'000, 2'090, PNG_COLOR_TYPE_RGBA, 16, 4, true},
                              {10'000, 10'000, PNG_COLOR_TYPE_GRAY, 1, 1, false}};
  const Shape& s = shapes[state.range(0)];
  photo_fixtures::PngSpec spec;
  spec.width = s.w;
  spec.height = s.h;
  spec.color_type = s.type;
  spec.bit_depth = s.depth;
  spec.interlaced = s.interlaced;
  spec.row = [&](std::uint32_t y) {
    return photo_fixtures::Bytes((std::size_t{s.w} * s.channels * s.depth + 7) / 8, y & 0xFF);
  };
  const auto bytes = photo_fixtures::png(spec);
  state.counters["file_kB"] = static_cast<double>(bytes.size()) / 1024.0;
  for (auto _ : state) expect_success(photos::prepare(photo_fixtures::span(bytes), {}).has_value());
  peak(state);
}
BENCHMARK(BM_HostilePhotoLargestPng)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// --- online.json -----------------------------------------------------------------

// The library that `tolvane list` opens, over an online.json of a million
// entries: the list is refused by its size, the rest of the library listed.
void BM_HostileOnlineJsonMillion(benchmark::State& state) {
  TempDir data;
  {
    std::ofstream out(data.path / "online.json");
    out << '[';
    for (int i = 0; i < 1'000'000; ++i)
      out << (i ? "," : "") << R"({"id":"t)" << i << R"(","name":"N","provider":{"kind":"net"},"abbrev":"A"})";
    out << ']';
  }
  for (auto _ : state) {
    const auto lib = library::Library::open(data.path, library::no_change());
    expect_success(!lib.entries().empty());
  }
  peak(state);
}
BENCHMARK(BM_HostileOnlineJsonMillion)->Unit(benchmark::kMillisecond);

// --- waits -----------------------------------------------------------------------

// A "retry-after" near 2^64 reads as a day.
void BM_HostileRetryAfter(benchmark::State& state) {
  for (auto _ : state) {
    const auto e = api::ApiError::from_response(429, "", "18446744073709551615");
    expect_success(e.retry_after() == api::MAX_WAIT);
  }
  peak(state);
}
BENCHMARK(BM_HostileRetryAfter);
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
  peak(state);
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
