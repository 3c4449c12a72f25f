// `tolvane sync` against the loopback fake backend, with a fixed token.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <sstream>

#include "app/cli/cli.h"
#include "core/json_tree.h"
#include "tests/core/study/study_support.h"
#include "tests/support/fake_convex.h"
#include "tests/support/fake_http.h"
#include "tests/support/paths.h"

namespace tolvane::cli {
namespace {

// Points the command at one token and server for the life of the object. An empty url unsets the
// variable, which is how a test asks for no server. The destructor clears both variables instead
// of putting earlier values back, so two of these must not overlap: the end of the inner one would
// strip the outer one's settings.
struct Env {
  Env(const char* token, const std::string& url) {
    ::setenv("TOLVANE_API_TOKEN", token, 1);
    if (url.empty())
      ::unsetenv("TOLVANE_CONVEX_URL");
    else
      ::setenv("TOLVANE_CONVEX_URL", url.c_str(), 1);
  }
  ~Env() {
    ::unsetenv("TOLVANE_API_TOKEN");
    ::unsetenv("TOLVANE_CONVEX_URL");
  }
};

struct Ran {
  Result<void> result;
  std::string out, err;
};

Ran sync(const std::filesystem::path& dir, std::vector<std::string> extra = {}) {
  std::vector<std::string> args{"sync"};
  args.insert(args.end(), extra.begin(), extra.end());
  std::ostringstream out, err;
  auto r = run(args, dir, Output{out, err});
  // An empty optional from run, meaning no such command, becomes a failed result, so the tests
  // have a single kind of outcome to check.
  return {r ? std::move(*r) : Result<void>(fail("not a command")), out.str(), err.str()};
}

TEST(SyncCommand, PrintsTheCursorAndThisRunsConflicts) {
  test::TempFolder dir;
  auto lib = std::make_shared<test_support::FakeLibrary>();
  test_support::FakeConvex server(lib);
  {
    // The inner block closes the store before the command opens the same database.
    auto store = test::open_store(dir.db());
    ASSERT_TRUE(store.set_highlight({books::BookId(0), 1, 1}, records::HighlightColor::Yellow));
    // A conflict of an earlier run is not reported again.
    test::exec(store.connection(), "INSERT INTO conflicts(kind, key, mine, theirs, at) VALUES ('highlight', 1005, 'null', '\"blue\"', 1)");
  }
  json::Ordered green = {{"type", "highlight"}, {"uid", "h"}, {"seq", 0}, {"verse", 1001}, {"color", "green"}};
  // The library key 1001 is Genesis 1:1, the verse highlighted yellow above, so the two sides
  // disagree. The earlier conflict sits on 1005, another verse, and would show up as a line of its
  // own if it were reported.
  lib->put("highlight:1001", green);
  Env env(test_support::test_token("u1").c_str(), server.url());
  auto ran = sync(dir.path(), {"--wait"});
  ASSERT_TRUE(ran.result) << ran.result.error().full();
  // The backend's green wins over the local yellow, and the count of one highlight shows that the
  // two became a single record.
  EXPECT_EQ(ran.out, "synced with " + server.url() +
                         ": cursor 1, 1 highlights, 0 bookmarks\n"
                         "conflict on highlight Genesis 1:1: kept \"green\" over this device's \"yellow\"\n");
}

// A row the backend refused in one run is sent again by the next, and
// the old refusal is not reported as this run's outcome.
TEST(SyncCommand, SendsRowsAgainOnceTheBackendStopsRefusing) {
  test::TempFolder dir;
  auto lib = std::make_shared<test_support::FakeLibrary>();
  test_support::FakeConvex server(lib);
  {
    auto store = test::open_store(dir.db());
    ASSERT_TRUE(store.set_highlight({books::BookId(0), 1, 1}, records::HighlightColor::Yellow));
  }
  {
    std::lock_guard lock(lib->mutex);
    // Refuses just the highlight write; the empty optional leaves other calls to the fake's normal
    // handling. The mutex is held because the server answers from its own threads.
    lib->override_call = [](std::string_view name, const json::Ordered&) -> std::optional<sync::CallResult> {
      if (name != "library/highlights:set") return std::nullopt;
      return std::unexpected(sync::CallError::refused("highlights are closed today"));
    };
  }
  Env env(test_support::test_token("u1").c_str(), server.url());
  auto refused = sync(dir.path());
  ASSERT_FALSE(refused.result);
  EXPECT_EQ(refused.result.error().message(), "not synced: highlights are closed today");
  {
    std::lock_guard lock(lib->mutex);
    lib->override_call = nullptr;
  }
  auto ran = sync(dir.path());
  ASSERT_TRUE(ran.result) << ran.result.error().full();
  EXPECT_EQ(ran.out, "synced with " + server.url() + ": cursor 1, 1 highlights, 0 bookmarks\n");
  std::lock_guard lock(lib->mutex);
  // Two calls but one write: the refused call reached the backend without changing the library.
  EXPECT_EQ(lib->writes["highlight:1001"], 1);
  EXPECT_EQ(std::count(lib->calls.begin(), lib->calls.end(), "library/highlights:set"), 2);
}

// A run that could not fetch every file says which and why, and fails,
// though the changes themselves went both ways.
TEST(SyncCommand, FilesThatCouldNotBeDownloadedFailTheRun) {
  test::TempFolder dir;
  auto lib = std::make_shared<test_support::FakeLibrary>();
  test_support::FakeConvex server(lib);
  test_support::FakeHttp files;
  files.server().Get("/f/one", [](const httplib::Request&, httplib::Response& res) { res.set_content("one", "text/plain"); });
  // Atomic because the handler reads it on a server thread while the test thread changes it.
  std::atomic<bool> back{false};
  files.server().Get("/f/gone", [&back](const httplib::Request&, httplib::Response& res) {
    if (back)
      res.set_content("back", "text/plain");
    else
      res.status = 404;
  });
  files.start();
  auto file = [](const std::string& uid, const std::string& url) {
    return json::Ordered{{"uid", uid}, {"role", "text"}, {"contentType", "text/plain"}, {"bytes", 3}, {"url", url}};
  };
  auto item = test_support::note_record("n1", "t", json::Ordered::array(), 5);
  item["files"].push_back(file("gone-1", files.base() + "/f/gone"));
  item["files"].push_back(file("one-1", files.base() + "/f/one"));
  lib->put("item:n1", item);
  Env env(test_support::test_token("u1").c_str(), server.url());
  auto ran = sync(dir.path());
  ASSERT_FALSE(ran.result);
  // The error gives just the count; the file and its reason go to the error stream.
  EXPECT_EQ(ran.result.error().full(), "1 of the library's files could not be downloaded");
  EXPECT_EQ(ran.err, "not downloaded: file gone-1: HTTP 404 for a file\n");
  EXPECT_TRUE(ran.out.starts_with("synced with " + server.url() + ": cursor 1")) << ran.out;
  EXPECT_EQ(test_support::read_file(dir.path() / "files" / "one-1"), "one");
  // With every file in place the next run succeeds.
  back = true;
  // Nothing new is put into the library between the runs, so the second one has to notice by
  // itself that a file is still missing.
  auto again = sync(dir.path());
  EXPECT_TRUE(again.result) << again.result.error().full() << "\n" << again.err;
}

TEST(SyncCommand, RefusesBeforeAnyNetwork) {
  test::TempFolder dir;
  {
    // No server is started in this test; each case must fail on a check made before connecting.
    Env env("t", "");
    auto ran = sync(dir.path());
    ASSERT_FALSE(ran.result);
    EXPECT_EQ(ran.result.error().message(), "no sync server is set (TOLVANE_CONVEX_URL)");
  }
  Env env("t", "http://127.0.0.1:9");
  auto bad = sync(dir.path(), {"--timeout", "abc"});
  ASSERT_FALSE(bad.result);
  EXPECT_EQ(bad.result.error().full(), "--timeout <seconds>: invalid digit found in string");
  {
    auto store = test::open_store(dir.db());
    ASSERT_TRUE(store.set_setting("app", R"({"library_consent":false})"));
  }
  auto off = sync(dir.path());
  ASSERT_FALSE(off.result);
  EXPECT_EQ(off.result.error().message(), "library sync is turned off on this computer (library_consent is false)");

  // The answer is read beside other values of any depth.
  {
    auto store = test::open_store(dir.db());
    // 50,000 arrays inside each other could exhaust the stack of a parser that calls itself for
    // each level. The consent flag comes after them, so the reader has to get past them to find
    // it.
    const std::string deep = std::string(50'000, '[') + std::string(50'000, ']');
    ASSERT_TRUE(store.set_setting("app", R"({"later":)" + deep + R"(,"library_consent":false})"));
  }
  auto deep_off = sync(dir.path());
  ASSERT_FALSE(deep_off.result);
  EXPECT_EQ(deep_off.result.error().message(),
            "library sync is turned off on this computer (library_consent is false)");
}

TEST(SyncCommand, TimeoutZeroReportsTheStatus) {
  test::TempFolder dir;
  auto lib = std::make_shared<test_support::FakeLibrary>();
  test_support::FakeConvex server(lib);
  Env env(test_support::test_token("u1").c_str(), server.url());
  // A wait of 0 seconds ends before the sync can finish even though the server is up, so the run
  // fails and reports the state it had reached.
  auto ran = sync(dir.path(), {"--timeout", "0"});
  ASSERT_FALSE(ran.result);
  EXPECT_EQ(ran.result.error().message(), "not synced after 0 s: Syncing(0)");
}

}  // namespace
}  // namespace tolvane::cli
