// `tolvane sync` as its own process against the loopback fake while the
// backend is away: it reconnects by itself once the backend is back, and
// costs almost no CPU while it waits; a refused token stops it with
// "Sign in again" and sends nothing.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/study/store.h"
#include "tests/core/study/study_support.h"
#include "tests/support/build_paths.h"
#include "tests/support/fake_convex.h"
#include "tests/support/proc_cpu.h"
#include "tests/support/wait.h"
#include "tests/support/program_args.h"


namespace tolvane::cli {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test_support::FakeConvex;
using test_support::FakeLibrary;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// `tolvane sync --timeout 30` on `home`, talking to `url`.
class SyncProcess {
 public:
  SyncProcess(const fs::path& home, const std::string& url, const std::string& token)
      : out_(home.string() + ".out"), err_(home.string() + ".err") {
    const test_support::ProgramArgs program({"sync", "--timeout", "30"},
                                            {"TOLVANE_HOME=" + home.string(), "TOLVANE_OFFSCREEN=1",
                                             "TOLVANE_CONVEX_URL=" + url, "TOLVANE_API_TOKEN=" + token});
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    EXPECT_EQ(posix_spawn(&pid_, TOLVANE_EXE, &actions, nullptr, program.argv(), program.envp()), 0);
    posix_spawn_file_actions_destroy(&actions);
  }
  ~SyncProcess() {
    if (!status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    std::error_code ec;
    fs::remove(out_, ec);
    fs::remove(err_, ec);
  }
  SyncProcess(const SyncProcess&) = delete;
  SyncProcess& operator=(const SyncProcess&) = delete;

  std::chrono::milliseconds cpu() const { return test_support::process_cpu(pid_).value_or(0ms); }

  // Its exit status, once it ended within `limit`.
  std::optional<int> wait(std::chrono::milliseconds limit) {
    test_support::wait_until(
        [&] {
          int status = 0;
          if (::waitpid(pid_, &status, WNOHANG) == pid_) status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
          return status_.has_value();
        },
        [] { std::this_thread::sleep_for(10ms); }, limit);
    return status_;
  }
  std::string out() const { return slurp(out_); }
  std::string err() const { return slurp(err_); }

 private:
  fs::path out_, err_;
  pid_t pid_ = -1;
  std::optional<int> status_;
};

class SyncOutage : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = fs::temp_directory_path() / fmt::format("tolvane-sync-outage-{}-{}", ::getpid(), counter_++);
    fs::create_directories(home_);
    auto store = test::open_store(home_ / "study.sqlite");
    ASSERT_TRUE(store.set_highlight({books::BookId(0), 1, 1}, records::HighlightColor::Yellow));
  }
  void TearDown() override { fs::remove_all(home_); }

  int writes() {
    std::lock_guard lock(lib->mutex);
    return lib->writes["highlight:1001"];
  }

  static inline int counter_ = 0;
  fs::path home_;
  std::shared_ptr<FakeLibrary> lib = std::make_shared<FakeLibrary>();
};

// The CPU a process used over `span` of waiting, as a share of it.
double share(std::chrono::milliseconds cpu, Clock::duration span) {
  return static_cast<double>(cpu.count()) /
         static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(span).count());
}

