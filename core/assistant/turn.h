#pragma once
// One streamed reply of the model: server-sent events read line by line as
// bytes arrive, each applied to the turn as soon as its blank line is in.
// Reply blocks stay the ordered JSON values that arrived (thinking and its
// signature must go back byte for byte), never a struct of our own.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/assistant/event.h"
#include "core/error.h"
#include "core/json.h"
#include "core/json_tree.h"

namespace tolvane::assistant {

// What one turn may keep: a real answer is a few tens of kB, so these only
// stop a reply that never ends. Past one the round fails with TOO_LONG.
inline constexpr std::size_t TURN_TEXT_CAP = 1024 * 1024;  // text, thinking and signatures together
inline constexpr std::size_t TOOL_INPUT_CAP = 64 * 1024;   // one tool call's input
inline constexpr std::size_t TURN_BLOCK_CAP = 64;          // blocks started
inline constexpr std::string_view TOO_LONG = "the assistant's reply is too long";

struct Turn {
  std::vector<json::Ordered> blocks;
  std::vector<std::string> partial_inputs;  // as long as `blocks`
  std::optional<std::string> stop_reason;
  std::optional<std::string> request_id;
  std::uint64_t trimmed = 0;  // meaningful only with a request id
  bool done = false;
  std::size_t kept = 0;    // bytes of text taken in, against TURN_TEXT_CAP
  std::size_t started = 0;  // blocks started, against TURN_BLOCK_CAP

  // Applies one event; an event for the callback when it yields one.
  Result<std::optional<Event>> apply(const json::Ordered& event);

 private:
  // Counts `bytes` against TURN_TEXT_CAP; false past it.
  bool take(std::size_t bytes);
};

// The stream's data of one event may not grow past this.
inline constexpr std::size_t EVENT_DATA_CAP = 10 * 1024 * 1024;

// A push-style reader of one reply's body: `feed` takes bytes as they come
// and applies every event they complete; `finish` gives the turn once the
// body has ended.
class ReplyReader {
 public:
  explicit ReplyReader(EventSink sink, std::size_t data_cap = EVENT_DATA_CAP)
      : sink_(std::move(sink)), cap_(data_cap) {}

  // False once the turn is done ("message_stop"): the rest of the body is
  // not read. A failure ends the reply.
  Result<bool> feed(std::string_view bytes);
  // The turn when it is done; otherwise "the answer stopped arriving".
  Result<Turn> finish() &&;

  const Turn& turn() const { return turn_; }

 private:
  Result<void> line(std::string_view text);

  EventSink sink_;
  std::size_t cap_;
  std::string pending_line_;
  std::string data_;
  Turn turn_;
};

}  // namespace tolvane::assistant
