/*
 * Puts questions to a Conversation over HTTP and checks the answer, the events raised on the way,
 * the requests sent and the history kept afterwards. A FakeModel plays scripted rounds and records
 * what it receives, while the fixture supplies the tools and turns events and waits into plain
 * vectors. The conversation lives as long as one test, so each question builds on what the one
 * before it left, unless the test resets it. The plain tests at the end need no model: they check
 * settings read from the environment, the wording of errors and the body of a feedback report.
 */
#include "core/assistant/conversation.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "core/auth/token_source.h"
#include "core/json_tree.h"
#include "core/scripture/bundled.h"
#include "core/scripture/format.h"
#include "tests/support/fake_model.h"

namespace tolvane::assistant {
namespace {

using test_support::FakeModel;
using test_support::ModelRound;
using test_support::ReplyBuilder;

// Decodes the bundled text on the first call and hands out the same shared pointer from then on,
// so the tests in one process pay for decoding once.
std::shared_ptr<const model::Translation> bsb() {
  static const std::shared_ptr<const model::Translation> t = [] {
    auto decoded = format::decode(bundled::translation_bytes("bsb").value());
    return std::make_shared<const model::Translation>(std::move(decoded.value()));
  }();
  return t;
}

// Flattens an event to "kind:payload", so one comparison of string vectors checks kind, content
// and order together. Thinking drops its text. Because std::visit needs an overload for each
// alternative, a new kind of event stops this from compiling until it is given one.
std::string show(const Event& e) {
  struct V {
    std::string operator()(const Event::Text& t) const { return "text:" + t.text; }
    std::string operator()(const Event::Thinking&) const { return "thinking"; }
    std::string operator()(const Event::Tool& t) const { return "tool:" + t.label; }
    std::string operator()(const Event::Read& r) const {
      // A source is tried as a passage first. Whatever else it holds must be an item, since
      // std::get throws on a mismatch.
      if (auto* p = std::get_if<SourcePassage>(&r.source.value)) return "read:" + p->reference.display();
      return "read:" + std::get<SourceItem>(r.source.value).item;
    }
  };
  return std::visit(V{}, e.value);
}

// GoogleTest builds a new fixture object for each TEST_F, so nothing here carries over between
// tests. Within one test the vectors and the conversation keep growing from one ask() to the next.
class AskTest : public ::testing::Test {
 protected:
  void SetUp() override { tools_.translation = bsb(); }

  Config direct(const FakeModel& model) {
    Config c;
    c.route = Direct{model.url("/v1/messages"), "sk-test", "test-model"};
    // Stands in for sleeping: the seconds are noted and the call returns at once. The lambda holds
    // this fixture's pointer, so the config must not outlive the test.
    c.wait = [this](std::chrono::seconds s) { waits_.push_back(static_cast<int>(s.count())); };
    return c;
  }
  // Takes the route through the server with a fixed bearer token. No recording wait is installed
  // here, so waits_ says nothing about questions asked this way.
  Config server(const FakeModel& model, Mode mode = Mode::Standard) {
    return Config::proxy(api::Api(model.base(), std::make_shared<auth::StaticToken>("tok")), mode);
  }
  // Events are appended and not cleared first, so a test that compares events_ after a second
  // question sees those of both.
  std::expected<chat::Message, AskError> ask(const Config& config, std::string_view question,
                                             const std::optional<chat::Context>& ctx = std::nullopt) {
    return conversation_.ask(config, tools_, ctx, question, [this](const Event& e) { events_.push_back(show(e)); });
  }
  // Parses into the type that keeps keys in the order they were written, which the checks on key
  // order depend on.
  static json::Ordered body(const test_support::SeenRequest& r) { return json::Ordered::parse(r.body); }

