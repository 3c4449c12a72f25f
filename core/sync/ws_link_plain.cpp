/*
 * Opens the unencrypted link: a TCP connect under a deadline, then the shared websocket handshake,
 * the first error going to `opened` and ending the chain.
 */
#include "core/sync/ws_link_stream.h"

namespace tolvane::sync::ws_link {

std::shared_ptr<Link> open_plain(net::io_context& ioc, const tcp::resolver::results_type& endpoints,
                                 const Target& target, Done opened) {
  auto l = std::make_shared<LinkOf<ws::stream<beast::tcp_stream>>>(ioc);
  beast::get_lowest_layer(l->ws).expires_after(target.connect);
  // The handler's copy of `l` keeps the link alive while connecting.
  beast::get_lowest_layer(l->ws).async_connect(
      endpoints, [l, target, opened = std::move(opened)](beast::error_code ec, const tcp::endpoint&) mutable {
        if (ec) return opened(ec);
        handshake(l, target, std::move(opened));
      });
  return l;
}

}  // namespace tolvane::sync::ws_link
