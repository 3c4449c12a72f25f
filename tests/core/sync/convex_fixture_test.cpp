// Our websocket client's messages against those the backend's own client
// library sent in the same situations (tests/fixtures/convex_client/,
// recorded by tools/record_convex_client.mjs): the same upgrade path, the
// same messages in the same order, key by key and type by type.

#include <gtest/gtest.h>

#include <cctype>

#include "core/json_tree.h"
#include "core/sync/convex_backend.h"
#include "tests/support/fake_convex.h"
#include "tests/support/paths.h"

namespace tolvane::sync {
namespace {

using namespace std::chrono_literals;
using convex_backend::ConvexBackend;
using test_support::FakeConvex;
using test_support::FakeLibrary;

// One scenario as the recorded client played it. The token is kept because it has to be given to
// our client too, or the messages that carry it would differ.
struct Recorded {
  std::string token;
  std::vector<FakeConvex::Link> links;  // the accepted ones
};

Recorded recorded(const std::string& scenario) {
  auto text = test_support::read_file(std::filesystem::path(TOLVANE_TEST_FIXTURES) / "convex_client" / (scenario + ".json"));
  // Parsing without exceptions turns a broken or empty fixture into a value that is not an object,
  // which then fails the expectation with the scenario's name.
  auto doc = json::Ordered::parse(text, nullptr, false);
  EXPECT_TRUE(doc.is_object()) << scenario;
  Recorded r;
  if (!doc.is_object()) return r;
  r.token = doc["token"].get<std::string>();
  for (const auto& c : doc["connections"]) {
    // The fake server's log holds no refused attempts, so they are dropped here too and both lists
    // line up by index.
    if (c.value("refused", false)) continue;
    FakeConvex::Link l{c["path"].get<std::string>(), {}};
    for (const auto& m : c["messages"]) l.messages.push_back(json::dump(m));
    r.links.push_back(std::move(l));
  }
  return r;
}

// JavaScript has one number type: integers and floats are alike.
const char* type_name(const json::Ordered& v) {
  if (v.is_number()) return "number";
  if (v.is_string()) return "string";
  if (v.is_boolean()) return "boolean";
  if (v.is_null()) return "null";
  if (v.is_array()) return "array";
  return "object";
}

// 8-4-4-4-12 lower-case hex digits, version 4, variant 10xx.
bool is_uuid_v4(const std::string& s) {
  if (s.size() != 36) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    // Refuses a missing dash and a misplaced one alike.
    if (dash != (s[i] == '-')) return false;
    if (!dash && !(std::isdigit(static_cast<unsigned char>(s[i])) || (s[i] >= 'a' && s[i] <= 'f'))) return false;
  }
  // Character 14 opens the third group and holds the version. Character 19 opens the fourth, and
  // its top two bits must be 10, which leaves the digits 8, 9, a and b.
  return s[14] == '4' && std::string_view("89ab").find(s[19]) != std::string_view::npos;
}

// Values that differ from run to run: only their types are compared.
bool varies(const std::string& key) {
  return key == "clientTs" || key == "sessionId" || key == "maxObservedTimestamp";
}

// Keys of a message in the same order; deeper objects (arguments) as key
// sets, since the order of an argument object's keys means nothing.
void compare(const json::Ordered& want, const json::Ordered& got, const std::string& where, bool ordered) {
  // A failed ASSERT leaves only this call, so the caller goes on with the neighbouring keys and
  // one run can report several differences.
  ASSERT_STREQ(type_name(got), type_name(want)) << where;
  if (want.is_object()) {
    std::vector<std::string> wk, gk;
    for (const auto& [k, v] : want.items()) wk.push_back(k);
    for (const auto& [k, v] : got.items()) gk.push_back(k);
    if (!ordered) {
      std::sort(wk.begin(), wk.end());
      std::sort(gk.begin(), gk.end());
    }
    // The keys must match before the loop below, which looks up each wanted key in the other
    // object and may not ask for one that is absent.
    ASSERT_EQ(gk, wk) << where << ": " << got.dump();
    for (const auto& k : wk) {
      if (varies(k)) {
        EXPECT_STREQ(type_name(got[k]), type_name(want[k])) << where << "." << k;
        continue;
      }
      compare(want[k], got[k], where + "." + k, false);
    }
  } else if (want.is_array()) {
    ASSERT_EQ(got.size(), want.size()) << where << ": " << got.dump();
    for (std::size_t i = 0; i < want.size(); ++i) compare(want[i], got[i], where + "[" + std::to_string(i) + "]", false);
  } else if (want.is_number()) {
    // Compared as doubles, so 5 and 5.0 are equal, as they are in JavaScript.
    EXPECT_EQ(got.get<double>(), want.get<double>()) << where;
  } else {
    EXPECT_EQ(got, want) << where;
  }
}

void compare_links(const std::vector<FakeConvex::Link>& want, const std::vector<FakeConvex::Link>& got) {
  ASSERT_EQ(got.size(), want.size()) << "links";
  std::optional<std::string> session;
  for (std::size_t i = 0; i < want.size(); ++i) {
    std::string where = "link " + std::to_string(i);
    EXPECT_EQ(got[i].path, want[i].path) << where;
    ASSERT_EQ(got[i].messages.size(), want[i].messages.size()) << where;
    for (std::size_t j = 0; j < want[i].messages.size(); ++j) {
      auto w = json::Ordered::parse(want[i].messages[j]);
      auto g = json::Ordered::parse(got[i].messages[j]);
      compare(w, g, where + " message " + std::to_string(j), true);
      if (g.value("type", "") == "Connect") {
        // The comparison above checks only the types of sessionId and clientTs, so their values
        // are checked here.
        auto id = g["sessionId"].get<std::string>();
        EXPECT_TRUE(is_uuid_v4(id)) << id;
        // One client instance keeps its session across links.
        if (session) {
          EXPECT_EQ(id, *session);
        }
        session = id;
        auto ts = g["clientTs"].get<std::int64_t>();
        auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
        EXPECT_LE(ts, now);
        // Both times are in milliseconds. A clientTs in seconds would pass the check against now
        // but is far more than a minute behind, so it fails here.
        EXPECT_GT(ts, now - 60'000);
      }
    }
  }
}

// Our client connected to a fake server through a shared fake library. Members are destroyed in
// reverse order, so the backend goes before the server it is linked to.
struct Client {
  std::shared_ptr<FakeLibrary> lib = std::make_shared<FakeLibrary>();
  FakeConvex server{lib};
  std::unique_ptr<ConvexBackend> backend;
  explicit Client(const std::string& token) {
    convex_backend::Limits limits;
    limits.reconnect = {10ms, 40ms, 30'000ms};
    auto b = ConvexBackend::create(server.url(), limits);
    EXPECT_TRUE(b);
    backend = std::move(*b);
    backend->set_auth(std::make_shared<auth::StaticToken>(token));
    // Connected and authenticated, as the recorded client was before each
    // scenario went on.
    EXPECT_TRUE(until(1, 3));
  }
  // Runs the client until the server has seen `links` links and the last
  // of them `messages` messages (at most 10 s).
  bool until(std::size_t links, std::size_t messages) {
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
      backend->park(20ms);
      auto log = server.log();
      // The counts must match exactly: a client that sends too much never matches and runs into
      // the deadline. links has to be at least 1, since the last link is read once the sizes
      // agree.
      if (log.size() == links && log.back().messages.size() == messages) {
        // Nothing more may follow.
        backend->park(150ms);
        // Counts are not looked at again after the extra wait. A message that came during it is
        // caught by compare_links, which the tests give a fresh log.
        return true;
      }
    }
    // On a timeout the whole log is reported, so the failure shows which message was missing or
    // extra.
    for (const auto& l : server.log()) {
      ADD_FAILURE() << "link " << l.path;
      for (const auto& m : l.messages) ADD_FAILURE() << "  " << m;
    }
    return false;
  }
};

TEST(SyncConvexFixture, FirstConnection) {
  auto want = recorded("first_connection");
  Client c(want.token);
  ASSERT_TRUE(c.until(1, want.links[0].messages.size()));
  compare_links(want.links, c.server.log());
}

TEST(SyncConvexFixture, ReconnectAfterADrop) {
  auto want = recorded("reconnect");
  Client c(want.token);
  c.backend->subscribe_changes(5, [](CallResult) {});
  ASSERT_TRUE(c.backend->mutate("library/sync:now", json::Ordered::object()));
  // The mutation has been answered and the subscription is still open when the link drops. The
  // second link must therefore carry what the recorded client sent from that same state.
  c.server.kill_all();
  ASSERT_TRUE(c.until(2, want.links[1].messages.size()));
  compare_links(want.links, c.server.log());
}

TEST(SyncConvexFixture, ReconnectAfterAClosingFrameAndARefusal) {
  auto want = recorded("reconnect_after_close");
  Client c(want.token);
  // Set before the close, so that the first attempt to come back is the one refused; afterwards
  // the client might already be connected. The refusal adds no link, so two are still expected.
  c.server.refuse_next = 1;
  c.server.close_all(4000, "closed by the stand-in");
  ASSERT_TRUE(c.until(2, want.links[1].messages.size()));
  compare_links(want.links, c.server.log());
}

TEST(SyncConvexFixture, OneShotQuery) {
  auto want = recorded("query");
  Client c(want.token);
  auto r = c.backend->query("library/items:read", json::Ordered{{"uid", "abc"}});
  ASSERT_TRUE(r) << r.error().debug();
  ASSERT_TRUE(c.until(1, want.links[0].messages.size()));
  compare_links(want.links, c.server.log());
}

TEST(SyncConvexFixture, MutationAndAction) {
  {
    auto want = recorded("mutation");
    Client c(want.token);
    // Argument values are compared too, so the numbers and strings here have to stay the ones in
    // the fixture. The block ends this client and its server before the action scenario starts its
    // own.
    auto r = c.backend->mutate("library/highlights:set", json::Ordered{{"verse", 1001001}, {"color", "green"}, {"baseSeq", 0}});
    ASSERT_TRUE(r) << r.error().debug();
    ASSERT_TRUE(c.until(1, want.links[0].messages.size()));
    compare_links(want.links, c.server.log());
  }
  auto want = recorded("action");
  Client c(want.token);
  auto r = c.backend->action("library/search:search", json::Ordered{{"query", "grace"}, {"limit", 5}});
  ASSERT_TRUE(r) << r.error().debug();
  ASSERT_TRUE(c.until(1, want.links[0].messages.size()));
  compare_links(want.links, c.server.log());
}

TEST(SyncConvexFixture, AuthenticateAgainOnTheSameLink) {
  auto want = recorded("authenticate_again");
  Client c(want.token);
  // The token is the same one again. The new authentication has to go over the open link: a client
  // that reconnected for it would show a second link, and the wait for one would fail.
  c.backend->set_auth(std::make_shared<auth::StaticToken>(want.token));
  ASSERT_TRUE(c.until(1, want.links[0].messages.size()));
  compare_links(want.links, c.server.log());
}

}  // namespace
}  // namespace tolvane::sync
