/*
 * Receives the browser's redirect at the end of a sign-in and hands back the code it carries.
 * Loopback::bind opens a listener on a free local port, and that port goes into the redirect URI.
 * Loopback::wait then polls the listener and its accepted connections in one loop until a reply
 * with the expected state, the deadline, a stop request or a socket error ends it. Each connection
 * is read up to its first line, which handle judges and answers before wait closes it. The
 * Loopback object owns the listening descriptor, while wait owns the connections.
 */
#include "core/auth/loopback.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "core/auth/oauth.h"
#include "core/unicode.h"

namespace tolvane::auth {
namespace {

using Clock = std::chrono::steady_clock;

// Used twice: for the time a connection gets to send its first line, counted from accept and not
// renewed by arriving bytes, and for the time one answer may take.
constexpr auto CONNECTION_IDLE = std::chrono::seconds(5);
// Limits a line that has no newline yet; it is tested after each read.
constexpr std::size_t LINE_CAP = 8 * 1024;
constexpr std::size_t MAX_CONNECTIONS = 32;
// How often a wait looks at its stop token while nothing happens.
constexpr auto STOP_CHECK = std::chrono::milliseconds(100);

constexpr std::string_view PAGE = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta name="referrer" content="no-referrer">
<link rel="icon" href="data:,">
<title>{{title}} · Tolvane</title>
<style>
:root { color-scheme: light; }
html, body { margin: 0; background: #ffffff; color: #1c1d21; font-family: system-ui, -apple-system, "Segoe UI", sans-serif; }
body { min-height: 100vh; display: flex; align-items: center; justify-content: center; }
main { max-width: 560px; padding: 48px 24px; text-align: center; }
.logo { width: 112px; height: 112px; display: block; margin: 0 auto; }
.word { font-family: Georgia, "Times New Roman", serif; font-size: 32px; margin-top: 16px; }
.rule { width: 40px; height: 1px; background: #e4e4e8; margin: 36px auto; }
h1 { font-family: Georgia, "Times New Roman", serif; font-weight: 400; font-size: clamp(30px, 5vw, 40px); letter-spacing: -0.025em; margin: 0 0 16px; }
p { font-size: 18px; line-height: 1.6; margin: 0; }
.hint { font-size: 14px; color: #6e6f76; margin-top: 24px; }
</style>
</head>
<body>
<main>
{{logo}}
<div class="word">Tolvane</div>
<div class="rule"></div>
<h1>{{title}}</h1>
<p>{{message}}</p>
<p class="hint">You can close this tab.</p>
</main>
</body>
</html>
)";

constexpr std::string_view LOGO =
    R"svg(<svg class="logo" viewBox="0 0 64 64" xmlns="http://www.w3.org/2000/svg" aria-hidden="true">)svg"
    R"svg(<defs><linearGradient id="b" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#2c2723"/>)svg"
    R"svg(<stop offset="1" stop-color="#121010"/></linearGradient>)svg"
    R"svg(<linearGradient id="f" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#fffdf8"/>)svg"
    R"svg(<stop offset="1" stop-color="#f5e4c4"/></linearGradient></defs>)svg"
    R"svg(<rect width="64" height="64" rx="14.4" fill="#1f1c1a"/>)svg"
    R"svg(<rect x="0.5" y="0.5" width="63" height="63" rx="13.9" fill="url(#b)"/>)svg"
    R"svg(<path d="M17.86 48.96V25.66a14.14 14.14 0 0 1 28.28 0v23.3z" fill="#faf1de"/>)svg"
    R"svg(<path d="M18.36 48.46V25.66a13.64 13.64 0 0 1 27.28 0v22.8z" fill="url(#f)"/>)svg"
    R"svg(</svg>)svg";

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // Moves on past the inserted text, so a replacement that contains the placeholder isn't replaced
  // again.
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
}

std::string page(bool success) {
  std::string html(PAGE);
  // The title stands in the page twice, in the head and in the heading, so every occurrence must
  // be filled. Only fixed texts go into the page; text taken from a request would need HTML
  // escaping first.
  replace_all(html, "{{title}}", success ? "Welcome to Tolvane." : "We couldn't finish signing in.");
  replace_all(html, "{{message}}",
              success ? "Return to the app to finish signing in." : "Return to Tolvane and try signing in again.");
  replace_all(html, "{{logo}}", LOGO);
  return html;
}

constexpr std::string_view NOT_FOUND = "HTTP/1.1 404 Not Found\r\ncontent-length: 0\r\nconnection: close\r\n\r\n";

struct Connection {
  // Not closed by a destructor: removing a Connection from the list without closing this first
  // would leak the descriptor.
  int fd;
  Clock::time_point idle_until;
  std::string line;
};

// Writes the reply with a bounded wait; errors are ignored (the browser may
// have gone).
void answer(int fd, std::string_view reply) {
  // One deadline for the whole reply, so a browser that reads a few bytes at a time cannot stretch
  // it.
  const Clock::time_point until = Clock::now() + CONNECTION_IDLE;
  while (!reply.empty()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise SIGPIPE would by
    // default end the program.
    ssize_t n = ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
    if (n > 0) {
      reply.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // The send buffer is full, so wait until the socket takes more, but only for the time left.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
      if (left <= 0) return;
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) return;
      continue;
    }
    return;
  }
}

// What one complete first line asks for: nothing (keep waiting) or the
// end of the wait.
std::optional<Result<std::string>> handle(int fd, std::string_view line, std::string_view state) {
  // The second piece split on white space is the target.
  std::string_view rest = line;
  auto skip_space = [&] {
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t' || rest.front() == '\r' ||
                             rest.front() == '\n' || rest.front() == '\f' || rest.front() == '\v'))
      rest.remove_prefix(1);
  };
  auto word = [&] {
    skip_space();
    std::size_t end = 0;
    while (end < rest.size() && rest[end] != ' ' && rest[end] != '\t' && rest[end] != '\r' && rest[end] != '\n' &&
           rest[end] != '\f' && rest[end] != '\v')
      ++end;
    std::string_view w = rest.substr(0, end);
    rest.remove_prefix(end);
    return w;
  };
  // The method is skipped. From "GET /callback?state=s&code=c HTTP/1.1" the target is
  // "/callback?state=s&code=c", which splits into the path "/callback" and the query
  // "state=s&code=c".
  word();
  std::string_view target = word();
  const std::size_t q = target.find('?');
  std::string_view path = target.substr(0, q);
  std::string_view query = q == std::string_view::npos ? std::string_view() : target.substr(q + 1);

