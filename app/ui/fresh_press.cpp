/*
 * Computes the times before which presses are refused, from one remembered time per id. A
 * confirmation remembers when it was first shown, and a group of controls remembers when one of
 * them last acted. Both add the double-click interval to that time; guard_step and confirmation
 * hand the result to Interaction ahead of the press, while step_settled compares it with a press
 * already reported.
 */
#include "app/ui/fresh_press.h"

#include <limits>

namespace tolvane::ui {

namespace {

// Kept beside the control's own state, under an id of its own.
Id slot(const Id& id) { return id.with("fresh-press"); }

// Stands for a group that has not acted yet: minus infinity plus the interval is still minus
// infinity, so no press is too early, even one at time 0.
constexpr double LONG_AGO = -std::numeric_limits<double>::infinity();

}  // namespace

// The current time is only the initial value: while the memory lasts, later frames get the first
// frame's time back, so the deadline stays put. A control first shown at 10.0 takes presses from
// 10.5 on.
double fresh_from(Interaction& ia, const Id& id) {
  return ia.memory<double>(slot(id), ia.time()) + DOUBLE_CLICK_INTERVAL;
}

void confirmation(Interaction& ia, const Id& id) { ia.refuse_presses_before(id, fresh_from(ia, id)); }

// The time is read under the group's id but the refusal is set on the single control, so a step by
// one row holds back its siblings as well.
void guard_step(Interaction& ia, const Id& group, const Id& id) {
  ia.refuse_presses_before(id, ia.memory<double>(slot(group), LONG_AGO) + DOUBLE_CLICK_INTERVAL);
}

// Writes through the reference that memory returns, replacing the time of the previous step, so
// every step starts the interval afresh.
void stepped(Interaction& ia, const Id& group) { ia.memory<double>(slot(group), LONG_AGO) = ia.time(); }

bool step_settled(Interaction& ia, const Id& group, double pressed_at) {
  return pressed_at >= ia.memory<double>(slot(group), LONG_AGO) + DOUBLE_CLICK_INTERVAL;
}

}  // namespace tolvane::ui
