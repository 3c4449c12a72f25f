// The websocket client against the loopback fake: values, auth refresh,
// reconnection with re-sent writes, the offline and call limits, and the
// engine end to end through the socket.

#include <gtest/gtest.h>

#include <iostream>
#include <random>
#include <thread>

#include <unistd.h>

#include "core/json_tree.h"
#include "core/sync/convex_backend.h"
#include "tests/core/sync/sync_support.h"
#include "tests/support/fake_convex.h"
#include "tests/support/proc_cpu.h"
#include "tests/support/wait.h"

namespace tolvane::sync {
namespace {

using namespace std::chrono_literals;
using convex_backend::ConvexBackend;
using test_support::FakeConvex;
using test_support::FakeLibrary;

// Parses the text and converts it as an answer from the backend would be. The text must be valid
// JSON, since the parse result is dereferenced unchecked.
json::Value wire(std::string_view text) { return json_of(*json::parse(text)); }

// Plain numbers with a whole value become integers, and the tagged objects `$integer`, `$bytes`
// and `$float` become plain JSON. The last case shows that the conversion reaches into nested
// arrays and objects.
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
    // Two values can print alike and still differ in kind, so the kind of the outermost value is
    // compared as well.
    EXPECT_EQ(got.kind, want->kind) << c.in;
  }
}

// The id is moved only when its bracket is closed. A prefix that is cut off comes back unchanged,
// so no part of the server's text is lost.
TEST(SyncConvex, RequestIdMovesToTheEnd) {
  EXPECT_EQ(call_message("[Request ID: abc] Not allowed"), "Not allowed (request abc)");
  EXPECT_EQ(call_message("[Request ID: abc no close"), "[Request ID: abc no close");
  EXPECT_EQ(call_message("[Request ID:"), "[Request ID:");
  EXPECT_EQ(call_message("plain"), "plain");
}

// Plain http passes for the loopback address but not for another host, https passes for a remote
// host, and another scheme fails even on loopback.
TEST(SyncConvex, AddressesAreChecked) {
  EXPECT_FALSE(ConvexBackend::create("http://example.com"));
  EXPECT_FALSE(ConvexBackend::create("ftp://127.0.0.1"));
  EXPECT_TRUE(ConvexBackend::create("http://127.0.0.1:1"));
  EXPECT_TRUE(ConvexBackend::create("https://example.convex.cloud"));
}

// The order of the members matters: the server is built from `lib`, and the backend, declared
// last, is destroyed first, while the server it talks to still exists.
struct Loopback {
  std::shared_ptr<FakeLibrary> lib = std::make_shared<FakeLibrary>();
  FakeConvex server{lib};
  std::unique_ptr<ConvexBackend> backend;
  // A test passes its own limits to shorten the waits; without them the backend's defaults apply.
  explicit Loopback(convex_backend::Limits limits = {}) {
    auto b = ConvexBackend::create(server.url(), limits);
    EXPECT_TRUE(b);
    backend = std::move(*b);
  }
};

TEST(SyncConvex, ConnectedBeforeAnyClientAndCallsAnswer) {
  Loopback l;
  // Nothing has been tried yet, and the backend counts as connected until it has failed to reach
  // the server. The offline test below sees this turn false.
  EXPECT_TRUE(l.backend->connected());
  l.backend->set_auth(std::make_shared<auth::StaticToken>("tok-1"));
  auto now = l.backend->mutate("library/sync:now", json::Ordered::object());
  ASSERT_TRUE(now) << now.error().debug();
  EXPECT_TRUE(now->find("serverTime")->is_integer());
  // Arguments that are not an object go as an empty object.
  auto url = l.backend->upload_url();
  ASSERT_TRUE(url);
  // The fake's records are shared with its own threads, so they are read under its mutex.
  std::lock_guard lock(l.server.mutex);
  EXPECT_EQ(l.server.tokens_seen.front(), "tok-1");
}

// Hands out "stale" until refresh has been called once and "fresh" from then on, so the count also
// decides which token the backend gets.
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
    // Has to be in place before the first call, or the stale token would be accepted and no
    // refresh would happen.
    l.server.rejected.insert("stale");
  }
  auto tokens = std::make_shared<Refreshing>();
  l.backend->set_auth(tokens);
  auto now = l.backend->mutate("library/sync:now", json::Ordered::object());
  // The refresh happens inside the one mutate call: its caller sees the answer, not the rejected
  // token.
  ASSERT_TRUE(now) << now.error().debug();
  // Exactly one: none would mean the stale token passed, more would mean the fresh one was not
  // used.
  EXPECT_EQ(tokens->refreshes, 1);
}

