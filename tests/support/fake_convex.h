#pragma once
// A loopback stand-in for the hosted backend's websocket sync endpoint
// (Boost.Beast on 127.0.0.1, port 0) over a `FakeLibrary`, speaking the
// backend's sync protocol: query-set and identity versions that must follow
// on (else FatalError and a closed link), timestamps on transitions and
// mutation answers. It records each link's upgrade path and messages, can
// kill the socket at the scripted points of a push or a page, after every
// message, or with a closing frame, refuse tokens, hold answers back, and
// send raw messages.

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

// Beast's request parser trips GCC's flow analysis once inlined (a false
// "may be used uninitialized" in boost::optional); the client side has no
// request parser, so only the fake needs this.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "core/json.h"
#include "tests/support/fake_sync.h"

namespace tolvane::test_support {

class FakeConvex {
 public:
  explicit FakeConvex(std::shared_ptr<FakeLibrary> lib) : lib_(std::move(lib)), acceptor_(ioc_) {
    namespace net = boost::asio;
    net::ip::tcp::endpoint ep(net::ip::make_address("127.0.0.1"), 0);
    acceptor_.open(ep.protocol());
    acceptor_.set_option(net::socket_base::reuse_address(true));
    acceptor_.bind(ep);
    acceptor_.listen();
    port_ = acceptor_.local_endpoint().port();
    accept();
    tick();
    thread_ = std::thread([this] { ioc_.run(); });
  }
  ~FakeConvex() {
    boost::asio::post(ioc_, [this] {
      boost::system::error_code ec;
      acceptor_.close(ec);
      for (auto& s : sessions_) s->kill();
      timer_.cancel();
      ioc_.stop();
    });
    thread_.join();
  }
  FakeConvex(const FakeConvex&) = delete;
  FakeConvex& operator=(const FakeConvex&) = delete;

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // Tokens the server refuses with AuthError; the tokens it was sent.
  std::mutex mutex;
  std::set<std::string> rejected;
  std::vector<std::string> tokens_seen;
  std::atomic<int> connections{0};
  // While set, mutations are read but never answered; `on_silent` runs (on
  // the server's thread) for each one dropped so.
  std::atomic<bool> silent{false};
  std::function<void()> on_silent;
  // Kills every open socket (the next one is accepted as usual).
  void kill_all() {
    boost::asio::post(ioc_, [this] {
      for (auto& s : sessions_) s->kill();
    });
  }
  // Refuses new connections while set, and the next `refuse_next` ones.
  std::atomic<bool> refuse{false};
  std::atomic<int> refuse_next{0};
  // Closes each link right after handling each message it sent.
  std::atomic<bool> drop_after_each{false};
  // What each link was opened on and sent, in order (under `mutex`).
  struct Link {
    std::string path;
    std::vector<std::string> messages;
  };
  std::vector<Link> links;
  std::vector<Link> log() {
    std::lock_guard lock(mutex);
    return links;
  }
  // Closes every open link with a closing frame.
  void close_all(std::uint16_t code, std::string reason) {
    boost::asio::post(ioc_, [this, code, reason] {
      for (auto& s : sessions_) s->close(code, reason);
    });
  }
  // Sends `text` as it is on every open link.
  void send_raw(std::string text) {
    boost::asio::post(ioc_, [this, text = std::move(text)] {
      for (auto& s : sessions_) s->send(text);
    });
  }
  // When set, answers a Mutation or Action with the text it gives instead
  // (run on the server's thread).
  std::function<std::optional<std::string>(const json::Ordered& request)> raw_answer;

