// The sync engine's costs on a real database file: applying a page of
// 1,000 highlights and of 1,000 anchored notes (parse included), and pushing
// 1,000 highlight rows to the in-process fake and through the loopback
// websocket.

#include <benchmark/benchmark.h>

#include <memory>

#include "core/json_tree.h"
#include "core/study/schema.h"
#include "core/study/sync.h"
#include "core/sync/convex_backend.h"
#include "core/sync/handle.h"
#include "core/sync/wire.h"
#include "tests/core/study/study_support.h"
#include "tests/support/fake_convex.h"
#include "tests/support/fake_sync.h"

namespace {

using namespace tolvane;

std::string page_text(bool notes) {
  json::Ordered page = {{"records", json::Ordered::array()}, {"seq", 1000}, {"serverTime", 0}};
  for (int i = 0; i < 1000; ++i) {
    std::int64_t verse = 1'000'000 * (i % 60) + 1000 * (1 + i / 60 % 3) + 1 + i % 20;
    if (notes) {
      auto anchors = json::Ordered::array({json::Ordered{{"from", verse}, {"to", verse + 2}, {"origin", "user"}}});
      auto r = test_support::note_record("note-" + std::to_string(i), "A note about the verse, a line or two long.",
                                         anchors, 1'700'000'000'000);
      r["seq"] = i + 1;
      page["records"].push_back(r);
    } else {
      page["records"].push_back(
          {{"type", "highlight"}, {"uid", "h" + std::to_string(i)}, {"seq", i + 1}, {"verse", verse}, {"color", "green"}});
    }
  }
  return json::dump(page);
}

void apply_page(benchmark::State& state, bool notes) {
  const std::string text = page_text(notes);
  for (auto _ : state) {
    state.PauseTiming();
    test::TempFolder dir;
    auto db = study::open_connection(dir.db());
    (void)study::migrate(*db);
    state.ResumeTiming();
    auto value = json::parse(text);
    auto changes = sync::read_changes(*value);
    auto written = study::apply_verse_records(*db, std::get<sync::Page>(*changes).records, 1000);
    if (!written || *written != 1000) state.SkipWithError("page not applied");
  }
}

void BM_ApplyHighlightPage(benchmark::State& state) { apply_page(state, false); }
void BM_ApplyNotePage(benchmark::State& state) { apply_page(state, true); }
BENCHMARK(BM_ApplyHighlightPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplyNotePage)->Unit(benchmark::kMillisecond);

void queue_highlights(study::StudyStore& store) {
  std::vector<books::VerseRef> verses;
  for (int i = 0; i < 1000; ++i)
    verses.push_back({books::BookId(static_cast<std::uint8_t>(i / 50)), 1, static_cast<std::uint8_t>(1 + i % 50)});
  (void)store.set_highlights(verses, records::HighlightColor::Blue);
}

// From start to idle; the outbox holds 1,000 rows at start.
void push(benchmark::State& state, bool socket) {
  for (auto _ : state) {
    state.PauseTiming();
    test::TempFolder dir;
    auto store = test::open_store(dir.db());
    queue_highlights(store);
    auto lib = std::make_shared<test_support::FakeLibrary>();
    std::unique_ptr<test_support::FakeConvex> server;
    std::unique_ptr<sync::Backend> backend;
    sync::Options options;
    auto clock = std::make_shared<test_support::TestClock>();
    if (socket) {
      server = std::make_unique<test_support::FakeConvex>(lib);
      backend = std::move(*sync::convex_backend::ConvexBackend::create(server->url()));
    } else {
      backend = std::make_unique<test_support::FakeBackend>(lib, clock);
      options = test_support::test_options(clock);
    }
    state.ResumeTiming();
    auto handle = sync::start(dir.path(), std::move(backend),
                              std::make_shared<auth::StaticToken>(test_support::test_token("u")), options);
    auto idle = (*handle)->wait_idle(std::chrono::milliseconds(60'000));
    if (!idle) state.SkipWithError(idle.error().debug().c_str());
    state.PauseTiming();
    handle->reset();
    server.reset();
    state.ResumeTiming();
  }
}

void BM_PushThousandHighlightsFake(benchmark::State& state) { push(state, false); }
void BM_PushThousandHighlightsSocket(benchmark::State& state) { push(state, true); }
BENCHMARK(BM_PushThousandHighlightsFake)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PushThousandHighlightsSocket)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
