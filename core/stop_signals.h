#pragma once
// The signals that ask a program to end (SIGTERM from a logout or `kill`,
// SIGHUP when the terminal goes, SIGINT from Ctrl+C) turned into a request
// that the program's own loop takes, so that it ends the way its Quit or
// Stop does and keeps what those keep. The handler only writes a byte to a
// pipe; a small thread reads it and runs the caller's wake-up, which a
// handler may not. A second signal of the same kind ends the program at
// once. One set of handlers is installed at a time.

#include <atomic>
#include <csignal>
#include <functional>
#include <initializer_list>
#include <memory>
#include <thread>
#include <vector>

namespace tolvane {

class StopSignals {
 public:
  // Installs the handlers; `wake` runs on the watcher thread after each
  // signal. Nothing when the pipe or the thread cannot be had (the signals
  // then keep what they had, by default the end of the program).
  static std::unique_ptr<StopSignals> install(std::function<void()> wake,
                                              std::initializer_list<int> signals = {SIGTERM, SIGHUP, SIGINT});
  // Puts the earlier handlers back and ends the watcher.
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // Whether one of the signals has come since the last call.
  bool take() { return asked_.exchange(false); }

 private:
  StopSignals() = default;
  std::atomic<bool> asked_{false};
  std::vector<int> signals_;
  std::jthread watcher_;
};

}  // namespace tolvane
