#pragma once
// The window's key presses as actions, once per frame before the views
// draw: the rebindable shortcuts and the fixed keys, tested in a fixed
// order. Every matching press is consumed, so no view of the same frame sees
// it, and appends its action: presses that arrive in one frame act one by
// one, in the order they came, until one gives the input to another owner.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "app/actions/action.h"
#include "app/actions/keymap.h"
#include "app/ui/interact.h"

namespace tolvane::app {

// What the frame loop knows just before the call.
struct KeyContext {
  // The settings, the command palette or the shortcuts overlay is open.
  bool overlay_open = false;
  // A widget (a text field) has the keyboard.
  bool text_input = false;
  // A toolkit popup (a menu, a popover) is open.
  bool popup_open = false;
  // A modal sheet is on top: every key is its own.
  bool sheet_open = false;
};

// Where the frame's keys change hands: a press whose action gives the
// input to another owner (opens or closes a layer, moves the focus to a
// field) leaves the keys after it to that owner, in the next frame.
struct Handover {
  std::size_t index = 0;  // the first event the next owner gets
  bool to_field = false;  // they are typed into the field the focus moved to
};

// A chord matches a press of its key when Command and Control are held
// exactly as in the chord and Shift and Option at least where it has them.
bool chord_matches(const keymap::Chord& chord, ui::Key key, ui::Mods held);

// Tests each of the frame's unconsumed key presses, in order, against
// `bindings` (as keymap::bindings sorts them) and the fixed chords; a press
// that a chord takes is consumed (with the character it typed) and appends
// that chord's action to `out`. A press marked `to_field` is tested as if a
// text field had the keyboard. Stops at the first press whose action hands
// the input over, and says where.
std::optional<Handover> key_actions(std::span<ui::Event> events, std::span<const keymap::Binding> bindings,
                 const KeyContext& context, std::vector<actions::Action>& out);

// The window's own keys, which no action stands for: Ctrl+Q quits, F11
// toggles full screen. Consumed; each appears once however often pressed.
enum class WindowKey : std::uint8_t { Quit, FullScreen };
std::vector<WindowKey> window_keys(std::span<ui::Event> events);

}  // namespace tolvane::app