  // Browsers may ask for other paths, such as an icon; these get a 404 and the wait goes on.
  if (path != "/callback") {
    answer(fd, NOT_FOUND);
    return std::nullopt;
  }
  // The state comes first: a reply meant for another attempt, or forged by
  // a page that sends the browser here, must not end this one.
  auto got_state = query_param(query, "state");
  // The browser is told it failed, yet nothing is returned, so the genuine reply can still arrive.
  if (!got_state || *got_state != state) {
    answer(fd, callback_reply(false));
    return std::nullopt;
  }
  // With the right state, a refusal is final and ends the wait. The description is preferred over
  // the bare error code for the message.
  if (auto error = query_param(query, "error")) {
    answer(fd, callback_reply(false));
    auto description = query_param(query, "error_description");
    return Result<std::string>(fail("sign-in was cancelled: {}", description ? *description : *error));
  }
  auto code = query_param(query, "code");
  if (!code) {
    answer(fd, callback_reply(false));
    return Result<std::string>(fail("the sign-in reply had no code"));
  }
  answer(fd, callback_reply(true));
  return Result<std::string>(std::move(*code));
}

}  // namespace

std::string callback_reply(bool success) {
  std::string body = page(success);
  // The content length must be in bytes, which size() gives; the page's "·" takes two in UTF-8.
  return fmt::format(
      "HTTP/1.1 200 OK\r\ncontent-type: text/html; charset=utf-8\r\ncache-control: no-store\r\n"
      "content-length: {}\r\nconnection: close\r\n\r\n{}",
      body.size(), body);
}

Loopback::Loopback(int fd, std::uint16_t port)
    : fd_(fd), port_(port), redirect_uri_(fmt::format("http://127.0.0.1:{}/callback", port)) {}

Loopback::Loopback(Loopback&& other) noexcept
    : fd_(other.fd_), port_(other.port_), redirect_uri_(std::move(other.redirect_uri_)) {
  // Marks the source as empty so that its destructor doesn't close the descriptor now owned here.
  other.fd_ = -1;
}

Loopback& Loopback::operator=(Loopback&& other) noexcept {
  // Without this check, a self-move would close the socket it is meant to keep.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    port_ = other.port_;
    redirect_uri_ = std::move(other.redirect_uri_);
    other.fd_ = -1;
  }
  return *this;
}

Loopback::~Loopback() {
  if (fd_ >= 0) ::close(fd_);
}

Result<Loopback> Loopback::bind() {
  // Non-blocking matters for the listener: wait accepts in a loop that ends only when accept4
  // reports nothing left instead of blocking. SOCK_CLOEXEC keeps the socket out of programs
  // started by exec.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return fail(Error(std::strerror(errno)).context("couldn't listen for the sign-in"));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // Bound to the loopback address only, so other machines cannot connect.
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free port; getsockname below finds out which.
  addr.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0) {
    // The message is taken before close, which may overwrite errno.
    Error e(std::strerror(errno));
    ::close(fd);
    return fail(std::move(e).context("couldn't listen for the sign-in"));
  }
  socklen_t len = sizeof addr;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    Error e(std::strerror(errno));
    ::close(fd);
    return fail(std::move(e));
  }
  return Loopback(fd, ntohs(addr.sin_port));
}

