/*
 * Feeds hand-written event streams to a ReplyReader and checks the blocks it assembles, the events
 * it raises and the errors it reports. A helper takes one reader through its life, feeding pieces
 * until the reader fails or has seen the end and then finishing it, and packs the outcome into two
 * strings. The main table runs its streams in several piece sizes, since a transfer may split them
 * anywhere. The remaining tests check the limits on a single event and on what a whole reply may
 * hold.
 */
#include "core/assistant/turn.h"
#include "core/json_tree.h"

#include <gtest/gtest.h>

namespace tolvane::assistant {
namespace {

// Success and failure share one string, so a table row needs a single expected value for either.
struct Outcome {
  std::string result;  // the blocks as JSON, or the error with its causes
  std::string events;  // T(text) K(thinking), in order
};

// Feeds `body` in pieces of `chunk` bytes, as a transfer would.
Outcome read(std::string_view body, std::size_t chunk = 1 << 20, std::size_t cap = EVENT_DATA_CAP) {
  Outcome out;
  ReplyReader reader(
      [&](const Event& e) {
        if (auto* t = std::get_if<Event::Text>(&e.value)) out.events += "T(" + t->text + ")";
        if (std::holds_alternative<Event::Thinking>(e.value)) out.events += "K";
      },
      cap);
  // The last piece may be shorter, as substr stops at the end of the text.
  for (std::size_t i = 0; i < body.size(); i += chunk) {
    auto more = reader.feed(body.substr(i, chunk));
    if (!more) {
      out.result = more.error().full();
      // The events gathered so far are returned along with the error, so a test can see what
      // reached the caller before the failure.
      return out;
    }
    // False means the reader has seen message_stop and wants no more, so the bytes after it are
    // not offered.
    if (!*more) break;
  }
  // Finishing uses the reader up, hence the move. It is also where a reply that ran out without
  // message_stop becomes an error, because feeding alone cannot tell that no more is coming.
  auto turn = std::move(reader).finish();
  if (!turn) {
    out.result = turn.error().full();
    return out;
  }
  out.result = json::dump(json::Ordered(turn->blocks));
  // The suffixes appear only when the value is present, so a row without one also asserts that it
  // is absent. A request id sent as a number, for example, leaves just "[]".
  if (turn->stop_reason) out.result += " stop=" + *turn->stop_reason;
  if (turn->request_id) out.result += fmt::format(" id={} trimmed={}", *turn->request_id, turn->trimmed);
  return out;
}

constexpr std::string_view STOP = "data: {\"type\":\"message_stop\"}\n\n";

// Writes each event as one data line and a blank line; in an event stream the blank line is what
// completes the event.
std::string sse(std::initializer_list<std::string_view> events) {
  std::string out;
  for (std::string_view e : events) out += "data: " + std::string(e) + "\n\n";
  return out;
}

// Blocks must start in order from index 0, and a delta must name a block that has been started.
// Tool input arrives as fragments of JSON text that can be parsed only once joined. A later
// message_delta without a stop reason leaves the earlier one in place.
TEST(AssistantTurn, Streams) {
  const std::string text_start = R"({"type":"content_block_start","index":0,"content_block":{"type":"text","text":""}})";
  // The index 18446744073709551615 is the largest 64-bit value, where adding one would wrap round
  // to 0; it must be refused like any other wrong index. A stream cut inside its last event counts
  // as stopped, not as bad JSON, since no blank line completed that event. The cut tool input is
  // {"a":"cut, nine characters long, which is why its error names column 9.
  struct {
    std::string body;
    std::string_view want;
    // Left empty by default, so a row that lists no events asserts that the callback saw no text
    // and no thinking.
    std::string_view events = "";
  } cases[] = {
      // "data:" with and without a space; one event over two data lines.
      {"event: x\ndata:" + text_start + "\n\n" + "data: {\"type\":\"content_block_delta\",\n" +
           "data:\"index\":0,\"delta\":{\"type\":\"text_delta\",\"text\":\"Hi \"}}\r\n\r\n" + std::string(STOP),
       R"([{"type":"text","text":"Hi "}])", "T(Hi )"},
      // Thinking keeps its keys in arrival order; the signature goes last.
      {sse({R"({"type":"content_block_start","index":0,"content_block":{"type":"thinking","thinking":""}})",
            R"({"type":"content_block_delta","index":0,"delta":{"type":"thinking_delta","thinking":"Hmm"}})",
            R"({"type":"content_block_delta","index":0,"delta":{"type":"signature_delta","signature":"c2ln"}})",
            R"({"type":"message_delta","delta":{"stop_reason":"end_turn"}})",
            R"({"type":"message_delta","delta":{}})", R"({"type":"ping"})", R"({"no":"type"})"}) +
           std::string(STOP),
       R"([{"type":"thinking","thinking":"Hmm","signature":"c2ln"}] stop=end_turn)", "K"},
      // Tool input pieced together; blank deltas keep the start's input.
      {sse({R"({"type":"content_block_start","index":0,"content_block":{"type":"tool_use","id":"t1","name":"get_passage","input":{}}})",
            R"({"type":"content_block_delta","index":0,"delta":{"type":"input_json_delta","partial_json":"{\"reference\":"}})",
            R"({"type":"content_block_delta","index":0,"delta":{"type":"input_json_delta","partial_json":"\"John 3:16\"}"}})",
            R"({"type":"content_block_stop","index":0})",
            R"({"type":"content_block_start","index":1,"content_block":{"type":"tool_use","id":"t2","name":"x","input":{"a":1}}})",
            R"({"type":"content_block_delta","index":1,"delta":{"type":"input_json_delta","partial_json":"  "}})",
            R"({"type":"content_block_stop","index":1})",
            R"({"type":"message_delta","delta":{"stop_reason":"tool_use"}})"}) +
           std::string(STOP),
       R"([{"type":"tool_use","id":"t1","name":"get_passage","input":{"reference":"John 3:16"}},{"type":"tool_use","id":"t2","name":"x","input":{"a":1}}] stop=tool_use)"},
      // The server's request id and trimmed count.
      {sse({R"({"type":"message_start","message":{"tolvane":{"requestId":"r1","trimmed":2}}})"}) + std::string(STOP),
       "[] id=r1 trimmed=2"},
      {sse({R"({"type":"message_start","message":{"tolvane":{"requestId":"r1"}}})"}) + std::string(STOP),
       "[] id=r1 trimmed=0"},
      {sse({R"({"type":"message_start","message":{"tolvane":{"requestId":5,"trimmed":2}}})"}) + std::string(STOP), "[]"},
      // What follows message_stop is not read.
      {std::string(STOP) + "data: {not json\n\n", "[]"},
      // Failures.
      {sse({text_start, R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"a"}})"}),
       "the answer stopped arriving", "T(a)"},
      {sse({text_start}) + "data: " + std::string(STOP.substr(6, 20)), "the answer stopped arriving"},
      {sse({R"({"type":"content_block_delta","index":1,"delta":{"type":"text_delta","text":"a"}})"}),
       "a reply block arrived out of order"},
      {sse({R"({"type":"content_block_start","index":2,"content_block":{"type":"text","text":""}})"}),
       "a reply block arrived out of order"},
      {sse({R"({"type":"content_block_start","index":18446744073709551615,"content_block":{}})"}),
       "a reply block arrived out of order"},
      {sse({R"({"type":"content_block_start","index":0})"}),
       "unreadable reply from the assistant: a reply block is not an object"},
      {sse({R"({"type":"content_block_start","index":0,"content_block":{"type":"tool_use","input":{}}})",
            R"({"type":"content_block_delta","index":0,"delta":{"type":"input_json_delta","partial_json":"{\"a\":\"cut"}})",
            R"({"type":"content_block_stop","index":0})"}),
       "unreadable tool call: EOF while parsing a string at line 1 column 9"},
      {sse({R"({"type":"error","error":{"type":"overloaded"}})"}), "the assistant returned an error: unknown"},
      {sse({R"({"type":"error","error":{"message":"Overloaded"}})"}), "the assistant returned an error: Overloaded"},
      {"data: {nope\n\n", "unreadable reply from the assistant: key must be a string at line 1 column 2"},
      {"data: \"\xff\"\n\n", "the answer stopped arriving: a line of the reply is not UTF-8"},
  };
  for (const auto& c : cases) {
    // Whole, byte by byte, and in sevens: the small sizes split lines, CRLF pairs and field names
    // at many places, and the outcome must be the same as for the whole.
    for (std::size_t chunk : {std::size_t{1} << 20, std::size_t{1}, std::size_t{7}}) {
      const Outcome got = read(c.body, chunk);
      EXPECT_EQ(got.result, c.want) << c.body << " in pieces of " << chunk;
      EXPECT_EQ(got.events, c.events) << c.body;
    }
  }
}

