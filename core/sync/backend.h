#pragma once
// The engine's one door to the hosted backend. Only the thread "sync" calls
// these, one at a time; `waker`, `stopper` and `download` are the parts
// other threads use. A real
// client (`convex_backend::ConvexBackend`) and the tests' in-process fake
// implement it.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/auth/token_source.h"
#include "core/json.h"
#include "core/sync/call.h"

namespace tolvane::sync {

using FeedCallback = std::function<void(CallResult)>;

class Backend {
 public:
  virtual ~Backend() = default;

  // The source the backend takes its bearer tokens from.
  virtual void set_auth(auth::SharedTokenSource tokens) = 0;
  // Replaces any running subscription to "library/sync:changes" with one for
  // `after`; the callback runs on the thread "sync" for every result.
  virtual void subscribe_changes(std::int64_t after, FeedCallback callback) = 0;
  virtual CallResult query(std::string_view name, const json::Ordered& args) = 0;
  virtual CallResult mutate(std::string_view name, const json::Ordered& args) = 0;
  virtual CallResult action(std::string_view name, const json::Ordered& args) = 0;
  // A fresh one-time upload address ("library/files:uploadUrl").
  virtual std::expected<std::string, CallError> upload_url() = 0;
  // Sends the bytes; gives the storage id.
  virtual std::expected<std::string, CallError> upload(const std::string& url, std::string_view bytes,
                                                       std::string_view content_type) = 0;
  // Streams the file into `dest` (created with mode 0600); a body over
  // `cap` bytes is Refused, an error status too ("HTTP {} for a file"),
  // and an address the client will not fetch. The one call that other
  // threads make (the engine's download threads), also at the same time
  // as the thread "sync" makes the others.
  virtual std::expected<void, CallError> download(const std::string& url, const std::filesystem::path& dest,
                                                  std::uint64_t cap) = 0;
  virtual bool connected() = 0;
  // Ends the current or the next park at once (one stored permit).
  virtual std::function<void()> waker() = 0;
  // Callable from any thread: ends the call in flight (it fails Offline)
  // and every later one, for an engine that is stopping.
  virtual std::function<void()> stopper() = 0;
  // Runs the backend's own work until woken or `limit` passes.
  virtual void park(std::chrono::milliseconds limit) = 0;
  // Why the backend refused this device's sign-in for good, if it did:
  // nothing is sent until `set_auth` brings a token to try again.
  virtual std::optional<std::string> auth_refused() { return std::nullopt; }

  // By kind.
  CallResult call(CallKind kind, std::string_view name, const json::Ordered& args) {
    switch (kind) {
      case CallKind::Query: return query(name, args);
      case CallKind::Mutation: return mutate(name, args);
      case CallKind::Action: break;
    }
    return action(name, args);
  }
};

}  // namespace tolvane::sync
