/*
 * Converts logical keys to and from chord-text names, typed characters and GLFW codes, and builds
 * the labels shown to users. Contiguous runs of the enum (letters, digits, F-keys) are converted
 * by arithmetic after a range check, and the remaining keys by linear search through constant
 * tables. Typed text enters through key_from_char and raw key codes through key_from_glfw, so both
 * end in the same Key values. The functions keep no mutable state and can be called in any order.
 */
#include "app/ui/keys.h"

#include <GLFW/glfw3.h>

namespace tolvane::ui {

namespace {

// Indexed by the enum's numeric value, so the order must match Key entry for entry. A swapped pair
// would still compile but give wrong names in both directions.
constexpr std::array<std::string_view, KEY_COUNT> NAMES = {
    "Down", "Left", "Right", "Up",
    "Escape", "Tab", "Backspace", "Enter", "Space", "Insert", "Delete", "Home", "End", "PageUp", "PageDown",
    "Copy", "Cut", "Paste",
    "Colon", "Comma", "Backslash", "Slash", "Pipe", "Questionmark", "Exclamationmark",
    "OpenBracket", "CloseBracket", "OpenCurlyBracket", "CloseCurlyBracket",
    "Backtick", "Minus", "Period", "Plus", "Equals", "Semicolon", "Quote",
    "0", "1", "2", "3", "4", "5", "6", "7", "8", "9",
    "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M",
    "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z",
    "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12",
    "F13", "F14", "F15", "F16", "F17", "F18", "F19", "F20", "F21", "F22", "F23", "F24",
    "F25", "F26", "F27", "F28", "F29", "F30", "F31", "F32", "F33", "F34", "F35",
    "BrowserBack",
};
// Ties KEY_COUNT to the last enumerator: a key added before BrowserBack breaks the build until the
// count is raised, and NAMES then needs its entry at the same position.
static_assert(static_cast<std::size_t>(Key::BrowserBack) + 1 == KEY_COUNT);

constexpr Key at(std::size_t i) { return static_cast<Key>(i); }
constexpr std::size_t idx(Key k) { return static_cast<std::size_t>(k); }

// Does no range check: callers first prove that the result stays inside a contiguous run.
// offset(Key::A, 2) is Key::C only because the enum lists the letters without gaps.
Key offset(Key first, int by) { return at(idx(first) + static_cast<std::size_t>(by)); }

// Punctuation keys and the character each stands for.
struct Punct {
  char c;
  Key key;
};
// keycap returns views into this table's characters, so it must keep static storage.
constexpr Punct PUNCTUATION[] = {
    {':', Key::Colon},        {',', Key::Comma},         {'\\', Key::Backslash},
    {'/', Key::Slash},        {'|', Key::Pipe},          {'?', Key::Questionmark},
    {'!', Key::Exclamationmark}, {'[', Key::OpenBracket}, {']', Key::CloseBracket},
    {'{', Key::OpenCurlyBracket}, {'}', Key::CloseCurlyBracket}, {'`', Key::Backtick},
    {'-', Key::Minus},        {'.', Key::Period},        {'+', Key::Plus},
    {'=', Key::Equals},       {';', Key::Semicolon},     {'\'', Key::Quote},
    {' ', Key::Space},
};

// Keys whose GLFW code does not depend on the layout.
struct Named {
  int code;
  Key key;
};
// Several codes may share a key, and glfw_key returns the first match. The main Enter therefore
// stands before the keypad one, as the main Period does before the keypad decimal.
constexpr Named NAMED[] = {
    {GLFW_KEY_DOWN, Key::ArrowDown},     {GLFW_KEY_LEFT, Key::ArrowLeft},
    {GLFW_KEY_RIGHT, Key::ArrowRight},   {GLFW_KEY_UP, Key::ArrowUp},
    {GLFW_KEY_ESCAPE, Key::Escape},      {GLFW_KEY_TAB, Key::Tab},
    {GLFW_KEY_BACKSPACE, Key::Backspace}, {GLFW_KEY_ENTER, Key::Enter},
    {GLFW_KEY_KP_ENTER, Key::Enter},     {GLFW_KEY_SPACE, Key::Space},
    {GLFW_KEY_INSERT, Key::Insert},      {GLFW_KEY_DELETE, Key::Delete},
    {GLFW_KEY_HOME, Key::Home},          {GLFW_KEY_END, Key::End},
    {GLFW_KEY_PAGE_UP, Key::PageUp},     {GLFW_KEY_PAGE_DOWN, Key::PageDown},
    // US positions of the punctuation keys.
    {GLFW_KEY_APOSTROPHE, Key::Quote},   {GLFW_KEY_COMMA, Key::Comma},
    {GLFW_KEY_MINUS, Key::Minus},        {GLFW_KEY_PERIOD, Key::Period},
    {GLFW_KEY_SLASH, Key::Slash},        {GLFW_KEY_SEMICOLON, Key::Semicolon},
    {GLFW_KEY_EQUAL, Key::Equals},       {GLFW_KEY_LEFT_BRACKET, Key::OpenBracket},
    {GLFW_KEY_BACKSLASH, Key::Backslash}, {GLFW_KEY_RIGHT_BRACKET, Key::CloseBracket},
    {GLFW_KEY_GRAVE_ACCENT, Key::Backtick},
    {GLFW_KEY_KP_DECIMAL, Key::Period},  {GLFW_KEY_KP_DIVIDE, Key::Slash},
    {GLFW_KEY_KP_SUBTRACT, Key::Minus},  {GLFW_KEY_KP_ADD, Key::Plus},
    {GLFW_KEY_KP_EQUAL, Key::Equals},
};

// On a US layout these characters are typed with Shift on another key.
struct Shifted {
  Key key;
  int code;
};
// Read only by glfw_key. The way back differs: Questionmark gives GLFW_KEY_SLASH, but
// key_from_glfw turns that code into Slash.
constexpr Shifted SHIFTED[] = {
    {Key::Colon, GLFW_KEY_SEMICOLON},        {Key::Pipe, GLFW_KEY_BACKSLASH},
    {Key::Questionmark, GLFW_KEY_SLASH},     {Key::Exclamationmark, GLFW_KEY_1},
    {Key::OpenCurlyBracket, GLFW_KEY_LEFT_BRACKET}, {Key::CloseCurlyBracket, GLFW_KEY_RIGHT_BRACKET},
    {Key::Plus, GLFW_KEY_EQUAL},
};

}  // namespace

std::string_view key_name(Key key) { return NAMES[idx(key)]; }

std::optional<Key> key_from_name(std::string_view name) {
  // Exact, case-sensitive match, so "down" finds nothing. Upper-case letters and digits are
  // already found here.
  for (std::size_t i = 0; i < KEY_COUNT; ++i)
    if (NAMES[i] == name) return at(i);
  if (name.size() == 1 && name[0] >= 'a' && name[0] <= 'z') return offset(Key::A, name[0] - 'a');
  return std::nullopt;
}

std::optional<Key> key_from_char(char32_t c) {
  // Both cases fold to one key, so 'k' and 'K' each give Key::K; whether Shift was held has to
  // come from the modifiers.
  if (c >= U'a' && c <= U'z') return offset(Key::A, static_cast<int>(c - U'a'));
  if (c >= U'A' && c <= U'Z') return offset(Key::A, static_cast<int>(c - U'A'));
  if (c >= U'0' && c <= U'9') return offset(Key::Num0, static_cast<int>(c - U'0'));
  for (const Punct& p : PUNCTUATION)
    if (c == static_cast<char32_t>(p.c)) return p.key;
  return std::nullopt;
}

std::optional<Key> key_from_glfw(int code) {
  if (code >= GLFW_KEY_A && code <= GLFW_KEY_Z) return offset(Key::A, code - GLFW_KEY_A);
  if (code >= GLFW_KEY_0 && code <= GLFW_KEY_9) return offset(Key::Num0, code - GLFW_KEY_0);
  // Keypad digits merge with the top row: keypad 7 becomes Num7, which glfw_key maps back to
  // GLFW_KEY_7.
  if (code >= GLFW_KEY_KP_0 && code <= GLFW_KEY_KP_9) return offset(Key::Num0, code - GLFW_KEY_KP_0);
  if (code >= GLFW_KEY_F1 && code <= GLFW_KEY_F25) return offset(Key::F1, code - GLFW_KEY_F1);
  for (const Named& n : NAMED)
    if (n.code == code) return n.key;
  return std::nullopt;
}

int glfw_key(Key key) {
  if (key >= Key::A && key <= Key::Z) return GLFW_KEY_A + static_cast<int>(idx(key) - idx(Key::A));
  if (key >= Key::Num0 && key <= Key::Num9)
    return GLFW_KEY_0 + static_cast<int>(idx(key) - idx(Key::Num0));
  // GLFW's function keys end at F25. F26 to F35 match no table either and end as GLFW_KEY_UNKNOWN.
  if (key >= Key::F1 && key <= Key::F25) return GLFW_KEY_F1 + static_cast<int>(idx(key) - idx(Key::F1));
  for (const Named& n : NAMED)
    if (n.key == key) return n.code;
  for (const Shifted& s : SHIFTED)
    if (s.key == key) return s.code;
  return GLFW_KEY_UNKNOWN;
}

Mods mods_from_glfw(int m) {
  Mods out;
  // This crossing must agree with modifier_keycaps, which shows cmd as "Ctrl" again. Other bits,
  // such as lock states, are dropped.
  out.cmd = (m & GLFW_MOD_CONTROL) != 0;
  out.ctrl = (m & GLFW_MOD_SUPER) != 0;
  out.alt = (m & GLFW_MOD_ALT) != 0;
  out.shift = (m & GLFW_MOD_SHIFT) != 0;
  return out;
}

std::vector<std::string_view> modifier_keycaps(Mods mods) {
  std::vector<std::string_view> out;
  if (mods.cmd) out.push_back("Ctrl");
  if (mods.ctrl) out.push_back("Super");
  if (mods.alt) out.push_back("Alt");
  if (mods.shift) out.push_back("Shift");
  return out;
}

std::string_view keycap(Key key) {
  // Runs before the punctuation search, because Minus and Equals are also in that table and would
  // otherwise show their plain characters.
  switch (key) {
    case Key::ArrowDown: return "\u2193";
    case Key::ArrowLeft: return "\u2190";
    case Key::ArrowRight: return "\u2192";
    case Key::ArrowUp: return "\u2191";
    case Key::Escape: return "Esc";
    case Key::Enter: return "Return";
    case Key::PageUp: return "Page Up";
    case Key::PageDown: return "Page Down";
    case Key::BrowserBack: return "Back";
    case Key::Minus: return "\u2212";
    case Key::Equals: return "+";
    default: break;
  }
  // The view covers one character with no terminator promised, so use its length. Space is
  // excluded to avoid a blank cap and falls through to its name.
  for (const Punct& p : PUNCTUATION)
    if (p.key == key && p.c != ' ') return std::string_view(&p.c, 1);
  return NAMES[idx(key)];  // letters, digits, F-keys and the other named keys
}

std::string chord_label(Mods mods, Key key) {
  std::string out;
  for (std::string_view m : modifier_keycaps(mods)) {
    out.append(m);
    // A plus follows each modifier, so a key without modifiers stands alone. Command with Equals
    // gives "Ctrl++", the last plus being the keycap.
    out.push_back('+');
  }
  out.append(keycap(key));
  return out;
}

}  // namespace tolvane::ui
