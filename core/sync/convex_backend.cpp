// The hosted backend's websocket client. Everything runs on the io_context,
// which only the thread "sync" runs; other threads only post to it (the
// waker, the stopper).

#include "core/sync/convex_backend.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <map>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/error.hpp>

#include "core/auth/session.h"
#include "core/http/client.h"
#include "core/json_tree.h"
#include "core/study/sync.h"
#include "core/study/uuid.h"
#include "core/sync/wire.h"
#include "core/sync/ws_link.h"

namespace tolvane::sync {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace ws = beast::websocket;
using tcp = net::ip::tcp;
using Steady = std::chrono::steady_clock;

namespace {

constexpr const char* CANT_REACH = "Can't reach Tolvane's server";

}  // namespace

namespace convex_backend {

using ws_link::Link;

struct ConvexBackend::Impl {
  net::io_context ioc;
  // Keeps `run_one_for` waiting for its time even while nothing is pending
  // (between a failed attempt and the next one, say), instead of returning
  // at once and turning a park into a busy loop.
  net::executor_work_guard<net::io_context::executor_type> busy = net::make_work_guard(ioc);
  net::ssl::context tls{net::ssl::context::tls_client};
  Limits limits;
  bool secure = false;
  std::string host, port, address;

  std::shared_ptr<Link> link;
  std::uint64_t generation = 0;  // of the current link; stale handlers see another
  bool up = false;
  bool connecting = false;
  bool client = false;
  std::optional<Steady::time_point> offline_since;
  Reconnect reconnect;
  net::steady_timer retry_timer{ioc};
  // Wakes a parked engine once the link has been down for `limits.offline`,
  // when `connected` turns false.
  net::steady_timer offline_timer{ioc};

  // What the next Connect tells the server about this client.
  std::string session_id = study::random_uuid();
  std::uint64_t connections = 0;  // links opened so far
  std::string last_close_reason = "InitialConnect";
  // Versions of the current link's query set and identity.
  std::uint64_t query_set = 0;
  std::uint64_t identity = 0;

  std::deque<std::string> outgoing;
  bool writing = false;
  beast::flat_buffer buffer;

  auth::SharedTokenSource tokens;
  std::optional<std::string> token;
  std::optional<std::string> token_error;  // why the source gave none
  // The token went out after a forced refresh and nothing has answered
  // since: a second refusal is final.
  bool token_refreshed = false;
  // Set once the server refused the sign-in for good: no link is opened
  // and nothing is sent until `set_auth` brings a token to try.
  std::optional<std::string> refused;

  Session session;
  std::uint64_t next_request = 0;
  std::uint64_t next_query = 0;
  std::optional<std::uint64_t> feed_query;

  // What other threads may touch, kept alive by their wakers.
  struct Signal {
    std::mutex mutex;
    net::io_context* ioc = nullptr;
    std::atomic<bool> permit{false};
    std::atomic<bool> stopping{false};
    std::stop_source stop;
    void poke() {
      std::lock_guard lock(mutex);
      if (ioc) net::post(*ioc, [] {});
    }
  };
  std::shared_ptr<Signal> signal = std::make_shared<Signal>();
  std::atomic<bool>& permit = signal->permit;
  std::atomic<bool>& stopping = signal->stopping;

  explicit Impl(const Limits& l) : limits(l), reconnect(l.reconnect) {
    signal->ioc = &ioc;
    tls.set_default_verify_paths();
    tls.set_verify_mode(net::ssl::verify_peer);
  }

  bool down_too_long() const {
    return offline_since && Steady::now() - *offline_since >= limits.offline;
  }

  void send(std::string text) {
    if (!up) return;
    outgoing.push_back(std::move(text));
    pump();
  }

  void pump() {
    if (writing || outgoing.empty() || !link) return;
    writing = true;
    auto gen = generation;
    link->write(outgoing.front(), [this, gen](beast::error_code ec) {
      if (gen != generation) return;
      writing = false;
      if (ec) return lost(close_reason(1006, {}));
      outgoing.pop_front();
      pump();
    });
  }

