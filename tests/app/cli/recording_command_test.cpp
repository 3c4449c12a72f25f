/*
 * Checks the sermon listing, the sermon detail command and the recording command, mostly
 * in-process and at the end by starting the built program. The in-process tests give each command
 * its own data folder and string streams, then compare the text it prints with the manifests and
 * database rows it leaves. Recording tests replace the device, the standard input and the upload
 * hook through the setup object, so sound comes from a detached thread and stops on a shared flag.
 * The last three tests need a PulseAudio server and watch the growing chunk file to time their
 * next step.
 */
#include "tests/support/build_paths.h"
#include "app/cli/recording.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/recording/manifest.h"
#include "tests/core/recording/fixtures.h"
#include "tests/support/fake_sync.h"
#include "tests/support/pulse_server.h"
#include "tests/support/wait.h"
#include "tests/support/program_args.h"

namespace tolvane::cli {
namespace {

namespace fs = std::filesystem;
using recording::test::Scratch;
using Args = std::vector<std::string>;

// What one command run gave back: its result beside the text it wrote to each stream, so a test
// can check all three after the streams are gone.
struct Ran {
  Result<void> result;
  std::string out, err;
};

// The command runs to its end before either stream is read; calling it inside the returned braces
// would work too, but a named result keeps that order plain.
Ran run_sermon(const Args& args, const fs::path& data) {
  std::ostringstream out, err;
  auto r = sermon(args, data, Output{out, err});
  return {r, out.str(), err.str()};
}

recording::Details who(std::optional<std::string> speaker, std::optional<std::string> from = {},
                       std::optional<std::string> app = {}) {
  recording::Details d;
  d.speaker = std::move(speaker);
  d.from = std::move(from);
  d.app = std::move(app);
  return d;
}

// Returns void because ASSERT_TRUE needs that. A failed assertion therefore leaves this helper but
// not the test that called it.
void make(const fs::path& data, std::string id, std::int64_t started, recording::Details details,
          std::optional<std::string> transcript) {
  recording::Manifest m;
  m.id = std::move(id);
  m.started_at = started;
  m.details = std::move(details);
  const fs::path dir = recording::recordings_dir(data) / m.id;
  fs::create_directories(dir);
  ASSERT_TRUE(recording::write_recording_manifest(dir, m));
  // The temporary stream closes at the end of this statement, so the transcript is complete on
  // disk before the caller reads it. With no transcript, no file is made at all.
  if (transcript) std::ofstream(dir / "transcript.json") << *transcript;
}

TEST(SermonCommands, ListTranscribedSermonsWithBylineClockAndWords) {
  Scratch data;
  // 4,500,000 ms is 4,500 s, shown as 1:15:00. The first segment holds six words despite its
  // double space, and the no-break space splits the second into two, which makes 8. The manifest
  // has no title, so the row is expected to carry the passage the text names.
  make(data.path(), "3f000000-0000-4000-8000-000000000001", 1'740'873'600, who("Ann"),
       R"({"durationMs":4500000,"segments":[{"startMs":0,"endMs":1,"text":"Romans 8 and  Romans 8 now"},)"
       R"({"startMs":1,"endMs":2,"text":" amen\u00a0amen "}]})");
  // The same transcript with snake_case keys must read alike: 59,000 ms gives 0:59. With neither a
  // title nor a passage, the row falls back to "Sermon", and without a speaker it has no byline.
  make(data.path(), "3f000000-0000-4000-8000-000000000002", 1'740'873'700, {}, 
       R"({"duration_ms":59000,"segments":[{"start_ms":0,"end_ms":1,"text":"hi"}]})");
  // This recording has no transcript, so the expected list leaves it out although it is the
  // newest.
  make(data.path(), "3f000000-0000-4000-8000-000000000003", 1'740'873'800, {}, std::nullopt);
  std::ostringstream out, err;
  sermons(data.path(), Output{out, err});
  // Rows come newest first: the second recording started 100 seconds after the first. The first
  // start time is midnight UTC on March 2, 2025.
  EXPECT_EQ(out.str(),
            "3f000000-0000-4000-8000-000000000002  Sermon · Mar 2, 2025  0:59  1 words\n"
            "3f000000-0000-4000-8000-000000000001  Romans 8 · Mar 2, 2025  (Ann)  1:15:00  8 words\n");
  std::ostringstream none;
  Scratch empty;
  sermons(empty.path(), Output{none, err});
  EXPECT_EQ(none.str(), "");
}

// Titles and names come from elsewhere (another device, the transcript
// service): what would drive the terminal (an escape sequence, a bare
// carriage return, a line break that starts a false line) is shown as
// U+FFFD or a space instead.
TEST(SermonCommands, ControlCharactersInTitlesAndNamesNeverReachTheTerminal) {
  Scratch data;
  // The last literal is split because a hex escape takes in every hex digit that follows, so
  // "\x9b31" would be read as one escape. The bytes C2 9B are the UTF-8 form of the control
  // character U+009B, which must become one U+FFFD and not two.
  recording::Details d = who("Ann\r\x1b[2KBob", "Hope\nChurch", "\xc2\x9b" "31m");
  d.title = "Grace\x1b]0;owned\x07 now";
  make(data.path(), "3f000000-0000-4000-8000-000000000001", 1'740'873'600, d,
       R"({"durationMs":1000,"segments":[{"startMs":0,"endMs":1,"text":"amen"}]})");
  std::ostringstream out, err;
  sermons(data.path(), Output{out, err});
  // Carriage return and escape each become U+FFFD, while the harmless rest of the sequence, "[2K",
  // stays as text. The line break in the church's name becomes a space.
  EXPECT_EQ(out.str(),
            "3f000000-0000-4000-8000-000000000001  Grace\uFFFD]0;owned\uFFFD now  "
            "(Ann\uFFFD\uFFFD[2KBob, Hope Church)  0:01  1 words\n");
  // The detail view is checked as well because it prints the app, which the list row does not
  // show.
  auto shown = run_sermon({"3f"}, data.path());
  ASSERT_TRUE(shown.result);
  EXPECT_EQ(shown.out,
            "3f000000-0000-4000-8000-000000000001\n  Title: Grace\uFFFD]0;owned\uFFFD now\n"
            "  Preacher: Ann\uFFFD\uFFFD[2KBob\n  From: Hope Church\n  Played in: \uFFFD31m\n");
}

TEST(SermonCommands, ShowsAndSetsDetailsByIdPrefix) {
  Scratch data;
  make(data.path(), "3f000000-0000-4000-8000-000000000001", 100, who({}, "Hope Church"), std::nullopt);
  make(data.path(), "3f000000-0000-4000-8000-000000000002", 200, who({}, {}, "Firefox"), std::nullopt);
  // Both ids begin with "3f", and the recording expected back is the one that started later, 200
  // against 100. A flag without a value still shows the details instead of failing.
  auto shown = run_sermon({"3f", "--preacher"}, data.path());
  ASSERT_TRUE(shown.result);
  EXPECT_EQ(shown.out,
            "3f000000-0000-4000-8000-000000000002\n  Title: \u2014\n  Preacher: \u2014\n  From: \u2014\n"
            "  Played in: Firefox\n");
  // The full id reaches the older recording. The church set earlier must survive, since naming one
  // field may not clear the others.
  auto set = run_sermon({"3f000000-0000-4000-8000-000000000001", "--title", "Grace"}, data.path());
  ASSERT_TRUE(set.result);
  EXPECT_EQ(set.out,
            "3f000000-0000-4000-8000-000000000001\n  Title: Grace\n  Preacher: \u2014\n  From: Hope Church\n"
            "  Played in: \u2014\n");
  // Reads the manifest back from disk, because the printed text alone would not prove that the
  // title was saved.
  EXPECT_EQ(recording::read(recording::recordings_dir(data.path()) / "3f000000-0000-4000-8000-000000000001")
                ->details.title,
            "Grace");
  EXPECT_EQ(run_sermon({}, data.path()).result.error().full(), "usage: tolvane sermon <recording-id>");
  EXPECT_EQ(run_sermon({"44"}, data.path()).result.error().full(), "no recording with that id");
}

// The library's copy follows the manifest: here the queued start row.
TEST(SermonCommands, NewDetailsReachTheQueuedStartRow) {
  Scratch data;
  recording::Manifest m;
  m.id = "3f000000-0000-4000-8000-000000000001";
  m.started_at = 100;
  m.recorded_on = "1970-01-01";
  // The 30 seconds between start and end match 480,000 samples at 16,000 a second.
  m.ended_at = 130;
  m.samples = 480'000;
  const fs::path dir = recording::recordings_dir(data.path()) / m.id;
  fs::create_directories(dir);
  ASSERT_TRUE(recording::write_recording_manifest(dir, m));
  {
    // The block closes this store before the command runs, so the row is queued first and the
    // command then works on the database through its own connection.
    auto store = study::StudyStore::open(data.path() / "study.sqlite");
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->queue_recording(dir, m));
  }
  ASSERT_TRUE(run_sermon({"3f", "--title", "Grace"}, data.path()).result);
  auto store = study::StudyStore::open(data.path() / "study.sqlite");
  ASSERT_TRUE(store);
  // Takes the title out of the JSON payload of the queued row, so the test depends on that one
  // field and not on the whole payload's layout.
  auto stmt = store->connection().prepare("SELECT json_extract(payload, '$.details.title') FROM outbox WHERE kind = 'sermon'");
  // A failed step counts as no row here, so a query error and an empty outbox both end the test
  // before the text is read.
  ASSERT_TRUE(stmt && stmt->step().value_or(false));
  EXPECT_EQ(stmt->text(0), "Grace");
}

TEST(RecordCommand, MeterMarks) {
  EXPECT_EQ(meter(0), "");
  // size() counts bytes, and the mark U+25AE takes three in UTF-8, hence the factor. Level 0.0625
  // gives 15 marks, 0.25 reaches the full 30, and 4.0 stays at 30, so a level above full scale
  // cannot stretch the line.
  EXPECT_EQ(meter(0.0625f).size(), 15u * 3);
  EXPECT_EQ(meter(0.25f).size(), 30u * 3);
  EXPECT_EQ(meter(4.0f).size(), 30u * 3);
}

// Blocks until the recording ends, so a caller must arrange the stop beforehand: a number of
// seconds, a newline on the input, or a failure from the device.
Ran run_record(const Args& args, const fs::path& data, RecordSetup setup) {
  std::ostringstream out, err;
  auto r = record(args, data, Output{out, err}, std::move(setup));
  return {r, out.str(), err.str()};
}

TEST(RecordCommand, ParsesEveryFlagBeforeRecording) {
  Scratch data;
  // The default setup is enough because a bad flag must be refused before any device is opened.
  EXPECT_EQ(run_record({"--source", "line"}, data.path(), {}).result.error().full(),
            "--source is mic or system, not \"line\"");
  EXPECT_EQ(run_record({"--seconds", "x"}, data.path(), {}).result.error().full(),
            "--seconds: invalid digit found in string");
  EXPECT_EQ(run_record({"--timeout", "soon"}, data.path(), {}).result.error().full(),
            "--timeout <seconds>: invalid digit found in string");
  // The missing folder shows that all three refusals came before anything was written to disk.
  EXPECT_FALSE(fs::exists(recording::recordings_dir(data.path())));
}

// An engine that never claims the library: the recording goes on without
// live upload once the bounded wait ends.
class NeverClaims final : public LiveUpload {
 public:
  // Staying false forever makes the command use up its whole claim limit, which is the path the
  // test wants.
  bool claimed() override { return false; }
  // Returns a real function that does nothing, since calling an empty std::function throws.
  std::function<void()> notifier() override { return [] {}; }
  std::string status() override { return "Offline(0)"; }
};

// A feed of audio that keeps coming, as a device would; `pushed` counts
// the blocks sent.
RecordSetup fed(std::shared_ptr<std::atomic<bool>> done,
                std::shared_ptr<std::atomic<int>> pushed = std::make_shared<std::atomic<int>>(0)) {
  RecordSetup s;
  s.tick = std::chrono::milliseconds(5);
  s.recorder.writer.log = nullptr;
  // Stands in for opening a device: it ignores the source asked for, starts the feed and reports
  // 16,000 samples a second with no input object behind it.
  s.recorder.open = [done, pushed](recording::Source,
                                   std::shared_ptr<recorder::Channel> c) -> Result<recorder::OpenInput> {
    // The thread is detached and may run on briefly after the test returns, so it holds its own
    // shared pointers to the channel, the flag and the counter instead of references to locals.
    std::thread([c, done, pushed] {
      while (!*done) {
        // A block of 1,600 samples is a tenth of a second at 16,000 a second, yet one is sent
        // about every 10 ms, so sound arrives up to ten times faster than it would play.
        c->push(recorder::AudioMessage{recorder::AudioMessage::Kind::Samples, std::vector<float>(1'600, 0.1f), {}});
        // Counted after the push, so a reader that sees 3 knows that three blocks are already in
        // the channel.
        ++*pushed;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }).detach();
    return recorder::OpenInput{nullptr, 16'000};
  };
  return s;
}

// A pipe whose writing end is closed: input that never stops a recording.
struct ClosedInput {
  // Both ends start at -1, so a failed pipe leaves fd() negative, which the tests check before
  // they use it.
  int fds[2] = {-1, -1};
  ClosedInput() {
    // With the writing end closed, a read returns end of file at once instead of waiting. The
    // command must not take that for Enter.
    if (::pipe(fds) == 0) ::close(fds[1]);
  }
  // Closes the reading end when the scope ends, so the object has to outlive the run that was
  // given its descriptor.
  ~ClosedInput() {
    if (fds[0] >= 0) ::close(fds[0]);
  }
  int fd() const { return fds[0]; }
};

TEST(RecordCommand, StopsAfterItsSecondsAndPrintsTheRecording) {
  Scratch data;
  auto done = std::make_shared<std::atomic<bool>>(false);
  auto setup = fed(done);
  ClosedInput input;
  ASSERT_GE(input.fd(), 0);
  setup.input_fd = input.fd();
  // Keeps the wait for a claim to 50 ms, so that it ends well within the two seconds recorded.
  setup.claim_limit = std::chrono::milliseconds(50);
  // The hook has three outcomes: an error, an empty optional for no upload, or a store with its
  // engine. This one hands over an engine, so the command really waits for the claim.
  setup.upload_library = [](const fs::path& d) -> Result<std::optional<Upload>> {
    Upload u{std::make_unique<study::StudyStore>(TRY(study::StudyStore::open(d / "study.sqlite"))),
             std::make_unique<NeverClaims>()};
    return std::optional<Upload>(std::move(u));
  };
  auto ran = run_record({"--seconds", "2"}, data.path(), setup);
  *done = true;
  // The feed's flag is set before this line on purpose: a failed ASSERT returns from the test at
  // once and would leave the detached thread pushing.
  ASSERT_TRUE(ran.result) << ran.result.error().full();
  auto all = recording::list(data.path());
  ASSERT_EQ(all.size(), 1u);
  const auto& m = all[0];
  // Two seconds at 16,000 samples a second are 32,000, and blocks still under way may add more.
  EXPECT_GE(m.samples, 32'000u);
  EXPECT_EQ(ran.out, fmt::format("{}  {:.1f}s in 1 chunk(s)  {}\n", m.id, m.duration_ms() / 1000.0,
                                 (recording::recordings_dir(data.path()) / m.id).string()));
  // The meter and notices share the error stream, so only its start is compared exactly. Standard
  // output carries the result line alone and is compared whole.
  EXPECT_TRUE(ran.err.starts_with(fmt::format("Recording {} (press Enter to stop)\n", m.id)));
  EXPECT_NE(ran.err.find("recording without live upload"), std::string::npos);
  EXPECT_NE(ran.err.find("\u25AE"), std::string::npos);
}

// The error that ends a recording is printed after the command returns, so
// the meter's line must already be ended.
TEST(RecordCommand, AFailureEndsTheMeterLineFirst) {
  Scratch data;
  RecordSetup setup;
  setup.tick = std::chrono::milliseconds(5);
  setup.recorder.writer.log = nullptr;
  setup.recorder.open = [](recording::Source, std::shared_ptr<recorder::Channel> c) -> Result<recorder::OpenInput> {
    std::thread([c] {
      // Twenty blocks spread over about 200 ms leave time for the meter to be drawn before the
      // failure. The loop is finite, so this feed needs no stop flag.
      for (int i = 0; i < 20; ++i) {
        c->push(recorder::AudioMessage{recorder::AudioMessage::Kind::Samples, std::vector<float>(1'600, 0.3f), {}});
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      c->push(recorder::AudioMessage{recorder::AudioMessage::Kind::Failed, {}, "the device went away"});
    }).detach();
    return recorder::OpenInput{nullptr, 16'000};
  };
  ClosedInput input;
  ASSERT_GE(input.fd(), 0);
  setup.input_fd = input.fd();
  // No length is given and the input never sends Enter, so the device failure is what ends this
  // run.
  auto ran = run_record({}, data.path(), setup);
  ASSERT_FALSE(ran.result);
  EXPECT_NE(ran.result.error().full().find("the device went away"), std::string::npos) << ran.result.error().full();
  // Without a drawn meter the check for a closing line break would prove nothing about ending the
  // meter's line.
  ASSERT_NE(ran.err.find('\r'), std::string::npos) << ran.err;  // the meter was drawn
  EXPECT_TRUE(ran.err.ends_with("\n")) << ran.err;
}

TEST(RecordCommand, RecordsWhenTheLibraryCannotBeReached) {
  Scratch data;
  auto done = std::make_shared<std::atomic<bool>>(false);
  auto setup = fed(done);
  ClosedInput input;
  ASSERT_GE(input.fd(), 0);
  setup.input_fd = input.fd();
  // Here the hook itself fails, unlike an engine that never claims. The recording must still
  // succeed, with the reason given in the notice.
  setup.upload_library = [](const fs::path&) -> Result<std::optional<Upload>> {
    return fail("no sync server is set (TOLVANE_CONVEX_URL)");
  };
  auto ran = run_record({"--seconds", "1"}, data.path(), setup);
  *done = true;
  ASSERT_TRUE(ran.result) << ran.result.error().full();
  EXPECT_EQ(recording::list(data.path()).size(), 1u);
  EXPECT_NE(ran.err.find("Recording without live upload (no sync server is set (TOLVANE_CONVEX_URL))"),
            std::string::npos)
      << ran.err;
}

TEST(RecordCommand, EnterStopsIt) {
  Scratch data;
  auto done = std::make_shared<std::atomic<bool>>(false);
  auto pushed = std::make_shared<std::atomic<int>>(0);
  auto setup = fed(done, pushed);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  setup.input_fd = fds[0];
  // Enter comes while the recording takes in sound.
  std::thread press([&] {
    (void)test_support::wait_until([&] { return *pushed >= 3; });
    ASSERT_EQ(::write(fds[1], "\n", 1), 1);
  });
  auto ran = run_record({}, data.path(), setup);
  // The thread uses locals by reference, so it must be joined before any assertion can leave the
  // test.
  press.join();
  *done = true;
  ASSERT_TRUE(ran.result) << ran.result.error().full();
  ::close(fds[1]);
  EXPECT_EQ(recording::list(data.path()).size(), 1u);
}

// A signed-in device (fixed token) over the in-process backend fake.
struct Library {
  // The fake library and clock are shared with the backend made from them, so a test can still
  // inspect the library once the command has dropped its engine.
  std::shared_ptr<test_support::FakeLibrary> lib = std::make_shared<test_support::FakeLibrary>();
  std::shared_ptr<test_support::TestClock> clock = std::make_shared<test_support::TestClock>();
  int made = 0;
  // The token is set for the whole process, so the destructor removes it to keep later tests from
  // starting out signed in.
  Library() { ::setenv("TOLVANE_API_TOKEN", test_support::test_token("user-1").c_str(), 1); }
  ~Library() { ::unsetenv("TOLVANE_API_TOKEN"); }
  std::function<Result<std::optional<Upload>>(const fs::path&)> uploads() {
    return [this](const fs::path& d) {
      // Runs the real upload_library and replaces just its backend factory and options, so its own
      // checks for consent and sign-in are under test. The function holds a pointer to this object
      // and must not outlive it.
      return upload_library(
          d,
          [this]() -> Result<std::unique_ptr<sync::Backend>> {
            // Counts factory calls, so a zero shows that the decision not to upload came before
            // any backend was made.
            ++made;
            return std::unique_ptr<sync::Backend>(std::make_unique<test_support::FakeBackend>(lib, clock));
          },
          test_support::test_options(clock));
    };
  }
};

// A null settings pointer still opens the store but leaves the setting unset, which is a different
// case from a stored refusal. The store is closed on return, before the command opens it.
void consent(const fs::path& data, const char* settings) {
  auto store = study::StudyStore::open(data / "study.sqlite");
  ASSERT_TRUE(store);
  if (settings) {
    ASSERT_TRUE(store->set_setting("app", settings));
  }
}

TEST(RecordCommand, UploadsAsItRecordsThroughTheEngine) {
  Scratch data;
  Library library;
  consent(data.path(), R"({"library_consent":true})");
  auto done = std::make_shared<std::atomic<bool>>(false);
  auto setup = fed(done);
  ClosedInput input;
  ASSERT_GE(input.fd(), 0);
  setup.input_fd = input.fd();
  setup.upload_library = library.uploads();
  auto ran = run_record({"--seconds", "1", "--timeout", "60"}, data.path(), setup);
  *done = true;
  ASSERT_TRUE(ran.result) << ran.result.error().full();
  EXPECT_EQ(library.made, 1);
  auto all = recording::list(data.path());
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(ran.err.find("without live upload"), std::string::npos) << ran.err;
  EXPECT_NE(ran.err.find("  in your library (Synced)\n"), std::string::npos) << ran.err;
  // The recorded calls and files are read under the fake's own mutex.
  std::lock_guard lock(library.lib->mutex);
  const auto& calls = library.lib->calls;
  // Exactly one begin and one finish: a repeated call would show that the engine had started or
  // ended the same sermon twice.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "library/sermons:begin"), 1);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "library/sermons:finish"), 1);
  // The assembled audio went up with the end.
  EXPECT_FALSE(library.lib->stored_files.empty());
}

TEST(RecordCommand, NoEngineWithoutConsentOrSignIn) {
  struct Case {
    const char* settings;
    bool signed_in;
  };
  // Three ways to lack permission: consent never asked, consent refused, and consent given without
  // a sign-in.
  for (const Case& c : {Case{nullptr, true}, Case{R"({"library_consent":false})", true},
                        Case{R"({"library_consent":true})", false}}) {
    Scratch data;
    Library library;
    // Has to follow the construction of Library, whose constructor sets the token again on each
    // pass.
    if (!c.signed_in) ::unsetenv("TOLVANE_API_TOKEN");
    consent(data.path(), c.settings);
    auto up = library.uploads()(data.path());
    // Lacking consent or a sign-in is no error: the hook succeeds and returns an empty optional.
    ASSERT_TRUE(up) << up.error().full();
    EXPECT_FALSE(*up) << (c.settings ? c.settings : "unset");
    EXPECT_EQ(library.made, 0);
  }
}

// The program itself against a daemon the test starts.
TEST(RecordCommand, TheProgramRecordsTheMicrophone) {
  test::PulseServer server;
  ASSERT_TRUE(server.ready());
  Scratch home;
  // Input from /dev/null is at its end from the start, so the run also shows that end of file does
  // not cut the recording short. The error stream is dropped to leave the result line alone in the
  // pipe.
  const std::string cmd = fmt::format("TOLVANE_HOME='{}' {} record --seconds 1 </dev/null 2>/dev/null",
                                      home.path().string(), TOLVANE_EXE);
  std::FILE* p = ::popen(cmd.c_str(), "r");
  char line[512] = {};
  ASSERT_TRUE(std::fgets(line, sizeof line, p));
  // pclose waits for the program to exit, so the manifest is final before the list is read. Zero
  // means a normal exit with status 0.
  EXPECT_EQ(::pclose(p), 0);
  auto all = recording::list(home.path());
  ASSERT_EQ(all.size(), 1u);
  EXPECT_TRUE(std::string(line).starts_with(all[0].id + "  ")) << line;
  const auto folder = recording::recordings_dir(home.path()) / all[0].id;
  EXPECT_TRUE(std::string(line).ends_with(" in 1 chunk(s)  " + folder.string() + "\n"))
      << line;
  EXPECT_GE(all[0].samples, 16'000u);
  EXPECT_EQ(all[0].source, recording::Source::Microphone);
}

// Ctrl+C in the terminal, or a kill, while the program records: it stops
// as Enter stops it, with its chunk closed and described.
TEST(RecordCommand, ASignalFinishesTheProgramsRecordingAsEnterDoes) {
  test::PulseServer server;
  ASSERT_TRUE(server.ready());
  for (const int signo : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signo == SIGINT ? "SIGINT" : "SIGTERM");
    // A new home for each signal keeps the later check for exactly one recording valid on the
    // second pass.
    Scratch home;
    // Standard input stays open, as a terminal nobody types in does.
    int input[2], output[2];
    ASSERT_EQ(::pipe(input), 0);
    ASSERT_EQ(::pipe(output), 0);
    const test_support::ProgramArgs program({"record"}, {"TOLVANE_HOME=" + home.path().string()});
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, TOLVANE_EXE, &actions, nullptr, program.argv(), program.envp()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    ::close(output[1]);

    // A second of sound in its first chunk, then the signal.
    const auto chunk_bytes = [&]() -> std::uintmax_t {
      // The folder or chunk may not exist yet while the program starts. The error code turns that
      // into a size of 0, so the wait simply tries again instead of catching an exception.
      std::error_code ec;
      for (const auto& d : fs::directory_iterator(recording::recordings_dir(home.path()), ec)) {
        const auto size = fs::file_size(d.path() / "chunk-0000.wav", ec);
        if (!ec) return size;
      }
      return 0;
    };
    // Past the 44-byte header, 32,000 bytes are 16,000 samples of two bytes, one second of sound.
    // EXPECT lets the test go on after a timeout, so the program still gets its signal.
    EXPECT_TRUE(test_support::wait_until([&] { return chunk_bytes() > 44 + 32'000; })) << "nothing recorded";
    ::kill(pid, signo);
    int status = -1;
    // Polls without blocking, so a program that ignores the signal fails the test instead of
    // hanging it.
    EXPECT_TRUE(test_support::wait_until([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }))
        << "the program did not end";
    // WIFEXITED is false when a signal's default action ends a process, so this tells a handled
    // signal from a plain kill.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    std::string line;
    char buf[512];
    // The loop ends at end of file, which comes because the parent closed its copy of the writing
    // end and the program has exited.
    for (ssize_t n; (n = ::read(output[0], buf, sizeof buf)) > 0;) line.append(buf, static_cast<std::size_t>(n));
    ::close(output[0]);
    ::close(input[1]);

    auto all = recording::list(home.path());
    ASSERT_EQ(all.size(), 1u);
    EXPECT_TRUE(line.starts_with(all[0].id + "  ")) << line;
    ASSERT_GE(all[0].chunks.size(), 1u);
    EXPECT_GE(all[0].samples, 16'000u);
    // The chunk's header tells its length.
    const fs::path wav = recording::recordings_dir(home.path()) / all[0].id / all[0].chunks[0].file;
    std::ifstream in(wav, std::ios::binary);
    std::string header(44, '\0');
    in.read(header.data(), 44);
    // Joins four bytes, lowest first. The cast to unsigned char matters where char is signed: a
    // byte of 0x80 would otherwise widen to 0xFFFFFF80 and spoil the upper bytes.
    const auto le32 = [&](std::size_t at) {
      return static_cast<std::uint32_t>(static_cast<unsigned char>(header[at])) |
             static_cast<std::uint32_t>(static_cast<unsigned char>(header[at + 1])) << 8 |
             static_cast<std::uint32_t>(static_cast<unsigned char>(header[at + 2])) << 16 |
             static_cast<std::uint32_t>(static_cast<unsigned char>(header[at + 3])) << 24;
    };
    // The size field at offset 4 leaves out the first 8 bytes, and the one at 40 counts the sound
    // alone. A file of 32,044 bytes must hold 32,036 and 32,000; stale sizes would mean the chunk
    // was never closed.
    EXPECT_EQ(le32(4), fs::file_size(wav) - 8);
    EXPECT_EQ(le32(40), fs::file_size(wav) - 44);
    EXPECT_GT(le32(40), 0u);
  }
}

// `sermon` run while the program records: the details it saves are in
// the manifest the recording ends with.
TEST(RecordCommand, DetailsSavedWhileTheProgramRecordsAreKept) {
  test::PulseServer server;
  ASSERT_TRUE(server.ready());
  Scratch home;
  // Both programs get the same home, so the second one edits the very manifest the first is still
  // recording into.
  const std::vector<std::string> env = {"TOLVANE_HOME=" + home.path().string()};
  int input[2];
  ASSERT_EQ(::pipe(input), 0);
  const test_support::ProgramArgs recorder_args({"record"}, env);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t recording_pid = 0;
  ASSERT_EQ(posix_spawn(&recording_pid, TOLVANE_EXE, &actions, nullptr, recorder_args.argv(), recorder_args.envp()), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(input[0]);
  // Whatever fails, nothing the test started outlives it.
  struct Reaped {
    pid_t pid = 0;
    ~Reaped() {
      // A pid of 0 marks a child already waited for. Without this check, kill(0, SIGKILL) would
      // strike the test's whole process group.
      if (pid <= 0) return;
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  };
  Reaped recording_guard{recording_pid};
  // Gives the exit code, or -1 for a timeout or death by signal. A reaped child's pid is cleared
  // so the guard leaves it alone; after a timeout it stays, and the guard kills the child.
  auto ended = [](Reaped& child) {
    int status = -1;
    if (!test_support::wait_until([&] { return ::waitpid(child.pid, &status, WNOHANG) == child.pid; })) return -1;
    child.pid = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };

  // Sound is arriving (a tenth of a second in the open chunk), then the details.
  std::string id;
  ASSERT_TRUE(test_support::wait_until([&] {
    std::error_code ec;
    for (const auto& d : fs::directory_iterator(recording::recordings_dir(home.path()), ec)) {
      // The error check is needed because file_size returns the largest possible value on failure,
      // which would pass the comparison. The 3,200 bytes are 1,600 samples of two bytes.
      if (fs::file_size(d.path() / "chunk-0000.wav", ec) > 44 + 3'200 && !ec) id = d.path().filename().string();
    }
    return !id.empty();
  })) << "nothing recorded";
  const test_support::ProgramArgs sermon_args(
      {"sermon", id, "--title", "Set while recording", "--preacher", "Pastor Mid"}, env);
  Reaped sermon;
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  // The result is kept aside so that the file actions are destroyed before an assertion can leave
  // the test.
  const int spawned = posix_spawn(&sermon.pid, TOLVANE_EXE, &quiet, nullptr, sermon_args.argv(), sermon_args.envp());
  posix_spawn_file_actions_destroy(&quiet);
  ASSERT_EQ(spawned, 0);
  // Waits for the editing program to finish, so the manifest read next already holds its details.
  EXPECT_EQ(ended(sermon), 0);
  const fs::path folder = recording::recordings_dir(home.path()) / id;
  EXPECT_EQ(recording::read(folder).value().details.title, "Set while recording");
  // A missing end time proves that the edit landed during the recording; otherwise the final check
  // would not test the two programs together.
  EXPECT_FALSE(recording::read(folder)->ended_at) << "the recording stopped before the details came";

  ASSERT_EQ(::write(input[1], "\n", 1), 1);
  EXPECT_EQ(ended(recording_guard), 0);
  ::close(input[1]);
  auto m = recording::read(folder);
  ASSERT_TRUE(m);
  EXPECT_TRUE(m->ended_at);
  EXPECT_GE(m->chunks.size(), 1u);
  // The recorder writes its manifest again when it ends. Had it used the details it held from the
  // start, the title and preacher saved meanwhile would be lost.
  EXPECT_EQ(m->details.title, "Set while recording");
  EXPECT_EQ(m->details.speaker, "Pastor Mid");
}

}  // namespace
}  // namespace tolvane::cli
