#pragma once
// The two halves of `FakeConvex`, for its own sources only: the backend's
// protocol over JSON (fake_convex.cpp) and the Beast websocket server that
// carries it (fake_convex_server.cpp, compiled without UBSan like the
// client's websocket streams: its cost is Beast's templates).

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "core/json.h"
#include "core/json_tree.h"
#include "tests/support/fake_convex.h"

namespace tolvane::test_support::fake_convex {

// One link as the protocol sees it: what the client has subscribed to and
// the versions it was shown.
struct Peer {
  virtual ~Peer() = default;
  virtual void send(std::string text) = 0;
  virtual void kill() = 0;
  // Closes the link with the protocol-error code once what is queued is sent.
  virtual void close_for_protocol_error() = 0;
  virtual bool dead() const = 0;

  // Sends FatalError and closes the link.
  void fatal(const std::string& why);
  // A Transition from the versions last shown to the current ones.
  std::string transition(json::Ordered mods);

  std::map<std::uint64_t, json::Ordered> queries;  // id → {udf, args}
  std::map<std::uint64_t, std::string> sent;       // id → last value sent
  std::int64_t seen_version = -1;                  // of the library, at the last refresh
  bool signed_in = false;                          // an Authenticate was taken
  // The client's versions as the server holds them, and as last shown.
  std::uint64_t query_set = 0, identity = 0, ts = 0;
  json::Ordered shown = {{"querySet", 0}, {"identity", 0}, {"ts", FakeConvex::encode_ts(0)}};
};

// The server's side of the protocol over the fake's library; runs on the
// server's thread only.
class Protocol {
 public:
  Protocol(FakeConvex& owner, std::shared_ptr<FakeLibrary> lib) : f(owner), lib_(std::move(lib)) {}
  void handle(Peer& s, const std::string& text);
  // Sends every query whose answer changed.
  void refresh(Peer& s);
  // The library's version as links see it (a pending resync counts as one).
  std::int64_t library_version();
  std::uint64_t clock() const { return ts_; }

 private:
  FakeConvex& f;
  std::shared_ptr<FakeLibrary> lib_;
  std::uint64_t ts_ = 1000;  // the server's clock
};

}  // namespace tolvane::test_support::fake_convex
