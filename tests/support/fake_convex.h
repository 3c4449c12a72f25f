#pragma once
// A loopback stand-in for the hosted backend's websocket sync endpoint
// (Boost.Beast on 127.0.0.1, port 0) over a `FakeLibrary`, speaking the
// backend's sync protocol: query-set and identity versions that must follow
// on (else FatalError and a closed link), timestamps on transitions and
// mutation answers. It records each link's upgrade path and messages, can
// kill the socket at the scripted points of a push or a page, after every
// message, or with a closing frame, refuse tokens, hold answers back, and
// send raw messages. The server itself lives in fake_convex.cpp: Beast's
// templates cost a unit that includes them well over a gigabyte to compile.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/json_tree.h"
#include "tests/support/fake_sync.h"

namespace tolvane::test_support {

class FakeConvex {
 public:
  explicit FakeConvex(std::shared_ptr<FakeLibrary> lib);
  ~FakeConvex();
  FakeConvex(const FakeConvex&) = delete;
  FakeConvex& operator=(const FakeConvex&) = delete;

  std::string url() const;

  // Tokens the server refuses with AuthError; the tokens it was sent.
  std::mutex mutex;
  std::set<std::string> rejected;
  std::vector<std::string> tokens_seen;
  std::atomic<int> connections{0};
  // Mutations and actions that came on a link without an accepted token.
  std::atomic<int> anonymous_calls{0};
  // While set, mutations are read but never answered; `on_silent` runs (on
  // the server's thread) for each one dropped so.
  std::atomic<bool> silent{false};
  std::function<void()> on_silent;
  // Kills every open socket (the next one is accepted as usual).
  void kill_all();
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
  std::vector<Link> log();
  // Closes every open link with a closing frame.
  void close_all(std::uint16_t code, std::string reason);
  // Sends `text` as it is on every open link.
  void send_raw(std::string text);
  // When set, answers a Mutation or Action with the text it gives instead
  // (run on the server's thread).
  std::function<std::optional<std::string>(const json::Ordered& request)> raw_answer;

  // The protocol's 64-bit timestamps: base64 of 8 little-endian bytes.
  static std::string encode_ts(std::uint64_t ts);

 private:
  struct Server;
  std::unique_ptr<Server> server_;
};

}  // namespace tolvane::test_support
