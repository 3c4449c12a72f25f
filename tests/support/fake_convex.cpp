// The Beast websocket server behind `FakeConvex`; the protocol it carries
// is fake_convex_proto.cpp.

#include "tests/support/fake_convex.h"

#include <chrono>
#include <deque>
#include <thread>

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

#include "tests/support/fake_convex_parts.h"

namespace tolvane::test_support {

// One io_context run by one thread does the accepting, reading, writing, timing and protocol work.
// Session state therefore needs no lock, but calls from other threads must be posted to `ioc_`.
// `f.mutex` guards what tests read meanwhile, such as `links`.
struct FakeConvex::Server {
  Server(FakeConvex& owner, std::shared_ptr<FakeLibrary> lib) : f(owner), protocol(owner, std::move(lib)), acceptor_(ioc_) {
    namespace net = boost::asio;
    net::ip::tcp::endpoint ep(net::ip::make_address("127.0.0.1"), 0);
    acceptor_.open(ep.protocol());
    acceptor_.set_option(net::socket_base::reuse_address(true));
    acceptor_.bind(ep);
    acceptor_.listen();
    // Bound to port 0, the acceptor learns its real port here, before the thread starts, so
    // `url()` can read `port_` without a lock.
    port_ = acceptor_.local_endpoint().port();
    // This and `tick()` queue work before the thread starts; with nothing pending, `run()` would
    // return at once and end the thread.
    accept();
    tick();
    thread_ = std::thread([this] { ioc_.run(); });
  }
  ~Server() {
    // Posted so that sockets and timer are closed on the thread that uses them. The join then
    // ensures no handler still runs when the members are destroyed.
    boost::asio::post(ioc_, [this] {
      boost::system::error_code ec;
      acceptor_.close(ec);
      for (auto& s : sessions_) s->kill();
      timer_.cancel();
      ioc_.stop();
    });
    thread_.join();
  }

  struct Session final : fake_convex::Peer, std::enable_shared_from_this<Session> {
    Server& owner;
    boost::beast::websocket::stream<boost::beast::tcp_stream> ws;
    boost::beast::flat_buffer buffer;
    // The front string must stay in place until its write completes, because `asio::buffer` only
    // points at it; appending to a deque does not move it.
    std::deque<std::string> out;
    bool writing = false;
    bool gone = false;
    // Set once the websocket handshake is done: a frame written before it
    // would go out masked (the stream's role is still the client's) or
    // abort the handshake, so whatever is sent meanwhile waits.
    bool open = false;
    std::size_t index = 0;  // into `links`
    boost::beast::http::request<boost::beast::http::string_body> upgrade;

    Session(Server& o, boost::asio::ip::tcp::socket s) : owner(o), ws(std::move(s)) {}

