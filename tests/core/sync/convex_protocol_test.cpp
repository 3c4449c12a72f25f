// The sync protocol without a socket: what one server message may hold and
// what it hands on, the timestamps, and the reconnection schedule.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json_tree.h"
#include "core/sync/convex_protocol.h"
#include "core/sync/wire.h"

namespace tolvane::sync::convex_backend {
namespace {

using namespace std::chrono_literals;

// Builds `n` copies of `piece` in one string, empty for `n` = 0. `n` counts pieces, not bytes,
// which matters for "é" below. The size is reserved first because some callers ask for megabytes.
std::string repeat(std::string_view piece, std::size_t n) {
  std::string out;
  out.reserve(piece.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

// A session waiting for request 0 and for query 0, the feed on query 1.
struct Waiting {
  // The state that dispatch reads and changes; a test looks at it afterwards to see what a message
  // did.
  Session session;
  std::vector<CallResult> feed;
  // The callback of query 1 captures `this`, so a Waiting has to stay where it was built. The
  // tests keep it as a local and hand out only its session.
  Waiting() {
    session.pending[0] = Pending{CallKind::Mutation, "{}", std::nullopt};
    // Query 0 has no callback, so its answer stays in the query's own result. Query 1 has one, so
    // its answers arrive in `feed`.
    session.queries[0] = Query{"library/items:read", json::Ordered::object(), {}, std::nullopt, std::nullopt};
    session.queries[1] = Query{"library/sync:changes", json::Ordered{{"after", 0}},
                               [this](CallResult r) { feed.push_back(std::move(r)); }, std::nullopt, std::nullopt};
  }
  // Valid only after an answer to request 0 was dispatched, as it dereferences an optional that
  // starts empty.
  const CallResult& answer() const { return *session.pending.at(0).result; }
};

// A timestamp travels as base64 of its eight bytes, low byte first: 1001 is 0x3E9, so E9 and 03
// come first and six zero bytes follow.
TEST(SyncProtocol, TimestampsAsTheWireCarriesThem) {
  // As the backend's own client sent it after seeing timestamp 1001.
  EXPECT_EQ(encode_ts(1001), "6QMAAAAAAAA=");
  EXPECT_EQ(decode_ts("6QMAAAAAAAA="), 1001u);
  EXPECT_EQ(decode_ts(encode_ts(UINT64_MAX)), UINT64_MAX);
  // Four base64 characters hold three bytes and 4096 hold 3072. Neither is the eight a timestamp
  // needs, so both give no value.
  EXPECT_FALSE(decode_ts("AQID"));
  EXPECT_FALSE(decode_ts(repeat("A", 4096)));
}

// The container counts as a value and so does each element, but object keys do not: `[1,2,3]` is 1
// + 3 = 4, and `{"a":[1,{"b":2}]}` is two objects, an array and two numbers, 5. Commas and
// brackets inside a string add nothing, even after an escaped quote.
TEST(SyncProtocol, ValuesAreCountedOutsideStrings) {
  struct Case {
    const char* text;
    // A range rather than one number, because the count may be off by one for an empty container:
    // `[]` may give 1 or 2.
    std::size_t at_least;
    std::size_t at_most;
  };
  for (auto c : {Case{"1", 1, 1}, Case{"[]", 1, 2}, Case{"[1,2,3]", 4, 4}, Case{R"({"a":[1,{"b":2}]})", 5, 5},
                 Case{R"(["a,b,[{","c"])", 3, 3}, Case{R"(["\",[",1])", 3, 3}}) {
    auto n = count_values(c.text);
    EXPECT_GE(n, c.at_least) << c.text;
    EXPECT_LE(n, c.at_most) << c.text;
  }
}

TEST(SyncProtocol, AnswersGoToTheirCalls) {
  Waiting w;
  auto d = dispatch(w.session,
                    R"({"type":"MutationResponse","requestId":0,"success":true,"result":{"serverTime":5.0},)"
                    R"("ts":"6QMAAAAAAAA=","logLines":[]})");
  EXPECT_EQ(d.kind, Dispatched::Kind::Answered);
  ASSERT_TRUE(w.answer());
  // A whole number sent as 5.0 is handed on as the integer 5.
  EXPECT_EQ(json::dump(json::to_ordered(*w.answer())), R"({"serverTime":5})");
  EXPECT_EQ(w.session.max_ts, 1001u);
  // An answer nobody waits for, and a second answer, change nothing.
  EXPECT_EQ(dispatch(w.session, R"({"type":"MutationResponse","requestId":7,"success":true,"result":1})").kind,
            Dispatched::Kind::Ignored);
  EXPECT_EQ(dispatch(w.session, R"({"type":"MutationResponse","requestId":0,"success":false,"result":"x"})").kind,
            Dispatched::Kind::Ignored);
  // The late failure did not replace the success already stored.
  EXPECT_TRUE(w.answer());

  // One transition carries a success for one query and a failure for another; each goes to its own
  // query and neither stops the other.
  d = dispatch(w.session, R"({"type":"Transition","startVersion":{},"endVersion":{"querySet":1,"identity":1,"ts":"AQAAAAAAAAA="},)"
                          R"("modifications":[{"type":"QueryUpdated","queryId":1,"value":{"records":[]},"journal":"j1"},)"
                          R"({"type":"QueryFailed","queryId":0,"errorMessage":"[Request ID: r1] no such item"}]})");
  EXPECT_EQ(d.kind, Dispatched::Kind::Answered);
  ASSERT_EQ(w.feed.size(), 1u);
  EXPECT_TRUE(w.feed[0]);
  EXPECT_EQ(w.session.queries[1].journal, json::Ordered("j1"));
  // The outer test asks whether a result arrived at all, the inner one whether it is an error.
  ASSERT_TRUE(w.session.queries[0].result && !*w.session.queries[0].result);
  EXPECT_EQ(w.session.queries[0].result->error(), CallError::refused("no such item (request r1)"));
  EXPECT_EQ(w.session.max_ts, 1001u) << "an older timestamp does not lower it";
  EXPECT_EQ(dispatch(w.session, R"({"type":"Ping"})").kind, Dispatched::Kind::Ignored);
}

// The shapes a hostile server sends fail with a short named error, without
// building what they describe.
TEST(SyncProtocol, LimitsOfOneMessage) {
  struct Case {
    const char* name;
    std::string text;
    Dispatched::Kind kind;
    std::string text_or_answer;  // the Protocol text, or the answer's error; empty: any
  };
  // VALUES_MAX zeros, one more zero and the array itself: two values over the limit.
  std::string many = "[" + repeat("0,", VALUES_MAX) + "0]";
  // Each group of four characters decodes to three bytes, so ten extra groups put the text just
  // over the cap: with 262144, 87391 groups make 262173 bytes.
  std::string bytes_b64 = repeat("AAAA", (BYTES_MAX / 3) + 10);
  // A message that breaks the protocol is reported by dispatch itself, whereas too many bytes in
  // one answer fail only the call that waits for it.
  const Case cases[] = {
      {"too many values",
       R"({"type":"Transition","startVersion":{},"endVersion":{},"modifications":[{"type":"QueryUpdated","queryId":1,"value":)" +
           many + "}]}",
       Dispatched::Kind::Protocol, "the sync server sent a message of more than 500000 values"},
      {"bytes over the cap",
       R"({"type":"MutationResponse","requestId":0,"success":true,"result":{"$bytes":")" + bytes_b64 + R"("}})",
       Dispatched::Kind::Answered, "the answer holds more than " + std::to_string(BYTES_MAX) + " bytes"},
      {"not JSON", "{\"type\":", Dispatched::Kind::Protocol, ""},
      {"no type", "[1,2]", Dispatched::Kind::Protocol, "the sync server sent a message without a type"},
      {"larger than a message", std::string(MESSAGE_MAX + 1, ' '), Dispatched::Kind::Protocol,
       "the sync server sent a message larger than 16 MiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new session for each case, so that an answer stored by one case can't satisfy the next.
    Waiting w;
    auto d = dispatch(w.session, c.text);
    EXPECT_EQ(d.kind, c.kind);
    // The server's share of the text is capped; the extra 100 bytes leave room for the client's
    // own words.
    EXPECT_LE(d.text.size(), SERVER_TEXT_MAX + 100);
    // An empty expectation checks the kind and the length only, as for the text that is not JSON.
    if (c.kind == Dispatched::Kind::Protocol && !c.text_or_answer.empty()) {
      EXPECT_EQ(d.text, c.text_or_answer);
    }
    if (c.kind == Dispatched::Kind::Answered) {
      ASSERT_FALSE(w.answer());
      EXPECT_EQ(w.answer().error(), CallError::refused(c.text_or_answer));
    }
  }
  // Bytes within the cap still arrive, one number each.
  Waiting w;
  dispatch(w.session, R"({"type":"MutationResponse","requestId":0,"success":true,"result":{"$bytes":"AQL/"}})");
  EXPECT_EQ(json::dump(json::to_ordered(*w.answer())), "[1,2,255]");
}

TEST(SyncProtocol, ServerTextsAreCut) {
  Waiting w;
  // "é" is two bytes in UTF-8, so the expected texts below hold only if the cut counts characters
  // and never splits one.
  std::string huge = repeat("é", 20'000);
  dispatch(w.session, R"({"type":"MutationResponse","requestId":0,"success":false,"result":")" + huge + R"("})");
  ASSERT_FALSE(w.answer());
  EXPECT_EQ(w.answer().error().message, repeat("é", SERVER_TEXT_MAX) + "…");
  auto d = dispatch(w.session, R"({"type":"FatalError","error":")" + huge + R"("})");
  EXPECT_EQ(d.kind, Dispatched::Kind::Fatal);
  EXPECT_EQ(d.text, repeat("é", SERVER_TEXT_MAX) + "…");
}

TEST(SyncProtocol, QuotedAnswersStopAtTwoHundredCharacters) {
  struct Case {
    std::string json;
    std::string quoted;
  };
  // The cut keeps 200 characters and adds the ellipsis: "[" with 99 times "1," and a last "1" is 1
  // + 198 + 1, and `{"a":"` with 194 "ü" is 6 + 194. A shorter value is quoted whole.
  const Case cases[] = {
      {R"({"serverTime":"soon"})", R"({"serverTime":"soon"})"},
      {"[" + repeat("1,", 10'000) + "1]", "[" + repeat("1,", 99) + "1…"},
      {"\"" + repeat("ab", 1'000'000) + "\"", "\"" + repeat("ab", 99) + "a…"},
      {R"({"a":")" + repeat("ü", 300) + "\"}", R"({"a":")" + repeat("ü", 194) + "…"},
  };
  for (const auto& c : cases) {
    auto v = json::parse(c.json);
    ASSERT_TRUE(v);
    EXPECT_EQ(quote(*v), c.quoted) << c.json.substr(0, 40);
  }
}

TEST(SyncProtocol, ReconnectWaitsGrowUntilALinkStaysUp) {
  // The first wait, the longest wait, and how long a link must stay up before the schedule starts
  // again. Times are passed in, so nothing here sleeps.
  Reconnect r(ReconnectSteps{100ms, 1'000ms, 30'000ms});
  Reconnect::Clock::time_point t{};
  // A server that accepts and drops at once: one attempt per step.
  std::vector<std::chrono::milliseconds> waits;
  for (int i = 0; i < 6; ++i) {
    r.opened(t);
    // Up for 5 ms is far below 30 s, so each loss doubles the wait: 100, 200, 400, 800, then 1600
    // held to 1000.
    waits.push_back(r.lost(t + 5ms));
    t += waits.back() + 5ms;
  }
  EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{100ms, 200ms, 400ms, 800ms, 1'000ms, 1'000ms}));
  // Failed attempts count as well.
  EXPECT_EQ(r.lost(t), 1'000ms);
  // A link that stayed up 30 s starts the schedule again.
  r.opened(t);
  // Exactly 30 s is already enough.
  EXPECT_EQ(r.lost(t + 30'000ms), 100ms);
  // No link opened since the last loss, so this is a failed attempt and takes the next step.
  EXPECT_EQ(r.lost(t + 30'100ms), 200ms);
  r.opened(t + 31'000ms);
  EXPECT_EQ(r.lost(t + 60'999ms), 400ms) << "29.999 s up is not enough";
}

TEST(SyncProtocol, CloseReasons) {
  // The code is named only when the server gave no reason; otherwise its reason stands alone.
  EXPECT_EQ(close_reason(1006, ""), "closed with code 1006");
  EXPECT_EQ(close_reason(4000, "closed by the stand-in"), "closed by the stand-in");
}

}  // namespace
}  // namespace tolvane::sync::convex_backend
