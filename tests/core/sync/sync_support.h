#pragma once
// An engine over a real study database and the in-process fake backend.

#include <gtest/gtest.h>

#include <memory>

#include "core/auth/token_source.h"
#include "core/json_tree.h"
#include "core/study/store.h"
#include "core/sync/handle.h"
#include "tests/core/study/study_support.h"
#include "tests/support/fake_sync.h"

namespace tolvane::test {

struct Engine {
  TempFolder dir;
  std::shared_ptr<test_support::FakeLibrary> lib = std::make_shared<test_support::FakeLibrary>();
  std::shared_ptr<test_support::TestClock> clock = std::make_shared<test_support::TestClock>();
  std::optional<study::StudyStore> store;
  std::unique_ptr<sync::SyncHandle> handle;
  std::string token = test_support::test_token("user-1");

  Engine() { store.emplace(open_store(dir.db())); }

  void start() {
    auto backend = std::make_unique<test_support::FakeBackend>(lib, clock);
    auto h = sync::start(dir.path(), std::move(backend), std::make_shared<auth::StaticToken>(token),
                         test_support::test_options(clock));
    ASSERT_TRUE(h) << h.error().full();
    handle = std::move(*h);
    store->on_outbox(handle->notifier());
  }
  void stop() { handle.reset(); }

  // Waits (real time) until Synced; fails the test with the status otherwise.
  std::int64_t idle(std::chrono::milliseconds limit = std::chrono::milliseconds(20'000)) {
    auto r = handle->wait_idle(limit);
    EXPECT_TRUE(r) << r.error().debug();
    (void)store->refresh_if_changed();
    return r.value_or(-1);
  }
  // Waits (real time, at most 20 s) until `done` holds of the fake, the
  // engine having gone idle or stopped on an error.
  template <class F>
  bool until(F done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      bool idle = handle->wait_idle(std::chrono::milliseconds(50)).has_value();
      std::lock_guard lock(lib->mutex);
      if ((idle || handle->status().tag == sync::SyncStatus::Tag::Error) && done()) return true;
    }
    return false;
  }
  study::Connection& db() { return store->connection(); }
};

inline json::Ordered highlight_record(std::int64_t verse, const char* color) {
  json::Ordered r = json::Ordered::object();
  r["type"] = "highlight";
  r["uid"] = "h" + std::to_string(verse);
  r["seq"] = 0;
  r["verse"] = verse;
  r["color"] = color;
  return r;
}

}  // namespace tolvane::test