  chat::Tools tools_;
  Conversation conversation_;
  std::vector<std::string> events_;
  std::vector<int> waits_;
};

TEST_F(AskTest, DirectToolRound) {
  // Two rounds: the first thinks, calls a tool and stops for its result; the second answers. Its
  // opening text block is two blanks, to show how blank text is treated.
  FakeModel model("/v1/messages",
                  {ReplyBuilder()
                       .start()
                       .thinking("Look at the verse.", "c2lnbmF0dXJl+/=")
                       .tool("tu1", "get_passage", R"({"reference":"John 3:5"})")
                       .stop("tool_use"),
                   ReplyBuilder().start().text("  ").text("Water and Spirit {{John 3:5}}.").stop()});
  // Book ids count from zero, so 42 is John, the 43rd book. The selection starts and ends on verse
  // 5. The reader has the KJV open while the tools hold the BSB, and the lead text has to tell the
  // model about both.
  const chat::Context ctx{*books::ChapterIdx::make(books::BookId(42), 3), {{{books::BookId(42), 3, 5}, {books::BookId(42), 3, 5}}}, "KJV", std::nullopt};
  auto answer = ask(direct(model), "what does born of water mean?", ctx);
  ASSERT_TRUE(answer) << answer.error().text();
  // The blank block is passed on as an event, seen in the list below as "text:" and two spaces,
  // but is left out of the finished answer.
  EXPECT_EQ(answer->text, "Water and Spirit {{John 3:5}}.");
  EXPECT_EQ(answer->role, chat::Role::Assistant);
  EXPECT_EQ(events_, (std::vector<std::string>{"thinking", "tool:Reading John 3:5", "read:John 3:5", "text:  ",
                                               "text:Water and Spirit {{John 3:5}}."}));
  // The scripted replies on this route were started without a request id, so there is nothing a
  // rating could refer to.
  EXPECT_FALSE(conversation_.last_answer);
  // The four entries are the question, the reply with the tool call, the tool's result and the
  // final answer.
  ASSERT_EQ(conversation_.messages.size(), 4u);

  const auto requests = model.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].header("x-api-key"), "sk-test");
  EXPECT_EQ(requests[0].header("anthropic-version"), "2023-06-01");
  EXPECT_EQ(requests[0].header("anthropic-beta"), "server-side-fallback-2026-07-01");
  EXPECT_EQ(requests[0].header("content-type"), "application/json");
  const json::Ordered first = body(requests[0]);
  std::vector<std::string> keys;
  for (auto it = first.begin(); it != first.end(); ++it) keys.push_back(it.key());
  // Comparing an ordered list means that a key added, dropped or moved in the request fails the
  // test.
  EXPECT_EQ(keys, (std::vector<std::string>{"model", "max_tokens", "stream", "thinking", "output_config", "fallbacks",
                                            "cache_control", "system", "tools", "messages"}));
  EXPECT_EQ(first["tools"].size(), 9u);
  // The first user entry has two text blocks: the reading context, then the question as it was
  // typed.
  const std::string lead = first["messages"][0]["content"][0]["text"];
  EXPECT_TRUE(lead.starts_with("The user is reading John 3 in the KJV. They have selected John 3:5. Passages you read "
                               "and search come from the BSB"))
      << lead;
  EXPECT_EQ(first["messages"][0]["content"][1]["text"], "what does born of water mean?");

  // The thinking block and its signature go back byte for byte, with the
  // tool's result after it.
  const json::Ordered second = body(requests[1]);
  // The second request sends the history so far again: question, tool call and result make three
  // entries.
  ASSERT_EQ(second["messages"].size(), 3u);
  // The dumped text is compared, not the parsed value, so a change in key order or in how the
  // signature's characters are written would show.
  EXPECT_EQ(json::dump(second["messages"][1]["content"][0]),
            R"({"type":"thinking","thinking":"Look at the verse.","signature":"c2lnbmF0dXJl+/="})");
  const json::Ordered result = second["messages"][2]["content"][0];
  EXPECT_EQ(result["type"], "tool_result");
  // The result must repeat the id of the call it answers, here "tu1"; that id is what pairs the
  // two.
  EXPECT_EQ(result["tool_use_id"], "tu1");
  EXPECT_EQ(result["is_error"], false);
  EXPECT_TRUE(result["content"].get<std::string>().starts_with(R"({"reference":"John 3:5","translation":"BSB")"));
}

