// Reading and writing of the TLS link, apart from its connect: each half of
// Beast's TLS websocket is a heavy compile on its own.

#include <boost/asio/ssl.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "core/sync/ws_link_stream.h"

namespace tolvane::sync::ws_link {

template struct LinkOf<ws::stream<beast::ssl_stream<beast::tcp_stream>>>;

}  // namespace tolvane::sync::ws_link
