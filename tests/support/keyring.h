#pragma once
// A desktop keyring of our own: a private D-Bus session bus with an
// unlocked gnome-keyring on it, in a private home folder; both run in the
// foreground as children of the test and are stopped by their process ids.

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tolvane::test {

class PrivateKeyring {
 public:
  PrivateKeyring() = default;
  PrivateKeyring(const PrivateKeyring&) = delete;
  PrivateKeyring& operator=(const PrivateKeyring&) = delete;
  ~PrivateKeyring() { stop(); }

  // Empty on success, else what went wrong.
  std::string start() {
    static std::atomic<int> counter{0};
    home_ = std::filesystem::temp_directory_path() /
            ("tolvane-keyring-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::error_code ec;
    std::filesystem::remove_all(home_, ec);
    std::filesystem::create_directories(home_ / ".cache");
    std::filesystem::create_directories(home_ / "run");
    ::chmod((home_ / "run").c_str(), 0700);

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return "pipe failed";
    bus_pid_ = ::fork();
    if (bus_pid_ < 0) return "fork failed";
    if (bus_pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      quiet();
      ::fcntl(fds[1], F_SETFD, 0);
      setup_env();
      std::string print = "--print-address=" + std::to_string(fds[1]);
      ::execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile", print.c_str(),
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    std::string line;
    char c = 0;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(fds[0]);
    if (line.empty()) return "dbus-daemon did not start (is the dbus package installed?)";
    address_ = line;

    // The keyring daemon stays in the foreground, a child of ours stopped
    // by its process id (left to itself it forks away from its launcher,
    // and may outlive the run).
    if (std::string why = start_keyring(true); !why.empty()) return why;

    if (const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS")) saved_address_ = old;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
    return {};
  }

  void stop() {
    stop_keyring();
    if (bus_pid_ > 0) {
      ::kill(bus_pid_, SIGTERM);
      ::waitpid(bus_pid_, nullptr, 0);
      bus_pid_ = -1;
      if (saved_address_) ::setenv("DBUS_SESSION_BUS_ADDRESS", saved_address_->c_str(), 1);
      else ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
      saved_address_.reset();
    }
    if (!home_.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(home_, ec);
      home_.clear();
    }
  }

  // Replaces the keyring daemon with one that leaves the keyring locked
  // (locking through the Secret Service would ask for a prompt).
  bool relock() {
    stop_keyring();
    return start_keyring(false).empty();
  }

  const std::string& address() const { return address_; }
  const std::filesystem::path& home() const { return home_; }

  // Runs a program on this keyring's bus (secret-tool, say) with `input` on
  // its standard input; its standard output and exit status.
  struct Run {
    int status = -1;
    std::string output;
  };
  Run run(const std::vector<std::string>& argv, const std::string& input = {}) const {
    Run result;
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return result;
    pid_t pid = ::fork();
    if (pid == 0) {
      quiet();
      ::dup2(in[0], STDIN_FILENO);
      ::dup2(out[1], STDOUT_FILENO);
      setup_env();
      ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
      std::vector<char*> args;
      for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      ::execvp(args[0], args.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    if (!input.empty()) (void)!::write(in[1], input.data(), input.size());
    ::close(in[1]);
    char buf[4096];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) result.output.append(buf, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
  }

 private:
  // Starts the keyring daemon in the foreground on this bus, unlocked or
  // locked, and waits (at most 20 s) until it answers for the Secret
  // Service; empty on success.
  std::string start_keyring(bool unlocked) {
    int in[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return "pipe failed";
    const pid_t parent = ::getpid();
    keyring_pid_ = ::fork();
    if (keyring_pid_ < 0) return "fork failed";
    if (keyring_pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (::getppid() != parent) ::_exit(127);
      quiet();
      ::dup2(in[0], STDIN_FILENO);
      setup_env();
      ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
      if (unlocked)
        ::execlp("gnome-keyring-daemon", "gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets",
                 static_cast<char*>(nullptr));
      else
        ::execlp("gnome-keyring-daemon", "gnome-keyring-daemon", "--foreground", "--components=secrets",
                 static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(in[0]);
    // The password it reads to unlock; the end of it is the end of input.
    if (unlocked) (void)!::write(in[1], "test", 4);
    ::close(in[1]);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (::waitpid(keyring_pid_, &status, WNOHANG) == keyring_pid_) {
        keyring_pid_ = -1;
        return "gnome-keyring-daemon did not start (is the gnome-keyring package installed?)";
      }
      const Run owner = run({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                             "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                             "string:org.freedesktop.secrets"});
      if (owner.status == 127) return "dbus-send is missing (is the dbus package installed?)";
      if (owner.output.find("boolean true") != std::string::npos) return {};
      ::usleep(20'000);
    }
    stop_keyring();
    return "gnome-keyring-daemon did not answer on the bus within 20 s";
  }

  void stop_keyring() {
    if (keyring_pid_ <= 0) return;
    ::kill(keyring_pid_, SIGTERM);
    ::waitpid(keyring_pid_, nullptr, 0);
    keyring_pid_ = -1;
  }


  static void quiet() {
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
  }
  void setup_env() const {
    ::setenv("HOME", home_.c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (home_ / "run").c_str(), 1);
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("XDG_CONFIG_HOME");
  }

  std::filesystem::path home_;
  std::string address_;
  std::optional<std::string> saved_address_;
  pid_t bus_pid_ = -1;
  pid_t keyring_pid_ = -1;
};

// The process's keyring, started on first use and stopped at exit. GLib
// keeps one session bus a process, so every test of a process shares it;
// each keeps to a `TOLVANE_KEYCHAIN_SERVICE` of its own.
inline PrivateKeyring& shared_keyring() {
  static PrivateKeyring keyring;
  static const std::string started = keyring.start();
  if (!started.empty()) ADD_FAILURE() << started;
  return keyring;
}

}  // namespace tolvane::test
