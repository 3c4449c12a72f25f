/*
 * Answers a question by sending the whole message history to the model, running the tools it asks
 * for, and repeating until it stops asking or the rounds run out. Both routes feed arriving bytes
 * to a Streaming, which yields a Turn or an error; only the direct route retries here. Each round
 * appends to the shared history, which the next request sends again, so the order of entries
 * matters. A finished answer also records what a later rating may refer to and how much of the
 * history it covers.
 */
#include "core/assistant/conversation.h"

#include <set>
#include <thread>

#include "core/assistant/rounds.h"
#include "core/chat/args.h"
#include "core/json_tree.h"
#include "core/study/uuid.h"
#include "core/unicode.h"

namespace tolvane::assistant {

namespace {

using Clock = std::chrono::steady_clock;
using Outcome = std::expected<Turn, AskError>;

constexpr std::size_t ERROR_BODY_CAP = 10 * 1024 * 1024;
// Counted from the response head on the direct route, but from before the request is sent on the
// server route, which has no head callback here.
constexpr auto BODY_DEADLINE = std::chrono::seconds(120);
constexpr int ATTEMPTS = 3;
constexpr std::size_t COMMENT_CHARS = 2000;
constexpr std::string_view LEFT_OUT = "(left out: this came from the user's library)";

// Wraps an error of the program's own, so AskError::api() gives null for it.
std::unexpected<AskError> failure(Error e) { return std::unexpected(AskError{std::move(e)}); }

json::Ordered text_block(std::string text) {
  json::Ordered b = json::Ordered::object();
  b["type"] = "text";
  b["text"] = std::move(text);
  return b;
}

json::Ordered entry(std::string_view role, json::Ordered content) {
  json::Ordered e = json::Ordered::object();
  e["role"] = role;
  e["content"] = std::move(content);
  return e;
}

// Puts a blank line between texts but none before the first: "a" and "b" give "a", a blank line,
// then "b".
std::string join(const std::vector<std::string>& texts) {
  std::string out;
  for (std::size_t i = 0; i < texts.size(); ++i) out += (i ? "\n\n" : "") + texts[i];
  return out;
}

// Reads one reply through `reader` as bytes arrive; a reader error stops
// the transfer and is kept.
struct Streaming {
  explicit Streaming(const EventSink& sink) : reader(sink) {}
  ReplyReader reader;
  std::optional<Error> error;
  bool got_bytes = false;
  Clock::time_point until = Clock::now() + BODY_DEADLINE;

  bool feed(std::string_view bytes) {
    got_bytes = true;
    // The deadline is checked only when bytes arrive, so it catches a slow but steady reply.
    // Complete silence on the direct route is left to the client's idle limit.
    if (Clock::now() > until) {
      error = Error("the reply took longer than 120 s").context("the answer stopped arriving");
      return false;
    }
    auto more = reader.feed(bytes);
    if (!more) {
      error = std::move(more).error();
      return false;
    }
    // False here ends the transfer without an error: the reader wants no more.
    return *more;
  }