  // The link is gone (or an attempt failed); `reason` goes into the next
  // Connect when the link had been open.
  void lost(std::string reason) {
    const bool was_up = up;
    if (up) last_close_reason = std::move(reason);
    if (link) link->close();
    link.reset();
    ++generation;
    up = false;
    connecting = false;
    writing = false;
    outgoing.clear();
    if (!offline_since) {
      offline_since = Steady::now();
      watch_offline();
    }
    // A failed attempt while the link is down changes nothing the engine
    // sees; only the link going down does.
    if (was_up) permit = true;
    if (stopping || refused) return;
    retry_timer.expires_after(reconnect.lost(Steady::now()));
    retry_timer.async_wait([this](beast::error_code ec) {
      if (!ec) connect();
    });
  }

  void watch_offline() {
    offline_timer.expires_at(*offline_since + limits.offline);
    offline_timer.async_wait([this](beast::error_code ec) {
      if (!ec && !up) permit = true;
    });
  }

  // The sign-in is refused: calls in flight end, and the link stays down
  // until a new token comes.
  void refuse(std::string why) {
    refused = std::move(why);
    token_refreshed = false;
    permit = true;
    retry_timer.cancel();
    if (link || connecting) lost(*refused);
  }

  // A message that breaks the protocol or a limit: everything in flight
  // fails with its text (whatever answered them is unreadable), and the
  // link starts over after the back-off.
  void protocol_error(const std::string& text) {
    for (auto& [id, p] : session.pending)
      if (!p.result) p.result = std::unexpected(CallError::refused(text));
    for (auto& [id, q] : session.queries) {
      if (q.feed)
        q.feed(std::unexpected(CallError::refused(text)));
      else if (!q.result)
        q.result = std::unexpected(CallError::refused(text));
    }
    lost(text);
  }

  void ensure_client() {
    if (client) return;
    client = true;
    offline_since = Steady::now();
    watch_offline();
    connect();
  }

  std::int64_t wall_ms() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  }

  // Each Authenticate on a link names the identity version it replaces.
  void authenticate() {
    if (!token || !up) return;
    send(authenticate_message(identity, *token));
    ++identity;
  }

  void take_token(bool forced) {
    if (!tokens) return;
    auto t = forced && token ? tokens->refresh(*token) : tokens->token();
    if (t) {
      token = *t;
      token_error.reset();
    } else {
      token.reset();
      token_error = t.error().error.full();
    }
  }

  // Everything a fresh link must hear, in the order the backend's own
  // client sends it: who we are, the identity, the whole query set, and the
  // requests still unanswered.
  void greet() {
    // With a token source but no token, nothing may go out: the server
    // would take the writes as nobody's.
    if (tokens && !token) take_token(false);
    if (tokens && !token) return refuse(token_error.value_or("no sign-in"));
    up = true;
    connecting = false;
    offline_since.reset();
    offline_timer.cancel();
    reconnect.opened(Steady::now());
    permit = true;
    query_set = 0;
    identity = 0;
    send(connect_message(ConnectInfo{connections, last_close_reason, wall_ms(), session_id, session.max_ts}));
    ++connections;
    authenticate();
    send(modify_query_set(query_set++, session.queries, {}));
    for (const auto& [id, p] : session.pending)
      if (!p.result) send(p.message);
    read_next();
  }

  void read_next() {
    auto gen = generation;
    buffer.clear();
    auto l = link;
    link->read(buffer, [this, gen, l](beast::error_code ec) {
      if (gen != generation) return;
      if (ec == ws::error::message_too_big)
        return protocol_error(fmt::format("the sync server sent a message larger than {} MiB", MESSAGE_MAX >> 20));
      if (ec == ws::error::closed) {
        auto r = l->closing();
        return lost(close_reason(r.code, std::string_view(r.reason.data(), r.reason.size())));
      }
      if (ec) return lost(close_reason(1006, {}));
      handle(beast::buffers_to_string(buffer.data()));
      if (gen == generation && link) read_next();
    });
  }