  // The protocol's 64-bit timestamps: base64 of 8 little-endian bytes.
  static std::string encode_ts(std::uint64_t ts) {
    static constexpr char A[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::uint8_t b[9] = {};
    for (int i = 0; i < 8; ++i) b[i] = static_cast<std::uint8_t>(ts >> (8 * i));
    for (int i = 0; i < 9; i += 3) {
      std::uint32_t t = std::uint32_t{b[i]} << 16 | std::uint32_t{b[i + 1]} << 8 | b[i + 2];
      for (int k = 18; k >= 0; k -= 6) out += A[t >> k & 63];
    }
    return out.substr(0, 11) + "=";
  }

 private:
  struct Session : std::enable_shared_from_this<Session> {
    FakeConvex& owner;
    boost::beast::websocket::stream<boost::beast::tcp_stream> ws;
    boost::beast::flat_buffer buffer;
    std::deque<std::string> out;
    bool writing = false;
    bool dead = false;
    // Set once the websocket handshake is done: a frame written before it
    // would go out masked (the stream's role is still the client's) or
    // abort the handshake, so whatever is sent meanwhile waits.
    bool open = false;
    std::map<std::uint64_t, json::Ordered> queries;  // id → {udf, args}
    std::map<std::uint64_t, std::string> sent;       // id → last value sent
    std::int64_t seen_version = -1;                  // of the library, at the last refresh
    std::size_t index = 0;                           // into `links`
    boost::beast::http::request<boost::beast::http::string_body> upgrade;
    // The client's versions as the server holds them, and as last shown.
    std::uint64_t query_set = 0, identity = 0, ts = 0;
    json::Ordered shown = {{"querySet", 0}, {"identity", 0}, {"ts", encode_ts(0)}};

    Session(FakeConvex& o, boost::asio::ip::tcp::socket s) : owner(o), ws(std::move(s)) {}

    void start() {
      auto self = shared_from_this();
      boost::beast::http::async_read(ws.next_layer(), buffer, upgrade, [self](boost::beast::error_code ec, std::size_t) {
        if (ec) return self->kill();
        {
          std::lock_guard lock(self->owner.mutex);
          self->index = self->owner.links.size();
          self->owner.links.push_back({std::string(self->upgrade.target()), {}});
        }
        self->ws.async_accept(self->upgrade, [self](boost::beast::error_code ec2) {
          if (ec2) return self->kill();
          self->open = true;
          self->pump();
          self->read();
        });
      });
    }
    void close(std::uint16_t code, const std::string& reason) {
      if (dead) return;
      auto self = shared_from_this();
      ws.async_close(boost::beast::websocket::close_reason(static_cast<boost::beast::websocket::close_code>(code), reason), [self](boost::beast::error_code) { self->kill(); });
    }
    // A Transition from the versions last shown to the current ones.
    std::string transition(json::Ordered mods) {
      json::Ordered end = {{"querySet", query_set}, {"identity", identity}, {"ts", encode_ts(ts)}};
      json::Ordered t = {{"type", "Transition"}, {"startVersion", shown}, {"endVersion", end}, {"modifications", std::move(mods)}};
      shown = end;
      return json::dump(t);
    }
    void fatal(const std::string& why) {
      send(json::dump(json::Ordered{{"type", "FatalError"}, {"error", why}}));
      auto self = shared_from_this();
      ws.async_close(boost::beast::websocket::close_code::protocol_error, [self](boost::beast::error_code) { self->kill(); });
    }
    void kill() {
      if (dead) return;
      dead = true;
      boost::beast::error_code ec;
      boost::beast::get_lowest_layer(ws).socket().close(ec);
    }
    void send(std::string text) {
      if (dead) return;
      out.push_back(std::move(text));
      pump();
    }
    void pump() {
      if (!open || writing || out.empty() || dead) return;
      writing = true;
      auto self = shared_from_this();
      ws.text(true);
      ws.async_write(boost::asio::buffer(out.front()), [self](boost::beast::error_code ec, std::size_t) {
        self->writing = false;
        if (ec) return self->kill();
        self->out.pop_front();
        self->pump();
      });
    }
    void read() {
      auto self = shared_from_this();
      buffer.clear();
      ws.async_read(buffer, [self](boost::beast::error_code ec, std::size_t) {
        if (ec) return self->kill();
        auto text = boost::beast::buffers_to_string(self->buffer.data());
        {
          std::lock_guard lock(self->owner.mutex);
          self->owner.links[self->index].messages.push_back(text);
        }
        self->owner.handle(*self, text);
        if (self->owner.drop_after_each) self->kill();
        if (!self->dead) self->read();
      });
    }
  };

  static json::Ordered updated(std::uint64_t qid, const json::Ordered& value) {
    return {{"type", "QueryUpdated"}, {"queryId", qid}, {"value", value}, {"logLines", json::Ordered::array()},
            {"journal", nullptr}};
  }

  // Sends every query whose answer changed, one Transition each (an empty
  // one when nothing changed but the versions did); scripted page faults
  // apply to the change feed.
  void refresh(Session& s) {
    bool any = false;
    for (auto& [qid, q] : s.queries) {
      if (s.dead) return;
      json::Ordered value;
      bool feed = q["udf"] == "library/sync:changes";
      std::optional<Fault> fault;
      {
        std::lock_guard lock(lib_->mutex);
        if (feed) {
          if (lib_->resync_next) {
            lib_->resync_next = false;
            value = {{"resync", true}};
          } else {
            value = lib_->page_after(q["args"].value("after", std::int64_t{0}));
          }
        } else {
          value = nullptr;
        }
        std::string text = json::dump(value);
        if (s.sent.contains(qid) && s.sent[qid] == text) continue;
        if (feed && !lib_->faults.empty() &&
            (lib_->faults.front() == Fault::LosePage || lib_->faults.front() == Fault::DropAfterPage)) {
          fault = lib_->faults.front();
          lib_->faults.pop_front();
        }
        if (fault == Fault::LosePage) {
          s.kill();
          return;
        }
        s.sent[qid] = text;
      }
      any = true;
      s.send(s.transition(json::Ordered::array({updated(qid, value)})));
      if (fault == Fault::DropAfterPage) {
        s.kill();
        return;
      }
    }
    if (!any && s.shown != json::Ordered{{"querySet", s.query_set}, {"identity", s.identity}, {"ts", encode_ts(s.ts)}})
      s.send(s.transition(json::Ordered::array()));
  }

  void handle(Session& s, const std::string& text) {
    json::Ordered m = json::Ordered::parse(text, nullptr, false);
    if (!m.is_object()) return;
    std::string type = m.value("type", std::string());
    if (type == "Authenticate") {
      if (m.value("baseVersion", std::uint64_t{999}) != s.identity) return s.fatal("Authenticate: base version mismatch");
      ++s.identity;
      std::string token = m.value("value", std::string());
      bool bad;
      {
        std::lock_guard lock(mutex);
        tokens_seen.push_back(token);
        bad = rejected.contains(token);
      }
      if (bad) {
        s.send(json::dump(json::Ordered{{"type", "AuthError"}, {"error", "the token was rejected"}, {"baseVersion", 0}}));
        s.kill();
        return;
      }
      s.send(s.transition(json::Ordered::array()));
    } else if (type == "ModifyQuerySet") {
      if (m.value("baseVersion", std::uint64_t{999}) != s.query_set ||
          m.value("newVersion", std::uint64_t{999}) != s.query_set + 1)
        return s.fatal("ModifyQuerySet: base version mismatch");
      ++s.query_set;
      for (auto& mod : m["modifications"]) {
        std::uint64_t qid = mod.value("queryId", std::uint64_t{0});
        if (mod["type"] == "Add") {
          s.queries[qid] = {{"udf", mod.value("udfPath", std::string())}, {"args", mod["args"].at(0)}};
          s.sent.erase(qid);
        } else {
          s.queries.erase(qid);
          s.sent.erase(qid);
        }
      }
      refresh(s);
    } else if (type == "Mutation" || type == "Action") {
      if (silent) {
        if (on_silent) on_silent();
        return;
      }
      if (raw_answer)
        if (auto text = raw_answer(m)) return s.send(*text);
      std::string udf = m.value("udfPath", std::string());
      json::Ordered args = m["args"].is_array() && !m["args"].empty() ? m["args"][0] : json::Ordered::object();
      std::optional<Fault> fault;
      sync::CallResult r;
      {
        std::lock_guard lock(lib_->mutex);
        bool write = udf != "library/sync:now" && udf != "library/files:uploadUrl";
        if (write && !lib_->faults.empty() &&
            (lib_->faults.front() == Fault::OfflineBefore || lib_->faults.front() == Fault::OfflineAfter)) {
          fault = lib_->faults.front();
          lib_->faults.pop_front();
        }
        if (fault == Fault::OfflineBefore) {
          s.kill();
          return;
        }
        lib_->calls.push_back(udf);
        r = lib_->answer(udf, args, std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count());
      }
      if (fault == Fault::OfflineAfter) {
        s.kill();
        return;
      }
      json::Ordered resp = {{"type", type == "Mutation" ? "MutationResponse" : "ActionResponse"},
                            {"requestId", m["requestId"]}};
      if (r) {
        resp["success"] = true;
        resp["result"] = json::to_ordered(*r);
        if (type == "Mutation") resp["ts"] = encode_ts(s.ts = ++ts_);
      } else {
        resp["success"] = false;
        resp["result"] = r.error().message;
      }
      resp["logLines"] = json::Ordered::array();
      s.send(json::dump(resp));
      // What the mutation wrote is visible from its timestamp on.
      if (type == "Mutation" && r) refresh(s);
    }
  }

  void accept() {
    acceptor_.async_accept([this](boost::beast::error_code ec, boost::asio::ip::tcp::socket socket) {
      if (ec) return;
      if (refuse || (refuse_next > 0 && refuse_next-- > 0)) {
        boost::system::error_code ignored;
        socket.close(ignored);
      } else {
        ++connections;
        auto s = std::make_shared<Session>(*this, std::move(socket));
        s->ts = ts_;
        sessions_.push_back(s);
        s->start();
      }
      accept();
    });
  }

  // Pushes other devices' changes to every open subscription.
  void tick() {
    timer_.expires_after(std::chrono::milliseconds(5));
    timer_.async_wait([this](boost::beast::error_code ec) {
      if (ec) return;
      std::erase_if(sessions_, [](auto& s) { return s->dead && !s->writing; });
      std::int64_t version;
      {
        std::lock_guard lock(lib_->mutex);
        version = lib_->resync_next ? -2 : lib_->version;
      }
      for (auto& s : sessions_)
        if (s->open && !s->dead && s->seen_version != version) {
          s->seen_version = version;
          refresh(*s);
        }
      tick();
    });
  }

  std::shared_ptr<FakeLibrary> lib_;
  boost::asio::io_context ioc_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::steady_timer timer_{ioc_};
  std::vector<std::shared_ptr<Session>> sessions_;
  unsigned short port_ = 0;
  std::uint64_t ts_ = 1000;  // the server's clock, on its thread only
  std::thread thread_;
};

}  // namespace tolvane::test_support
