#include "app/ui/wake.h"

#include <algorithm>
#include <utility>

namespace tolvane::ui {

Wake::Wake() : shared_(std::make_shared<Shared>()) {}

void Wake::set_poster(std::function<void()> post) { shared_->post = std::move(post); }

void Wake::at(std::string_view name, double time) {
  auto it = deadlines_.find(name);
  if (it == deadlines_.end())
    deadlines_.emplace(std::string(name), time);
  else
    it->second = time;
}

void Wake::at_earliest(std::string_view name, double time) {
  auto it = deadlines_.find(name);
  if (it == deadlines_.end())
    deadlines_.emplace(std::string(name), time);
  else
    it->second = std::min(it->second, time);
}

void Wake::cancel(std::string_view name) {
  if (auto it = deadlines_.find(name); it != deadlines_.end()) deadlines_.erase(it);
}

std::optional<double> Wake::deadline(std::string_view name) const {
  auto it = deadlines_.find(name);
  if (it == deadlines_.end()) return std::nullopt;
  return it->second;
}

std::optional<double> Wake::earliest() const {
  std::optional<double> first;
  for (const auto& [name, t] : deadlines_)
    if (!first || t < *first) first = t;
  return first;
}

void Wake::request_frame() {
  shared_->requested.store(true);
  if (shared_->armed.load() && shared_->post) shared_->post();
}

std::function<void()> Wake::waker() const {
  std::weak_ptr<Shared> weak = shared_;
  return [weak] {
    auto shared = weak.lock();
    if (!shared) return;
    shared->requested.store(true);
    if (shared->armed.load() && shared->post) shared->post();
  };
}

void Wake::disarm() { shared_->armed.store(false); }

bool Wake::requested() const { return shared_->requested.load(); }

double Wake::timeout(double now, double idle) const {
  if (requested()) return 0;
  double wait = idle;
  if (auto first = earliest()) wait = std::min(wait, *first - now);
  return std::max(wait, 0.0);
}

bool Wake::take_due(double now) {
  bool due = shared_->requested.exchange(false);
  for (auto it = deadlines_.begin(); it != deadlines_.end();) {
    if (it->second <= now) {
      due = true;
      it = deadlines_.erase(it);
    } else {
      ++it;
    }
  }
  return due;
}

void Wake::frame_wants(std::optional<double> after, double frame_time) {
  if (!after) {
    cancel("frame");
  } else if (*after <= 0) {
    cancel("frame");
    shared_->requested.store(true);
  } else {
    at("frame", frame_time + *after);
  }
}

std::size_t run_frame_loop(Wake& wake, const Clock& clock, const LoopSeams& seams, std::size_t turns) {
  std::size_t frames = 0;
  // Frames still owed to the last one drawn for a reason, and how many
  // have been drawn since it.
  int owed = 0, since = 0;
  std::optional<std::uint64_t> last;
  // The first frame is always drawn.
  wake.request_frame();
  for (std::size_t turn = 0; (turns == 0 || turn < turns) && seams.running(); ++turn) {
    if (seams.logic) seams.logic();
    const bool input = seams.input_arrived && seams.input_arrived();
    const bool due = wake.take_due(clock.now()) || input;
    const bool hidden = seams.hidden && seams.hidden();
    if (hidden) {
      // Drawn again once it shows (its expose asks for a frame).
      owed = 0;
    } else if (due || owed > 0) {
      seams.frame();
      ++frames;
      const std::uint64_t digest = seams.digest ? seams.digest() : 0;
      const bool changed = seams.digest && last != digest;
      last = digest;
      if (due) {
        owed = SETTLE_FRAMES;
        since = 0;
      } else {
        --owed;
        ++since;
        if (changed && since < SETTLE_LIMIT) owed = std::max(owed, 1);
      }
      if (seams.drawn) seams.drawn(owed > 0);
    }
    if (!seams.running()) break;
    seams.wait(owed > 0 ? 0.0 : wake.timeout(clock.now()));
  }
  return frames;
}

}  // namespace tolvane::ui
