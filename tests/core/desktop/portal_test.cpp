// The desktop's preferences over a private session bus with a stand-in
// portal (tests/support/portal_stub.py): the first reads, SettingChanged,
// and a bus without a portal.

#include "core/desktop/portal.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/build_paths.h"

namespace tolvane::desktop {
namespace {

using namespace std::chrono_literals;

// A line from `fd`, or empty at its end.
std::string read_line(int fd) {
  std::string line;
  char c = 0;
  while (::read(fd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

// A private bus (stopped by its process id) and, on it, the stand-in
// portal started with `settings` ("namespace key u32|bool value").
struct Bus {
  pid_t bus = -1, stub = -1;
  int stub_in = -1, stub_out = -1;
  std::string address;

  Bus() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    bus = ::fork();
    if (bus == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      ::fcntl(fds[1], F_SETFD, 0);
      const std::string print = "--print-address=" + std::to_string(fds[1]);
      ::execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile", print.c_str(),
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    address = read_line(fds[0]);
    ::close(fds[0]);
  }

  // Empty on success.
  std::string start_portal(const std::vector<std::string>& settings) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return "pipe failed";
    stub = ::fork();
    if (stub == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      ::dup2(in[0], STDIN_FILENO);
      ::dup2(out[1], STDOUT_FILENO);
      ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
      const std::string script = std::string(TOLVANE_SOURCE_DIR) + "/tests/support/portal_stub.py";
      std::vector<const char*> argv{"/usr/bin/python3", script.c_str()};
      for (const auto& s : settings) argv.push_back(s.c_str());
      argv.push_back(nullptr);
      ::execv(argv[0], const_cast<char* const*>(argv.data()));
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    stub_in = in[1];
    stub_out = out[0];
    const std::string line = read_line(stub_out);
    return line == "ready" ? std::string() : "the stand-in portal did not start (python3-gi): " + line;
  }

  // Changes a setting the way the desktop would, and waits until the
  // signal is on the bus.
  void change(const std::string& setting) {
    const std::string line = setting + "\n";
    ASSERT_EQ(::write(stub_in, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    ASSERT_EQ(read_line(stub_out), "sent");
  }

  ~Bus() {
    if (stub_in >= 0) ::close(stub_in);
    if (stub_out >= 0) ::close(stub_out);
    for (pid_t pid : {stub, bus})
      if (pid > 0) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
      }
  }
};

// Collects the portal's change reports.
struct Changes {
  std::mutex mutex;
  std::condition_variable cv;
  int count = 0;
  std::function<void()> callback() {
    return [this] {
      std::lock_guard lock(mutex);
      ++count;
      cv.notify_all();
    };
  }
  // Waits (at most 10 s) until `done` holds of the portal's answers.
  template <class Done>
  bool wait(const Portal& portal, Done done) {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, 10s, [&] { return done(portal.preferences()); });
  }
};

TEST(Portal, ReadsTheDesktopsPreferencesAndFollowsTheirChanges) {
  Bus bus;
  ASSERT_FALSE(bus.address.empty()) << "dbus-daemon did not start";
  const std::string started = bus.start_portal({"org.freedesktop.appearance color-scheme u32 1"});
  ASSERT_TRUE(started.empty()) << started;
  Changes changes;
  auto portal = Portal::connect(changes.callback(), bus.address);
  ASSERT_TRUE(portal);
  ASSERT_TRUE(changes.wait(*portal, [](const Preferences& p) { return p.dark == true; }));
  EXPECT_EQ(portal->preferences().reduce_motion, std::nullopt) << "a setting the portal lacks says nothing";

  bus.change("org.freedesktop.appearance color-scheme u32 0");
  EXPECT_TRUE(changes.wait(*portal, [](const Preferences& p) { return p.dark == false; }))
      << "no preference is light";
  bus.change("org.gnome.desktop.interface enable-animations bool false");
  EXPECT_TRUE(changes.wait(*portal, [](const Preferences& p) { return p.reduce_motion == true; }));
  bus.change("org.freedesktop.appearance color-scheme u32 1");
  EXPECT_TRUE(changes.wait(*portal, [](const Preferences& p) { return p.dark == true; }));
  // Another namespace's setting moves nothing.
  const int before = [&] {
    std::lock_guard lock(changes.mutex);
    return changes.count;
  }();
  bus.change("org.example.other color-scheme u32 0");
  bus.change("org.gnome.desktop.interface enable-animations bool true");
  EXPECT_TRUE(changes.wait(*portal, [](const Preferences& p) { return p.reduce_motion == false; }));
  std::lock_guard lock(changes.mutex);
  EXPECT_EQ(changes.count, before + 1);
  EXPECT_EQ(portal->preferences().dark, true);
}

TEST(Portal, ABusWithoutAPortalOrNoBusSaysNothing) {
  Bus bus;
  ASSERT_FALSE(bus.address.empty()) << "dbus-daemon did not start";
  Changes changes;
  {
    auto portal = Portal::connect(changes.callback(), bus.address);
    ASSERT_TRUE(portal);
    EXPECT_EQ(portal->preferences(), Preferences{});
  }  // stops at once, reads or not
  auto nowhere = Portal::connect(changes.callback(), "unix:path=/nonexistent/tolvane-bus");
  ASSERT_TRUE(nowhere);
  EXPECT_EQ(nowhere->preferences(), Preferences{});
  EXPECT_EQ(changes.count, 0);
}

}  // namespace
}  // namespace tolvane::desktop
