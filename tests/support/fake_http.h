#pragma once
// An HTTP server on 127.0.0.1 with a port the system picks, for tests that
// talk to a fake service. Routes are scripted per test through `server()`;
// every request is recorded so tests can assert on what was sent. The
// server runs on a thread of its own and stops with the object.

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

namespace tolvane::test_support {

struct SeenRequest {
  std::string method;
  std::string path;    // without the query
  std::string target;  // path and query as sent
  std::multimap<std::string, std::string> params;
  httplib::Headers headers;
  std::string body;

  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
  std::string param(const std::string& name) const {
    auto it = params.find(name);
    return it == params.end() ? std::string() : it->second;
  }
};

class FakeHttp {
 public:
  FakeHttp() {
    // Headers and body leave at once, not after a delayed acknowledgement.
    server_.set_tcp_nodelay(true);
    // Recorded before routing, so a request is seen before its reply leaves.
    server_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
      std::lock_guard lock(mutex_);
      SeenRequest seen{req.method, req.path, req.target, {}, req.headers, req.body};
      for (const auto& [k, v] : req.params) seen.params.emplace(k, v);
      seen_.push_back(std::move(seen));
      return httplib::Server::HandlerResponse::Unhandled;
    });
  }
  ~FakeHttp() { stop(); }
  FakeHttp(const FakeHttp&) = delete;
  FakeHttp& operator=(const FakeHttp&) = delete;

  httplib::Server& server() { return server_; }

  // Binds and serves; call after the routes are set.
  void start() {
    port_ = server_.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port_, 0);
    // The socket listens from the bind on, so clients may connect at once.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // A stop before the loop runs would be lost, so wait for it.
    while (!server_.is_running()) std::this_thread::yield();
  }
  void stop() {
    if (thread_.joinable()) {
      server_.stop();
      thread_.join();
    }
  }

  int port() const { return port_; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

  std::vector<SeenRequest> requests() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  std::size_t count() const {
    std::lock_guard lock(mutex_);
    return seen_.size();
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::vector<SeenRequest> seen_;
};

}  // namespace tolvane::test_support
