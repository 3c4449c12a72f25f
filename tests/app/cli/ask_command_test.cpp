// `tolvane ask` as a person runs it: the real executable against a fake
// model server that the test starts.

#include "core/json_tree.h"
#include "tests/support/build_paths.h"
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/fake_model.h"
#include "tests/support/program_args.h"


namespace tolvane::cli {
namespace {

namespace fs = std::filesystem;
using test_support::FakeModel;
using test_support::ReplyBuilder;

// Unlike a pipe-based run, both streams are kept apart here, since the tests hold the answer and
// the progress notes to different rules.
struct Ran {
  int status = -1;
  std::string out;
  std::string err;
};

// Gives an empty string when the file can't be opened, so a missing capture shows up as a failed
// comparison of text.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Offers two ways to run the program. run() waits for the exit and then reads both streams from
// files; start() returns at once with standard output on a pipe, for tests that must look while
// the reply is still open. Both use home_ as the data folder and as the place for captured output,
// so TearDown removes everything together.
class AskCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id separates test programs running at the same time, and the counter separates
    // the tests within one of them.
    home_ = fs::temp_directory_path() / fmt::format("tolvane-ask-{}-{}", ::getpid(), counter_++);
    fs::create_directories(home_);
  }
  void TearDown() override { fs::remove_all(home_); }

