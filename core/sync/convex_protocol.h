#pragma once
// The hosted backend's sync protocol as this client speaks it, apart from
// the socket: the messages the client sends, the dispatch of what the
// server sends (so a fuzz target can drive it), the limits on one server
// message and the reconnection schedule.
//
// Client → server: Connect, Authenticate (tokenType "User"), ModifyQuerySet
// (Add/Remove), Mutation, Action. Server → client: Transition
// (QueryUpdated/QueryFailed), MutationResponse, ActionResponse, AuthError,
// FatalError; Ping and anything else are ignored. 64-bit integers travel as
// {"$integer": base64 of 8 little-endian bytes}, bytes as {"$bytes": base64},
// non-finite floats as {"$float": base64}; timestamps as bare base64 of 8
// little-endian bytes.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/json_tree.h"
#include "core/sync/backend.h"

namespace tolvane::sync {

// A backend value, as the wire carries it, as JSON: integral floats below
// 9e15 become integers, non-finite floats null, bytes arrays of numbers.
json::Value json_of(const json::Value& wire);
// "[Request ID: id] text" → "text (request id)".
std::string call_message(std::string_view message);

namespace convex_backend {

// The socket's path names the protocol version of the client whose
// messages these are.
inline constexpr std::string_view SYNC_PATH = "/api/1.51.0/sync";

// One server message: its bytes, its JSON values (decoded bytes count one
// value each, as they become one) and its decoded "$bytes".
inline constexpr std::size_t MESSAGE_MAX = std::size_t{16} << 20;
inline constexpr std::size_t VALUES_MAX = 500'000;
inline constexpr std::size_t BYTES_MAX = std::size_t{256} << 10;
// Characters of a server's error text that the client keeps.
inline constexpr std::size_t SERVER_TEXT_MAX = 1'000;

// A converted value, or why it was not: the budget of one message ran out.
struct Budget {
  std::size_t values = VALUES_MAX;
  std::size_t bytes = BYTES_MAX;
};
std::expected<json::Value, std::string> json_of(const json::Value& wire, Budget& budget);

// An upper bound of the JSON values in `text`, from one pass without
// parsing: one more than its commas and opening brackets outside strings.
std::size_t count_values(std::string_view text);

// A 64-bit timestamp in its wire form, and back.
std::string encode_ts(std::uint64_t ts);
std::optional<std::uint64_t> decode_ts(std::string_view text);

// One call in flight: the request as sent, and its answer once it came.
struct Pending {
  CallKind kind = CallKind::Mutation;
  std::string message;
  std::optional<CallResult> result;
};

// One entry of the query set: the change feed (with its callback) or a
// one-shot query (whose first answer is kept).
struct Query {
  std::string udf;
  json::Ordered args;
  FeedCallback feed;
  std::optional<CallResult> result;
  // The server's journal of the last answer, sent back when the query is
  // added again on a new link; none before any answer.
  std::optional<json::Ordered> journal;
};

// What the client tracks that the server's messages answer.
struct Session {
  std::map<std::uint64_t, Pending> pending;  // by request id
  std::map<std::uint64_t, Query> queries;    // by query id
  std::optional<std::uint64_t> max_ts;       // the largest timestamp the server has shown
};

// What one server message asks of the link.
struct Dispatched {
  enum class Kind : std::uint8_t {
    Ignored,    // nothing this client acts on
    Answered,   // results or feed pages were handed on
    AuthError,  // the server refused the token and closes the link
    Fatal,      // the server gave up on the link (FatalError)
    Protocol,   // the message breaks the protocol or a limit
  };
  Kind kind = Kind::Ignored;
  std::string text;  // AuthError, Fatal, Protocol: short, never the whole message
};

// Hands one server message to the calls and queries of `session`: results
// go into Pending::result and Query::result, feed answers to the callback.
// A value over the message's budget fails only the call or query it answers.
Dispatched dispatch(Session& session, std::string_view text);

// The messages the client sends, in the order of keys the backend's own
// client uses.
struct ConnectInfo {
  std::uint64_t connection_count = 0;  // links this client opened before
  std::string last_close_reason;       // "InitialConnect" on the first
  std::int64_t client_ts = 0;          // milliseconds since 1970
  std::string session_id;
  std::optional<std::uint64_t> max_observed_ts;
};
std::string connect_message(const ConnectInfo& info);
std::string authenticate_message(std::uint64_t base_version, std::string_view token);
// Adds the queries (with their journals when they have one) and removes
// the ids, from query-set version `base` to `base + 1`.
std::string modify_query_set(std::uint64_t base, const std::map<std::uint64_t, Query>& adds,
                             std::span<const std::uint64_t> removes);
std::string request_message(CallKind kind, std::uint64_t id, std::string_view udf, const json::Ordered& args);

// The reason a closed link is given in the next Connect: the server's
// reason when it sent one, else "closed with code {}".
std::string close_reason(std::uint16_t code, std::string_view reason);

// When to try the link again: the wait doubles from `first` up to `most`
// with each lost link or failed attempt, and starts again from `first` only
// after a link stayed up for `stable`.
struct ReconnectSteps {
  std::chrono::milliseconds first{250};
  std::chrono::milliseconds most{30'000};
  std::chrono::milliseconds stable{30'000};
};

class Reconnect {
 public:
  using Clock = std::chrono::steady_clock;
  explicit Reconnect(ReconnectSteps steps = {}) : steps_(steps) {}
  void opened(Clock::time_point now) { up_since_ = now; }
  // The wait before the next attempt, for a link lost (or an attempt
  // failed) at `now`.
  std::chrono::milliseconds lost(Clock::time_point now);

 private:
  ReconnectSteps steps_;
  std::uint32_t step_ = 0;
  std::optional<Clock::time_point> up_since_;
};

}  // namespace convex_backend
}  // namespace tolvane::sync