// Over the direct route a question gets up to three tries, with waits of 2 and then 4 seconds
// between them. Statuses 503 and 429 are tried again; a rejected key is final.
TEST_F(AskTest, DirectRetries) {
  const std::string busy = R"({"error":{"message":"overloaded"}})";
  {
    FakeModel model("/v1/messages", {{503, {}, busy}, {429, {}, busy}, ReplyBuilder().start().text("Yes.").stop()});
    auto answer = ask(direct(model), "q");
    ASSERT_TRUE(answer) << answer.error().text();
    EXPECT_EQ(waits_, (std::vector<int>{2, 4}));
  }
  // waits_ keeps growing, so without this the next block would compare against the earlier waits
  // too.
  waits_.clear();
  {
    // The last body differs from the two before it. The expected text lacks "overloaded", which
    // shows that the error is built from the final reply and not from the first.
    FakeModel model("/v1/messages", {{503, {}, busy}, {503, {}, busy}, {503, {}, "<html>down</html>"}});
    auto answer = ask(direct(model), "q");
    ASSERT_FALSE(answer);
    // A web page without a title leaves the status line alone.
    EXPECT_EQ(answer.error().text(), "the assistant returned an error (HTTP 503)");
    EXPECT_EQ(waits_, (std::vector<int>{2, 4}));
  }
  waits_.clear();
  {
    FakeModel model("/v1/messages", {{401, {}, busy}});
    auto answer = ask(direct(model), "q");
    EXPECT_EQ(answer.error().text(), "the assistant's key was rejected (HTTP 401)");
    EXPECT_TRUE(waits_.empty());
    // One request and no waits: asking again with the same key is not attempted.
    EXPECT_EQ(model.count(), 1u);
  }
  // The conversation holds the one answered question only.
  EXPECT_EQ(conversation_.messages.size(), 2u);

  // An empty address is reported as a failure to connect, and the message names the variable that
  // would set it.
  Config nowhere;
  nowhere.route = Direct{"", "sk", "m"};
  EXPECT_EQ(ask(nowhere, "q").error().text(),
            "couldn't reach the assistant: no AI gateway address is set (TOLVANE_AI_URL)");
  // The .invalid domain is reserved and does not resolve, so the connection fails without
  // depending on a real host. The empty wait keeps any retries from slowing the test.
  nowhere.route = Direct{"http://example.invalid/v1/messages", "sk", "m"};
  nowhere.wait = [](std::chrono::seconds) {};
  EXPECT_TRUE(ask(nowhere, "q").error().text().starts_with("couldn't reach the assistant: "));
}

// A question that fails in its third round must take back the entries of its first two as well.
// Otherwise the history would keep tool calls belonging to a question that was never answered.
TEST_F(AskTest, FailedRoundRollsBack) {
  const auto tool_round = [](const char* id) {
    return ReplyBuilder().start().tool(id, "get_passage", R"({"reference":"Psalm 23:1"})").stop("tool_use");
  };
  // The first and last cases arrive with status 200, so the failure can be found only by reading
  // the stream. The middle one breaks off after text has come in, and the last sends a delta for
  // block 3 when no block has been started.
  struct {
    ModelRound last;
    std::string_view error;
  } cases[] = {
      {ModelRound{200, {R"({"type":"error","error":{"message":"Overloaded"}})"}}, "the assistant returned an error: Overloaded"},
      {[] {
         ModelRound r = ReplyBuilder().start().text("half").stop();
         r.cut = true;
         return r;
       }(),
       "the answer stopped arriving"},
      {ModelRound{200, {R"({"type":"content_block_delta","index":3,"delta":{"type":"text_delta","text":"a"}})"}},
       "a reply block arrived out of order"},
  };
  for (const auto& c : cases) {
    FakeModel ok("/v1/messages", {ReplyBuilder().start().text("First.").stop()});
    Conversation fresh;
    conversation_ = fresh;
    ASSERT_TRUE(ask(direct(ok), "first"));
    // The copy is taken after one answered question, so the test tells restoring the history apart
    // from simply emptying it.
    const std::vector<json::Ordered> before = conversation_.messages;
    FakeModel model("/v1/messages", {tool_round("a"), tool_round("b"), c.last});
    auto answer = ask(direct(model), "second");
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().text(), c.error);
    EXPECT_EQ(conversation_.messages, before);
  }
}

