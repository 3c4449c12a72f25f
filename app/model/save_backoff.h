#pragma once
// The pace of a save that keeps failing (a full disk, a locked database):
// the wait before the next try doubles from a first wait up to a limit,
// the failure is told once for the whole run of failures, and the first
// success ends the run. The saver keeps what it could not write and tries
// again when `due`.

#include <algorithm>
#include <optional>

namespace tolvane::app {

class SaveBackoff {
 public:
  static constexpr double FIRST_WAIT = 1.0;
  static constexpr double LIMIT = 30.0;

  // A try failed at `now` (seconds on the window's clock); true when this
  // is the first failure since the last success, the one to tell.
  bool failed(double now) {
    wait_ = failures_ == 0 ? FIRST_WAIT : std::min(wait_ * 2, LIMIT);
    ++failures_;
    failed_at_ = now;
    return failures_ == 1;
  }
  void succeeded() {
    failures_ = 0;
    failed_at_.reset();
    wait_ = 0;
  }
  bool failing() const { return failures_ > 0; }
  unsigned failures() const { return failures_; }
  // The earliest time of the next try; none while nothing failed.
  std::optional<double> next_at() const {
    if (!failed_at_) return std::nullopt;
    return *failed_at_ + wait_;
  }
  bool due(double now) const { return !failed_at_ || now >= *failed_at_ + wait_; }

 private:
  unsigned failures_ = 0;
  std::optional<double> failed_at_;
  double wait_ = 0;
};

}  // namespace tolvane::app
