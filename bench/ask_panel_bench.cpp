// The Ask panel's first piece of an answer: from the loopback fake's write
// of the first text event to the end of the harness frame that paints it,
// the frames driven by the worker's wake-ups (as the window's loop is), and
// the 120 ms poll only as the fallback.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include <benchmark/benchmark.h>

#include "app/ask/ask_panel.h"
#include "core/library/library.h"
#include "core/study/store.h"
#include "tests/core/study/study_support.h"
#include "tests/support/fake_http.h"
#include "tests/support/ui_harness.h"

namespace tolvane {
namespace {

using Clock = std::chrono::steady_clock;

// Each iteration asks one question through a fresh panel, while the library, store, workers and
// harness are shared by them all. The measured delay ends up in the two counters: the benchmark's
// own time also takes in the fake server's pauses and the rest of the reply.
void BM_AskFirstPiece(benchmark::State& state) {
  // Guards both `written`, which the server's handler sets, and `wake`, which the wake-up callback
  // sets.
  std::mutex mutex;
  std::optional<Clock::time_point> written;
  test_support::FakeHttp http;
  http.server().Post("/v1/messages", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/event-stream", [&](std::size_t, httplib::DataSink& sink) {
      auto send = [&](const std::string& data) {
        const std::string e = "data: " + data + "\n\n";
        sink.write(e.data(), e.size());
      };
      send(R"({"type":"message_start","message":{"id":"m"}})");
      send(R"({"type":"content_block_start","index":0,"content_block":{"type":"text","text":""}})");
      // The panel settles into waiting before the answer begins.
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      {
        // The stamp is taken before the send, so the cost of the write counts towards the latency.
        std::lock_guard lock(mutex);
        written = Clock::now();
      }
      send(R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"Born from above {{John 3:3}}. "}})");
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      send(R"({"type":"content_block_stop","index":0})");
      send(R"({"type":"message_delta","delta":{"stop_reason":"end_turn"}})");
      send(R"({"type":"message_stop"})");
      sink.done();
      return true;
    });
  });
  http.start();

  test::TempFolder dir;
  study::StudyStore store = std::move(study::StudyStore::open(dir.db()).value());
  library::Library lib = library::Library::open(dir.path(), library::no_change());
  ask_panel::Workers workers;
  test::UiHarness h;
  std::condition_variable woken;
  bool wake = false;
  app::AskContext context;
  context.translation = "bsb";
  context.assistant_translation = "bsb";
  context.ask_consent = true;
  // Book numbers start at 0 and chapters at 1, so this is John 3.
  context.chapter = *books::ChapterIdx::make(books::BookId(42), 3);
  context.library = &lib;
  context.store = &store;
  context.workers = &workers;
  // The flag is set under the lock as well as notified, so a wake-up that comes while a frame is
  // being drawn is still seen by the next wait.
  context.wake = [&] {
    std::lock_guard lock(mutex);
    wake = true;
    woken.notify_one();
  };
  std::vector<double> latencies;
  for (auto _ : state) {
    ask_panel::AskPanel panel;
    assistant::Config config;
    config.route = assistant::Direct{http.base() + "/v1/messages", "k", "m"};
    panel.config = config;
    std::vector<actions::Action> actions;
    {
      // Without the reset, an iteration whose answer never starts would be measured against the
      // stamp of the one before.
      std::lock_guard lock(mutex);
      written.reset();
    }
    auto frame = [&] {
      h.frame([&](test::UiFrame& f) {
        ui::Ui inside = f.ui.child({{800, 20}, {1172, 780}}, "ask-card");
        panel.show(inside, f.palette, context, actions);
        (void)panel.save(context);
      });
    };
    panel.composer = "What does born again mean?";
    panel.send(context);
    auto last = Clock::now();
    while (panel.receiving()) {
      {
        std::unique_lock lock(mutex);
        // Returns at once if the flag is already set. A timeout still leads to a frame: with no
        // wake-up at all, one is drawn about every 120 ms.
        woken.wait_for(lock, std::chrono::milliseconds(120), [&] { return wake; });
        wake = false;
      }
      const auto now = Clock::now();
      // The harness clock moves by the real time since the last frame, about 0.12 s after a full
      // timeout.
      h.advance(std::chrono::duration<double>(now - last).count());
      last = now;
      frame();
      // A reply that ends without text also leaves the loop, and adds no sample if the first text
      // event was never stamped.
      if (!panel.answer_text.empty() || !panel.receiving()) {
        std::lock_guard lock(mutex);
        if (written) latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - *written).count());
        break;
      }
    }
    // Frames go on until the reply is over, so no panel is destroyed while it is still receiving.
    while (panel.receiving()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      frame();
    }
  }
  std::sort(latencies.begin(), latencies.end());
  // The upper middle of the sorted samples: with 20 of them, index 10, the eleventh smallest. No
  // samples give 0.
  state.counters["median_first_piece_ms"] = latencies.empty() ? 0 : latencies[latencies.size() / 2];
  state.counters["max_first_piece_ms"] = latencies.empty() ? 0 : latencies.back();
}
BENCHMARK(BM_AskFirstPiece)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
}  // namespace tolvane
