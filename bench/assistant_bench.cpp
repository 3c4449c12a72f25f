// The study assistant: how soon a streamed text event reaches the callback,
// the tools on the built-in data, the local library search, the answer
// text the panel redoes every frame, and one whole `tolvane ask`.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>

#include <benchmark/benchmark.h>

#include "core/assistant/conversation.h"
#include "core/chat/answer.h"
#include "core/chat/tools.h"
#include "core/json_tree.h"
#include "core/scripture/bundled.h"
#include "core/scripture/format.h"
#include "core/sync/library.h"
#include "tests/support/fake_model.h"
#include "tests/sync/library_fixture.h"

// POSIX leaves this declaration to the program. BM_AskCommand copies these entries into the
// environment of its child.
extern char** environ;

namespace tolvane {
namespace {

using Clock = std::chrono::steady_clock;

// Decoded on the first call and shared after that. Callers fetch it before their timed loops, so
// the decode isn't measured.
std::shared_ptr<const model::Translation> bsb() {
  static const std::shared_ptr<const model::Translation> t = [] {
    auto decoded = format::decode(bundled::translation_bytes("bsb").value());
    return std::make_shared<const model::Translation>(std::move(decoded.value()));
  }();
  return t;
}

// Takes a copy, so sorting leaves the caller's samples in order. An even count gives the upper of
// the middle two: 1, 2, 3, 4 gives 3.
double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The fake writes one text event, notes when, and pauses 2 ms before the
// next; the callback notes when each arrives.
void BM_TextEventLatency(benchmark::State& state) {
  constexpr int EVENTS = 20;
  std::mutex mutex;
  std::vector<Clock::time_point> written;
  test_support::FakeHttp http;
  http.server().Post("/v1/messages", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/event-stream", [&](std::size_t, httplib::DataSink& sink) {
      // Only the text deltas are timed. The opening and closing events leave no stamp, which keeps
      // stamp i in step with text event i.
      auto send = [&](const std::string& data, bool timed) {
        const std::string e = "data: " + data + "\n\n";
        sink.write(e.data(), e.size());
        if (timed) {
          std::lock_guard lock(mutex);
          written.push_back(Clock::now());
        }
      };
      send(R"({"type":"content_block_start","index":0,"content_block":{"type":"text","text":""}})", false);
      for (int i = 0; i < EVENTS; ++i) {
        send(R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"word "}})", true);
        // Twenty pauses of 2 ms make a reply last at least 40 ms, so the benchmark's own time is
        // mostly sleep and the counters hold the result.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      send(R"({"type":"message_stop"})", false);
      sink.done();
      return true;
    });
  });
  http.start();
  chat::Tools tools;
  tools.translation = bsb();
  assistant::Config config;
  config.route = assistant::Direct{http.base() + "/v1/messages", "k", "m"};
  std::vector<double> latencies;
  for (auto _ : state) {
    // Stamps left from the last reply would be paired with this one's arrivals.
    written.clear();
    std::vector<Clock::time_point> arrived;
    assistant::Conversation c;
    // Only text events are noted. The pairing below counts on one such event for each delta sent.
    auto answer = c.ask(config, tools, std::nullopt, "q", [&](const assistant::Event& e) {
      if (std::holds_alternative<assistant::Event::Text>(e.value)) arrived.push_back(Clock::now());
    });
    if (!answer) state.SkipWithError(answer.error().text().c_str());
    std::lock_guard lock(mutex);
    // Pairs the two lists by position and stops at the shorter, so a reply that broke off adds
    // only the events that arrived.
    for (std::size_t i = 0; i < arrived.size() && i < written.size(); ++i)
      latencies.push_back(std::chrono::duration<double, std::micro>(arrived[i] - written[i]).count());
  }
  state.counters["median_latency_us"] = median(latencies);
  state.counters["max_latency_us"] = latencies.empty() ? 0 : *std::max_element(latencies.begin(), latencies.end());
}
BENCHMARK(BM_TextEventLatency)->Unit(benchmark::kMillisecond)->Iterations(10);

// Times one tool call by name. The input is parsed once, outside the loop, and a first untimed
// call pays for anything the tool loads on first use and reports a failing call before the timing
// starts.
void BM_Tool(benchmark::State& state, const char* name, const char* input) {
  chat::Tools tools;
  tools.translation = bsb();
  const json::Ordered args = json::Ordered::parse(input);
  if (auto warm = tools.run(name, args); !warm) state.SkipWithError(warm.error().full().c_str());
  for (auto _ : state) benchmark::DoNotOptimize(tools.run(name, args));
}
// The second macro argument only labels the benchmark; the two strings after it are BM_Tool's
// `name` and `input`.
BENCHMARK_CAPTURE(BM_Tool, get_passage, "get_passage", R"({"reference":"John 3:1-21"})")
    ->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_Tool, search_bible, "search_bible", R"({"query":"love","limit":50})")
    ->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_Tool, original_words, "original_words", R"({"reference":"John 3:16-20"})")
    ->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_Tool, lexicon, "lexicon", R"({"word":"G3056"})")
    ->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_Tool, cross_references, "cross_references", R"({"reference":"John 3"})")
    ->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_Tool, people_and_places, "people_and_places", R"({"name":"Elijah"})")
    ->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
// The label differs from the tool's name here. G3588 is the Greek article, the commonest word of
// the Greek New Testament, so this is a heavy lookup.
BENCHMARK_CAPTURE(BM_Tool, word_occurrences_article, "word_occurrences", R"({"word":"G3588"})")
    ->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// 1,000 notes of about 1 KB and 20 one-hour transcripts, searched offline.
