#include "core/stop_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/thread_name.h"

namespace tolvane {
namespace {

// The pipe's write end, for the handler; -1 while none is installed.
std::atomic<int> signal_pipe{-1};
// What each signal had before, by number.
struct sigaction earlier[NSIG];

void on_signal(int signo) {
  const int saved = errno;
  const int fd = signal_pipe.load();
  const char byte = static_cast<char>(signo);
  if (fd >= 0) (void)!::write(fd, &byte, 1);
  errno = saved;
}

}  // namespace

std::unique_ptr<StopSignals> StopSignals::install(std::function<void()> wake, std::initializer_list<int> signals) {
  if (signal_pipe.load() >= 0) return nullptr;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return nullptr;
  // The handler never blocks on a pipe that the watcher has not emptied.
  (void)::fcntl(fds[1], F_SETFL, O_NONBLOCK);
  std::unique_ptr<StopSignals> out(new StopSignals());
  try {
    out->watcher_ = std::jthread([read_end = fds[0], asked = &out->asked_, wake = std::move(wake)] {
      name_thread("signals");
      char byte = 0;
      for (;;) {
        const ssize_t n = ::read(read_end, &byte, 1);
        if (n < 0 && errno == EINTR) continue;
        // A zero byte, or the write end closed: the handlers are gone.
        if (n <= 0 || byte == 0) break;
        asked->store(true);
        if (wake) wake();
      }
      ::close(read_end);
    });
  } catch (const std::system_error&) {
    ::close(fds[0]);
    ::close(fds[1]);
    return nullptr;
  }
  signal_pipe.store(fds[1]);
  struct sigaction act {};
  act.sa_handler = on_signal;
  sigemptyset(&act.sa_mask);
  // Interrupted calls elsewhere are restarted; the handler serves one
  // signal, so a second of its kind ends the program at once.
  act.sa_flags = SA_RESTART | SA_RESETHAND;
  for (int s : signals) {
    if (s <= 0 || s >= NSIG) continue;
    if (::sigaction(s, &act, &earlier[s]) == 0) out->signals_.push_back(s);
  }
  return out;
}

StopSignals::~StopSignals() {
  for (int s : signals_) ::sigaction(s, &earlier[s], nullptr);
  const int fd = signal_pipe.exchange(-1);
  if (fd >= 0) {
    const char stop = 0;
    (void)!::write(fd, &stop, 1);
    ::close(fd);
  }
  if (watcher_.joinable()) watcher_.join();
}

}  // namespace tolvane