  // Runs the program with these variables first (they win over the
  // inherited ones); its status, standard output and standard error.
  Ran run(const std::vector<std::string>& args, std::vector<std::string> env) {
    env.push_back("TOLVANE_HOME=" + home_.string());
    env.push_back("TOLVANE_OFFSCREEN=1");
    const test_support::ProgramArgs program(args, std::move(env));
    // Files need no reader, so the program can write any amount to both streams while the test
    // simply waits for it to exit.
    const std::string out = (home_ / "stdout").string(), err = (home_ / "stderr").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // O_TRUNC lets one test call run() several times: each call starts from empty files, and no
    // text of an earlier run is left behind.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, TOLVANE_EXE, &actions, nullptr, program.argv(), program.envp()), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The files are read only here, after waitpid, when the program has finished writing them.
    return Ran{WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out), slurp(err)};
  }

  // Starts the program with its standard output on a pipe the test reads.
  struct Piped {
    pid_t pid = -1;
    int out = -1;
    std::string read;  // what the pipe gave so far

    // Reads until `done` holds or the pipe ends; false when neither came
    // within the time limit.
    template <class Done>
    bool read_until(Done&& done, std::chrono::seconds limit = std::chrono::seconds(60)) {
      // The deadline is fixed once, and each poll gets only what is left of it. With a 60-second
      // limit and 45 seconds spent, the next poll waits 15 at most, so a slow trickle of output
      // can't stretch the limit.
      const auto until = std::chrono::steady_clock::now() + limit;
      // The condition is tested before any waiting, so text that an earlier call already read can
      // satisfy it at once.
      while (!done(read)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{out, POLLIN, 0};
        // A timeout or an interrupted poll goes back to the top, where the deadline decides
        // whether to try again.
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char buf[65536];
        const ssize_t n = ::read(out, buf, sizeof buf);
        // At the end of the pipe nothing more can come, so the condition gets its last answer from
        // the text already held.
        if (n <= 0) return done(read);
        read.append(buf, static_cast<std::size_t>(n));
      }
      return true;
    }
    // Call it once, last: it closes the pipe and reaps the process. The condition that never holds
    // makes read_until collect everything up to the end of the pipe or the time limit, so the
    // program isn't left blocked on a full pipe while waitpid waits. Afterwards `read` has the
    // whole output, including what earlier calls took.
    int wait() {
      read_until([](const std::string&) { return false; });
      ::close(out);
      int status = 0;
      ::waitpid(pid, &status, 0);
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
  };
  // Only standard output goes through the pipe. Standard error goes to a file, so the test has one
  // descriptor to watch and the program can't stall on the other.
  Piped start(const std::vector<std::string>& args, std::vector<std::string> env) {
    env.push_back("TOLVANE_HOME=" + home_.string());
    env.push_back("TOLVANE_OFFSCREEN=1");
    const test_support::ProgramArgs program(args, std::move(env));
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    const std::string err = (home_ / "stderr").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    Piped p;
    EXPECT_EQ(posix_spawn(&p.pid, TOLVANE_EXE, &actions, nullptr, program.argv(), program.envp()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    // The parent has just closed its write end. If it stayed open, the pipe would never report its
    // end, and wait() would run to its time limit.
    p.out = fds[0];
    return p;
  }
  // Complete only once the program has exited, so call it after wait().
  std::string err() const { return slurp(home_ / "stderr"); }

  // Static because GoogleTest builds a new fixture object for each test; a plain member would
  // restart at 0 and give each test the same folder name.
  static inline int counter_ = 0;
  fs::path home_;
};

// Nobody signed in and no key, whatever this machine's environment holds.
const std::vector<std::string> SIGNED_OUT = {"TOLVANE_API_TOKEN=", "TOLVANE_AI_GATEWAY_KEY=", "AI_GATEWAY_API_KEY="};

// The model's first reply stops for a tool call, so the program looks the passage up and sends a
// second request, which the second reply answers. The answer goes to standard output, while the
// thinking mark, the lookup and the verse count go to standard error, so piping the answer
// elsewhere gives clean text.
TEST_F(AskCommand, StreamsTheAnswerAndTheLookups) {
  FakeModel model("/v1/messages",
                  {ReplyBuilder().start().thinking("hm", "sig").tool("t1", "get_passage", R"({"reference":"John 3:5"})").stop("tool_use"),
                   ReplyBuilder().start().text("Born of water and the Spirit {{John 3:5}}.").stop()});
  // The words before --at are joined with single spaces into one question, so no shell quoting is
  // needed. "jn 3:5" is resolved to a place and sent as context rather than as part of the
  // question.
  const Ran ran = run({"ask", "what", "does", "born", "of", "water", "mean?", "--at", "jn 3:5"},
                      {"TOLVANE_API_TOKEN=", "TOLVANE_AI_GATEWAY_KEY=k", "TOLVANE_AI_URL=" + model.url("/v1/messages")});
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.out, "Born of water and the Spirit John 3:5.\n");
  EXPECT_EQ(ran.err, "\n[thinking]\n\n[Reading John 3:5]\n\n1 verse cited\n");
  const auto requests = model.requests();
  ASSERT_EQ(requests.size(), 2u);
  const json::Ordered body = json::Ordered::parse(requests[0].body);
  // The first content block holds the reading context and the second the question exactly as
  // typed. Without -t the context names the KJV as what the user reads and the BSB as the source
  // of lookups.
  EXPECT_TRUE(body["messages"][0]["content"][0]["text"].get<std::string>().starts_with(
      "The user is reading John 3 in the KJV. They have selected John 3:5. Passages you read and search come from "
      "the BSB"));
  EXPECT_EQ(body["messages"][0]["content"][1]["text"], "what does born of water mean?");
}

// Standard output holds the answer the loop returns, as plain text: the
// closing sentences of a cut-off or refused answer too, streamed or not.
TEST_F(AskCommand, PrintsTheWholeAnswerAsPlainText) {
  // The rounds are the replies the fake model gives in turn, one for each request; `out` is the
  // exact standard output expected.
  struct Case {
    const char* name;
    std::vector<test_support::ModelRound> rounds;
    std::string out;
  };
  std::vector<Case> cases;
  // With no text before it, the closing sentence stands alone. In the next case it follows the
  // partial text after a blank line.
  cases.push_back({"cut off, no text", {ReplyBuilder().start().stop("max_tokens")}, "(The answer was cut off here.)\n"});
  cases.push_back({"cut off after text",
                   {ReplyBuilder().start().text("Grace is a gift of").stop("max_tokens")},
                   "Grace is a gift of\n\n(The answer was cut off here.)\n"});
  cases.push_back({"refused", {ReplyBuilder().start().stop("refusal")}, "Tolvane's assistant can't help with that one.\n"});
  // Heading, bold and emphasis marks go, while list and quote marks stay because they still read
  // well as plain text. A verse citation becomes its full reference, so `Rom 8:28-30` prints as
  // Romans 8:28–30 with an en dash. An item citation becomes general words, and its id is not
  // shown.
  cases.push_back({"markup and citations",
                   {ReplyBuilder().start().text("### New birth\n\nYou must be **born again** {{John 3:3}}, *from above*.\n\n"
                                                "- See {{item 3f1c2a9b p3}}\n1. Then {{Rom 8:28-30}}\n\n> Quoted\n> twice")
                        .stop()},
                   "New birth\n\nYou must be born again John 3:3, from above.\n\n- See an item in your library\n"
                   "1. Then Romans 8:28\u201330\n\n> Quoted\n> twice\n"});
  // Text sent before a lookup belongs to the answer too: the two rounds are joined by a blank
  // line.
  cases.push_back({"text before a lookup",
                   {ReplyBuilder().start().text("Let me read it.").tool("t1", "get_passage", R"({"reference":"John 3:3"})").stop("tool_use"),
                    ReplyBuilder().start().text("It says so {{John 3:3}}.").stop()},
                   "Let me read it.\n\nIt says so John 3:3.\n"});
  // The model's text may hold what would drive a terminal.
  cases.push_back({"control characters",
                   {ReplyBuilder().start().text("Grace\x1b]0;owned\x07 is\r a gift\r\nof God.\x1b[2J").stop()},
                   "Grace\uFFFD]0;owned\uFFFD is\uFFFD a gift\nof God.\uFFFD[2J\n"});
  // A new fake model for each case starts its replies from the first round. In the
  // control-character case, escape, bell and a lone carriage return each become U+FFFD, while the
  // pair \r\n becomes one newline. The printable remainder of a sequence, such as `[2J`, stays
  // visible but no longer acts on the terminal.
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeModel model("/v1/messages", c.rounds);
    const Ran ran = run({"ask", "what", "is", "grace"},
                        {"TOLVANE_API_TOKEN=", "TOLVANE_AI_GATEWAY_KEY=k", "TOLVANE_AI_URL=" + model.url("/v1/messages")});
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.out, c.out);
  }
}