TEST(SyncConvex, WriteIsResentAfterTheLinkDrops) {
  Loopback l;
  l.backend->set_auth(std::make_shared<auth::StaticToken>("t"));
  // Queued before the call, so the link breaks while this write is under way.
  l.lib->faults.push_back(test_support::Fault::OfflineBefore);
  json::Ordered args = {{"verse", 1001}, {"color", "green"}, {"baseSeq", 0}};
  auto r = l.backend->mutate("library/highlights:set", args);
  ASSERT_TRUE(r) << r.error().debug();
  // At least two, as the write needed a second link; further reconnects would do no harm.
  EXPECT_GE(l.server.connections.load(), 2);
  std::lock_guard lock(l.lib->mutex);
  // The library counts the writes applied to each key. The write was sent again but must have
  // taken effect once.
  EXPECT_EQ(l.lib->writes["highlight:1001"], 1);
}

TEST(SyncConvex, OfflineAfterThreeSecondsAndCallLimit) {
  {
    // The first limit is for a whole call, the second for how long the server may stay out of
    // reach. With 20 s against 300 ms, the offline limit is the one that ends this call.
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
    // Here the call limit of 1 s is shorter than the offline limit of 3 s, and the server takes
    // the link but does not answer, so the error names the call limit.
    Loopback l(convex_backend::Limits{std::chrono::milliseconds(1'000), std::chrono::milliseconds(3'000),
                                      std::chrono::milliseconds(1'000)});
    l.server.silent = true;
    l.backend->set_auth(std::make_shared<auth::StaticToken>("t"));
    auto r = l.backend->mutate("library/sync:now", json::Ordered::object());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), CallError::offline("no answer from Convex in 1 s"));
  }
}

// The stopper runs from the server's side while mutate is still blocking the test's thread. The
// call must then return an error at once instead of waiting for its limit.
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

// Runs the backend for `d` of real time.
void run_for(ConvexBackend& b, std::chrono::milliseconds d) {
  // The backend does its work inside park, on the calling thread. Short slices of 10 ms keep the
  // deadline checked often.
  auto end = std::chrono::steady_clock::now() + d;
  while (std::chrono::steady_clock::now() < end) b.park(10ms);
}

// Drives the backend until `done` holds or the limit passes, and tells which. `done` may itself
// call the backend, as the test with mutate does.
template <class F>
bool run_until(ConvexBackend& b, F done, std::chrono::milliseconds limit = 10'000ms) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    b.park(10ms);
  }
  // Asked once more, because the last park may have brought what was awaited.
  return done();
}

