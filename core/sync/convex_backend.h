#pragma once
// The hosted backend's client: its websocket sync protocol over Boost.Beast
// on one io_context that runs only on the thread "sync" (inside `park` and
// the calls), and file transfers through the project's HTTP client.
// The messages themselves are convex_protocol.h's.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/json.h"
#include "core/sync/backend.h"
#include "core/sync/convex_protocol.h"

namespace tolvane::sync {

namespace convex_backend {

struct Limits {
  std::chrono::milliseconds call{20'000};     // one call's answer
  std::chrono::milliseconds offline{3'000};   // link down this long fails a call
  std::chrono::milliseconds connect{10'000};  // one connection attempt
  ReconnectSteps reconnect{};                 // waits between attempts
  // One file download from start to end, beside its idle limit: a host
  // that trickles a byte now and then cannot keep one going for ever.
  std::chrono::milliseconds download{30 * 60'000};
};

class ConvexBackend final : public Backend {
 public:
  // The deployment's http(s) address; the socket is ws(s) on the same host.
  // Plain http only to a loopback host. Does not connect.
  static Result<std::unique_ptr<ConvexBackend>> create(std::string_view address, Limits limits = {});
  ~ConvexBackend() override;

  void set_auth(auth::SharedTokenSource tokens) override;
  void subscribe_changes(std::int64_t after, FeedCallback callback) override;
  CallResult query(std::string_view name, const json::Ordered& args) override;
  CallResult mutate(std::string_view name, const json::Ordered& args) override;
  CallResult action(std::string_view name, const json::Ordered& args) override;
  std::expected<std::string, CallError> upload_url() override;
  std::expected<std::string, CallError> upload(const std::string& url, std::string_view bytes,
                                               std::string_view content_type) override;
  std::expected<void, CallError> download(const std::string& url, const std::filesystem::path& dest,
                                          std::uint64_t cap) override;
  bool connected() override;
  std::function<void()> waker() override;
  std::function<void()> stopper() override;
  void park(std::chrono::milliseconds limit) override;
  std::optional<std::string> auth_refused() override;

  struct Impl;

 private:
  explicit ConvexBackend(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// ConvexBackend::create, where the program has the client built in (the
// tests, tools and benchmarks); the executable opens it from the sync
// module, libtolvane_sync.so beside it, on first use (convex_open.cpp).
Result<std::unique_ptr<Backend>> open(std::string_view address, Limits limits = {});

}  // namespace convex_backend
}  // namespace tolvane::sync

// The sync module's entry: ConvexBackend::create under a name the loader
// finds.
extern "C" void tolvane_sync_open(std::string_view address, const tolvane::sync::convex_backend::Limits& limits,
                                  tolvane::Result<std::unique_ptr<tolvane::sync::Backend>>& out);