// How a reply ends decides what is kept. A refusal keeps its text with a sentence added, but
// cannot be rated. Running out of tokens with nothing written leaves the cut-off note as the
// answer. Thinking without text is an error, yet here the question and reply stay in the history
// and can be rated, unlike a round that breaks off.
TEST_F(AskTest, StopReasons) {
  struct {
    ModelRound reply;
    std::string_view want;  // the answer or the error
    std::size_t entries;
    bool rated;
  } cases[] = {
      {ReplyBuilder().start("r1").text("Some text.").stop("refusal"),
       "Some text.\n\nTolvane's assistant can't help with that one.", 2, false},
      {ReplyBuilder().start("r2").stop("max_tokens"), "(The answer was cut off here.)", 2, true},
      {ReplyBuilder().start("r3").thinking("hm", "sig").stop(), "error: the assistant stopped without answering", 2,
       true},
  };
  for (const auto& c : cases) {
    // Clears the history and the last answer, so the counts below belong to this case alone.
    conversation_ = Conversation();
    FakeModel model("/v1/ask", {c.reply});
    auto answer = ask(server(model), "q");
    // Folds answer and error into one string to fit a single expected column. The prefix keeps an
    // error from passing for an answer with the same words.
    EXPECT_EQ(answer ? answer->text : "error: " + answer.error().text(), c.want);
    EXPECT_EQ(conversation_.messages.size(), c.entries);
    EXPECT_EQ(conversation_.last_answer.has_value(), c.rated) << c.want;
  }
}

// The model asks for a tool in every round until the limit is reached. If text came at some point,
// that text becomes the answer; if none did, the question fails and leaves no trace.
TEST_F(AskTest, LastRoundStillAskingForTools) {
  for (const bool with_text : {true, false}) {
    conversation_ = Conversation();
    std::vector<ModelRound> rounds;
    // Runs from 0 to 10, which makes eleven replies, the same number as the requests expected
    // below.
    for (int i = 0; i <= 10; ++i) {
      ReplyBuilder b;
      b.start();
      // The text comes in the fourth round only, so the answer has to be gathered from an earlier
      // round and not from the last reply.
      if (with_text && i == 3) b.text("Partial answer.");
      rounds.push_back(b.tool(fmt::format("t{}", i), "get_passage", R"({"reference":"Jn 1:1"})").stop("tool_use"));
    }
    FakeModel model("/v1/messages", rounds);
    auto answer = ask(direct(model), "q");
    EXPECT_EQ(model.count(), 11u);
    if (with_text) {
      ASSERT_TRUE(answer);
      EXPECT_EQ(answer->text, "Partial answer.");
      // One question, eleven pairs of tool call and result, and a closing assistant entry: 1 + 22
      // + 1 = 24.
      ASSERT_EQ(conversation_.messages.size(), 1u + 22u + 1u);
      EXPECT_EQ(conversation_.messages.back()["role"], "assistant");
      // The closing entry repeats the partial text as a block of its own, so the history ends with
      // an answer and not with a tool result.
      EXPECT_EQ(json::dump(conversation_.messages.back()["content"]), R"([{"type":"text","text":"Partial answer."}])");
    } else {
      EXPECT_EQ(answer.error().text(), "the assistant stopped without answering");
      EXPECT_TRUE(conversation_.messages.empty());
    }
  }
}

// Through the server, a question keeps one questionId over its rounds while the round number
// counts up from 0.
TEST_F(AskTest, ServerRoute) {
  FakeModel model("/v1/ask", {ReplyBuilder().start("req-1", 2).tool("t", "search_bible", R"({"query":"water"})").stop("tool_use"),
                              ReplyBuilder().start("req-2", 3).text("Answer {{John 3:5}}").stop()});
  Config config = server(model, Mode::Deep);
  config.beta = true;
  auto answer = ask(config, "q");
  ASSERT_TRUE(answer) << answer.error().text();
  ASSERT_TRUE(conversation_.last_answer);
  // The rating refers to the last reply: its id, its trimmed count of 3, and the four entries the
  // history held when it was answered.
  EXPECT_EQ(*conversation_.last_answer, (Rated{"req-2", 3, 4}));
  const auto requests = model.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer tok");
  const json::Ordered b0 = body(requests[0]), b1 = body(requests[1]);
  std::vector<std::string> keys;
  for (auto it = b1.begin(); it != b1.end(); ++it) keys.push_back(it.key());
  // The body for the server has its own shape, with no system prompt or tool list as on the direct
  // route.
  EXPECT_EQ(keys, (std::vector<std::string>{"contract", "questionId", "round", "mode", "messages", "model"}));
  EXPECT_EQ(b0["contract"], "ask/8");
  EXPECT_EQ(b0["round"], 0);
  EXPECT_EQ(b1["round"], 1);
  EXPECT_EQ(b0["questionId"], b1["questionId"]);
  // 36 characters is the length of a UUID written with its hyphens.
  EXPECT_EQ(b0["questionId"].get<std::string>().size(), 36u);
  EXPECT_EQ(b1["mode"], "deep");
  EXPECT_EQ(b1["model"], "tolvane");

  // The server's refusal reaches the caller as its own error kind.
  FakeModel busy("/v1/ask", {{429, {}, R"({"error":{"type":"rate_limited","message":"Slow down.","retryAfter":30}})"}});
  const std::size_t before = conversation_.messages.size();
  auto refused = ask(server(busy), "again");
  ASSERT_FALSE(refused);
  // Checked with ASSERT because the next line dereferences the pointer. Errors of another origin
  // may have no server error to point to.
  ASSERT_NE(refused.error().api(), nullptr);
  EXPECT_EQ(refused.error().api()->kind(), api::ApiError::Kind::Wait);
  EXPECT_EQ(conversation_.messages.size(), before);
}