// Up again after the first call has given up on the link and the push's
// wait has passed.
TEST_F(SyncOutage, DownAtStartAndUpSixSecondsLater) {
  FakeConvex server(lib);
  server.refuse = true;
  SyncProcess sync(home_, server.url(), test_support::test_token("u1"));
  const auto started = Clock::now();
  // Past its start-up, the process only waits for the backend.
  std::this_thread::sleep_until(started + 1s);
  const auto cpu_before = sync.cpu();
  const auto from = Clock::now();
  std::this_thread::sleep_until(started + 6s);
  const double waiting = share(sync.cpu() - cpu_before, Clock::now() - from);
  EXPECT_EQ(server.connections.load(), 0);
  EXPECT_LT(waiting, 0.05);
  std::cout << fmt::format("down at start: CPU {:.1f} % while waiting\n", waiting * 100);
  server.refuse = false;
  const auto up = Clock::now();
  ASSERT_TRUE(test_support::wait_until([&] { return server.connections.load() > 0; }, 15'000ms))
      << "no connection after the backend came back";
  const auto reconnect = Clock::now() - up;
  auto status = sync.wait(15s);
  ASSERT_TRUE(status) << "still running";
  EXPECT_EQ(*status, 0) << sync.err();
  EXPECT_TRUE(sync.out().starts_with("synced with ")) << sync.out();
  EXPECT_EQ(writes(), 1);
  // The reconnection back-off is at 4 s by then (a slow start moves the
  // attempts a little).
  EXPECT_LT(reconnect, 6s);
  std::cout << fmt::format("down at start: reconnected {} ms after the backend came back\n",
                           std::chrono::duration_cast<std::chrono::milliseconds>(reconnect).count());
}

TEST_F(SyncOutage, AnOutageDuringAPush) {
  FakeConvex server(lib);
  std::atomic<bool> tripped{false};
  {
    std::lock_guard lock(lib->mutex);
    // The first write takes the backend away (its answer is lost with the
    // link) for longer than a call waits for a link.
    lib->faults.push_back(test_support::Fault::OfflineAfter);
    lib->override_call = [&](std::string_view name, const json::Ordered&) -> std::optional<sync::CallResult> {
      if (name == "library/highlights:set" && !tripped.exchange(true)) server.refuse = true;
      return std::nullopt;
    };
  }
  SyncProcess sync(home_, server.url(), test_support::test_token("u1"));
  ASSERT_TRUE(test_support::wait_until([&] { return tripped.load(); }, 20'000ms)) << sync.err();
  const auto down = Clock::now();
  const int links = server.connections.load();
  std::this_thread::sleep_until(down + 500ms);
  const auto cpu_before = sync.cpu();
  const auto from = Clock::now();
  // The push gives up on the link 3 s after it went and would try again
  // a second later; the reconnection attempt 3.75 s after the loss finds
  // the backend still away, the next one comes 7.75 s after it.
  std::this_thread::sleep_until(down + 5s);
  const double waiting = share(sync.cpu() - cpu_before, Clock::now() - from);
  EXPECT_LT(waiting, 0.05);
  std::cout << fmt::format("outage during a push: CPU {:.1f} % while waiting\n", waiting * 100);
  server.refuse = false;
  const auto up = Clock::now();
  ASSERT_TRUE(test_support::wait_until([&] { return server.connections.load() > links; }, 15'000ms))
      << "no connection after the backend came back";
  const auto reconnect = Clock::now() - up;
  auto status = sync.wait(15s);
  ASSERT_TRUE(status) << "still running";
  EXPECT_EQ(*status, 0) << sync.err();
  EXPECT_EQ(writes(), 1);
  EXPECT_LT(reconnect, 5s);
  std::cout << fmt::format("outage during a push: reconnected {} ms after the backend came back\n",
                           std::chrono::duration_cast<std::chrono::milliseconds>(reconnect).count());
}

TEST_F(SyncOutage, ARefusedTokenStopsWithSignInAgainAndSendsNothing) {
  FakeConvex server(lib);
  const std::string token = test_support::test_token("u1");
  {
    std::lock_guard lock(server.mutex);
    server.rejected.insert(token);
  }
  SyncProcess sync(home_, server.url(), token);
  const auto started = Clock::now();
  auto status = sync.wait(20s);
  const auto took = Clock::now() - started;
  ASSERT_TRUE(status) << "still running";
  EXPECT_EQ(*status, 1);
  EXPECT_EQ(sync.err(), "error: not synced: Sign in again: the token was rejected\n");
  EXPECT_EQ(server.anonymous_calls.load(), 0);
  EXPECT_EQ(writes(), 0);
  EXPECT_LT(took, 10s);
  std::cout << fmt::format("refused token: \"Sign in again\" after {} ms\n",
                           std::chrono::duration_cast<std::chrono::milliseconds>(took).count());
}

}  // namespace
}  // namespace tolvane::cli