  // Consumes the reader, so it can be called once. A kept error wins over whatever the reader had
  // gathered.
  Outcome finish() && {
    if (error) return failure(std::move(*error));
    auto turn = std::move(reader).finish();
    if (!turn) return failure(std::move(turn).error());
    return std::move(*turn);
  }
};

// Makes up to three attempts, retrying when no head arrived or the status is 429 or 5xx. Other
// error statuses return at once, and a 200 is final even if its stream breaks, because its events
// may already have reached the sink.
Outcome send_direct(const Config& config, const Direct& direct, const http::Client& client, const json::Ordered& body,
                    const EventSink& sink) {
  if (direct.url.empty())
    return failure(Error("no AI gateway address is set (TOLVANE_AI_URL)").context("couldn't reach the assistant"));
  http::Request request;
  request.method = "POST";
  request.url = direct.url;
  request.headers = {{"content-type", "application/json"},
                     {"x-api-key", direct.key},
                     {"anthropic-version", "2023-06-01"},
                     {"anthropic-beta", "server-side-fallback-2026-07-01"}};
  request.body = json::dump(body);
  request.stop = config.stop;

  Error last;
  for (int k = 0; k < ATTEMPTS; ++k) {
    if (k > 0) {
      // The second attempt waits 2 s and the third 4 s; nothing is waited after the last.
      const std::chrono::seconds pause(2 * k);
      if (config.wait)
        config.wait(pause);
      else
        std::this_thread::sleep_for(pause);
    }
    // Fresh for each attempt, so nothing carries over from a failed one.
    Streaming streaming(sink);
    // Stays 0 until a head arrives, which is how a failed connection is told from an error answer
    // below.
    long status = 0;
    std::string error_body;
    http::StreamHandler handler;
    handler.on_head = [&](long s, const http::Headers&) {
      status = s;
      streaming.until = Clock::now() + BODY_DEADLINE;
      return true;
    };
    handler.on_bytes = [&](std::string_view bytes) {
      if (status == 200) return streaming.feed(bytes);
      if (error_body.size() + bytes.size() > ERROR_BODY_CAP) {
        error_body.clear();  // too long to read counts as empty
        // The minus sign marks a body that was dropped for its size; the status is turned positive
        // again before it is reported.
        status = -status;
        return false;
      }
      error_body.append(bytes);
      return true;
    };
    auto sent = client.stream(request, handler);
    if (status == 200) {
      // An error kept by feed explains the broken transfer better than the transport's own, so it
      // is left for finish to return.
      if (!sent && !streaming.error) return failure(std::move(sent).error().context("the answer stopped arriving"));
      return std::move(streaming).finish();
    }
    if (status == 0) {
      last = sent ? Error("no reply").context("couldn't reach the assistant")
                  : std::move(sent).error().context("couldn't reach the assistant");
      continue;
    }
    if (status < 0) status = -status;
    // A body cut off midway may be broken JSON, so the error is built from the status alone.
    if (!sent) error_body.clear();
    last = api_error(static_cast<std::uint16_t>(status), error_body);
    if (status == 429 || (status >= 500 && status <= 599)) continue;
    return failure(std::move(last));
  }
  return failure(std::move(last));
}

// Sorts a failure by how far the reply got. With no bytes received, the ApiError passes through
// unchanged so the caller can still read its kind; after the first byte it becomes a plain stream
// error.
Outcome send_server(const api::Api& api, const json::Ordered& body, const EventSink& sink, std::stop_token stop) {
  Streaming streaming(sink);
  auto sent = api.stream(
      api::Method::Post, "/v1/ask", body, [&](std::string_view bytes) { return streaming.feed(bytes); }, stop);
  if (!sent) {
    // A reply cut off after it began is a stream failure, not the server's.
    if (streaming.got_bytes && !streaming.error)
      return failure(Error(sent.error().message()).context("the answer stopped arriving"));
    if (!streaming.error) return std::unexpected(AskError{std::move(sent).error()});
  }
  return std::move(streaming).finish();
}

const std::string* string_at(const json::Ordered& v, std::string_view key) { return chat::args::text(v, key); }

}  // namespace

std::string AskError::text() const {
  if (const auto* e = std::get_if<Error>(&value)) return e->full();
  return std::get<api::ApiError>(value).message();
}

Conversation Conversation::from_json(std::string_view text) {
  Conversation c;
  auto doc = json::parse(text);
  if (!doc || !doc->is_array()) return c;
  for (const json::Value& v : doc->items) c.messages.push_back(json::to_ordered(v));
  return c;
}

// Writes the messages only; last_answer is not saved, so a conversation read back has nothing to
// rate.
std::string Conversation::to_json() const { return json::dump(json::Ordered(messages)); }

// Must run after the reply's entry is appended, since len counts it. A first question answered
// without tools gives 2, and one with a single tool round gives 4. A turn without a request id
// can't be rated.
void Conversation::answered(const Turn& turn) {
  if (!turn.request_id) {
    last_answer.reset();
    return;
  }
  last_answer = Rated{*turn.request_id, turn.trimmed, messages.size()};
}

// The direct route must carry the model, prompt and tool definitions itself. The server route
// sends none of these, only the question's id, the round and the mode beside the messages.
json::Ordered Conversation::request(const Config& config, std::string_view question_id, std::uint32_t round) const {
  json::Ordered body = json::Ordered::object();
  if (std::holds_alternative<Direct>(config.route)) {
    const Direct& d = std::get<Direct>(config.route);
    body["model"] = d.model;
    body["max_tokens"] = 16000;
    body["stream"] = true;
    body["thinking"] = {{"type", "adaptive"}, {"display", "summarized"}};
    body["output_config"] = {{"effort", "medium"}};
    body["fallbacks"] = "default";
    body["cache_control"] = {{"type", "ephemeral"}};
    body["system"] = SYSTEM_PROMPT;
    body["tools"] = chat::Tools::definitions();
    body["messages"] = messages;
    return body;
  }
  body["contract"] = "ask/8";
  body["questionId"] = question_id;
  body["round"] = round;
  body["mode"] = config.mode == Mode::Deep ? "deep" : "standard";
  body["messages"] = messages;
  if (config.beta) body["model"] = "tolvane";
  return body;
}

json::Ordered Conversation::feedback_body(const Rated& rated, const Feedback& feedback) const {
  json::Ordered body = json::Ordered::object();
  body["requestId"] = rated.request_id;
  body["rating"] = feedback.up ? "up" : "down";
  body["share"] = feedback.share;
  if (!feedback.reasons.empty()) body["reasons"] = feedback.reasons;
  const std::string_view comment = unicode::trim(feedback.comment);
  if (!comment.empty()) body["comment"] = std::string(comment.substr(0, unicode::char_prefix(comment, COMMENT_CHARS)));
  // Without consent to share, no part of the conversation goes into the body.
  if (!feedback.share) return body;
  body["includeLibrary"] = feedback.include_library;
  body["contract"] = "ask/8";
  body["trimmed"] = rated.trimmed;
  json::Ordered shared = json::Ordered::array();
  // Copies the entries, so the replacement below leaves the real history alone. Entries added
  // after the rated reply are not included.
  for (std::size_t i = 0; i < messages.size() && i < rated.len; ++i) shared.push_back(messages[i]);
  if (!feedback.include_library) {
    // What the library tools returned is the user's own notes and
    // transcripts: it stays home unless they chose to share it.
    std::set<std::string> library_calls;
    // One pass is enough because a tool call's entry precedes the entry with its result. Results
    // of other tools, such as get_passage, stay as they are.
    for (json::Ordered& message : shared) {
      if (!message.is_object() || !message.contains("content") || !message["content"].is_array()) continue;
      for (json::Ordered& block : message["content"]) {
        const std::string* type = string_at(block, "type");
        if (!type) continue;
        const std::string* name = string_at(block, "name");
        const std::string* id = string_at(block, "id");
        if (*type == "tool_use" && name && id && (*name == "search_library" || *name == "read_item"))
          library_calls.insert(*id);
        const std::string* use = string_at(block, "tool_use_id");
        if (*type == "tool_result" && use && library_calls.contains(*use)) block["content"] = LEFT_OUT;
      }
    }
  }
  body["messages"] = std::move(shared);
  return body;
}

// Appends the question, then loops over rounds: one request, the assistant's entry, and, if tools
// were asked for, a user entry with their results. Text from all rounds is gathered, so words
// written before a tool call are part of the returned message too.
std::expected<chat::Message, AskError> Conversation::ask(const Config& config, const chat::Tools& tools,
                                                         const std::optional<chat::Context>& context,
                                                         std::string_view question, const EventSink& sink) {
  const std::string lead = context ? context->describe() + " " + chat::tools_note(tools, context->chapter)
                                   : chat::tools_note(tools, std::nullopt);
  // The history's length before the question. Cutting back to it after a failed request removes
  // the question and its finished rounds, so the next question doesn't follow an unanswered one.
  const std::size_t rollback = messages.size();
  // Cleared at the start so that a failed question can't leave the previous reply up for rating.
  last_answer.reset();
  json::Ordered content = json::Ordered::array();
  content.push_back(text_block(lead));
  content.push_back(text_block(std::string(question)));
  messages.push_back(entry("user", std::move(content)));

  const http::Client client = agent();
  std::vector<std::string> texts;
  LibraryGuard guard;
  // One id for the whole question: the server route sends it with each round, numbered from 0.
  const std::string question_id = study::random_uuid();
  bool ended_on_tools = false;

  // LAST_ROUND is included, so a question may take up to 11 requests.
  for (std::uint32_t round = 0; round <= LAST_ROUND; ++round) {
    const json::Ordered body = request(config, question_id, round);
    Outcome turn = std::holds_alternative<Direct>(config.route)
                       ? send_direct(config, std::get<Direct>(config.route), client, body, sink)
                       : send_server(std::get<api::Api>(config.route), body, sink, config.stop);
    if (!turn) {
      messages.resize(rollback);
      return std::unexpected(std::move(turn).error());
    }
    json::Ordered blocks = json::Ordered::array();
    for (const json::Ordered& block : turn->blocks) {
      if (!block.is_object()) continue;
      if (const std::string* type = string_at(block, "type"); type && *type == "text")
        if (const std::string* text = string_at(block, "text")) {
          const std::string_view t = unicode::trim(*text);
          if (!t.empty()) texts.emplace_back(t);
        }
      // Blocks are stored as received, thinking included; only the copy gathered in texts is
      // trimmed.
      blocks.push_back(block);
    }
    // Goes in before the tool results, which refer to the call ids in these blocks.
    messages.push_back(entry("assistant", std::move(blocks)));

    const std::string stop = turn->stop_reason.value_or("");
    if (stop == "tool_use") {
      messages.push_back(entry("user", run_tool_round(turn->blocks, sink, guard, tools)));
      // True only if round 10 still asks for tools; the loop then ends with a user entry last in
      // the history.
      ended_on_tools = round == LAST_ROUND;
      continue;
    }
    // This note goes into the returned message but not into the history. A reply cut off this way
    // can still be rated.
    if (stop == "max_tokens") texts.emplace_back("(The answer was cut off here.)");
    // A refusal skips answered, so last_answer stays empty.
    if (stop == "refusal")
      texts.emplace_back("Tolvane's assistant can't help with that one.");
    else
      answered(*turn);
    break;
  }

  if (ended_on_tools) {
    // Still asking for tools after the last round: close the question with
    // its text, or take it back, so two user entries never follow each other.
    if (texts.empty()) {
      messages.resize(rollback);
      return failure(Error("the assistant stopped without answering"));
    }
    json::Ordered closing = json::Ordered::array();
    closing.push_back(text_block(join(texts)));
    // The history then ends on an assistant entry that repeats the gathered text. This path
    // doesn't call answered, so the reply can't be rated.
    messages.push_back(entry("assistant", std::move(closing)));
  }
  if (texts.empty()) return failure(Error("the assistant stopped without answering"));
  return chat::Message{chat::Role::Assistant, join(texts)};
}

}  // namespace tolvane::assistant