void BM_LibrarySearchItems(benchmark::State& state) {
  // The process id keeps two runs at once apart. Ids are reused, so a folder left by an earlier
  // run is cleared before the fixture fills it.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / fmt::format("tolvane-bench-library-{}", ::getpid());
  std::filesystem::remove_all(folder);
  {
    // The inner scope ends the fixture's life before the store is opened on the same folder.
    test_support::LibraryFixture fixture(folder);
    const std::string words = "grace faith hope water spirit kingdom light bread shepherd vine door way truth life ";
    for (int i = 0; i < 1000; ++i) {
      std::string text;
      while (text.size() < 1000) text += words;
      // Puts the searched word in 20 of the 1,000 notes: 0, 50, 100 and so on to 950. The shared
      // word list doesn't contain it, so the transcripts' text never matches.
      if (i % 50 == 0) text += "Nicodemus ";
      fixture.note(fmt::format("note-{:04}", i), text + fmt::format("\n\nnote {}", i), i);
    }
    for (int s = 0; s < 20; ++s) {
      std::vector<records::Segment> segments;
      // Steps of 6,000 ms through 3,600,000 ms give 600 segments a sermon, 12,000 in all.
      for (std::uint64_t t = 0; t < 3'600'000; t += 6'000) segments.push_back({t, t + 6'000, std::nullopt, words});
      fixture.sermon(fmt::format("sermon-{:02}", s), "Sermon", segments, 2000 + s, "Ann", "Grace Church");
    }
  }
  auto store = study::StudyStore::open(folder / "study.sqlite").value();
  const json::Ordered args = json::Ordered::parse(R"({"query":"nicodemus"})");
  for (auto _ : state) {
    auto hits = sync::search_items(store.connection(), args);
    if (!hits) state.SkipWithError(hits.error().full().c_str());
    benchmark::DoNotOptimize(hits);
  }
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_LibrarySearchItems)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// A 10 KB answer in the dialect the prompt teaches.
void BM_AnswerBlocks(benchmark::State& state) {
  // Mixes a heading, bold and italic text, verse citations, an item citation with a time, list
  // items and a quotation, so one pass meets each of these forms.
  const std::string paragraph =
      "### Born of water\n\nJesus tells Nicodemus that **no one can enter** the kingdom unless born of *water and "
      "the Spirit* {{John 3:5}}. Ezekiel had promised clean water and a new spirit {{Ezekiel 36:25-27}}.\n"
      "- **Water** cleanses {{item a40671b1 12:30}}\n- The *Spirit* gives life {{John 6:63}}\n"
      "> The wind blows where it wishes {{John 3:8}}\n\n";
  // Adds whole paragraphs only, so the text ends a little over 10,000 bytes; the counter gives the
  // true size.
  std::string answer;
  while (answer.size() < 10'000) answer += paragraph;
  for (auto _ : state) benchmark::DoNotOptimize(chat::blocks(answer));
  state.counters["bytes"] = static_cast<double>(answer.size());
}
BENCHMARK(BM_AnswerBlocks)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The program beside this benchmark's folder: build/release/app/tolvane.
std::filesystem::path program() {
  // Follows the running benchmark's own link, so the result doesn't depend on the working
  // directory. The first parent is the benchmark's folder, the second the build folder. The link
  // exists only on Linux.
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "app" / "tolvane";
}

// Times the child from its spawn to its exit. The fake model is scripted with two replies, a tool
// request and then the answer, so a run covers two exchanges with a passage lookup between them.
void BM_AskCommand(benchmark::State& state) {
  const std::filesystem::path exe = program();
  if (!std::filesystem::exists(exe)) {
    state.SkipWithError("build the program first");
    return;
  }
  // One home folder serves every iteration of a repetition, so later runs find whatever the first
  // one left there.
  const std::filesystem::path home =
      std::filesystem::temp_directory_path() / fmt::format("tolvane-bench-ask-{}", ::getpid());
  std::filesystem::create_directories(home);
  for (auto _ : state) {
    // Starting the fake model and building the arguments and environment stay out of the measured
    // time.
    state.PauseTiming();
    test_support::FakeModel model(
        "/v1/messages",
        {test_support::ReplyBuilder().start().tool("t", "get_passage", R"({"reference":"John 3:5"})").stop("tool_use"),
         test_support::ReplyBuilder().start().text("Born of water {{John 3:5}}.").stop()});
    std::vector<std::string> env = {"TOLVANE_HOME=" + home.string(), "TOLVANE_OFFSCREEN=1", "TOLVANE_API_TOKEN=",
                                    "TOLVANE_AI_GATEWAY_KEY=k", "TOLVANE_AI_URL=" + model.url("/v1/messages")};
    // The inherited variables go after the benchmark's own. A name may then appear twice, and
    // glibc's getenv returns the first, so the settings above win over the caller's.
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    // These pointers lead into the strings of `env`, which must be complete by now: growing it
    // later could leave them dangling. The list must end with a null pointer.
    std::vector<char*> envp;
    for (auto& v : env) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string a0 = exe.string(), a1 = "ask", a2 = "what does born of water mean?";
    char* argv[] = {a0.data(), a1.data(), a2.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's output is discarded, so the speed of a terminal doesn't enter the figure.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    state.ResumeTiming();
    pid_t pid = 0;
    posix_spawn(&pid, a0.c_str(), &actions, nullptr, argv, envp.data());
    int status = 0;
    ::waitpid(pid, &status, 0);
    state.PauseTiming();
    posix_spawn_file_actions_destroy(&actions);
    // The exit status means something only for a child that exited by itself, so that is tested
    // first; one killed by a signal counts as failed.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("tolvane ask failed");
    // The timer must be running when the loop comes round, because the next iteration begins by
    // pausing it.
    state.ResumeTiming();
  }
  std::filesystem::remove_all(home);
}
BENCHMARK(BM_AskCommand)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace tolvane
