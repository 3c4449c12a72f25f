#pragma once
// The one HTTP client of the program (libcurl over OpenSSL). Every call has a
// connect limit, an idle-read limit and a whole-call limit and a cap on the
// body; TLS is verified against the system's certificates; plain http goes
// only to loopback hosts; redirects are never followed. A client holds only
// settings, so one value may serve several threads at once: each call makes
// its own transfer.
//
// Error texts never hold the URL (a key may ride in its query).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"

namespace tolvane::http {

inline constexpr std::string_view USER_AGENT = "tolvane/0.4.2";
inline constexpr std::size_t DEFAULT_BODY_CAP = 10 * 1024 * 1024;

struct Limits {
  std::chrono::milliseconds connect{10'000};
  // Longest wait for the next byte once connected; 0 turns it off.
  std::chrono::milliseconds idle{20'000};
  // The whole call, from the start of the request to the end of the body;
  // 0 turns it off (streams that may run long).
  std::chrono::milliseconds total{20'000};
  std::size_t body_cap = DEFAULT_BODY_CAP;
};

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method = "GET";
  std::string url{};
  Headers headers{};
  std::string body{};
  // Ends the transfer early (the call then fails with "cancelled").
  std::stop_token stop{};
};

struct Response {
  long status = 0;
  // Names in lower case, in the order received.
  Headers headers;
  std::string body;
  // The body went past the cap; `body` then holds nothing.
  bool over_cap = false;

  // The first header of that name (case-insensitive), or nothing.
  std::optional<std::string_view> header(std::string_view name) const;
};

// What a stream's reader is told, in this order: the status and headers
// once, then the body's bytes as they arrive. Returning false from either
// ends the transfer (the call then succeeds with what was read).
struct StreamHandler {
  std::function<bool(long status, const Headers& headers)> on_head;
  std::function<bool(std::string_view bytes)> on_bytes;
};

class Client {
 public:
  explicit Client(Limits limits = {}, std::string user_agent = std::string(USER_AGENT));

  const Limits& limits() const { return limits_; }

  // Sends one request and reads the whole reply, whatever its status.
  // Fails only when no reply arrives (refused URL, DNS, connect, TLS,
  // time-out, cancel).
  Result<Response> send(const Request& request) const;

  // Sends one request and hands the reply over as it arrives; the body cap
  // does not apply (readers cap their own events). Returns the status.
  Result<long> stream(const Request& request, const StreamHandler& handler) const;

 private:
  Limits limits_;
  std::string user_agent_;
};

// Checks a URL before anything is sent: http or https only, plain http only
// to a loopback host. The error names the host, never the whole URL.
Result<void> check_url(std::string_view url);
bool is_loopback_host(std::string_view host);

// RFC 3986 percent-encoding of everything except unreserved characters.
std::string percent_encode(std::string_view text);

// Splits a server-sent event stream into events as bytes arrive. An event
// longer than the cap fails the stream.
struct Event {
  std::string event;  // "message" when the stream names none
  std::string data;   // "data" lines joined with "\n"
  std::string id;
};

class EventReader {
 public:
  explicit EventReader(std::size_t event_cap = 1024 * 1024) : cap_(event_cap) {}
  // Calls `on_event` for each event completed by these bytes; stops early
  // when it returns false (the result is then false too).
  Result<bool> feed(std::string_view bytes, const std::function<bool(Event&&)>& on_event);

 private:
  Result<bool> line(std::string_view text, const std::function<bool(Event&&)>& on_event);

  std::size_t cap_;
  std::string pending_;  // an unfinished line
  bool skip_lf_ = false;
  std::size_t size_ = 0;  // bytes of the event in progress
  Event event_;
  bool has_data_ = false;
};

}  // namespace tolvane::http
