// The websocket client against the loopback fake: values, auth refresh,
// reconnection with re-sent writes, the offline and call limits, and the
// engine end to end through the socket.

#include <gtest/gtest.h>

#include <random>

#include "core/sync/convex_backend.h"
#include "tests/core/sync/sync_support.h"
#include "tests/support/fake_convex.h"

namespace tolvane::sync {
namespace {

using namespace std::chrono_literals;
using convex_backend::ConvexBackend;
using test_support::FakeConvex;
using test_support::FakeLibrary;

json::Value wire(std::string_view text) { return json_of(*json::parse(text)); }

TEST(SyncConvex, JsonOfTable) {
  struct Case {
    const char* in;
    const char* out;
  };
  for (auto c : {Case{"3.0", "3"}, Case{"1e16", "1e16"}, Case{"2.5", "2.5"}, Case{"-4", "-4"},
                 Case{R"({"$integer":"BQAAAAAAAAA="})", "5"}, Case{R"({"$integer":"//////////8="})", "-1"},
                 Case{R"({"$bytes":"AQL/"})", "[1,2,255]"}, Case{R"({"$float":"AAAAAAAA8H8="})", "null"},
                 Case{R"({"a":[1.0,{"b":true}],"c":"x"})", R"({"a":[1,{"b":true}],"c":"x"})"}}) {
    auto got = wire(c.in);
    auto want = json::parse(c.out);
    EXPECT_EQ(json::dump(json::to_ordered(got)), json::dump(json::to_ordered(*want))) << c.in;
    EXPECT_EQ(got.kind, want->kind) << c.in;
  }
}

TEST(SyncConvex, RequestIdMovesToTheEnd) {
  EXPECT_EQ(call_message("[Request ID: abc] Not allowed"), "Not allowed (request abc)");
  EXPECT_EQ(call_message("[Request ID: abc no close"), "[Request ID: abc no close");
  EXPECT_EQ(call_message("[Request ID:"), "[Request ID:");
  EXPECT_EQ(call_message("plain"), "plain");
}

TEST(SyncConvex, AddressesAreChecked) {
  EXPECT_FALSE(ConvexBackend::create("http://example.com"));
  EXPECT_FALSE(ConvexBackend::create("ftp://127.0.0.1"));
  EXPECT_TRUE(ConvexBackend::create("http://127.0.0.1:1"));
  EXPECT_TRUE(ConvexBackend::create("https://example.convex.cloud"));
}

struct Loopback {
  std::shared_ptr<FakeLibrary> lib = std::make_shared<FakeLibrary>();
  FakeConvex server{lib};
  std::unique_ptr<ConvexBackend> backend;
  explicit Loopback(convex_backend::Limits limits = {}) {
    auto b = ConvexBackend::create(server.url(), limits);
    EXPECT_TRUE(b);
    backend = std::move(*b);
  }
};

TEST(SyncConvex, ConnectedBeforeAnyClientAndCallsAnswer) {
  Loopback l;
  EXPECT_TRUE(l.backend->connected());
  l.backend->set_auth(std::make_shared<auth::StaticToken>("tok-1"));
  auto now = l.backend->mutate("library/sync:now", json::Ordered::object());
  ASSERT_TRUE(now) << now.error().debug();
  EXPECT_TRUE(now->find("serverTime")->is_integer());
  // Arguments that are not an object go as an empty object.
  auto url = l.backend->upload_url();
  ASSERT_TRUE(url);
  std::lock_guard lock(l.server.mutex);
  EXPECT_EQ(l.server.tokens_seen.front(), "tok-1");
}

struct Refreshing : auth::TokenSource {
  std::atomic<int> refreshes{0};
  auth::TokenResult<std::string> token() override { return refreshes ? "fresh" : "stale"; }
  auth::TokenResult<std::string> refresh(std::string_view) override {
    ++refreshes;
    return std::string("fresh");
  }
};

TEST(SyncConvex, AuthErrorForcesARefresh) {
  Loopback l;
  {
    std::lock_guard lock(l.server.mutex);
    l.server.rejected.insert("stale");
  }
  auto tokens = std::make_shared<Refreshing>();
  l.backend->set_auth(tokens);
  auto now = l.backend->mutate("library/sync:now", json::Ordered::object());
  ASSERT_TRUE(now) << now.error().debug();
  EXPECT_EQ(tokens->refreshes, 1);
}

TEST(SyncConvex, WriteIsResentAfterTheLinkDrops) {
  Loopback l;
  l.backend->set_auth(std::make_shared<auth::StaticToken>("t"));
  l.lib->faults.push_back(test_support::Fault::OfflineBefore);
  json::Ordered args = {{"verse", 1001}, {"color", "green"}, {"baseSeq", 0}};
  auto r = l.backend->mutate("library/highlights:set", args);
  ASSERT_TRUE(r) << r.error().debug();
  EXPECT_GE(l.server.connections.load(), 2);
  std::lock_guard lock(l.lib->mutex);
  EXPECT_EQ(l.lib->writes["highlight:1001"], 1);
}

TEST(SyncConvex, OfflineAfterThreeSecondsAndCallLimit) {
  {
    Loopback l(convex_backend::Limits{std::chrono::milliseconds(20'000), std::chrono::milliseconds(300),
                                      std::chrono::milliseconds(1'000)});
    l.server.refuse = true;
    l.backend->set_auth(std::make_shared<auth::StaticToken>("t"));
    auto r = l.backend->mutate("library/sync:now", json::Ordered::object());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), CallError::offline("Can't reach Tolvane's server"));
    EXPECT_FALSE(l.backend->connected());
  }
  {
    Loopback l(convex_backend::Limits{std::chrono::milliseconds(1'000), std::chrono::milliseconds(3'000),
                                      std::chrono::milliseconds(1'000)});
    l.server.silent = true;
    l.backend->set_auth(std::make_shared<auth::StaticToken>("t"));
    auto r = l.backend->mutate("library/sync:now", json::Ordered::object());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), CallError::offline("no answer from Convex in 1 s"));
  }
}

TEST(SyncConvex, StopEndsTheCallInFlight) {
  Loopback l;
  l.server.silent = true;
  l.backend->set_auth(std::make_shared<auth::StaticToken>("t"));
  l.server.on_silent = l.backend->stopper();  // once the call has reached the server
  auto started = std::chrono::steady_clock::now();
  auto r = l.backend->mutate("library/sync:now", json::Ordered::object());
  EXPECT_FALSE(r);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
}

// The engine through the socket: random writes and dropped links at every
// point of a push and of a page, many seeds.
TEST(SyncConvex, ReliabilityThroughTheSocket) {
  for (unsigned seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    test::TempFolder dir;
    auto store = test::open_store(dir.db());
    auto lib = std::make_shared<FakeLibrary>();
    lib->page_size = 4;
    FakeConvex server(lib);
    std::mt19937 rng(seed);
    std::set<std::int64_t> mine;
    for (int i = 0; i < 10; ++i) {
      std::uint8_t verse = static_cast<std::uint8_t>(1 + rng() % 25);
      mine.insert(1000 + verse);
      ASSERT_TRUE(store.set_highlight({books::BookId(0), 1, verse}, records::HighlightColor(rng() % 6)));
    }
    for (int i = 0; i < 8; ++i) {
      std::int64_t verse = 2001 + static_cast<std::int64_t>(rng() % 25);
      lib->put(FakeLibrary::verse_key("highlight", verse), test::highlight_record(verse, "orange"));
    }
    auto note = store.save_note_item("a note", {{{books::BookId(0), 1, 1}, {books::BookId(0), 1, 1}}});
    ASSERT_TRUE(note);
    const test_support::Fault kinds[] = {test_support::Fault::OfflineBefore, test_support::Fault::OfflineAfter,
                                         test_support::Fault::LosePage, test_support::Fault::DropAfterPage};
    for (int i = 0; i < 5; ++i) lib->faults.push_back(kinds[rng() % 4]);
    auto backend = ConvexBackend::create(server.url());
    ASSERT_TRUE(backend);
    auto handle = start(dir.path(), std::move(*backend), std::make_shared<auth::StaticToken>(test_support::test_token("u")));
    ASSERT_TRUE(handle);
    auto idle = (*handle)->wait_idle(30s);
    ASSERT_TRUE(idle) << "seed " << seed << ": " << idle.error().debug();
    handle->reset();
    std::lock_guard lock(lib->mutex);
    EXPECT_EQ(test::int_of(store.connection(), "SELECT COUNT(*) FROM outbox"), 0);
    std::size_t remote = 0;
    for (auto& [key, s] : lib->records)
      if (key.starts_with("highlight:")) {
        ++remote;
        auto local = test::text_of(store.connection(), "SELECT color FROM highlights WHERE deleted = 0 AND verse = " +
                                                           std::to_string(s.record["verse"].get<std::int64_t>()));
        ASSERT_TRUE(local) << key;
        EXPECT_EQ(records::HIGHLIGHT_COLORS[std::stoi(*local)], s.record["color"].get<std::string>());
      }
    EXPECT_EQ(test::int_of(store.connection(), "SELECT COUNT(*) FROM highlights WHERE deleted = 0"), std::int64_t(remote));
    for (auto v : mine) EXPECT_EQ(lib->writes[FakeLibrary::verse_key("highlight", v)], 1) << v;
    EXPECT_EQ(lib->writes["item:" + *note], 1);
    EXPECT_EQ(test::int_of(store.connection(), "SELECT COUNT(*) FROM items"), 1);
  }
}

}  // namespace
}  // namespace tolvane::sync
