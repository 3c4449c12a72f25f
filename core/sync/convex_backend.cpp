// The hosted backend's websocket client. Everything runs on the io_context,
// which only the thread "sync" runs; other threads only post to it (the
// waker, the stopper).

#include "core/sync/convex_backend.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <deque>
#include <map>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "core/auth/session.h"
#include "core/http/client.h"
#include "core/study/sync.h"

namespace tolvane::sync {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace ws = beast::websocket;
using tcp = net::ip::tcp;
using Steady = std::chrono::steady_clock;

namespace {

constexpr const char* CANT_REACH = "Can't reach Tolvane's server";

json::Value integer_value(std::int64_t n) {
  json::Value v;
  if (n < 0) {
    v.kind = json::Kind::Int;
    v.integer = n;
  } else {
    v.kind = json::Kind::Uint;
    v.unsigned_ = static_cast<std::uint64_t>(n);
  }
  return v;
}

json::Value of_float(double d) {
  json::Value v;
  if (!std::isfinite(d)) return v;
  if (d == std::floor(d) && std::fabs(d) < 9e15) return integer_value(static_cast<std::int64_t>(d));
  v.kind = json::Kind::Float;
  v.number = d;
  return v;
}

// Base64 of 8 little-endian bytes.
std::optional<std::uint64_t> eight_bytes(std::string_view text) {
  auto raw = auth::decode_base64(text);
  if (!raw || raw->size() != 8) return std::nullopt;
  std::uint64_t u = 0;
  for (int i = 7; i >= 0; --i) u = u << 8 | std::uint8_t((*raw)[static_cast<std::size_t>(i)]);
  return u;
}

}  // namespace

json::Value json_of(const json::Value& w) {
  switch (w.kind) {
    case json::Kind::Int:
    case json::Kind::Uint: {
      // Plain numbers on the wire are floats.
      double d = w.kind == json::Kind::Int ? static_cast<double>(w.integer) : static_cast<double>(w.unsigned_);
      return of_float(d);
    }
    case json::Kind::Float: return of_float(w.number);
    case json::Kind::Array: {
      json::Value out;
      out.kind = json::Kind::Array;
      out.items.reserve(w.items.size());
      for (const auto& i : w.items) out.items.push_back(json_of(i));
      return out;
    }
    case json::Kind::Object: {
      if (w.members.size() == 1 && w.members[0].value.is_string()) {
        const auto& key = w.members[0].key;
        const auto& text = w.members[0].value.string;
        if (key == "$integer") {
          if (auto u = eight_bytes(text)) return integer_value(static_cast<std::int64_t>(*u));
        } else if (key == "$bytes") {
          if (auto raw = auth::decode_base64(text)) {
            json::Value out;
            out.kind = json::Kind::Array;
            for (unsigned char c : *raw) out.items.push_back(integer_value(c));
            return out;
          }
        } else if (key == "$float") {
          if (auto u = eight_bytes(text)) {
            double d;
            std::memcpy(&d, &*u, sizeof d);
            return of_float(d);
          }
        }
      }
      json::Value out;
      out.kind = json::Kind::Object;
      for (const auto& m : w.members) out.members.emplace_back(m.key, json::Position{}, json_of(m.value));
      return out;
    }
    default: {
      json::Value out = w;
      out.pos = {};
      return out;
    }
  }
}

std::string call_message(std::string_view m) {
  constexpr std::string_view PREFIX = "[Request ID: ";
  if (m.size() <= 12 || !m.starts_with(PREFIX)) return std::string(m);
  auto rest = m.substr(PREFIX.size());
  auto end = rest.find("] ");
  if (end == std::string_view::npos) return std::string(m);
  return fmt::format("{} (request {})", rest.substr(end + 2), rest.substr(0, end));
}

namespace convex_backend {

// One websocket, plain or over TLS.
struct Link {
  virtual ~Link() = default;
  virtual void write(const std::string& text, std::function<void(beast::error_code)> done) = 0;
  virtual void read(beast::flat_buffer& buffer, std::function<void(beast::error_code)> done) = 0;
  virtual void close() = 0;
};

template <class Stream>
struct LinkOf final : Link {
  Stream ws;
  template <class... A>
  explicit LinkOf(A&&... a) : ws(std::forward<A>(a)...) {}
  void write(const std::string& text, std::function<void(beast::error_code)> done) override {
    ws.text(true);
    ws.async_write(net::buffer(text), [done](beast::error_code ec, std::size_t) { done(ec); });
  }
  void read(beast::flat_buffer& buffer, std::function<void(beast::error_code)> done) override {
    ws.async_read(buffer, [done](beast::error_code ec, std::size_t) { done(ec); });
  }
  void close() override { beast::get_lowest_layer(ws).socket().close(); }
};

using PlainWs = ws::stream<beast::tcp_stream>;
using TlsWs = ws::stream<beast::ssl_stream<beast::tcp_stream>>;

struct ConvexBackend::Impl {
  net::io_context ioc;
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
  std::uint32_t reconnects = 0;
  net::steady_timer retry_timer{ioc};

