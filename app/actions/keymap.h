#pragma once
// The keyboard shortcuts as data: the fixed table the overlay and the
// settings list, the text form a chord is stored in, the keycaps a chord is
// shown with, and the (chord, action) bindings the input handling consumes
// every frame.

#include <array>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/actions/action.h"
#include "app/ui/keys.h"

namespace tolvane::keymap {

// A key with modifiers. On Linux `cmd` is the Ctrl key and `ctrl` the Super
// key (see ui::Mods).
struct Chord {
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
  bool cmd = false;
  ui::Key key = ui::Key::A;

  // "ctrl+alt+shift+cmd+K", the modifiers always in that order: "cmd+K",
  // "shift+cmd+C", "N", "cmd+Plus".
  std::string spec() const;
  // Parts split on "+", untrimmed; the lower-case words "ctrl", "alt",
  // "shift", "cmd" set modifiers (in any order, repeats allowed), any other
  // part is a key name and the last one wins. Nothing when no part names a
  // key, or when a part is neither a modifier word nor a key name ("", "cmd+",
  // "Cmd+K").
  static std::optional<Chord> parse(std::string_view text);
  // The modifiers' keycaps, then the key's, as shown on this platform.
  std::vector<std::string_view> keycaps() const;

  ui::Mods mods() const { return {ctrl, alt, shift, cmd}; }
  int modifier_count() const { return mods().count(); }

  bool operator==(const Chord&) const = default;
};

// One row of the shortcut table.
struct Shortcut {
  std::string_view id;     // stable; the key of the `shortcuts` setting
  std::string_view group;  // "Navigate", "Verses" or "View"
  std::string_view label;
  // Keycaps shown for the rows the user cannot rebind (no default chord).
  std::span<const std::string_view> keys;
  // Present exactly for the rebindable rows.
  std::optional<Chord> default_chord;
};

// The 19 rows in display order: 13 rebindable, 6 that document fixed keys.
extern const std::array<Shortcut, 19> SHORTCUTS;

// The user's choices: shortcut id → chord text. An absent id keeps the
// default; an empty or unparsable text unbinds the shortcut.
using Overrides = std::map<std::string, std::string>;

// The row's chord: the parsed override when there is one (nothing when it
// does not parse), else the default (nothing for the fixed rows).
std::optional<Chord> chord(const Shortcut& row, const Overrides& overrides);
// What the overlay and the settings show for the row: the fixed keys of a
// fixed row (overrides ignored); else the keycaps of its chord, or nothing
// when the override does not parse.
std::vector<std::string_view> keycaps(const Shortcut& row, const Overrides& overrides);
// Keycaps as a menu row's shortcut text, as chord_label writes them
// ("Ctrl+Shift+P", "Ctrl+1"); empty for none.
std::string keycap_text(std::span<const std::string_view> caps);

// The action of a rebindable shortcut id; nothing for the fixed rows and
// unknown ids.
std::optional<actions::Action> action(std::string_view id);

struct Binding {
  Chord chord;
  actions::Action action;
  bool operator==(const Binding&) const = default;
};

// The bindings of the current overrides, most modifiers first; equal counts
// keep table order. Overlapping chords are decided by this order, since a
// matched press is consumed.
std::vector<Binding> bindings(const Overrides& overrides);

}  // namespace tolvane::keymap
