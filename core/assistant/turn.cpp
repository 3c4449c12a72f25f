/*
 * Rebuilds one streamed reply from raw bytes. ReplyReader::feed cuts the bytes into lines, line
 * gathers "data:" text until a blank line and parses it, and Turn::apply changes the turn
 * accordingly, sometimes returning an event for the sink. A block must be started before its
 * deltas arrive, and a tool call's input is parsed only when its block stops. Once "message_stop"
 * has set done, feed takes no more and finish can move the turn out.
 */
#include "core/assistant/turn.h"

#include "core/chat/args.h"
#include "core/json_tree.h"
#include "core/unicode.h"

namespace tolvane::assistant {

namespace {

// The tools' readers of JSON objects serve the stream's events too.
constexpr auto member = chat::args::get;
constexpr auto text_at = chat::args::text;
constexpr auto uint_at = chat::args::number;

// The block's text under `key` (empty when it is not a text) followed by
// the delta's piece.
void append_to(json::Ordered& block, std::string_view key, std::string_view piece) {
  // In place: a long answer comes in hundreds of deltas.
  json::Ordered& value = block[std::string(key)];
  if (value.is_string())
    value.get_ref<std::string&>() += piece;
  else
    value = std::string(piece);
}

Error unreadable(std::string cause) { return Error(std::move(cause)).context("unreadable reply from the assistant"); }

}  // namespace

bool Turn::take(std::size_t bytes) {
  // Written as a subtraction so a huge size cannot overflow a sum; kept never exceeds the cap, so
  // it cannot wrap either. With 1048570 bytes kept, 6 more are accepted, while 7 are refused and
  // leave kept as it was.
  if (bytes > TURN_TEXT_CAP - kept) return false;
  kept += bytes;
  return true;
}

Result<std::optional<Event>> Turn::apply(const json::Ordered& event) {
  const std::string* type = text_at(event, "type");
  if (!type) return std::nullopt;
  const std::size_t index = uint_at(event, "index").value_or(0);

  if (*type == "error") {
    const json::Ordered* error = member(event, "error");
    const std::string* message = error ? text_at(*error, "message") : nullptr;
    return fail("the assistant returned an error: {}", message ? *message : std::string("unknown"));
  }
  if (*type == "message_start") {
    const json::Ordered* message = member(event, "message");
    const json::Ordered* own = message ? member(*message, "tolvane") : nullptr;
    const std::string* id = own ? text_at(*own, "requestId") : nullptr;
    // The trimmed count is read only along with an id; without one the old count stays and means
    // nothing.
    if (id) {
      request_id = *id;
      trimmed = uint_at(*own, "trimmed").value_or(0);
    } else {
      request_id.reset();
    }
    return std::nullopt;
  }
  if (*type == "message_delta") {
    const json::Ordered* delta = member(event, "delta");
    if (const std::string* reason = delta ? text_at(*delta, "stop_reason") : nullptr) stop_reason = *reason;
    return std::nullopt;
  }
  if (*type == "message_stop") {
    done = true;
    return std::nullopt;
  }
  if (*type == "content_block_start") {
    // A block may only follow the ones before it: an index past them would
    // leave holes (and a huge one a huge allocation).
    if (index > blocks.size()) return fail("a reply block arrived out of order");
    const json::Ordered* block = member(event, "content_block");
    if (!block || !block->is_object()) return fail(unreadable("a reply block is not an object"));
    // A block may carry its text from the start (redacted thinking does).
    if (++started > TURN_BLOCK_CAP || !take(block->dump().size())) return fail(TOO_LONG);
    // The index is at most the block count here. With three blocks, index 3 appends a fourth,
    // while index 1 cuts the list back to two and replaces the second. Both vectors change
    // together so that one bounds check serves for both.
    blocks.resize(index + 1);
    partial_inputs.resize(index + 1);
    blocks[index] = *block;
    partial_inputs[index].clear();
    const std::string* kind = text_at(*block, "type");
    // Announced once, at the start of the block: the thinking deltas themselves yield no event.
    if (kind && (*kind == "thinking" || *kind == "redacted_thinking")) return Event{Event::Thinking{}};
    return std::nullopt;
  }
  if (*type == "content_block_delta") {
    if (index >= blocks.size()) return fail("a reply block arrived out of order");
    json::Ordered& block = blocks[index];
    const json::Ordered* delta = member(event, "delta");
    const std::string* kind = delta ? text_at(*delta, "type") : nullptr;
    if (!kind) return std::nullopt;
    auto piece = [&](std::string_view key) {
      const std::string* p = text_at(*delta, key);
      return p ? std::string_view(*p) : std::string_view();
    };
    // Checked before anything is kept or shown, so a refused reply never
    // prints more than the cap.
    auto grow = [&](std::string_view key) -> Result<void> {
      if (!take(piece(key).size())) return fail(TOO_LONG);
      // The view from piece points into the delta, not into the block, so growing the block leaves
      // it valid.
      append_to(block, key, piece(key));
      return {};
    };
    if (*kind == "text_delta") {
      TRY(grow("text"));
      return Event{Event::Text{std::string(piece("text"))}};
    }
    if (*kind == "thinking_delta") {
      TRY(grow("thinking"));
    } else if (*kind == "signature_delta") {
      TRY(grow("signature"));
    } else if (*kind == "input_json_delta") {
      std::string& input = partial_inputs[index];
      // Tool input has its own cap for each block and doesn't count towards the turn's text. The
      // pieces stay raw text because a fragment such as {"que cannot be parsed alone.
      if (input.size() + piece("partial_json").size() > TOOL_INPUT_CAP) return fail(TOO_LONG);
      input += piece("partial_json");
    }
    return std::nullopt;
  }
  if (*type == "content_block_stop") {
    if (index >= blocks.size()) return std::nullopt;
    json::Ordered& block = blocks[index];
    const std::string* kind = text_at(block, "type");
    if (!kind || *kind != "tool_use") return std::nullopt;
    // Cleared after the move because a moved-from string's content is unspecified. A second stop
    // for the same block then finds nothing and leaves the parsed input alone.
    std::string input = std::move(partial_inputs[index]);
    partial_inputs[index].clear();
    // A call without arguments may send no pieces; the input that came with the block's start then
    // stays.
    if (unicode::trim(input).empty()) return std::nullopt;
    auto parsed = json::parse(input);
    if (!parsed) return fail(std::move(parsed).error().context("unreadable tool call"));
    block["input"] = json::to_ordered(*parsed);
    return std::nullopt;
  }
  // Other event types are ignored, so they don't end the reply.
  return std::nullopt;
}

Result<bool> ReplyReader::feed(std::string_view bytes) {
  if (turn_.done) return false;
  while (!bytes.empty()) {
    const std::size_t nl = bytes.find('\n');
    // Without a line end the bytes wait for the next call: "data: {" followed by "}" and a newline
    // is read as the one line "data: {}".
    if (nl == std::string_view::npos) {
      if (pending_line_.size() + bytes.size() > cap_)
        return fail(unreadable(fmt::format("a line of the reply is longer than {} bytes", cap_)));
      pending_line_.append(bytes);
      return true;
    }
    if (pending_line_.empty()) {
      TRY(line(bytes.substr(0, nl)));
    } else {
      if (pending_line_.size() + nl > cap_)
        return fail(unreadable(fmt::format("a line of the reply is longer than {} bytes", cap_)));
      pending_line_.append(bytes.substr(0, nl));
      std::string whole = std::move(pending_line_);
      pending_line_.clear();
      TRY(line(whole));
    }
    bytes.remove_prefix(nl + 1);
    // Bytes behind the final event are dropped, even when they came in the same chunk.
    if (turn_.done) return false;
  }
  return true;
}

Result<void> ReplyReader::line(std::string_view text) {
  if (text.ends_with('\r')) text.remove_suffix(1);
  // Checked on whole lines, since a chunk may end in the middle of a character.
  if (!unicode::is_valid_utf8(text))
    return fail(Error("a line of the reply is not UTF-8").context("the answer stopped arriving"));
  if (text.starts_with("data:")) {
    const std::string_view rest = unicode::trim_start(text.substr(5));
    if (data_.size() + rest.size() > cap_)
      return fail(unreadable(fmt::format("an event's data is larger than {} bytes", cap_)));
    data_.append(rest);
    return {};
  }
  // Other fields, such as "event:", are skipped because the JSON carries its own type. A blank
  // line with no data gathered ends no event.
  if (!text.empty() || data_.empty()) return {};
  auto parsed = json::parse(data_);
  // Cleared before the parse result is looked at, so the next event starts empty on either path.
  data_.clear();
  if (!parsed) return fail(std::move(parsed).error().context("unreadable reply from the assistant"));
  std::optional<Event> event = TRY(turn_.apply(json::to_ordered(*parsed)));
  if (event && sink_) sink_(*event);
  return {};
}

Result<Turn> ReplyReader::finish() && {
  if (!turn_.done) return fail("the answer stopped arriving");
  return std::move(turn_);
}

}  // namespace tolvane::assistant
