// The library's files at hosts that fail in their own ways (one where
// nothing listens, addresses the client will not fetch, one that trickles
// a kilobyte every half second) beside a good one, through the real client
// and the loopback stand-in for the backend: none holds up the others, nor
// the pushes.

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/json_tree.h"
#include "core/sync/convex_backend.h"
#include "core/sync/handle.h"
#include "tests/core/study/study_support.h"
#include "tests/support/fake_convex.h"
#include "tests/support/fake_http.h"
#include "tests/support/paths.h"
#include "tests/support/wait.h"

namespace tolvane::sync {
namespace {

using convex_backend::ConvexBackend;
using namespace std::chrono_literals;

// A loopback port nobody listens on.
int closed_port() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  (void)::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  (void)::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(s);
  return ntohs(a.sin_port);
}

json::Ordered text_file(const std::string& uid, const std::string& url) {
  return {{"uid", uid}, {"role", "text"}, {"contentType", "text/plain"}, {"bytes", 2}, {"url", url}};
}

// Serves "/f/{name}" as "text of {name}", and "/slow" a kilobyte every half
// second until stopped.
struct Hosts {
  test_support::FakeHttp good, slow;
  std::atomic<bool> ending{false};
  std::atomic<int> slow_pieces{0};
  std::string dead = "http://127.0.0.1:" + std::to_string(closed_port());

  Hosts() {
    good.server().Get(R"(/f/(\w+))", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content("text of " + std::string(req.matches[1]), "text/plain");
    });
    slow.server().Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/plain", [this](std::size_t, httplib::DataSink& sink) {
        if (ending) return false;
        // The pace is the host's, as a bad connection would set it.
        std::this_thread::sleep_for(500ms);
        const std::string kb(1024, 'x');
        if (!sink.write(kb.data(), kb.size())) return false;
        ++slow_pieces;
        return true;
      });
    });
    good.start();
    slow.start();
  }
  ~Hosts() {
    ending = true;
    slow.stop();
    good.stop();
  }
};

std::string file_text(const std::filesystem::path& dir, const std::string& uid) {
  return test_support::read_file(dir / "files" / uid);
}

std::optional<std::string> row_error(study::StudyStore& store, const std::string& uid) {
  return test::text_of(store.connection(), "SELECT error FROM files WHERE uid = '" + uid + "'");
}

// A study folder and the loopback backend beside the hosts.
struct Fixture {
  test::TempFolder dir;
  study::StudyStore store = test::open_store(dir.db());
  std::shared_ptr<test_support::FakeLibrary> lib = std::make_shared<test_support::FakeLibrary>();
  test_support::FakeConvex server{lib};
  Hosts hosts;

  // The library holds note n1 with these files, in this order.
  void put_note(const std::vector<json::Ordered>& files) {
    auto item = test_support::note_record("n1", "t", json::Ordered::array(), 5);
    for (const json::Ordered& file : files) item["files"].push_back(file);
    lib->put("item:n1", item);
  }
};

// The engine on dir, signed in as u1, with the loopback backend.
Result<std::unique_ptr<SyncHandle>> start_engine(const std::filesystem::path& dir, test_support::FakeConvex& server) {
  auto backend = ConvexBackend::create(server.url());
  if (!backend) return fail(std::move(backend).error());
  return start(dir, std::move(*backend), std::make_shared<auth::StaticToken>(test_support::test_token("u1")));
}