// A server that accepts and drops after every message gets one attempt per
// back-off step, not a reconnection storm.
TEST(SyncConvex, ALinkThatDropsAfterEveryMessageBacksOff) {
  convex_backend::Limits limits;
  // First wait 20 ms, longest 160 ms, and 30 s up before a fresh start, which no link in this test
  // reaches.
  limits.reconnect = {20ms, 160ms, 30'000ms};
  Loopback l(limits);
  l.server.drop_after_each = true;
  l.backend->set_auth(std::make_shared<auth::StaticToken>("t"));
  run_for(*l.backend, 1'500ms);
  // Attempts at 0, 20, 60, 140, 300 ms and then every 160 ms at most: 13
  // in 1.5 s. Starting over after every link would make about 75.
  int n = l.server.connections.load();
  // The lower bound is loose so that a slow machine passes; the upper one is the real check.
  EXPECT_GE(n, 3);
  EXPECT_LE(n, 13);
  // Each link heard the Connect of a client that counts its links.
  auto log = l.server.log();
  ASSERT_GE(log.size(), 2u);
  for (std::size_t i = 0; i < log.size(); ++i) {
    // A link may drop before its first message was logged. It is passed over, but it still counts
    // in `i`.
    if (log[i].messages.empty()) continue;
    auto connect = json::Ordered::parse(log[i].messages[0]);
    // The count starts at 0 and rises with each link, so it equals the link's place in the log.
    EXPECT_EQ(connect["connectionCount"], i);
    // Code 1006 stands for a link that ended without a close frame, which is how these drops look
    // to the client.
    EXPECT_EQ(connect["lastCloseReason"], i == 0 ? "InitialConnect" : "closed with code 1006");
  }
}

// The schedule starts again only after a link stayed up long enough.
TEST(SyncConvex, ReconnectStartsOverAfterALinkStayedUp) {
  convex_backend::Limits limits;
  // The cap of 10 s is high enough not to hide the growth, and 300 ms up is enough to start the
  // schedule again.
  limits.reconnect = {20ms, 10'000ms, 300ms};
  Loopback l(limits);
  l.server.drop_after_each = true;
  l.backend->set_auth(std::make_shared<auth::StaticToken>("t"));
  // Six quick failures: the next wait would be 1.28 s.
  ASSERT_TRUE(run_until(*l.backend, [&] { return l.server.connections >= 6; }));
  // From here on links stay up, so the call below can succeed once the current wait is over.
  l.server.drop_after_each = false;
  // A call that fails during the long wait is simply made again by run_until.
  ASSERT_TRUE(run_until(*l.backend, [&] { return l.backend->mutate("library/sync:now", json::Ordered::object()).has_value(); }));
  run_for(*l.backend, 400ms);  // up longer than `stable`
  // Read before the links are killed, so that any higher count means a new link.
  int before = l.server.connections;
  auto dropped = std::chrono::steady_clock::now();
  l.server.kill_all();
  ASSERT_TRUE(run_until(*l.backend, [&] { return l.server.connections > before; }));
  // After six failures the next wait would be 20 ms doubled six times, 1.28 s. After a fresh start
  // it is 20 ms, so 800 ms tells the two apart.
  EXPECT_LT(std::chrono::steady_clock::now() - dropped, 800ms);
}

// Hostile answers cost a short error, not gigabytes, and name their limit.
TEST(SyncConvex, HostileMessagesFailShort) {
  // 15 million base64 characters decode to 11.25 million bytes. The message stays below 16 MiB, so
  // it is the limit on bytes that refuses it and not the one on message size.
  std::string bytes(15'000'000, 'A');
  std::string items = "[";
  items.reserve(15'000'002);
  // 7,499,999 zeros here and one below make 7.5 million items in about 15 MB, again below the
  // message size, so the limit on values is reached first.
  for (int i = 0; i < 7'499'999; ++i) items += "0,";
  items += "0]";
  {
    Loopback l;
    // Repeats the request id of the message it answers, so the reply goes to the waiting call.
    // `bytes` is captured by reference and outlives the server.
    l.server.raw_answer = [&](const json::Ordered& m) -> std::optional<std::string> {
      return R"({"type":"MutationResponse","requestId":)" + m["requestId"].dump() +
             R"(,"success":true,"result":{"$bytes":")" + bytes + R"("},"ts":"AQAAAAAAAAA=","logLines":[]})";
    };
    l.backend->set_auth(std::make_shared<auth::StaticToken>("t"));
    auto r = l.backend->mutate("library/sync:now", json::Ordered::object());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), CallError::refused("the answer holds more than 262144 bytes"));
  }
  struct Case {
    const char* name;
    std::string message;
    std::string error;
  };
  // These two break the protocol as a whole, so the error reaches the subscribed feed although no
  // call is waiting. 17 << 20 is 17 MiB, one over the limit.
  const Case cases[] = {
      {"a 7.5 M-item array",
       R"({"type":"Transition","startVersion":{},"endVersion":{},"modifications":[{"type":"QueryUpdated","queryId":0,"value":)" +
           items + "}]}",
       "the sync server sent a message of more than 500000 values"},
      {"over 16 MiB", std::string(17 << 20, ' '), "the sync server sent a message larger than 16 MiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Loopback l;
    std::vector<CallResult> feed;
    l.backend->set_auth(std::make_shared<auth::StaticToken>("t"));
    l.backend->subscribe_changes(0, [&](CallResult r) { feed.push_back(std::move(r)); });
    // The first normal answer shows that the link is up and query 0 is known, which the raw
    // message depends on.
    ASSERT_TRUE(run_until(*l.backend, [&] { return !feed.empty(); }));
    // Empties the feed so that `feed[0]` below is the reaction to the raw message.
    feed.clear();
    l.server.send_raw(c.message);
    ASSERT_TRUE(run_until(*l.backend, [&] { return !feed.empty(); }));
    ASSERT_FALSE(feed[0]);
    EXPECT_EQ(feed[0].error(), CallError::refused(c.error));
    // The link starts over and the feed comes back.
    ASSERT_TRUE(run_until(*l.backend, [&] { return feed.size() > 1 && feed.back().has_value(); }));
    // The client gave up the link that carried the bad message and opened another.
    EXPECT_GE(l.server.connections.load(), 2);
  }
}

// A token the backend refuses once is refreshed; the writes go only on a
// link that carries the new one.
TEST(SyncConvex, ATokenRefusedOnceIsRefreshedAndNothingGoesUnsigned) {
  test::TempFolder dir;
  auto store = test::open_store(dir.db());
  // Written before the engine starts, so there is something to push from the beginning. Book 0,
  // chapter 1, verse 1 is the key `highlight:1001` checked below.
  ASSERT_TRUE(store.set_highlight({books::BookId(0), 1, 1}, records::HighlightColor::Yellow));
  auto lib = std::make_shared<FakeLibrary>();
  FakeConvex server(lib);
  struct Tokens : auth::TokenSource {
    // `fresh` is made from `stale`, so the two must stay in this order.
    std::string stale = test_support::test_token("u1"), fresh = stale + "2";
    std::atomic<int> refreshes{0};
    auth::TokenResult<std::string> token() override { return refreshes ? fresh : stale; }
    auth::TokenResult<std::string> refresh(std::string_view) override {
      ++refreshes;
      return fresh;
    }
  };
  auto tokens = std::make_shared<Tokens>();
  {
    std::lock_guard lock(server.mutex);
    // Only the stale token is refused; the refreshed one differs by its last character and passes.
    server.rejected.insert(tokens->stale);
  }
  auto backend = ConvexBackend::create(server.url());
  ASSERT_TRUE(backend);
  const auto started = std::chrono::steady_clock::now();
  // The engine takes over the backend, while `tokens` stays shared so the test can read the count
  // afterwards.
  auto handle = start(dir.path(), std::move(*backend), tokens);
  ASSERT_TRUE(handle);
  auto idle = (*handle)->wait_idle(20s);
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(idle) << idle.error().debug();
  // Ends the engine before the results are read, so nothing can still change them.
  handle->reset();
  EXPECT_EQ(tokens->refreshes.load(), 1);
  // No call reached the server on a link without a token it had accepted.
  EXPECT_EQ(server.anonymous_calls.load(), 0);
  std::lock_guard lock(lib->mutex);
  EXPECT_EQ(lib->writes["highlight:1001"], 1);
  std::cout << "token refused once: synced "
            << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms after the start\n";
}

// Refused for good: "Sign in again", nothing sent and no CPU spent, until
// Retry brings a token the backend takes.
TEST(SyncConvex, ARefusedSignInShowsSignInAgainUntilRetry) {
  test::TempFolder dir;
  auto store = test::open_store(dir.db());
  ASSERT_TRUE(store.set_highlight({books::BookId(0), 1, 1}, records::HighlightColor::Yellow));
  auto lib = std::make_shared<FakeLibrary>();
  FakeConvex server(lib);
  const std::string token = test_support::test_token("u1");
  {
    std::lock_guard lock(server.mutex);
    // The token source is static, so a refresh has no other token to offer and the refusal lasts
    // until the server changes its mind.
    server.rejected.insert(token);
  }
  auto backend = ConvexBackend::create(server.url());
  ASSERT_TRUE(backend);
  auto handle = start(dir.path(), std::move(*backend), std::make_shared<auth::StaticToken>(token));
  ASSERT_TRUE(handle);
  // Waiting for idle ends with the refusal as its error instead of running into the 20 s.
  auto refused = (*handle)->wait_idle(20s);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), SyncStatus::error("Sign in again: the token was rejected"));
  // Measured on the thread named "sync" alone, so the work of the test and of the fake server does
  // not count.
  auto cpu_before = test_support::thread_cpu(::getpid(), "sync");
  ASSERT_TRUE(cpu_before);
  const auto from = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(1500ms);
  const auto cpu = *test_support::thread_cpu(::getpid(), "sync") - *cpu_before;
  const auto span = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - from);
  // Less than 5 % of one core, about 75 ms over the 1.5 s. A loop that kept trying to sign in
  // would show up here.
  EXPECT_LT(static_cast<double>(cpu.count()) / static_cast<double>(span.count()), 0.05);
  EXPECT_EQ((*handle)->status(), SyncStatus::error("Sign in again: the token was rejected"));
  // Still the first link: a refused token must not lead to reconnecting.
  EXPECT_EQ(server.connections.load(), 1);
  EXPECT_EQ(server.anonymous_calls.load(), 0);
  {
    std::lock_guard lock(lib->mutex);
    EXPECT_EQ(lib->writes["highlight:1001"], 0);
  }
  {
    std::lock_guard lock(server.mutex);
    // The same token is now accepted. This has to come before retry, or the new attempt would be
    // refused as well.
    server.rejected.clear();
  }
  (*handle)->retry();
  // First waits for the old status to go; otherwise wait_idle could return the earlier refusal
  // again.
  ASSERT_TRUE(test_support::wait_until(
      [&] { return (*handle)->status() != SyncStatus::error("Sign in again: the token was rejected"); }, 10'000ms));
  auto idle = (*handle)->wait_idle(20s);
  ASSERT_TRUE(idle) << idle.error().debug();
  handle->reset();
  std::lock_guard lock(lib->mutex);
  EXPECT_EQ(lib->writes["highlight:1001"], 1);
  std::cout << "sign-in refused: thread \"sync\" used " << cpu.count() << " ms of CPU in " << span.count()
            << " ms while refused\n";
}

// The engine through the socket: random writes and dropped links at every
// point of a push and of a page, many seeds.
TEST(SyncConvex, ReliabilityThroughTheSocket) {
  // The seed fixes every random choice of the data and faults, and the trace names it, so a
  // failing round can be run again with the same ones.
  for (unsigned seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    test::TempFolder dir;
    auto store = test::open_store(dir.db());
    auto lib = std::make_shared<FakeLibrary>();
    // Small pages, so that the remote records can need more than one page and a fault can fall
    // between two.
    lib->page_size = 4;
    FakeConvex server(lib);
    std::mt19937 rng(seed);
    // The keys written locally. It is a set because the ten draws may hit the same verse twice.
    std::set<std::int64_t> mine;
    for (int i = 0; i < 10; ++i) {
      // Verses 1 to 25 of chapter 1, so the keys run from 1001 to 1025.
      std::uint8_t verse = static_cast<std::uint8_t>(1 + rng() % 25);
      mine.insert(1000 + verse);
      ASSERT_TRUE(store.set_highlight({books::BookId(0), 1, verse}, records::HighlightColor(rng() % 6)));
    }
    for (int i = 0; i < 8; ++i) {
      // Keys 2001 to 2025, in chapter 2, which never meet the local ones. So no conflict arises,
      // and each side's records must all survive.
      std::int64_t verse = 2001 + static_cast<std::int64_t>(rng() % 25);
      lib->put(FakeLibrary::verse_key("highlight", verse), test::highlight_record(verse, "orange"));
    }
    auto note = store.save_note_item("a note", {{{books::BookId(0), 1, 1}, {books::BookId(0), 1, 1}}});
    ASSERT_TRUE(note);
    // Faults before and after a write takes effect and around a page; five are drawn, and the same
    // kind may come up more than once.
    const test_support::Fault kinds[] = {test_support::Fault::OfflineBefore, test_support::Fault::OfflineAfter,
                                         test_support::Fault::LosePage, test_support::Fault::DropAfterPage};
    for (int i = 0; i < 5; ++i) lib->faults.push_back(kinds[rng() % 4]);
    convex_backend::Limits limits;
    // Short waits, so that five faults cost little of the 30 s allowed below.
    limits.reconnect = {10ms, 80ms, 30'000ms};
    auto backend = ConvexBackend::create(server.url(), limits);
    ASSERT_TRUE(backend);
    auto handle = start(dir.path(), std::move(*backend), std::make_shared<auth::StaticToken>(test_support::test_token("u")));
    ASSERT_TRUE(handle);
    auto idle = (*handle)->wait_idle(30s);
    ASSERT_TRUE(idle) << "seed " << seed << ": " << idle.error().debug();
    handle->reset();
    std::lock_guard lock(lib->mutex);
    // Every local change was confirmed and has left the queue.
    EXPECT_EQ(test::int_of(store.connection(), "SELECT COUNT(*) FROM outbox"), 0);
    std::size_t remote = 0;
    // Each highlight on the server must exist locally with the same colour. The count below then
    // rules out extra local ones, so the two sides are equal.
    for (auto& [key, s] : lib->records)
      if (key.starts_with("highlight:")) {
        ++remote;
        auto local = test::text_of(store.connection(), "SELECT color FROM highlights WHERE deleted = 0 AND verse = " +
                                                           std::to_string(s.record["verse"].get<std::int64_t>()));
        ASSERT_TRUE(local) << key;
        // The database holds the colour as an index and the server holds its name, so the index is
        // looked up before comparing.
        EXPECT_EQ(records::HIGHLIGHT_COLORS[std::stoi(*local)], s.record["color"].get<std::string>());
      }
    EXPECT_EQ(test::int_of(store.connection(), "SELECT COUNT(*) FROM highlights WHERE deleted = 0"), std::int64_t(remote));
    // One write for each verse, even if its push was repeated after a lost answer or the verse was
    // coloured twice before the start.
    for (auto v : mine) EXPECT_EQ(lib->writes[FakeLibrary::verse_key("highlight", v)], 1) << v;
    EXPECT_EQ(lib->writes["item:" + *note], 1);
    // The note did not come back from the server as a second item.
    EXPECT_EQ(test::int_of(store.connection(), "SELECT COUNT(*) FROM items"), 1);
  }
}

}  // namespace
}  // namespace tolvane::sync
