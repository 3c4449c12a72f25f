#pragma once
// An X server of our own (Xvfb on a free display) for the window tests,
// started once for the whole test binary when DISPLAY is unset.

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace tolvane::test {

// Starts Xvfb on a free display with one screen of `screen` (such as
// "1280x1024x24"); its display number ("" when it did not start) and its
// process in `pid`. The server ends with the test process.
inline std::string start_xvfb(const char* screen, pid_t& pid) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  pid = fork();
  if (pid < 0) return {};
  if (pid == 0) {
    // The server ends with the test, even when the test crashes, and keeps
    // its chatter out of the test's output.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    close(fds[0]);
    std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp", "-noreset",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  // Xvfb writes the display number it chose once it accepts clients.
  std::string number;
  char c = 0;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  return number;
}

inline void stop_xvfb(pid_t& pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  pid = -1;
}

// An X server of a test's own, for what the shared one must not have (a
// desktop's resources, a larger screen); its display is ":" + number().
class OwnXServer {
 public:
  explicit OwnXServer(const char* screen) : number_(start_xvfb(screen, pid_)) {}
  ~OwnXServer() { stop_xvfb(pid_); }
  OwnXServer(const OwnXServer&) = delete;
  OwnXServer& operator=(const OwnXServer&) = delete;
  bool started() const { return !number_.empty(); }
  std::string display() const { return ":" + number_; }

 private:
  pid_t pid_ = -1;
  std::string number_;
};

// An X server of our own on a free display, for runs without DISPLAY.
class XServer final : public ::testing::Environment {
 public:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (display != nullptr && *display != '\0') return;
    const std::string number = start_xvfb("1280x1024x24", pid_);
    ASSERT_FALSE(number.empty()) << "Xvfb did not start (is the xvfb package installed?)";
    setenv("DISPLAY", (":" + number).c_str(), 1);
  }
  void TearDown() override { stop_xvfb(pid_); }

 private:
  pid_t pid_ = -1;
};

// One for the binary, however many files include this.
inline const auto* const x_server = ::testing::AddGlobalTestEnvironment(new XServer);

}  // namespace tolvane::test
