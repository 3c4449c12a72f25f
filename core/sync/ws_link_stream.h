#pragma once
// The websocket link over one kind of stream: included by the two sources
// that each compile one kind.

#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "core/sync/ws_link.h"

namespace tolvane::sync::ws_link {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace ws = beast::websocket;
using tcp = net::ip::tcp;

// The members are defined out of the class so that one source can compile
// them (an explicit instantiation) and another only connect and shake hands.
template <class Stream>
struct LinkOf final : Link {
  Stream ws;
  template <class... A>
  explicit LinkOf(A&&... a) : ws(std::forward<A>(a)...) {}
  void write(const std::string& text, Done done) override;
  void read(beast::flat_buffer& buffer, Done done) override;
  void close() override;
  ws::close_reason closing() const override { return ws.reason(); }
};

template <class Stream>
void LinkOf<Stream>::write(const std::string& text, Done done) {
  ws.text(true);
  ws.async_write(net::buffer(text), [done](beast::error_code ec, std::size_t) { done(ec); });
}

template <class Stream>
void LinkOf<Stream>::read(beast::flat_buffer& buffer, Done done) {
  ws.async_read(buffer, [done](beast::error_code ec, std::size_t) { done(ec); });
}

template <class Stream>
void LinkOf<Stream>::close() {
  beast::get_lowest_layer(ws).socket().close();
}

// The websocket handshake once the stream below is connected.
template <class S>
void handshake(std::shared_ptr<LinkOf<S>> l, const Target& target, Done opened) {
  beast::get_lowest_layer(l->ws).expires_never();
  // Small frames, one round trip each: no waiting to batch them.
  beast::error_code ignored;
  beast::get_lowest_layer(l->ws).socket().set_option(tcp::no_delay(true), ignored);
  l->ws.set_option(ws::stream_base::timeout::suggested(beast::role_type::client));
  l->ws.read_message_max(target.message_max);
  l->ws.async_handshake(target.host + ":" + target.port, target.path,
                        [l, opened = std::move(opened)](beast::error_code ec) { opened(ec); });
}

}  // namespace tolvane::sync::ws_link