  void handle(const std::string& text) {
    auto d = dispatch(session, text);
    switch (d.kind) {
      case Dispatched::Kind::Ignored: return;
      case Dispatched::Kind::Answered:
        // Answers follow the Authenticate in order: the token was taken.
        token_refreshed = false;
        permit = true;
        return;
      case Dispatched::Kind::AuthError: {
        // The server closes the link. A token refused once is refreshed
        // and the next link carries it; one refused after a refresh, or a
        // refresh that brings nothing new, ends the sign-in.
        if (token_refreshed) return refuse(d.text);
        auto old = token;
        take_token(true);
        if (!token) return refuse(token_error.value_or(d.text));
        if (token == old) return refuse(d.text);
        token_refreshed = true;
        return;
      }
      case Dispatched::Kind::Fatal: return lost(d.text);
      case Dispatched::Kind::Protocol: return protocol_error(d.text);
    }
  }

  void connect() {
    if (connecting || up || stopping || refused) return;
    connecting = true;
    ++generation;
    auto gen = generation;
    auto resolver = std::make_shared<tcp::resolver>(ioc);
    resolver->async_resolve(host, port, [this, resolver, gen](beast::error_code ec, tcp::resolver::results_type r) {
      if (gen != generation) return;
      if (ec) return lost({});
      const ws_link::Target target{host, port, std::string(SYNC_PATH), limits.connect, MESSAGE_MAX};
      auto opened = [this, gen](beast::error_code ec2) {
        if (gen != generation) return;
        if (ec2) return lost({});
        greet();
      };
      link = secure ? ws_link::open_tls(ioc, tls, r, target, opened) : ws_link::open_plain(ioc, r, target, opened);
      if (!link) return lost({});
    });
  }

  // Runs the io_context until `done` holds, the time passes or the link
  // has been down too long.
  template <class F>
  std::optional<CallError> wait(F done) {
    auto start = Steady::now();
    while (!done()) {
      if (stopping) return CallError::offline("stopping");
      if (refused) return CallError::offline("Sign in again: " + *refused);
      if (Steady::now() - start >= limits.call)
        return CallError::offline(fmt::format("no answer from Convex in {} s", limits.call.count() / 1000));
      if (down_too_long()) return CallError::offline(CANT_REACH);
      ioc.run_one_for(std::chrono::milliseconds(100));
      if (ioc.stopped()) ioc.restart();
    }
    return std::nullopt;
  }

  void add_query(std::uint64_t id) {
    if (!up) return;
    std::map<std::uint64_t, Query> one;
    one.emplace(id, session.queries.at(id));
    send(modify_query_set(query_set++, one, {}));
  }

  void remove_query(std::uint64_t id) {
    session.queries.erase(id);
    if (!up) return;
    std::uint64_t ids[] = {id};
    send(modify_query_set(query_set++, {}, ids));
  }

