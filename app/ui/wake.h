#pragma once
// The frame loop's one rule: it sleeps until the earliest deadline anyone
// registered or until a worker asks for a frame, and draws a frame then;
// and a frame drawn for anything (input, a worker, a deadline) is followed
// by further frames until one draws what the one before it drew, two at
// the least. What a frame changed after its controls were drawn (a click's
// result, a worker's answer taken in late in the frame) so shows without
// anyone asking for it.
//
// Animations ask for their own frames at their own rate (a pulse a few
// times a second, a slide at the display's), and those frames owe nothing
// after them: a frame drawn only for an animation that asked for its next
// one is followed by that next one, nothing else. The frames that follow a
// frame for its sake are drawn at that frame's time, so an animation holds
// still in them and what they show changed for a reason of its own; they
// end as soon as one shows what the one before it did. While an animation
// draws at the display's rate, everything else is drawn in its frames:
// input, a worker and the frames owed wait for its next one, so the window
// draws no faster than the display however fast the wheel turns.
//
// `Wake` is that service. Deadlines are named (the note autosave, the
// settings save, reading time, toast expiry, backups, animations …) and set
// on the interaction clock's seconds; setting a name again replaces its
// deadline, so a timer re-armed every frame stays one entry. A frame asked
// for from any thread (a worker's result, a dialog's return) sets a flag and
// posts the toolkit's empty event. Nothing pending: the loop still wakes
// once a second at most, and draws nothing then.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/ui/interact.h"

namespace tolvane::ui {

// The longest the loop sleeps with nothing pending.
inline constexpr double IDLE_WAKE = 1.0;
// Frames drawn at the least after one drawn for input, a worker or a
// deadline, and at the most while each still differs from the one before
// (an endless change is an animation, which asks for its own frames).
inline constexpr int SETTLE_FRAMES = 2;
inline constexpr int SETTLE_LIMIT = 30;

class Wake {
 public:
  Wake();

  // The toolkit's "wake the loop" call (glfwPostEmptyEvent); any thread.
  void set_poster(std::function<void()> post);

  // A named deadline at clock time `time`; replaces that name's.
  void at(std::string_view name, double time);
  // The same, `seconds` after `now`.
  void after(std::string_view name, double now, double seconds) { at(name, now + seconds); }
  // Sets the name's deadline only when it is earlier than the one it has.
  void at_earliest(std::string_view name, double time);
  void cancel(std::string_view name);
  std::optional<double> deadline(std::string_view name) const;
  // The earliest of them all.
  std::optional<double> earliest() const;
  bool empty() const { return deadlines_.empty(); }

  // A frame as soon as possible; safe from any thread.
  void request_frame();
  // A callable for workers that outlives nothing: it asks for a frame while
  // the service lives and does nothing once it is gone or `disarm`ed.
  std::function<void()> waker() const;
  // Workers' wake-ups do nothing from now on (the window is closing).
  void disarm();

  // The loop's side. Seconds to sleep from `now`: 0 when a frame is asked
  // for or a deadline has passed, else until the earliest deadline, at most
  // `idle`.
  double timeout(double now, double idle = IDLE_WAKE) const;
  // Why a frame is due at `now`: takes the request and drops the deadlines
  // reached. An animation's deadline alone is `Animation`.
  enum class Due { None, Animation, Other };
  Due take(double now);
  bool take_due(double now) { return take(now) != Due::None; }
  // A frame was asked for and not yet taken.
  bool requested() const;

  // The toolkit's own repaint request of a frame (seconds after the frame's
  // time; 0: at once), kept as the deadline "frame", and the animations'
  // request of their next frame, kept as the deadline "animation".
  // `soon`: the animation's next frame is the display's next (a slide), which
  // keeps the window from resting as a frame asked for at once does.
  void frame_wants(std::optional<double> after, double frame_time);
  void animation_wants(std::optional<double> after, double frame_time, bool soon = false);
  // The last frame asked for an animation's next frame.
  bool animating() const { return deadlines_.contains(ANIMATION); }
  bool animating_soon() const { return animating() && animation_soon_; }
  std::optional<double> animation_deadline() const { return deadline(ANIMATION); }

 private:
  struct Shared {
    std::atomic<bool> requested{false};
    std::atomic<bool> armed{true};
    std::function<void()> post;
  };
  static constexpr std::string_view ANIMATION = "animation";
  std::shared_ptr<Shared> shared_;
  std::map<std::string, double, std::less<>> deadlines_;
  bool animation_soon_ = false;
};

// The frame loop with the toolkit's calls as seams, so a test can run it on
// a fake clock. One turn: `logic`, then a frame when one is due (and the
// window is visible), then the wait.
struct LoopSeams {
  // The window is open; the loop ends when this says false.
  std::function<bool()> running;
  // Before every turn, hidden window or not (BibleApp::logic).
  std::function<void()> logic;
  // The window is minimised or hidden: no frame is drawn.
  std::function<bool()> hidden;
  // Input arrived since it was last asked (events, a resize, an expose).
  std::function<bool()> input_arrived;
  // Draws one frame; `held`: at the time of the frame before (one of the
  // frames that follow a frame drawn for a reason), not the clock's.
  std::function<void(bool held)> frame;
  // A digest of what the frame just drawn shows (its draw lists and
  // controls); none: every frame counts as unchanged.
  std::function<std::uint64_t()> digest;
  // After each frame drawn, whether the loop owes it further frames (the
  // window is not at rest yet).
  std::function<void(bool settling)> drawn;
  // Processes events, waiting at most `seconds` (0: none).
  std::function<void(double seconds)> wait;
};

// Runs turns until `running` is false; `turns` bounds them for tests (0: no
// bound). Returns the number of frames drawn.
std::size_t run_frame_loop(Wake& wake, const Clock& clock, const LoopSeams& seams, std::size_t turns = 0);

}  // namespace tolvane::ui
