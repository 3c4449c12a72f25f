#pragma once
// The backend's websocket, plain or over TLS, behind a small interface. Each
// kind of stream is compiled in a source of its own: Beast's websocket
// templates are by far the heaviest code to compile, and one unit holding
// both took gigabytes.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

namespace tolvane::sync::ws_link {

using Done = std::function<void(boost::beast::error_code)>;

struct Link {
  virtual ~Link() = default;
  virtual void write(const std::string& text, Done done) = 0;
  virtual void read(boost::beast::flat_buffer& buffer, Done done) = 0;
  virtual void close() = 0;
  // The server's closing frame, once the read ended with `closed`.
  virtual boost::beast::websocket::close_reason closing() const = 0;
};

// Where a link goes: `host`:`port` (already resolved to `endpoints`) and
// the websocket's path; `connect` bounds the TCP (and TLS) connect and
// `message_max` the bytes of one message read.
struct Target {
  std::string host, port, path;
  std::chrono::milliseconds connect;
  std::size_t message_max;
};

// Connects, shakes hands and then calls `opened` (with an error when any
// step failed). The link is returned at once; its handlers run on `ioc`.
std::shared_ptr<Link> open_plain(boost::asio::io_context& ioc,
                                 const boost::asio::ip::tcp::resolver::results_type& endpoints,
                                 const Target& target, Done opened);
// The same over TLS, the server's certificate checked against `target.host`;
// null when the host name can't be set for the handshake.
std::shared_ptr<Link> open_tls(boost::asio::io_context& ioc, boost::asio::ssl::context& tls,
                               const boost::asio::ip::tcp::resolver::results_type& endpoints,
                               const Target& target, Done opened);

}  // namespace tolvane::sync::ws_link