  std::deque<std::string> outgoing;
  bool writing = false;
  beast::flat_buffer buffer;

  auth::SharedTokenSource tokens;
  std::optional<std::string> token;
  bool auth_rejected = false;

  struct Pending {
    CallKind kind;
    std::string message;  // the request as sent
    std::optional<CallResult> result;
  };
  std::uint64_t next_request = 0;
  std::map<std::uint64_t, Pending> pending;

  struct Query {
    std::string udf;
    std::string args;  // JSON text
    FeedCallback feed;  // the change feed; empty for a one-shot query
    std::optional<CallResult> result;
  };
  std::uint64_t next_query = 0;
  std::uint64_t query_set = 0;
  std::map<std::uint64_t, Query> queries;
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

  Impl() {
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
      if (ec) return lost();
      outgoing.pop_front();
      pump();
    });
  }

  void lost() {
    if (link) link->close();
    link.reset();
    ++generation;
    up = false;
    connecting = false;
    writing = false;
    outgoing.clear();
    if (!offline_since) offline_since = Steady::now();
    permit = true;
    if (stopping) return;
    auto wait = std::chrono::milliseconds(std::min<std::int64_t>(study::backoff_ms(reconnects) / 4, 30'000));
    ++reconnects;
    retry_timer.expires_after(wait);
    retry_timer.async_wait([this](beast::error_code ec) {
      if (!ec) connect();
    });
  }

  void ensure_client() {
    if (client) return;
    client = true;
    offline_since = Steady::now();
    connect();
  }

  std::string connect_message() const {
    json::Ordered m = json::Ordered::object();
    m["type"] = "Connect";
    m["sessionId"] = "tolvane";
    m["connectionCount"] = reconnects;
    return json::dump(m);
  }

  std::string auth_message() const {
    json::Ordered m = json::Ordered::object();
    m["type"] = "Authenticate";
    m["baseVersion"] = 0;
    m["tokenType"] = "User";
    m["value"] = *token;
    return json::dump(m);
  }

  std::string add_message(std::uint64_t id, const Query& q, std::uint64_t base) const {
    json::Ordered m = json::Ordered::object();
    m["type"] = "ModifyQuerySet";
    m["baseVersion"] = base;
    m["newVersion"] = base + 1;
    json::Ordered add = json::Ordered::object();
    add["type"] = "Add";
    add["queryId"] = id;
    add["udfPath"] = q.udf;
    add["args"] = json::Ordered::array({json::Ordered::parse(q.args)});
    m["modifications"] = json::Ordered::array({add});
    return json::dump(m);
  }

  std::string remove_message(std::uint64_t id, std::uint64_t base) const {
    json::Ordered m = json::Ordered::object();
    m["type"] = "ModifyQuerySet";
    m["baseVersion"] = base;
    m["newVersion"] = base + 1;
    m["modifications"] = json::Ordered::array({json::Ordered{{"type", "Remove"}, {"queryId", id}}});
    return json::dump(m);
  }

  void take_token(bool forced) {
    if (!tokens) return;
    auto t = forced && token ? tokens->refresh(*token) : tokens->token();
    if (t)
      token = *t;
    else
      token.reset();
  }

  // Everything a fresh link must hear: who we are, the query set, and the
  // requests still unanswered.
  void greet() {
    up = true;
    connecting = false;
    offline_since.reset();
    reconnects = 0;
    permit = true;
    send(connect_message());
    if (token) send(auth_message());
    query_set = 0;
    for (const auto& [id, q] : queries) {
      send(add_message(id, q, query_set));
      ++query_set;
    }
    for (const auto& [id, p] : pending)
      if (!p.result) send(p.message);
    read_next();
  }

  void read_next() {
    auto gen = generation;
    buffer.clear();
    link->read(buffer, [this, gen](beast::error_code ec) {
      if (gen != generation) return;
      if (ec) return lost();
      handle(beast::buffers_to_string(buffer.data()));
      if (gen == generation && link) read_next();
    });
  }

  template <class S>
  void handshake_ws(std::shared_ptr<LinkOf<S>> l, std::uint64_t gen) {
    beast::get_lowest_layer(l->ws).expires_never();
    // Small frames, one round trip each: no waiting to batch them.
    beast::error_code ignored;
    beast::get_lowest_layer(l->ws).socket().set_option(tcp::no_delay(true), ignored);
    l->ws.set_option(ws::stream_base::timeout::suggested(beast::role_type::client));
    l->ws.async_handshake(host + ":" + port, "/api/sync", [this, l, gen](beast::error_code ec) {
      if (gen != generation) return;
      if (ec) return lost();
      greet();
    });
  }

  void connect() {
    if (connecting || up || stopping) return;
    connecting = true;
    ++generation;
    auto gen = generation;
    auto resolver = std::make_shared<tcp::resolver>(ioc);
    resolver->async_resolve(host, port, [this, resolver, gen](beast::error_code ec, tcp::resolver::results_type r) {
      if (gen != generation) return;
      if (ec) return lost();
      if (secure) {
        auto l = std::make_shared<LinkOf<TlsWs>>(ioc, tls);
        link = l;
        if (!SSL_set_tlsext_host_name(l->ws.next_layer().native_handle(), host.c_str())) return lost();
        l->ws.next_layer().set_verify_callback(net::ssl::host_name_verification(host));
        beast::get_lowest_layer(l->ws).expires_after(limits.connect);
        beast::get_lowest_layer(l->ws).async_connect(r, [this, l, gen](beast::error_code ec2, const tcp::endpoint&) {
          if (gen != generation) return;
          if (ec2) return lost();
          l->ws.next_layer().async_handshake(net::ssl::stream_base::client, [this, l, gen](beast::error_code ec3) {
            if (gen != generation) return;
            if (ec3) return lost();
            handshake_ws(l, gen);
          });
        });
      } else {
        auto l = std::make_shared<LinkOf<PlainWs>>(ioc);
        link = l;
        beast::get_lowest_layer(l->ws).expires_after(limits.connect);
        beast::get_lowest_layer(l->ws).async_connect(r, [this, l, gen](beast::error_code ec2, const tcp::endpoint&) {
          if (gen != generation) return;
          if (ec2) return lost();
          handshake_ws(l, gen);
        });
      }
    });
  }

  static CallResult answer_of(const json::Value& m) {
    const json::Value* success = m.find("success");
    const json::Value* result = m.find("result");
    if (success && success->kind == json::Kind::Bool && success->boolean)
      return result ? json_of(*result) : json::Value();
    std::string message = result && result->is_string() ? result->string : "the backend refused the call";
    return std::unexpected(CallError::refused(call_message(message)));
  }

  void handle(const std::string& text) {
    auto parsed = json::parse(text);
    if (!parsed || !parsed->is_object()) return;
    const json::Value& m = *parsed;
    const json::Value* type = m.find("type");
    if (!type || !type->is_string()) return;
    const std::string& t = type->string;
    if (t == "MutationResponse" || t == "ActionResponse") {
      const json::Value* id = m.find("requestId");
      if (!id || !id->is_integer()) return;
      auto it = pending.find(id->unsigned_);
      if (it != pending.end() && !it->second.result) it->second.result = answer_of(m);
      permit = true;
    } else if (t == "Transition") {
      const json::Value* mods = m.find("modifications");
      if (!mods || !mods->is_array()) return;
      for (const auto& mod : mods->items) {
        const json::Value* mt = mod.find("type");
        const json::Value* qid = mod.find("queryId");
        if (!mt || !qid || !qid->is_integer()) continue;
        auto it = queries.find(qid->unsigned_);
        if (it == queries.end()) continue;
        CallResult r;
        if (mt->string == "QueryUpdated") {
          const json::Value* value = mod.find("value");
          r = value ? json_of(*value) : json::Value();
        } else if (mt->string == "QueryFailed") {
          const json::Value* e = mod.find("errorMessage");
          r = std::unexpected(CallError::refused(call_message(e && e->is_string() ? e->string : "the query failed")));
        } else {
          continue;
        }
        if (it->second.feed)
          it->second.feed(std::move(r));
        else
          it->second.result = std::move(r);
      }
      permit = true;
    } else if (t == "AuthError") {
      // The server closes the link; the next one carries a refreshed token.
      auth_rejected = true;
      take_token(true);
    }
  }

  // Runs the io_context until `done` holds, the time passes or the link
  // has been down too long.
  template <class F>
  std::optional<CallError> wait(F done) {
    auto start = Steady::now();
    while (!done()) {
      if (stopping) return CallError::offline("stopping");
      if (Steady::now() - start >= limits.call)
        return CallError::offline(fmt::format("no answer from Convex in {} s", limits.call.count() / 1000));
      if (down_too_long()) return CallError::offline(CANT_REACH);
      ioc.run_one_for(std::chrono::milliseconds(100));
      if (ioc.stopped()) ioc.restart();
    }
    return std::nullopt;
  }

  CallResult call(CallKind kind, std::string_view name, const json::Ordered& args) {
    if (stopping) return std::unexpected(CallError::offline("stopping"));
    ensure_client();
    json::Ordered sent = args.is_object() ? args : json::Ordered::object();
    if (kind == CallKind::Query) {
      std::uint64_t id = next_query++;
      queries[id] = Query{std::string(name), json::dump(sent), {}, std::nullopt};
      if (up) {
        send(add_message(id, queries[id], query_set));
        ++query_set;
      }
      auto err = wait([&] { return queries[id].result.has_value(); });
      CallResult out = err ? CallResult(std::unexpected(*err)) : std::move(*queries[id].result);
      queries.erase(id);
      if (up) {
        send(remove_message(id, query_set));
        ++query_set;
      }
      return out;
    }
    std::uint64_t id = next_request++;
    json::Ordered m = json::Ordered::object();
    m["type"] = kind == CallKind::Mutation ? "Mutation" : "Action";
    m["requestId"] = id;
    m["udfPath"] = std::string(name);
    m["args"] = json::Ordered::array({sent});
    pending[id] = Pending{kind, json::dump(m), std::nullopt};
    send(pending[id].message);
    auto err = wait([&] { return pending[id].result.has_value(); });
    CallResult out = err ? CallResult(std::unexpected(*err)) : std::move(*pending[id].result);
    pending.erase(id);
    return out;
  }
};

Result<std::unique_ptr<ConvexBackend>> ConvexBackend::create(std::string_view address, Limits limits) {
  TRY(http::check_url(address));
  auto impl = std::make_unique<Impl>();
  impl->limits = limits;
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
  impl_->ioc.stop();
}

void ConvexBackend::set_auth(auth::SharedTokenSource tokens) {
  impl_->tokens = std::move(tokens);
  impl_->take_token(false);
  impl_->ensure_client();
  if (impl_->up && impl_->token) impl_->send(impl_->auth_message());
}

void ConvexBackend::subscribe_changes(std::int64_t after, FeedCallback callback) {
  auto& i = *impl_;
  if (i.feed_query) {
    i.queries.erase(*i.feed_query);
    if (i.up) {
      i.send(i.remove_message(*i.feed_query, i.query_set));
      ++i.query_set;
    }
    i.feed_query.reset();
  }
  i.ensure_client();
  std::uint64_t id = i.next_query++;
  i.queries[id] = Impl::Query{"library/sync:changes", json::dump(json::Ordered{{"after", after}}), std::move(callback),
                              std::nullopt};
  i.feed_query = id;
  if (i.up) {
    i.send(i.add_message(id, i.queries[id], i.query_set));
    ++i.query_set;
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
  if (!r->is_string()) return std::unexpected(CallError::refused(fmt::format("not an upload URL: {}", json::dump(json::to_ordered(*r)))));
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
  if (!id || !id->is_string()) return std::unexpected(CallError::refused(fmt::format("no storageId: {}", resp->body)));
  return id->string;
}

std::expected<void, CallError> ConvexBackend::download(const std::string& url, const std::filesystem::path& dest,
                                                       std::uint64_t cap) {
  http::Client client(transfer_limits(cap));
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
  auto deadline = Steady::now() + limit;
  while (!i.permit.exchange(false) && !i.stopping) {
    auto now = Steady::now();
    if (now >= deadline) break;
    i.ioc.run_one_for(std::min<Steady::duration>(deadline - now, std::chrono::milliseconds(100)));
    if (i.ioc.stopped()) i.ioc.restart();
  }
}

}  // namespace convex_backend
}  // namespace tolvane::sync