// One unreachable address never stops the others: a host where nothing
// listens waits (for it alone) to be tried again, an address the client
// refuses is that file's error, and the good host's files all come.
TEST(SyncFileHosts, ADeadHostOrARefusedAddressHoldsBackNoOtherFile) {
  Fixture f;
  // In the order the pass meets them: the failing ones first.
  f.put_note({text_file("dead-1", f.hosts.dead + "/f/one"), text_file("dead-2", f.hosts.dead + "/f/two"),
              text_file("local-1", "file:///etc/hostname"), text_file("plain-1", "http://example.com/f/one"),
              text_file("ftp-1", "ftp://files.example.com/one"), text_file("good-1", f.hosts.good.base() + "/f/one"),
              text_file("good-2", f.hosts.good.base() + "/f/two")});

  auto handle = start_engine(f.dir.path(), f.server);
  ASSERT_TRUE(handle) << handle.error().full();
  auto idle = (*handle)->wait_idle(30s);
  ASSERT_TRUE(idle) << idle.error().debug();
  const auto unfinished = (*handle)->unfinished_downloads();
  handle->reset();

  EXPECT_EQ(file_text(f.dir.path(), "good-1"), "text of one");
  EXPECT_EQ(file_text(f.dir.path(), "good-2"), "text of two");
  EXPECT_EQ(row_error(f.store, "local-1"), "URL without a host");
  EXPECT_EQ(row_error(f.store, "plain-1"), "refusing plain http to example.com");
  EXPECT_EQ(row_error(f.store, "ftp-1"), "refusing the URL scheme \"ftp\"");
  // The dead host's files wait without an error of their own.
  EXPECT_EQ(row_error(f.store, "dead-1"), std::nullopt);
  EXPECT_EQ(row_error(f.store, "dead-2"), std::nullopt);
  ASSERT_EQ(unfinished.size(), 5u);
  EXPECT_TRUE(unfinished[0].starts_with("file dead-1: ")) << unfinished[0];
  EXPECT_TRUE(unfinished[1].starts_with("file dead-2: ")) << unfinished[1];
  EXPECT_EQ(unfinished[2], "file local-1: URL without a host");
  EXPECT_EQ(unfinished[3], "file plain-1: refusing plain http to example.com");
  EXPECT_EQ(unfinished[4], "file ftp-1: refusing the URL scheme \"ftp\"");
}

// A host that trickles its file holds back neither the pushes nor the good
// host's files; stopping the engine ends the download at once.
TEST(SyncFileHosts, ATricklingHostHoldsBackNoPushAndNoOtherFile) {
  Fixture f;
  f.put_note({text_file("slow-1", f.hosts.slow.base() + "/slow"), text_file("good-1", f.hosts.good.base() + "/f/one")});

  auto handle = start_engine(f.dir.path(), f.server);
  ASSERT_TRUE(handle) << handle.error().full();
  f.store.on_outbox((*handle)->notifier());
  EXPECT_TRUE(test_support::wait_until([&] { return file_text(f.dir.path(), "good-1") == "text of one"; }))
      << "the good host's file waited for the slow one";
  EXPECT_TRUE(test_support::wait_until([&] { return f.hosts.slow_pieces >= 1; })) << "the slow host was never asked";

  // A highlight made while the slow file comes reaches the backend.
  ASSERT_TRUE(f.store.set_highlight({books::BookId(42), 3, 16}, records::HighlightColor::Yellow));
  EXPECT_TRUE(test_support::wait_until([&] {
    std::lock_guard lock(f.lib->mutex);
    return f.lib->writes["highlight:42003016"] == 1;
  })) << "the push waited for the download";
  EXPECT_EQ((*handle)->status(), SyncStatus::syncing(0));

  const auto stopping = std::chrono::steady_clock::now();
  handle->reset();
  EXPECT_LT(std::chrono::steady_clock::now() - stopping, 10s);
  EXPECT_FALSE(std::filesystem::exists(f.dir.path() / "files" / "slow-1"));
}

// Beside its idle limit a download has a limit on its whole time: a host
// that never goes quiet still cannot keep one going.
TEST(SyncFileHosts, ADownloadEndsAtItsTotalLimit) {
  test::TempFolder dir;
  Hosts hosts;
  convex_backend::Limits limits;
  limits.download = 1500ms;
  auto backend = ConvexBackend::create("http://127.0.0.1:1", limits);
  ASSERT_TRUE(backend);
  const auto started = std::chrono::steady_clock::now();
  auto got = (*backend)->download(hosts.slow.base() + "/slow", dir.path() / "slow.tmp", 1 << 20);
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().is_offline()) << got.error().debug();
  EXPECT_GE(took, 1400ms);
  EXPECT_LT(took, 10s);
  EXPECT_GE(hosts.slow_pieces.load(), 1);
}

}  // namespace
}  // namespace tolvane::sync