// The answer shows as it streams: its first words are on standard output
// while the reply is still open.
TEST_F(AskCommand, PrintsEachPieceAsItArrives) {
  // These three are shared with the server's handler, which holds the reply half sent until
  // `release` is true. They are declared before `fake`, so they outlive it, since locals are
  // destroyed in reverse order.
  std::mutex mutex;
  std::condition_variable cv;
  bool release = false;
  test_support::FakeHttp fake;
  fake.server().Post("/v1/messages", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/event-stream", [&](std::size_t, httplib::DataSink& sink) {
      auto send = [&](const std::string& data) {
        const std::string e = test_support::sse_event(data);
        return sink.write(e.data(), e.size());
      };
      // json::dump adds the quotes and escapes the text, so the raw string around it must not
      // supply quotes of its own.
      auto delta = [](const std::string& text) {
        return R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":)" +
               json::dump(json::Ordered(text)) + "}}";
      };
      send(R"({"type":"message_start","message":{"id":"m"}})");
      send(R"({"type":"content_block_start","index":0,"content_block":{"type":"text","text":""}})");
      send(delta("Born of water and"));
      {
        std::unique_lock lock(mutex);
        // The condition covers a release that comes before the wait begins, as well as spurious
        // wake-ups. The limit keeps a stuck test from holding the handler forever.
        cv.wait_for(lock, std::chrono::seconds(60), [&] { return release; });
      }
      send(delta(" the Spirit {{John 3:5}}."));
      send(R"({"type":"content_block_stop","index":0})");
      send(R"({"type":"message_delta","delta":{"stop_reason":"end_turn"}})");
      send(R"({"type":"message_stop"})");
      sink.done();
      return true;
    });
  });
  fake.start();
  Piped child = start({"ask", "born", "of", "water?"},
                      {"TOLVANE_API_TOKEN=", "TOLVANE_AI_GATEWAY_KEY=k", "TOLVANE_AI_URL=" + fake.base() + "/v1/messages"});
  // The result is stored and not asserted yet: the handler is still waiting, and must be released
  // whether the words came or not.
  const bool early = child.read_until([](const std::string& out) { return out.find("Born of water and") != out.npos; });
  {
    // Set under the mutex, so the change can't fall between the handler's check of the condition
    // and its going to sleep, where the notification would be lost.
    std::lock_guard lock(mutex);
    release = true;
  }
  cv.notify_all();
  EXPECT_TRUE(early) << "nothing was printed while the reply was open: " << child.read;
  EXPECT_EQ(child.wait(), 0) << err();
  // Holds the text from both reads, so it also shows that the second piece continues the first
  // with no break or repeat.
  EXPECT_EQ(child.read, "Born of water and the Spirit John 3:5.\n");
}

