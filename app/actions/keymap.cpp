/*
 * Turns a constant table of shortcut rows, together with the texts the user has stored, into
 * keycaps to show and a sorted list of chords with their actions. A row's id ties the parts
 * together: chord() looks it up in the overrides and action() matches it again. bindings() walks
 * the table through both and keeps a row where both give a value, so fixed rows and unbound ones
 * drop out. No state is held beyond the table, so changed overrides take effect at the next call.
 */
#include "app/actions/keymap.h"

#include <algorithm>

namespace tolvane::keymap {

namespace {

using actions::Action;
using ui::Key;

constexpr Chord command(Key key) { return {.cmd = true, .key = key}; }
constexpr Chord shift_command(Key key) { return {.shift = true, .cmd = true, .key = key}; }
constexpr Chord plain(Key key) { return {.key = key}; }

// Keycaps of the fixed rows. "Ctrl" is the Command modifier's Linux keycap,
// as ui::modifier_keycaps writes it.
constexpr std::string_view CHAPTER_KEYS[] = {"\u2190", "\u2192"};
constexpr std::string_view HISTORY_KEYS[] = {"Ctrl", "[", "Ctrl", "]"};
constexpr std::string_view VERSE_KEYS[] = {"J", "K"};
constexpr std::string_view HIGHLIGHT_KEYS[] = {"1\u20136", "0"};
constexpr std::string_view TRANSLATION_KEYS[] = {"Ctrl", "1\u20269"};
constexpr std::string_view SIZE_KEYS[] = {"Ctrl", "+", "Ctrl", "\u2212"};

}  // namespace

// The missing default chord is what marks a row as fixed: keycaps() then shows the row's own keys.
// A rebindable row also needs a branch for its id in action(), or bindings() leaves it out
// silently.
const std::array<Shortcut, 19> SHORTCUTS = {{
    {"jump", "Navigate", "Jump to a reference", {}, command(Key::K)},
    {"chapter", "Navigate", "Previous / next chapter", CHAPTER_KEYS, std::nullopt},
    {"history", "Navigate", "Back / forward", HISTORY_KEYS, std::nullopt},
    {"search", "Navigate", "Search", {}, command(Key::F)},
    {"sidebar", "Navigate", "Books & study sidebar", {}, command(Key::B)},
    {"verse", "Verses", "Next / previous verse", VERSE_KEYS, std::nullopt},
    {"highlight", "Verses", "Highlight colour \u00b7 clear", HIGHLIGHT_KEYS, std::nullopt},
    {"note", "Verses", "Note", {}, plain(Key::N)},
    {"bookmark", "Verses", "Bookmark", {}, plain(Key::B)},
    {"copy", "Verses", "Copy with reference", {}, shift_command(Key::C)},
    {"compare", "Verses", "Compare translations", {}, plain(Key::C)},
    {"translation", "View", "Switch translation", TRANSLATION_KEYS, std::nullopt},
    {"parallel", "View", "Parallel translations", {}, shift_command(Key::P)},
    {"size", "View", "Text size", SIZE_KEYS, std::nullopt},
    {"mode", "View", "Paragraphs / verse per line", {}, command(Key::L)},
    {"red", "View", "Red letters", {}, command(Key::R)},
    {"theme", "View", "Light or Dark", {}, shift_command(Key::L)},
    {"focus", "View", "Focus mode", {}, Chord{.ctrl = true, .cmd = true, .key = Key::F}},
    {"ask", "View", "Ask", {}, command(Key::J)},
}};

// The order is fixed here, whatever order the text was typed in: parsing "cmd+shift+C" and writing
// it back gives "shift+cmd+C".
std::string Chord::spec() const {
  std::string out;
  if (ctrl) out += "ctrl+";
  if (alt) out += "alt+";
  if (shift) out += "shift+";
  if (cmd) out += "cmd+";
  out += ui::key_name(key);
  return out;
}

std::optional<Chord> Chord::parse(std::string_view text) {
  Chord chord;
  std::optional<Key> key;
  std::size_t start = 0;
  while (true) {
    // The last part has no "+" after it, so find gives npos and the minimum turns that into the
    // text's size. "cmd+K" yields [0, 3) and then [4, 5), where end equals the size and the loop
    // stops.
    const std::size_t end = std::min(text.find('+', start), text.size());
    const std::string_view part = text.substr(start, end - start);
    if (part == "ctrl") chord.ctrl = true;
    else if (part == "alt") chord.alt = true;
    else if (part == "shift") chord.shift = true;
    else if (part == "cmd") chord.cmd = true;
    // A part that is neither refuses the whole text: "Cmd+K" must not
    // become the bare K key.
    else if (auto k = ui::key_from_name(part)) key = k;
    else return std::nullopt;
    if (end == text.size()) break;
    // A trailing "+" makes start equal to the size, which substr still accepts: "cmd+" gets one
    // more, empty part, and that part refuses the text.
    start = end + 1;
  }
  if (!key) return std::nullopt;
  chord.key = *key;
  return chord;
}

std::vector<std::string_view> Chord::keycaps() const {
  std::vector<std::string_view> out = ui::modifier_keycaps(mods());
  out.push_back(ui::keycap(key));
  return out;
}

std::optional<Chord> chord(const Shortcut& row, const Overrides& overrides) {
  // An override that is present decides the matter even when it fails to parse. Falling back to
  // the default here would make it impossible to unbind a shortcut.
  if (auto it = overrides.find(std::string(row.id)); it != overrides.end()) return Chord::parse(it->second);
  return row.default_chord;
}

std::vector<std::string_view> keycaps(const Shortcut& row, const Overrides& overrides) {
  // Tested before chord() is called, since an override stored under a fixed row's id would
  // otherwise replace the keys shown.
  if (!row.default_chord) return {row.keys.begin(), row.keys.end()};
  if (auto c = chord(row, overrides)) return c->keycaps();
  return {};
}

std::string keycap_text(std::span<const std::string_view> caps) {
  // Linux writes chords with "+" between the keys: "Ctrl+Shift+D".
  std::string out;
  for (std::string_view cap : caps) {
    if (!out.empty()) out += '+';
    out += cap;
  }
  return out;
}

std::optional<Action> action(std::string_view id) {
  if (id == "jump") return Action::Jump{};
  if (id == "search") return Action::Search{};
  if (id == "sidebar") return Action::ToggleSidebar{};
  if (id == "note") return Action::Note{};
  if (id == "bookmark") return Action::ToggleBookmark{};
  if (id == "copy") return Action::CopyWithReference{};
  if (id == "compare") return Action::Compare{};
  if (id == "parallel") return Action::ToggleParallel{};
  if (id == "mode") return Action::ToggleMode{};
  if (id == "red") return Action::ToggleRedLetters{};
  if (id == "theme") return Action::ToggleLightDark{};
  if (id == "focus") return Action::ToggleFocusMode{};
  if (id == "ask") return Action::Ask{};
  return std::nullopt;
}

std::vector<Binding> bindings(const Overrides& overrides) {
  std::vector<Binding> out;
  out.reserve(SHORTCUTS.size());
  for (const Shortcut& row : SHORTCUTS) {
    auto c = chord(row, overrides);
    if (!c) continue;
    auto a = action(row.id);
    if (!a) continue;
    out.push_back({*c, std::move(*a)});
  }
  // Stability keeps table order among equal counts. With the defaults, focus (ctrl+cmd+F, two
  // modifiers) comes before search (cmd+F, one), and the bare keys N, B and C come last.
  std::stable_sort(out.begin(), out.end(), [](const Binding& a, const Binding& b) {
    return a.chord.modifier_count() > b.chord.modifier_count();
  });
  return out;
}

}  // namespace tolvane::keymap