    // Reads the upgrade request separately so its target can be recorded, then hands it to the
    // websocket accept. Each handler holds `self`, which keeps the session alive while an
    // operation is pending.
    void start() {
      auto self = shared_from_this();
      boost::beast::http::async_read(ws.next_layer(), buffer, upgrade, [self](boost::beast::error_code ec, std::size_t) {
        if (ec) return self->kill();
        {
          std::lock_guard lock(self->owner.f.mutex);
          self->index = self->owner.f.links.size();
          self->owner.f.links.push_back({std::string(self->upgrade.target()), {}});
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
      if (gone) return;
      auto self = shared_from_this();
      ws.async_close(boost::beast::websocket::close_reason(static_cast<boost::beast::websocket::close_code>(code), reason), [self](boost::beast::error_code) { self->kill(); });
    }
    void close_for_protocol_error() override {
      auto self = shared_from_this();
      ws.async_close(boost::beast::websocket::close_code::protocol_error, [self](boost::beast::error_code) { self->kill(); });
    }
    bool dead() const override { return gone; }
    // Closes the TCP socket without a closing frame, so the client sees a dropped connection.
    // Pending operations then fail and call this again, which `gone` makes harmless.
    void kill() override {
      if (gone) return;
      gone = true;
      boost::beast::error_code ec;
      boost::beast::get_lowest_layer(ws).socket().close(ec);
    }
    void send(std::string text) override {
      if (gone) return;
      out.push_back(std::move(text));
      pump();
    }
    // Starts at most one write, since a Beast stream allows no second one meanwhile. Each
    // completion pops its message and calls this again, so messages leave in the order they were
    // queued.
    void pump() {
      if (!open || writing || out.empty() || gone) return;
      writing = true;
      auto self = shared_from_this();
      ws.text(true);
      ws.async_write(boost::asio::buffer(out.front()), [self](boost::beast::error_code ec, std::size_t) {
        // Cleared before the error check, because `tick()` keeps a dead session for as long as
        // `writing` is set.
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
          std::lock_guard lock(self->owner.f.mutex);
          self->owner.f.links[self->index].messages.push_back(text);
        }
        // Runs after the lock above is released: an Authenticate locks `f.mutex` again, which
        // would deadlock.
        self->owner.protocol.handle(*self, text);
        if (self->owner.f.drop_after_each) self->kill();
        if (!self->gone) self->read();
      });
    }
  };

  void accept() {
    acceptor_.async_accept([this](boost::beast::error_code ec, boost::asio::ip::tcp::socket socket) {
      if (ec) return;
      // The first test keeps the counter from falling below zero: at 2, two connections are closed
      // and the third is served. While `refuse` is set the counter is not used up.
      if (f.refuse || (f.refuse_next > 0 && f.refuse_next-- > 0)) {
        boost::system::error_code ignored;
        socket.close(ignored);
      } else {
        ++f.connections;
        auto s = std::make_shared<Session>(*this, std::move(socket));
        // `shown` still holds timestamp 0, so the link's first Transition leads from 0 to the
        // current clock.
        s->ts = protocol.clock();
        sessions_.push_back(s);
        s->start();
      }
      accept();
    });
  }

  // Pushes other devices' changes to every open subscription.
  void tick() {
    // The library is polled, so a change made directly in it reaches subscribers within a few
    // milliseconds without any notification.
    timer_.expires_after(std::chrono::milliseconds(5));
    timer_.async_wait([this](boost::beast::error_code ec) {
      if (ec) return;
      // Dead sessions are removed here and not in `kill()`, which is called from loops over
      // `sessions_`.
      std::erase_if(sessions_, [](auto& s) { return s->gone && !s->writing; });
      std::int64_t version = protocol.library_version();
      for (auto& s : sessions_)
        if (s->open && !s->gone && s->seen_version != version) {
          // A refresh from `handle()` leaves this field alone, so the next tick may refresh again;
          // `sent` then stops unchanged answers from going out twice.
          s->seen_version = version;
          protocol.refresh(*s);
        }
      tick();
    });
  }

  FakeConvex& f;
  fake_convex::Protocol protocol;
  boost::asio::io_context ioc_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::steady_timer timer_{ioc_};
  std::vector<std::shared_ptr<Session>> sessions_;
  unsigned short port_ = 0;
  std::thread thread_;
};

// `server_` is the last member of the class, so the fields that the server thread reads exist
// before it starts.
FakeConvex::FakeConvex(std::shared_ptr<FakeLibrary> lib) : server_(std::make_unique<Server>(*this, std::move(lib))) {}

// Joins the thread while those fields are still alive.
FakeConvex::~FakeConvex() { server_.reset(); }

std::string FakeConvex::url() const { return "http://127.0.0.1:" + std::to_string(server_->port_); }

void FakeConvex::kill_all() {
  // Only queues the work: the sockets may still be open when this returns. The same holds for
  // `close_all` and `send_raw`.
  boost::asio::post(server_->ioc_, [s = server_.get()] {
    for (auto& session : s->sessions_) session->kill();
  });
}

void FakeConvex::close_all(std::uint16_t code, std::string reason) {
  boost::asio::post(server_->ioc_, [s = server_.get(), code, reason] {
    for (auto& session : s->sessions_) session->close(code, reason);
  });
}

void FakeConvex::send_raw(std::string text) {
  boost::asio::post(server_->ioc_, [s = server_.get(), text = std::move(text)] {
    for (auto& session : s->sessions_) session->send(text);
  });
}

}  // namespace tolvane::test_support
