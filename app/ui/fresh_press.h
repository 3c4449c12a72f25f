#pragma once
// Presses that a double-click must not deliver. The second click of the
// double-click that armed a confirmation lands where the confirmation is
// now drawn, and the second click on a control that has just done a step
// (removed a row, opened a note) would do it again or undo it; each of
// these takes only a press that began after the double-click interval.

#include "app/ui/interact.h"

namespace tolvane::ui {

// The system's double-click interval. Linux offers no single query for it
// (GLFW has none; X leaves it to each desktop's settings daemon, where
// GTK's default is 400 ms), so we take the common desktop default of
// 500 ms, that of macOS and Windows: the longest interval in which a
// second click still counts as part of a double-click somewhere.
inline constexpr double DOUBLE_CLICK_INTERVAL = 0.5;
static_assert(DOUBLE_CLICK_INTERVAL >= DOUBLE_CLICK_TIME);

// The time from which `id` takes a fresh press: the frame time at which it
// was first shown (in an unbroken run of frames) plus the interval. Call
// every frame the control is shown.
double fresh_from(Interaction& ia, const Id& id);

// A confirmation drawn in place of the control that armed it: `id` refuses
// every press that began before fresh_from(id). Call every frame it is
// shown, before it interacts.
void confirmation(Interaction& ia, const Id& id);

// Controls of which one press does a step that a second would repeat or
// undo, named together by `group` (each row's Remove on one page): after
// one of them acted, none takes a press within the interval. Call
// `guard_step` for each before it interacts (or `step_settled`) every frame
// the group is shown, which keeps its last step, and `stepped` when one
// acted.
void guard_step(Interaction& ia, const Id& group, const Id& id);
void stepped(Interaction& ia, const Id& group);
// For a click that a region reports after the fact (marks inside a larger
// region): whether its press, which began at `pressed_at`, came after the
// interval since the group's last step.
bool step_settled(Interaction& ia, const Id& group, double pressed_at);

}  // namespace tolvane::ui
