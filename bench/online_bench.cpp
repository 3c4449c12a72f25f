// The online translations: a held chapter asked for from the UI thread, a
// chapter from the disk cache and one from a loopback fake (wall time: the
// caller waits on a worker), and the parsers and cache writes at the size of
// Psalm 119 (176 verses).

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "bench/study_support.h"
#include "core/json.h"
#include "core/online/apibible.h"
#include "core/online/disk_cache.h"
#include "core/online/esv.h"
#include "core/online/net.h"
#include "core/online/nlt.h"
#include "core/online/translation.h"
#include "core/scripture/builder.h"

namespace tolvane::online {
namespace {

using study::bench::BenchFolder;

// Book ids count from 0: Genesis is 0, so John, the 43rd book, is 42. The dereference needs a
// chapter that exists, as it runs before main.
const books::ChapterIdx JOHN_3 = *books::ChapterIdx::make(books::BookId(42), 3);
const books::ChapterIdx PSALM_119 = *books::ChapterIdx::make(books::PSALMS, 119);
constexpr int VERSES = 176;
// Pasted unescaped into the JSON and HTML replies below, so it must stay free of quotes,
// backslashes, angle brackets and ampersands.
const std::string WORDS = "Blessed are those whose way is blameless, who walk in the law of the LORD!";

class NoKey final : public KeyFunction {
 public:
  Peek peek() const override { return {true, std::nullopt, false}; }
  std::optional<std::string> get() const override { return std::nullopt; }
};

// Serves one translation for the in-memory benchmarks.
class Fixed final : public Source {
 public:
  Policy policy() const override { return {Duration{}, 1'000, 100, 0}; }
  // Gives the same 36 verses, John 3's count, whatever chapter is asked for. The key and the stop
  // token are ignored, which is why NoKey is enough here.
  Result<Fetched> fetch(std::string_view, books::ChapterIdx c, std::stop_token) const override {
    model::TranslationBuilder b(model::TranslationMeta{});
    b.begin_book(c.book());
    b.begin_chapter(c.chapter());
    for (int v = 1; v <= 36; ++v) {
      b.begin_verse(v, v);
      b.text(WORDS);
    }
    return Fetched{std::move(b).finish(), std::nullopt, std::nullopt};
  }
};

// Waits for the worker's change callback.
struct Signal {
  std::mutex mutex;
  std::condition_variable cv;
  int count = 0;
  // The callback keeps a bare pointer to this Signal, so the Signal must outlive whatever may
  // still call it. The benchmarks declare it before the translation, which is therefore destroyed
  // first.
  library::ChangeCallback callback() {
    return std::make_shared<const std::function<void()>>([this] {
      std::lock_guard lock(mutex);
      ++count;
      cv.notify_all();
    });
  }
  void wait_ready(OnlineTranslation& t, books::ChapterIdx c) {
    while (true) {
      // The count is read before the chapter is asked for, so a change in between isn't lost. With
      // seen at 0 and the worker calling back just before the wait, count is already 1 and the
      // wait returns at once; read afterwards, seen would be 1 and the wait could last forever.
      // The mutex is released before chapter() so that a callback can take it meanwhile.
      int seen;
      {
        std::lock_guard lock(mutex);
        seen = count;
      }
      if (std::holds_alternative<ChapterState::Ready>(t.chapter(c).value)) return;
      std::unique_lock lock(mutex);
      cv.wait(lock, [&] { return count != seen; });
    }
  }
};

OnlineConfig net_config() { return {"net", "NET", {ProviderKind::Net{}}, "NET", ""}; }

void BM_OnlineChapterHeld(benchmark::State& state) {
  Signal signal;
  auto t = OnlineTranslation::make(net_config(), std::make_shared<Fixed>(), nullptr, std::make_shared<NoKey>(),
                                   signal.callback());
  // Loads the chapter before timing starts, leaving only the lookup of a held chapter in the loop.
  signal.wait_ready(*t, JOHN_3);
  for (auto _ : state) benchmark::DoNotOptimize(t->chapter(JOHN_3));
}
BENCHMARK(BM_OnlineChapterHeld);

void BM_OnlineCachedChapter(benchmark::State& state) {
  // Declared before the cache, so the folder is destroyed after this function's hold on the cache
  // is gone.
  BenchFolder folder("online-cached");
  auto cache = DiskCache::open(folder.file("online-cache.sqlite")).value();
  auto source = std::make_shared<Fixed>();
  (void)cache->put("net", JOHN_3, source->fetch("", JOHN_3, {})->translation, std::nullopt, source->policy());
  for (auto _ : state) {
    Signal signal;
    // A new translation per pass holds no chapter in memory yet. It finds the stored one because
    // net_config() has the same "net" id that the put above used.
    auto t = OnlineTranslation::make(net_config(), source, cache, std::make_shared<NoKey>(), signal.callback());
    signal.wait_ready(*t, JOHN_3);
  }
}
// Real time matters because the calling thread mostly sleeps in wait_ready, and its CPU time would
// leave out the worker's share.
BENCHMARK(BM_OnlineCachedChapter)->Unit(benchmark::kMillisecond)->UseRealTime();

std::string net_reply() {
  std::string body = "[";
  for (int v = 1; v <= 36; ++v) {
    if (v > 1) body += ',';
    body += fmt::format(R"({{"bookname":"John","chapter":"3","verse":"{}","text":"<p class=\"paragraph\">{}"}})", v,
                        WORDS);
  }
  return body + "]";
}

void BM_OnlineFakeRoundTrip(benchmark::State& state) {
  httplib::Server server;
  // A real service answers without waiting on Nagle's delayed acknowledgement.
  server.set_tcp_nodelay(true);
  const std::string reply = net_reply();
  server.Get("/api/", [&](const httplib::Request&, httplib::Response& res) {
    // Not a type the fake compresses: its brotli runs at the slowest level,
    // which a real service does not.
    res.set_content(reply, "application/octet-stream");
  });
  // Binding here, before the thread starts, makes the free port known in time for the address
  // below. The wait for is_running keeps the server's start out of the first pass.
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::yield();
  auto net = std::make_shared<net::Net>(fmt::format("http://127.0.0.1:{}/api/", port));
  for (auto _ : state) {
    Signal signal;
    auto t = OnlineTranslation::make(net_config(), net, nullptr, std::make_shared<NoKey>(), signal.callback());
    signal.wait_ready(*t, JOHN_3);
  }
  // Stopping makes listen_after_bind return so that the join can finish. The thread must be joined
  // before it goes out of scope, or the program terminates.
  server.stop();
  serving.join();
}
BENCHMARK(BM_OnlineFakeRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime();

std::string esv_psalm() {
  std::string text = "Aleph\n";
  for (int v = 1; v <= VERSES; ++v) {
    text += fmt::format("    [{}] {}\n        {}\n", v, WORDS, WORDS);
    // A blank line after every eighth verse gives the psalm's 22 stanzas (176 / 8).
    if (v % 8 == 0) text += "\n";
  }
  return text;
}

void BM_OnlineParseEsvPsalm119(benchmark::State& state) {
  const std::string text = esv_psalm();
  for (auto _ : state) benchmark::DoNotOptimize(esv::parse_text(PSALM_119, text));
}
BENCHMARK(BM_OnlineParseEsvPsalm119)->Unit(benchmark::kMillisecond);

std::string api_bible_psalm() {
  std::string nodes = "[";
  for (int v = 1; v <= VERSES; ++v) {
    if (v > 1) nodes += ',';
    nodes += fmt::format(
        R"({{"name":"para","type":"tag","attrs":{{"style":"q1"}},"items":[{{"name":"verse","type":"tag","attrs":{{"number":"{}"}},"items":[{{"type":"text","text":"{}"}}]}},)"
        R"({{"type":"text","text":"{} "}},{{"name":"char","type":"tag","attrs":{{"style":"nd"}},"items":[{{"type":"text","text":"Lord"}}]}}]}})",
        v, v, WORDS);
  }
  // The array's opening bracket is already in nodes; its closing one comes from this format, where
  // doubled braces stand for single ones.
  return fmt::format(R"({{"data":{{"content":{}]}},"copyright":"c"}},"meta":{{"fumsToken":"t"}}}})", nodes);
}

void BM_OnlineParseApiBiblePsalm119(benchmark::State& state) {
  const std::string body = api_bible_psalm();
  for (auto _ : state) benchmark::DoNotOptimize(apibible::read_reply(PSALM_119, body));
}
BENCHMARK(BM_OnlineParseApiBiblePsalm119)->Unit(benchmark::kMillisecond);

void BM_OnlineParseNltPsalm119(benchmark::State& state) {
  // Verses are split 50 to a reply by (v - 1) / 50: verse 50 goes to reply 0, verse 51 to reply 1,
  // and the last reply holds 151 to 176.
  std::vector<std::string> replies(4);
  for (int v = 1; v <= VERSES; ++v)
    replies[(v - 1) / 50] += fmt::format(
        R"(<verse_export orig="psa_119_{0}" bk="Ps" ch="119" vn="{0}"><span class="vn">{0}</span><p class="poet1">{1} <span class="sc">Lord</span></p><p class="poet2">{1}<a class="a-tn">*</a></p></verse_export>)",
        v, WORDS);
  for (auto _ : state) {
    // One builder takes all four replies in verse order, with the book and chapter begun once, so
    // the time covers building the translation as well as parsing.
    model::TranslationBuilder b(model::TranslationMeta{});
    b.begin_book(PSALM_119.book());
    b.begin_chapter(PSALM_119.chapter());
    for (const std::string& r : replies) nlt::parse_into(b, r);
    benchmark::DoNotOptimize(std::move(b).finish());
  }
}
BENCHMARK(BM_OnlineParseNltPsalm119)->Unit(benchmark::kMillisecond);

// Genesis c with 20 verses.
void put_genesis(DiskCache& cache, std::uint8_t c, const Policy& policy) {
  model::TranslationBuilder b(model::TranslationMeta{});
  b.begin_book(books::BookId(0));
  b.begin_chapter(c);
  for (int v = 1; v <= 20; ++v) {
    b.begin_verse(v, v);
    b.text(WORDS);
  }
  (void)cache.put("esv", *books::ChapterIdx::make(books::BookId(0), c), std::move(b).finish(), std::nullopt, policy);
}

// Storing Psalm 119 under ESV's terms once the cache holds its 500 verses:
// each put evicts older chapters.
void BM_OnlineDiskCachePutEvicting(benchmark::State& state) {
  BenchFolder folder("online-put");
  auto cache = DiskCache::open(folder.file("online-cache.sqlite")).value();
  const Policy esv{Duration{1, 50'000'000}, 500, 2'592'000, 1};
  // Parsed once ahead of the loop, so that the timed put covers storing alone.
  const model::Translation psalm = esv::parse_text(PSALM_119, esv_psalm());
  // 500 verses of Genesis chapters, 20 verses each.
  for (std::uint8_t c = 1; c <= 25; ++c) put_genesis(*cache, c, esv);
  // Carries over between passes and runs through chapters 1 to 25, wrapping by 25 % 25 + 1 = 1.
  std::uint8_t next = 1;
  for (auto _ : state) {
    (void)cache->put("esv", PSALM_119, psalm, std::nullopt, esv);
    // Building and storing the refill stays out of the measured time. Nine chapters of 20 verses
    // make 180, just over the psalm's 176.
    state.PauseTiming();
    // Refill with Genesis so the next put evicts again.
    for (int k = 0; k < 9; ++k, next = static_cast<std::uint8_t>(next % 25 + 1)) put_genesis(*cache, next, esv);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OnlineDiskCachePutEvicting)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tolvane::online