// Two ways past a limit of 64 bytes. The first event is complete, with 102 bytes of data. The
// second is a line that never ends, which must be refused while it is still being collected, or a
// reply without line breaks could grow the buffer without bound.
TEST(AssistantTurn, CapsEventData) {
  const std::string big = "data: \"" + std::string(100, 'x') + "\"\n\n";
  EXPECT_EQ(read(big, 1 << 20, 64).result,
            "unreadable reply from the assistant: an event's data is larger than 64 bytes");
  EXPECT_EQ(read("data: " + std::string(100, 'x'), 9, 64).result,
            "unreadable reply from the assistant: a line of the reply is longer than 64 bytes");
}

}  // namespace
}  // namespace tolvane::assistant

namespace tolvane::assistant {
namespace {

// A reply that never ends is refused at its cap, and no piece past the cap
// reaches the caller.
TEST(AssistantTurn, CapsWhatOneTurnKeeps) {
  // Doubled braces are how fmt writes a literal brace; the single pairs take the index and the
  // block.
  auto start = [](std::size_t i, std::string_view block) {
    return fmt::format(R"({{"type":"content_block_start","index":{},"content_block":{}}})", i, block);
  };
  // Builds a delta for block 0 carrying n filler bytes, so a case can set its size exactly.
  auto delta = [](std::string_view kind, std::string_view key, std::size_t n) {
    return fmt::format(R"({{"type":"content_block_delta","index":0,"delta":{{"type":"{}","{}":"{}"}}}})", kind, key,
                       std::string(n, 'x'));
  };
  const std::size_t piece = 64 * 1024;
  // Takes the opening events by value and appends to that copy, repeating one event n times.
  auto many = [](std::string first, const std::string& each, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) first += "data: " + each + "\n\n";
    return first;
  };
  // Seventeen pieces of 64 KiB are sent, but only 15 of them, 983040 bytes, reach the callback.
  // The sixteenth, which would bring the text to exactly 1 MiB, is already held back. Thinking has
  // a limit too, though its text is not counted here, and tool input is refused at 65 KiB or
  // before.
  struct {
    std::string body;
    std::size_t shown;  // text bytes passed to the callback
  } cases[] = {
      {many(sse({start(0, R"({"type":"text","text":""})")}), delta("text_delta", "text", piece), 17), 15 * piece},
      {many(sse({start(0, R"({"type":"thinking","thinking":""})")}), delta("thinking_delta", "thinking", piece), 17),
       0},
      {many(sse({start(0, R"({"type":"tool_use","id":"t","name":"n","input":{}})")}),
            delta("input_json_delta", "partial_json", 1024), 65),
       0},
      {[&] {
         std::string body;
         // The indexes run from 0 to 64 in proper order, so nothing but the number of blocks can
         // be the reason for refusal.
         for (std::size_t i = 0; i < 65; ++i) body += sse({start(i, R"({"type":"text","text":""})")});
         return body;
       }(),
       0},
  };
  for (const auto& c : cases) {
    std::size_t shown = 0;
    ReplyReader reader([&](const Event& e) {
      if (auto* t = std::get_if<Event::Text>(&e.value)) shown += t->text.size();
    });
    auto fed = reader.feed(c.body);
    // Only the start of the body is printed on failure, because the bodies can be about a megabyte
    // long.
    ASSERT_FALSE(fed) << c.body.substr(0, 200);
    EXPECT_EQ(fed.error().full(), TOO_LONG);
    EXPECT_EQ(shown, c.shown);
  }
  // Right at the caps the reply is whole.
  std::string body = many(sse({start(0, R"({"type":"text","text":""})")}), delta("text_delta", "text", piece), 15);
  // The prefix is enough to tell success from failure, as a failed read gives an error sentence in
  // place of a JSON array.
  EXPECT_TRUE(read(body + std::string(STOP)).result.starts_with(R"([{"type":"text")"));
}

}  // namespace
}  // namespace tolvane::assistant
