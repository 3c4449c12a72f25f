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

Wake::Due Wake::take(double now) {
  Due due = shared_->requested.exchange(false) ? Due::Other : Due::None;
  for (auto it = deadlines_.begin(); it != deadlines_.end();) {
    if (it->second <= now) {
      if (it->first != ANIMATION) due = Due::Other;
      else if (due == Due::None) due = Due::Animation;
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

void Wake::animation_wants(std::optional<double> after, double frame_time, bool soon) {
  animation_soon_ = after && soon;
  if (!after)
    cancel(ANIMATION);
  else
    at(ANIMATION, frame_time + std::max(*after, 0.0));
}

std::size_t run_frame_loop(Wake& wake, const Clock& clock, const LoopSeams& seams, std::size_t turns) {
  std::size_t frames = 0;
  // Frames still owed to the last one drawn for a reason, and how many
  // have been drawn since it.
  int owed = 0, since = 0;
  std::optional<std::uint64_t> last;
  // A reason to draw held back for the next frame of an animation at the
  // display's rate.
  bool held_back = false;
  // The first frame is always drawn.
  wake.request_frame();
  for (std::size_t turn = 0; (turns == 0 || turn < turns) && seams.running(); ++turn) {
    if (seams.logic) seams.logic();
    const bool input = seams.input_arrived && seams.input_arrived();
    const double now = clock.now();
    const std::optional<double> next_animation = wake.animating_soon() ? wake.animation_deadline() : std::nullopt;
    Wake::Due due = wake.take(now);
    if (input || std::exchange(held_back, false)) due = Wake::Due::Other;
    const bool hidden = seams.hidden && seams.hidden();
    if (!hidden && next_animation && now < *next_animation && (due == Wake::Due::Other || owed > 0)) {
      held_back = due == Wake::Due::Other;
      if (!seams.running()) break;
      seams.wait(*next_animation - now);
      continue;
    }
    if (hidden) {
      // Drawn again once it shows (its expose asks for a frame).
      owed = 0;
    } else if (due != Wake::Due::None || owed > 0) {
      // A frame owed and nothing new: drawn at the time of the one before,
      // so that only what changed for a reason shows as a change.
      const bool held = due == Wake::Due::None;
      seams.frame(held);
      ++frames;
      const std::uint64_t digest = seams.digest ? seams.digest() : 0;
      const bool changed = seams.digest && last != digest;
      last = digest;
      if (due == Wake::Due::Other) {
        owed = SETTLE_FRAMES;
        since = 0;
      } else {
        if (owed > 0) {
          --owed;
          ++since;
        } else {
          since = 0;
        }
        // In a frame drawn at a new time for an animation that goes on, the
        // change is the animation's: its next frame comes when it asked.
        const bool own_change = held || !wake.animating();
        if (changed && own_change && since < SETTLE_LIMIT) owed = std::max(owed, 1);
      }
      if (seams.drawn) seams.drawn(owed > 0);
    }
    if (!seams.running()) break;
    seams.wait(owed > 0 ? 0.0 : wake.timeout(clock.now()));
  }
  return frames;
}

}  // namespace tolvane::ui