  CallResult call(CallKind kind, std::string_view name, const json::Ordered& args) {
    if (stopping) return std::unexpected(CallError::offline("stopping"));
    if (refused) return std::unexpected(CallError::offline("Sign in again: " + *refused));
    ensure_client();
    json::Ordered sent = args.is_object() ? args : json::Ordered::object();
    if (kind == CallKind::Query) {
      std::uint64_t id = next_query++;
      session.queries[id] = Query{std::string(name), std::move(sent), {}, std::nullopt, std::nullopt};
      add_query(id);
      auto err = wait([&] { return session.queries[id].result.has_value(); });
      CallResult out = err ? CallResult(std::unexpected(*err)) : std::move(*session.queries[id].result);
      remove_query(id);
      return out;
    }
    std::uint64_t id = next_request++;
    session.pending[id] = Pending{kind, request_message(kind, id, name, sent), std::nullopt};
    send(session.pending[id].message);
    auto err = wait([&] { return session.pending[id].result.has_value(); });
    CallResult out = err ? CallResult(std::unexpected(*err)) : std::move(*session.pending[id].result);
    session.pending.erase(id);
    return out;
  }
};

Result<std::unique_ptr<ConvexBackend>> ConvexBackend::create(std::string_view address, Limits limits) {
  TRY(http::check_url(address));
  auto impl = std::make_unique<Impl>(limits);
  std::string_view rest = address;
  if (rest.starts_with("https://")) {
    impl->secure = true;
    rest.remove_prefix(8);
  } else if (rest.starts_with("http://")) {
    rest.remove_prefix(7);
  } else {
    return fail("the sync server's address must start with http:// or https://");
  }
  rest = rest.substr(0, rest.find('/'));
  if (rest.empty()) return fail("the sync server's address names no host");
  std::string_view host = rest, port = impl->secure ? "443" : "80";
  if (rest.front() == '[') {
    auto close = rest.find(']');
    if (close == std::string_view::npos) return fail("the sync server's address names no host");
    host = rest.substr(1, close - 1);
    if (close + 1 < rest.size() && rest[close + 1] == ':') port = rest.substr(close + 2);
  } else if (auto colon = rest.rfind(':'); colon != std::string_view::npos) {
    host = rest.substr(0, colon);
    port = rest.substr(colon + 1);
  }
  impl->host = std::string(host);
  impl->port = std::string(port);
  impl->address = std::string(address);
  return std::unique_ptr<ConvexBackend>(new ConvexBackend(std::move(impl)));
}

ConvexBackend::ConvexBackend(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ConvexBackend::~ConvexBackend() {
  {
    std::lock_guard lock(impl_->signal->mutex);
    impl_->signal->ioc = nullptr;
  }
  impl_->stopping = true;
  if (impl_->link) impl_->link->close();
  impl_->retry_timer.cancel();
  impl_->offline_timer.cancel();
  impl_->busy.reset();
  impl_->ioc.stop();
}

void ConvexBackend::set_auth(auth::SharedTokenSource tokens) {
  auto& i = *impl_;
  i.tokens = std::move(tokens);
  i.take_token(false);
  if (i.refused) {
    // A new try after a refusal: a token the source still holds goes on a
    // fresh link; none keeps the refusal, now with the source's reason.
    if (!i.token) {
      i.refused = i.token_error.value_or(*i.refused);
      return;
    }
    i.refused.reset();
    i.connect();
  }
  i.ensure_client();
  i.authenticate();
}

std::optional<std::string> ConvexBackend::auth_refused() { return impl_->refused; }

void ConvexBackend::subscribe_changes(std::int64_t after, FeedCallback callback) {
  auto& i = *impl_;
  i.ensure_client();
  std::uint64_t id = i.next_query++;
  auto& q = i.session.queries[id];
  q.udf = "library/sync:changes";
  q.args = json::Ordered{{"after", after}};
  q.feed = std::move(callback);
  std::vector<std::uint64_t> removes;
  if (i.feed_query) {
    i.session.queries.erase(*i.feed_query);
    removes.push_back(*i.feed_query);
  }
  i.feed_query = id;
  if (i.up) {
    std::map<std::uint64_t, Query> one;
    one.emplace(id, q);
    i.send(modify_query_set(i.query_set++, one, removes));
  }
}

CallResult ConvexBackend::query(std::string_view name, const json::Ordered& args) {
  return impl_->call(CallKind::Query, name, args);
}
CallResult ConvexBackend::mutate(std::string_view name, const json::Ordered& args) {
  return impl_->call(CallKind::Mutation, name, args);
}
CallResult ConvexBackend::action(std::string_view name, const json::Ordered& args) {
  return impl_->call(CallKind::Action, name, args);
}

std::expected<std::string, CallError> ConvexBackend::upload_url() {
  auto r = mutate("library/files:uploadUrl", json::Ordered::object());
  if (!r) return std::unexpected(r.error());
  if (!r->is_string()) return std::unexpected(CallError::refused(fmt::format("not an upload URL: {}", quote(*r))));
  return r->string;
}

namespace {

http::Limits transfer_limits(std::uint64_t cap) {
  http::Limits l;
  l.connect = std::chrono::milliseconds(10'000);
  l.idle = std::chrono::milliseconds(30'000);
  l.total = std::chrono::milliseconds(0);  // big files; the idle limit ends a stalled one
  l.body_cap = static_cast<std::size_t>(cap);
  return l;
}

}  // namespace

std::expected<std::string, CallError> ConvexBackend::upload(const std::string& url, std::string_view bytes,
                                                            std::string_view content_type) {
  http::Limits limits = transfer_limits(10ull << 20);
  limits.total = std::chrono::milliseconds(600'000);
  http::Client client(limits);
  http::Request req;
  req.method = "POST";
  req.url = url;
  req.headers.emplace_back("content-type", std::string(content_type));
  req.body = std::string(bytes);
  req.stop = impl_->signal->stop.get_token();
  auto resp = client.send(req);
  if (!resp) return std::unexpected(CallError::offline(resp.error().full()));
  if (resp->status >= 400) {
    auto m = fmt::format("HTTP {} for an upload", resp->status);
    if (resp->status < 500 && resp->status != 408 && resp->status != 429) return std::unexpected(CallError::refused(m));
    return std::unexpected(CallError::offline(m));
  }
  if (resp->over_cap) return std::unexpected(CallError::offline("the upload's answer is too large"));
  auto body = json::parse(resp->body);
  if (!body) return std::unexpected(CallError::refused(body.error().message()));
  const json::Value* id = body->is_object() ? body->find("storageId") : nullptr;
  if (!id || !id->is_string()) return std::unexpected(CallError::refused(fmt::format("no storageId: {}", quote(*body))));
  return id->string;
}

std::expected<void, CallError> ConvexBackend::download(const std::string& url, const std::filesystem::path& dest,
                                                       std::uint64_t cap) {
  // An address the client would never fetch (a file:// url, plain http
  // to another host, no host at all) is this file's refusal, not the
  // network being down.
  if (auto checked = http::check_url(url); !checked) return std::unexpected(CallError::refused(checked.error().full()));
  http::Limits limits = transfer_limits(cap);
  limits.total = impl_->limits.download;
  http::Client client(limits);
  http::Request req;
  req.url = url;
  req.stop = impl_->signal->stop.get_token();
  int fd = ::open(dest.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(CallError::refused(fmt::format("writing {}: {}", dest.string(), std::strerror(errno))));
  long status = 0;
  std::uint64_t got = 0;
  bool too_large = false, write_failed = false;
  http::StreamHandler handler;
  handler.on_head = [&](long s, const http::Headers&) {
    status = s;
    return s < 400;
  };
  handler.on_bytes = [&](std::string_view b) {
    got += b.size();
    if (got > cap) {
      too_large = true;
      return false;
    }
    while (!b.empty()) {
      ssize_t n = ::write(fd, b.data(), b.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        write_failed = true;
        return false;
      }
      b.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  };
  auto r = client.stream(req, handler);
  ::close(fd);
  if (!r) return std::unexpected(CallError::offline(r.error().full()));
  if (status >= 400) return std::unexpected(CallError::refused(fmt::format("HTTP {} for a file", status)));
  if (too_large) return std::unexpected(CallError::refused("the file is larger than this computer takes"));
  if (write_failed) return std::unexpected(CallError::refused(fmt::format("writing {} failed", dest.string())));
  return {};
}

bool ConvexBackend::connected() { return !impl_->client || impl_->up || !impl_->down_too_long(); }

std::function<void()> ConvexBackend::waker() {
  auto s = impl_->signal;
  return [s] {
    s->permit = true;
    s->poke();
  };
}

std::function<void()> ConvexBackend::stopper() {
  auto s = impl_->signal;
  return [s] {
    s->stopping = true;
    s->stop.request_stop();
    s->poke();
  };
}

void ConvexBackend::park(std::chrono::milliseconds limit) {
  auto& i = *impl_;
  // The connection's own work (a reconnection timer that is due, what the
  // socket delivered) runs in every park, also in one of no time at all;
  // between handlers the thread sleeps in the io_context until the next
  // one, a wake (which posts) or the deadline.
  i.ioc.poll();
  if (i.ioc.stopped()) i.ioc.restart();
  auto deadline = Steady::now() + limit;
  while (!i.permit.exchange(false) && !i.stopping) {
    auto now = Steady::now();
    if (now >= deadline) break;
    i.ioc.run_one_for(deadline - now);
    if (i.ioc.stopped()) i.ioc.restart();
  }
}

}  // namespace convex_backend
}  // namespace tolvane::sync

extern "C" __attribute__((visibility("default"))) void tolvane_sync_open(
    std::string_view address, const tolvane::sync::convex_backend::Limits& limits,
    tolvane::Result<std::unique_ptr<tolvane::sync::Backend>>& out) {
  auto made = tolvane::sync::convex_backend::ConvexBackend::create(address, limits);
  if (made) {
    out = std::move(*made);
  } else {
    out = std::unexpected(std::move(made.error()));
  }
}