// Saving keeps the messages but not the last answer, so a restored conversation has nothing to
// rate until a new question is answered.
TEST_F(AskTest, RestoredConversation) {
  FakeModel first("/v1/ask", {ReplyBuilder().start("r1").thinking("t", "s").text("One.").stop()});
  ASSERT_TRUE(ask(server(first), "q1"));
  const std::string saved = conversation_.to_json();
  Conversation restored = Conversation::from_json(saved);
  EXPECT_EQ(restored.messages, conversation_.messages);
  EXPECT_FALSE(restored.last_answer);
  conversation_ = restored;
  FakeModel second("/v1/ask", {ReplyBuilder().start("r2").text("Two.").stop()});
  ASSERT_TRUE(ask(server(second), "q2"));
  const json::Ordered sent = body(second.requests()[0]);
  // Entry 1 is the first reply with its signed thinking block. It must go out just as it was
  // saved, although it has been through JSON text and back.
  EXPECT_EQ(json::dump(sent["messages"][1]), json::dump(json::Ordered::parse(saved)[1]));
  // Two entries for each of two questions: the length counts the restored history, not just the
  // new part.
  EXPECT_EQ(conversation_.last_answer->len, 4u);
  // Empty text, an object in place of an array, a cut-off array and plain words all give an empty
  // conversation instead of an error.
  for (std::string_view bad : {"", "{}", "[{\"role\":\"user\"", "nonsense"})
    EXPECT_TRUE(Conversation::from_json(bad).messages.empty()) << bad;
}