Result<std::string> Loopback::wait(std::string_view state, std::chrono::milliseconds timeout, std::stop_token stop) {
  // A steady clock keeps the timeout right when the system time is changed.
  const Clock::time_point deadline = Clock::now() + timeout;
  std::vector<Connection> connections;
  auto close_at = [&](std::size_t i) {
    ::close(connections[i].fd);
    connections.erase(connections.begin() + static_cast<std::ptrdiff_t>(i));
  };
  // Closes what is still listed on every way out of the function. It is declared after the list
  // and so destroyed before it, and close_at removes what it closes, so no descriptor is closed
  // twice.
  struct CloseAll {
    std::vector<Connection>& list;
    ~CloseAll() {
      for (auto& c : list) ::close(c.fd);
    }
  } close_all{connections};

  while (true) {
    if (stop.stop_requested()) return fail("sign-in was cancelled");
    const Clock::time_point now = Clock::now();
    if (now >= deadline) return fail("sign-in timed out");
    // Connections that stayed idle too long close; the wait goes on.
    for (std::size_t i = connections.size(); i-- > 0;)
      if (connections[i].idle_until <= now) close_at(i);

    // Sleep until the earliest of the deadline, the next stop check and the first connection to
    // expire. If one connection expires in 40 ms, the poll lasts 40 ms; with none, it lasts at
    // most 100 ms.
    Clock::time_point wake = std::min(deadline, now + STOP_CHECK);
    for (const auto& c : connections) wake = std::min(wake, c.idle_until);
    std::vector<pollfd> fds;
    // The listener takes slot 0, so connection i is found at fds[i + 1].
    fds.push_back({fd_, POLLIN, 0});
    for (const auto& c : connections) fds.push_back({c.fd, POLLIN, 0});
    // Rounded up, because a remainder below one millisecond would become 0 and the loop would spin
    // until it had passed.
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(wake - now).count();
    int ready = ::poll(fds.data(), fds.size(), static_cast<int>(std::max<long long>(ms, 0)));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return fail(std::strerror(errno));
    }
    if (ready == 0) continue;

    // Existing connections first (from the back, so erasing keeps indices).
    for (std::size_t i = connections.size(); i-- > 0;) {
      const short events = fds[i + 1].revents;
      if (events == 0) continue;
      Connection& c = connections[i];
      char buf[4096];
      ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
      bool ended = n <= 0;
      if (n > 0) c.line.append(buf, static_cast<std::size_t>(n));
      const std::size_t lf = c.line.find('\n');
      // No full line yet and the peer is still sending: keep the connection unless its line has
      // grown past the cap.
      if (lf == std::string::npos && !ended) {
        if (c.line.size() > LINE_CAP) close_at(i);
        continue;
      }
      // A read error, or a close before anything was sent, leaves nothing to answer.
      if (n < 0 || (c.line.empty() && ended)) {
        close_at(i);
        continue;
      }
      // A peer that closed its sending side without a newline still has its text judged as a line.
      // The copy also stays valid once close_at has erased the connection.
      std::string line = lf == std::string::npos ? c.line : c.line.substr(0, lf + 1);
      if (!unicode::is_valid_utf8(line)) {
        close_at(i);
        continue;
      }
      // One request per connection: it is closed after its answer, as the "connection: close"
      // header says, whether or not the wait ends.
      auto outcome = handle(c.fd, line, state);
      close_at(i);
      if (outcome) return std::move(*outcome);
    }

    // New connections come last because adding or dropping entries earlier would break the match
    // between the list and fds.
    if (fds[0].revents & POLLIN) {
      // One readiness report may stand for several waiting clients, so accept until none is left.
      while (true) {
        int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client < 0) {
          if (errno == EINTR) continue;
          // Either no client is waiting or one left before it was accepted. Neither ends the
          // sign-in, and the next poll reports whoever still waits.
          if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED) break;
          return fail(std::strerror(errno));
        }
        if (connections.size() >= MAX_CONNECTIONS) {
          // The oldest gives way, so a flood cannot keep the browser out.
          close_at(0);
        }
        // Added at the back, which keeps the oldest connection at index 0, where the limit above
        // removes it.
        connections.push_back({client, Clock::now() + CONNECTION_IDLE, {}});
      }
    }
  }
}

}  // namespace tolvane::auth
