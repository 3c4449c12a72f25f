// `tolvane ask` as a person runs it: the real executable against a fake
// model server that the test starts.

#include "core/json_tree.h"
#include "tests/support/build_paths.h"
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/fake_model.h"

extern char** environ;

namespace tolvane::cli {
namespace {

namespace fs = std::filesystem;
using test_support::FakeModel;
using test_support::ReplyBuilder;

struct Ran {
  int status = -1;
  std::string out;
  std::string err;
};

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class AskCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = fs::temp_directory_path() / fmt::format("tolvane-ask-{}-{}", ::getpid(), counter_++);
    fs::create_directories(home_);
  }
  void TearDown() override { fs::remove_all(home_); }

  // Runs the program with these variables first (they win over the
  // inherited ones); its status, standard output and standard error.
  Ran run(const std::vector<std::string>& args, std::vector<std::string> env) {
    env.push_back("TOLVANE_HOME=" + home_.string());
    env.push_back("TOLVANE_OFFSCREEN=1");
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    std::vector<char*> envp, argv;
    for (auto& v : env) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::vector<std::string> words{TOLVANE_EXE};
    words.insert(words.end(), args.begin(), args.end());
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const std::string out = (home_ / "stdout").string(), err = (home_ / "stderr").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, TOLVANE_EXE, &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return Ran{WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out), slurp(err)};
  }

  static inline int counter_ = 0;
  fs::path home_;
};

// Nobody signed in and no key, whatever this machine's environment holds.
const std::vector<std::string> SIGNED_OUT = {"TOLVANE_API_TOKEN=", "TOLVANE_AI_GATEWAY_KEY=", "AI_GATEWAY_API_KEY="};

TEST_F(AskCommand, StreamsTheAnswerAndTheLookups) {
  FakeModel model("/v1/messages",
                  {ReplyBuilder().start().thinking("hm", "sig").tool("t1", "get_passage", R"({"reference":"John 3:5"})").stop("tool_use"),
                   ReplyBuilder().start().text("Born of water and the Spirit {{John 3:5}}.").stop()});
  const Ran ran = run({"ask", "what", "does", "born", "of", "water", "mean?", "--at", "jn 3:5"},
                      {"TOLVANE_API_TOKEN=", "TOLVANE_AI_GATEWAY_KEY=k", "TOLVANE_AI_URL=" + model.url("/v1/messages")});
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.out, "Born of water and the Spirit John 3:5.\n");
  EXPECT_EQ(ran.err, "\n[thinking]\n\n[Reading John 3:5]\n\n1 verses cited\n");
  const auto requests = model.requests();
  ASSERT_EQ(requests.size(), 2u);
  const json::Ordered body = json::Ordered::parse(requests[0].body);
  EXPECT_TRUE(body["messages"][0]["content"][0]["text"].get<std::string>().starts_with(
      "The user is reading John 3 in the KJV. They have selected John 3:5. Passages you read and search come from "
      "the BSB"));
  EXPECT_EQ(body["messages"][0]["content"][1]["text"], "what does born of water mean?");
}

// Standard output holds the answer the loop returns, as plain text: the
// closing sentences of a cut-off or refused answer too, streamed or not.
TEST_F(AskCommand, PrintsTheWholeAnswerAsPlainText) {
  struct Case {
    const char* name;
    std::vector<test_support::ModelRound> rounds;
    std::string out;
  };
  std::vector<Case> cases;
  cases.push_back({"cut off, no text", {ReplyBuilder().start().stop("max_tokens")}, "(The answer was cut off here.)\n"});
  cases.push_back({"cut off after text",
                   {ReplyBuilder().start().text("Grace is a gift of").stop("max_tokens")},
                   "Grace is a gift of\n\n(The answer was cut off here.)\n"});
  cases.push_back({"refused", {ReplyBuilder().start().stop("refusal")}, "Tolvane's assistant can't help with that one.\n"});
  cases.push_back({"markup and citations",
                   {ReplyBuilder().start().text("### New birth\n\nYou must be **born again** {{John 3:3}}, *from above*.\n\n"
                                                "- See {{item 3f1c2a9b p3}}\n1. Then {{Rom 8:28-30}}\n\n> Quoted\n> twice")
                        .stop()},
                   "New birth\n\nYou must be born again John 3:3, from above.\n\n- See an item in your library\n\n"
                   "1. Then Romans 8:28\u201330\n\n> Quoted\n> twice\n"});
  cases.push_back({"text before a lookup",
                   {ReplyBuilder().start().text("Let me read it.").tool("t1", "get_passage", R"({"reference":"John 3:3"})").stop("tool_use"),
                    ReplyBuilder().start().text("It says so {{John 3:3}}.").stop()},
                   "Let me read it.\n\nIt says so John 3:3.\n"});
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeModel model("/v1/messages", c.rounds);
    const Ran ran = run({"ask", "what", "is", "grace"},
                        {"TOLVANE_API_TOKEN=", "TOLVANE_AI_GATEWAY_KEY=k", "TOLVANE_AI_URL=" + model.url("/v1/messages")});
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.out, c.out);
  }
}

TEST_F(AskCommand, NeedsASignInOrAKey) {
  const Ran ran = run({"ask", "what", "is", "grace"}, SIGNED_OUT);
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.out, "");
  EXPECT_EQ(ran.err, "error: sign in with `tolvane signin` (or set AI_GATEWAY_API_KEY) to ask\n");
}

TEST_F(AskCommand, SignedInThroughTheServer) {
  FakeModel model("/v1/ask", {ReplyBuilder().start("r1").text("Grace is a gift.").stop()});
  const std::vector<std::string> env = {"TOLVANE_API_TOKEN=tok", "TOLVANE_API_URL=" + model.base()};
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
  EXPECT_TRUE(body["messages"][0]["content"][0]["text"].get<std::string>().starts_with(
      "Passages you read and search come from the WEB"));
}

}  // namespace
}  // namespace tolvane::cli