// The program's own key wins over the shared one, but a blank value counts as unset. The check for
// blanks does not trim the key: " k1 " is returned with its spaces.
TEST(AssistantConfig, FromEnvAndErrors) {
  struct {
    const char* own;
    const char* fallback;
    std::optional<std::string_view> key;
  } cases[] = {{"   ", "k2", "k2"}, {" k1 ", "k2", " k1 "}, {"", " ", std::nullopt}, {nullptr, nullptr, std::nullopt}};
  for (const auto& c : cases) {
    // A null pointer means the variable is absent, while "" means it is set but empty; both have
    // to be handled.
    c.own ? setenv("TOLVANE_AI_GATEWAY_KEY", c.own, 1) : unsetenv("TOLVANE_AI_GATEWAY_KEY");
    c.fallback ? setenv("AI_GATEWAY_API_KEY", c.fallback, 1) : unsetenv("AI_GATEWAY_API_KEY");
    // An empty address does not stop the config from being built. It is only when a question is
    // asked that it turns into an error.
    setenv("TOLVANE_AI_URL", "", 1);
    unsetenv("TOLVANE_AI_MODEL");
    auto config = Config::from_env();
    ASSERT_EQ(config.has_value(), c.key.has_value());
    if (!config) continue;
    const Direct& d = std::get<Direct>(config->route);
    EXPECT_EQ(d.key, *c.key);
    EXPECT_EQ(d.url, "");
    EXPECT_EQ(d.model, "anthropic/claude-opus-5.5");
  }
  // The environment belongs to the whole process, so these are removed before other tests can read
  // them.
  unsetenv("TOLVANE_AI_GATEWAY_KEY");
  unsetenv("AI_GATEWAY_API_KEY");
  unsetenv("TOLVANE_AI_URL");

  // A message that is not a string, such as 7, makes the raw body the detail. Status 403 has fixed
  // wording that ignores the body. In the last case the colour sequences vanish whole, the newline
  // and tab become one space and the bell is dropped, which leaves "over loaded".
  struct {
    std::uint16_t status;
    std::string_view body;
    std::string_view want;
  } errors[] = {
      {500, R"({"error":{"message":"boom"}})", "the assistant returned an error (HTTP 500): boom"},
      {502, R"({"error":{"message":7}})", R"(the assistant returned an error (HTTP 502): {"error":{"message":7}})"},
      {403, R"({"error":{"message":"no"}})", "the assistant's key was rejected (HTTP 403)"},
      {429, "", "the assistant is busy; try again in a moment (HTTP 429)"},
      {400, "", "the assistant returned an error (HTTP 400)"},
      // A gateway's web page gives its title; controls and escapes go.
      {502, "<!DOCTYPE html><html><head><title>502 Bad Gateway</title></head><body><h1>502</h1></body></html>",
       "the assistant returned an error (HTTP 502): 502 Bad Gateway"},
      {500, R"({"error":{"message":"\u001b[31mover\u001b[0m\n\tloaded\u0007"}})",
       "the assistant returned an error (HTTP 500): over loaded"},
  };
  for (const auto& e : errors) EXPECT_EQ(api_error(e.status, e.body).full(), e.want);
  // A body that is neither JSON nor a page with a title is quoted as it is, up to 200 characters:
  // 300 go in and 200 come out.
  const std::string html(300, 'h');
  EXPECT_EQ(api_error(500, html).full(), "the assistant returned an error (HTTP 500): " + std::string(200, 'h'));
}

// A report carries the conversation only when sharing is on, and then only up to the rated answer.
// What came from the user's library is replaced unless they agreed to include it.
TEST(AssistantFeedback, Bodies) {
  Conversation c;
  c.messages = {
      json::Ordered::parse(R"({"role":"user","content":[{"type":"text","text":"q"}]})"),
      json::Ordered::parse(R"({"role":"assistant","content":[{"type":"tool_use","id":"a","name":"read_item","input":{}},
                               {"type":"tool_use","id":"b","name":"get_passage","input":{}}]})"),
      json::Ordered::parse(R"({"role":"user","content":[{"type":"tool_result","tool_use_id":"a","content":"my notes","is_error":false},
                               {"type":"tool_result","tool_use_id":"b","content":"verse","is_error":false}]})"),
      json::Ordered::parse(R"({"role":"assistant","content":[{"type":"text","text":"answer"}]})"),
      json::Ordered::parse(R"({"role":"user","content":[{"type":"text","text":"later"}]})"),
  };
  // The length of 4 leaves out the fifth entry, "later", which was written after the rated answer.
  const Rated rated{"req", 2, 4};
  Feedback f;
  // A comment of blanks counts as none, so the key is missing from the body.
  f.comment = "   ";
  EXPECT_EQ(json::dump(c.feedback_body(rated, f)), R"({"requestId":"req","rating":"down","share":false})");
  // Longer than the limit on purpose; the comment that is sent stops at 2000 characters.
  f = Feedback{true, true, false, {"wrong"}, "  Good " + std::string(3000, 'x')};
  const json::Ordered shared = c.feedback_body(rated, f);
  EXPECT_EQ(shared["comment"].get<std::string>().size(), 2000u);
  EXPECT_EQ(shared["rating"], "up");
  ASSERT_EQ(shared["messages"].size(), 4u);
  // A tool result holds just the id of its call. The tool's name has to be looked up in the entry
  // before it, where "a" is read_item and "b" is get_passage.
  EXPECT_EQ(shared["messages"][2]["content"][0]["content"], "(left out: this came from the user's library)");
  EXPECT_EQ(shared["messages"][2]["content"][1]["content"], "verse");
  std::vector<std::string> keys;
  for (auto it = shared.begin(); it != shared.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"requestId", "rating", "share", "reasons", "comment", "includeLibrary",
                                            "contract", "trimmed", "messages"}));
  f.include_library = true;
  EXPECT_EQ(c.feedback_body(rated, f)["messages"][2]["content"][0]["content"], "my notes");
}

}  // namespace
}  // namespace tolvane::assistant
