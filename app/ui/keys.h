#pragma once
// Logical keys and modifiers. A key is what the user meant: letters, digits
// and punctuation follow the character the keyboard layout types (Shift+/ on
// a US layout is Questionmark), the other keys follow their GLFW code.
//
// The modifiers carry the names the shortcut tables use. On Linux the
// Command modifier is the Ctrl key, the Control modifier is the Super key and
// Option is Alt.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane::ui {

// In the order of the key list of chord texts (key_name gives each name).
enum class Key : std::uint8_t {
  ArrowDown, ArrowLeft, ArrowRight, ArrowUp,
  Escape, Tab, Backspace, Enter, Space, Insert, Delete, Home, End, PageUp, PageDown,
  Copy, Cut, Paste,
  Colon, Comma, Backslash, Slash, Pipe, Questionmark, Exclamationmark,
  OpenBracket, CloseBracket, OpenCurlyBracket, CloseCurlyBracket,
  Backtick, Minus, Period, Plus, Equals, Semicolon, Quote,
  Num0, Num1, Num2, Num3, Num4, Num5, Num6, Num7, Num8, Num9,
  A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12, F13, F14, F15, F16, F17, F18,
  F19, F20, F21, F22, F23, F24, F25, F26, F27, F28, F29, F30, F31, F32, F33, F34, F35,
  BrowserBack,
};

inline constexpr std::size_t KEY_COUNT = 108;

// Held modifiers, or the modifiers a chord asks for. Field names are the
// chords' own: `cmd` is the Ctrl key on Linux, `ctrl` the Super key.
struct Mods {
  bool ctrl = false;   // Control (Super)
  bool alt = false;    // Option (Alt)
  bool shift = false;
  bool cmd = false;    // Command (Ctrl)

  static constexpr Mods none() { return {}; }
  static constexpr Mods command() { return {false, false, false, true}; }
  static constexpr Mods control() { return {true, false, false, false}; }
  static constexpr Mods option() { return {false, true, false, false}; }
  static constexpr Mods shift_key() { return {false, false, true, false}; }

  constexpr Mods operator|(Mods o) const {
    return {ctrl || o.ctrl, alt || o.alt, shift || o.shift, cmd || o.cmd};
  }
  constexpr bool any() const { return ctrl || alt || shift || cmd; }
  constexpr int count() const { return int{ctrl} + int{alt} + int{shift} + int{cmd}; }
  constexpr bool operator==(const Mods&) const = default;
};

// Whether held modifiers satisfy a chord's: Shift and Option where the chord
// has them (more are allowed); with neither Command nor Control in the
// chord, neither may be held; Command and Control where the chord has them
// (the other one may be held as well).
constexpr bool mods_match(Mods chord, Mods held) {
  if (chord.shift && !held.shift) return false;
  if (chord.alt && !held.alt) return false;
  if (!chord.cmd && !chord.ctrl) return !held.cmd && !held.ctrl;
  if (chord.cmd && !held.cmd) return false;
  if (chord.ctrl && !held.ctrl) return false;
  return true;
}

// The key's name in chord texts: "Down", "Escape", "Questionmark", "0", "K",
// "F5", "BrowserBack".
std::string_view key_name(Key key);
// The key of a name as key_name writes it; a single lower-case letter is
// also accepted.
std::optional<Key> key_from_name(std::string_view name);

// The key a typed character stands for: letters of either case, digits and
// the punctuation of the key list; space is Space.
std::optional<Key> key_from_char(char32_t c);

// The key at a GLFW key code, by the code's (US layout) meaning: named keys,
// letters, digits, punctuation, the keypad's digits and operators, F1–F25.
// Modifier keys, Caps Lock and unknown codes have no key.
std::optional<Key> key_from_glfw(int glfw_key);
// The GLFW code of a key on a US layout, for feeding toolkit widgets in
// tests; keys no US key types alone (Questionmark, Plus, Copy …) give the
// code that types them with Shift, or GLFW_KEY_UNKNOWN (-1).
int glfw_key(Key key);

// GLFW modifier bits as chord modifiers (Ctrl → cmd, Super → ctrl).
Mods mods_from_glfw(int glfw_mods);

// Keycaps as shown on Linux: "Ctrl", "Super", "Alt", "Shift" for the
// modifiers (in that order), "←" "↑" "→" "↓" for the arrows, "Esc",
// "Return", "Tab", "Space", "Backspace", "Delete" …, punctuation as its
// character (Minus as "−", Equals as "+", the key that also types it),
// letters and digits as written.
std::vector<std::string_view> modifier_keycaps(Mods mods);
std::string_view keycap(Key key);
// Modifiers and key as one label, "Ctrl+Shift+C", for tooltips.
std::string chord_label(Mods mods, Key key);

}  // namespace tolvane::ui