// A reply that never ends stops at the cap; what arrived stays printed.
TEST_F(AskCommand, ACappedEndlessReplyKeepsWhatArrived) {
  test_support::FakeHttp fake;
  fake.server().Post("/v1/messages", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/event-stream", [&](std::size_t, httplib::DataSink& sink) {
      // Reports whether the connection still took the data. That is how the loop below notices
      // that the program has hung up, and it then returns false to drop the response.
      auto send = [&](const std::string& data) {
        const std::string e = test_support::sse_event(data);
        return sink.write(e.data(), e.size());
      };
      send(R"({"type":"message_start","message":{"id":"m"}})");
      send(R"({"type":"content_block_start","index":0,"content_block":{"type":"text","text":""}})");
      std::string words;
      // 512 times the six bytes of "grace " makes 3072 bytes a piece, so the loop sends at most
      // 4194304 / 3072 = 1365 pieces.
      for (int i = 0; i < 512; ++i) words += "grace ";
      // The words are spliced in without escaping, which works only because they hold nothing but
      // letters and spaces.
      const std::string delta = R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":")" +
                                words + R"("}})";
      // Four times the cap at most, until the program hangs up.
      for (int i = 0; i < 4 * 1024 * 1024 / static_cast<int>(words.size()); ++i)
        if (!send(delta)) return false;
      sink.done();
      return true;
    });
  });
  fake.start();
  Piped child = start({"ask", "what", "is", "grace"},
                      {"TOLVANE_API_TOKEN=", "TOLVANE_AI_GATEWAY_KEY=k", "TOLVANE_AI_URL=" + fake.base() + "/v1/messages"});
  // The run counts as failed although its text is kept, so a script can tell a capped answer from
  // a whole one.
  EXPECT_EQ(child.wait(), 1);
  EXPECT_NE(err().find("the assistant's reply is too long"), std::string::npos) << err();
  EXPECT_TRUE(child.read.starts_with("grace grace ")) << child.read.substr(0, 100);
  EXPECT_TRUE(child.read.ends_with("grace\n"));
  // The bounds leave room for the cut to fall between pieces: 341 pieces of 3072 bytes make
  // 1047552, just under 1 MiB, and a 342nd would pass it. The extra 1 in the upper bound is the
  // final newline.
  EXPECT_GT(child.read.size(), 1000u * 1000u);
  EXPECT_LE(child.read.size(), 1024u * 1024u + 1u);
}

// The three variables are set to empty, not left out, so values inherited from the machine can't
// sign the program in. Empty counts as not set. The message goes to standard error and standard
// output stays empty.
TEST_F(AskCommand, NeedsASignInOrAKey) {
  const Ran ran = run({"ask", "what", "is", "grace"}, SIGNED_OUT);
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.out, "");
  EXPECT_EQ(ran.err, "error: sign in with `tolvane signin` (or set AI_GATEWAY_API_KEY) to ask\n");
}

// With an account token the request goes to /v1/ask on Tolvane's own server, with the token as a
// bearer header, instead of to the model gateway.
TEST_F(AskCommand, SignedInThroughTheServer) {
  FakeModel model("/v1/ask", {ReplyBuilder().start("r1").text("Grace is a gift.").stop()});
  const std::vector<std::string> env = {"TOLVANE_API_TOKEN=tok", "TOLVANE_API_URL=" + model.base()};
  // --deep is a flag and not a word of the question, so nothing is left to ask. This run and the
  // next one fail before anything is sent, which the count of one request below confirms.
  const Ran usage = run({"ask", "--deep"}, env);
  EXPECT_EQ(usage.status, 1);
  EXPECT_EQ(usage.err, "error: usage: tolvane ask \"question\" [--at \"jn 3:5\"]\n");
  const Ran bad_at = run({"ask", "grace", "--at", "zzqx"}, env);
  EXPECT_EQ(bad_at.err, "error: --at: not a reference\n");

  const Ran ran = run({"ask", "what", "is", "grace", "--deep", "-t", "web"}, env);
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.out, "Grace is a gift.\n");
  EXPECT_EQ(ran.err, "\n0 verses cited\n");
  const auto requests = model.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer tok");
  const json::Ordered body = json::Ordered::parse(requests[0].body);
  EXPECT_EQ(body["mode"], "deep");
  // Without --at there is no reading place, so the context opens with the source of the passages,
  // and -t web sets that source.
  EXPECT_TRUE(body["messages"][0]["content"][0]["text"].get<std::string>().starts_with(
      "Passages you read and search come from the WEB"));
}

}  // namespace
}  // namespace tolvane::cli
