/*
 * Opens the encrypted link in three chained steps, TCP connect, TLS handshake and websocket
 * handshake; the first error goes to `opened` and ends the chain.
 */
#include <boost/asio/ssl.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "core/sync/ws_link_stream.h"

namespace tolvane::sync::ws_link {

using TlsWs = ws::stream<beast::ssl_stream<beast::tcp_stream>>;
// Reading and writing are compiled in ws_link_tls_io.cpp.
extern template struct LinkOf<TlsWs>;

std::shared_ptr<Link> open_tls(net::io_context& ioc, net::ssl::context& tls, const tcp::resolver::results_type& endpoints,
                               const Target& target, Done opened) {
  auto l = std::make_shared<LinkOf<TlsWs>>(ioc, tls);
  // The server name goes out in the first TLS message, so it must be set before the handshake. On
  // this failure `opened` is never called.
  if (!SSL_set_tlsext_host_name(l->ws.next_layer().native_handle(), target.host.c_str())) return nullptr;
  l->ws.next_layer().set_verify_callback(net::ssl::host_name_verification(target.host));
  // One deadline spans both the TCP and TLS steps, as only `handshake` lifts it.
  beast::get_lowest_layer(l->ws).expires_after(target.connect);
  beast::get_lowest_layer(l->ws).async_connect(
      endpoints, [l, target, opened = std::move(opened)](beast::error_code ec, const tcp::endpoint&) mutable {
        if (ec) return opened(ec);
        l->ws.next_layer().async_handshake(
            net::ssl::stream_base::client, [l, target, opened = std::move(opened)](beast::error_code ec2) mutable {
              if (ec2) return opened(ec2);
              handshake(l, target, std::move(opened));
            });
      });
  return l;
}

}  // namespace tolvane::sync::ws_link
