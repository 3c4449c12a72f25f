#include "app/shell/keyboard.h"

#include <algorithm>

namespace tolvane::app {

namespace {

using actions::Action;
using keymap::Chord;
using ui::Key;

struct Fixed {
  Chord chord;
  Action action;
};

constexpr Chord cmd(Key key) { return {.cmd = true, .key = key}; }
constexpr Chord plain(Key key) { return {.key = key}; }
constexpr Chord shifted(Chord c) {
  c.shift = true;
  return c;
}
constexpr Key digit(int n) { return static_cast<Key>(static_cast<int>(Key::Num0) + n); }

// Command chords that work even while a text field has the keyboard. A
// chord with Shift stands before the same chord without it, which would
// otherwise take its presses.
const std::vector<Fixed>& command_chords() {
  static const std::vector<Fixed> table = [] {
    std::vector<Fixed> t = {
        {shifted(cmd(Key::E)), Action::Export{0}},
        {cmd(Key::OpenBracket), Action::Back{}},
        {cmd(Key::CloseBracket), Action::Forward{}},
        {{.alt = true, .key = Key::ArrowLeft}, Action::Back{}},
        {{.alt = true, .key = Key::ArrowRight}, Action::Forward{}},
        {cmd(Key::Plus), Action::TextSize{1}},
        {cmd(Key::Equals), Action::TextSize{1}},
        {cmd(Key::Minus), Action::TextSize{-1}},
        {cmd(Key::Num0), Action::ActualSize{}},
        {cmd(Key::T), Action::ShowTextSettings{}},
        {cmd(Key::D), Action::ToggleBookmark{}},
        {cmd(Key::E), Action::Export{1}},
        {cmd(Key::I), Action::ImportTranslation{}},
    };
    for (int n = 1; n <= 9; ++n)
      t.push_back({cmd(digit(n)), Action::TranslationAt{static_cast<std::uint32_t>(n - 1)}});
    return t;
  }();
  return table;
}

// Plain keys, left to a focused text field and to an open popup.
const std::vector<Fixed>& plain_keys() {
  static const std::vector<Fixed> table = [] {
    std::vector<Fixed> t = {
        {plain(Key::ArrowLeft), Action::PreviousChapter{}},
        {plain(Key::ArrowRight), Action::NextChapter{}},
        {plain(Key::ArrowDown), Action::ScrollLines{3}},
        {plain(Key::ArrowUp), Action::ScrollLines{-3}},
        {plain(Key::PageDown), Action::ScrollPages{1}},
        {plain(Key::PageUp), Action::ScrollPages{-1}},
        {shifted(plain(Key::Space)), Action::ScrollPages{-1}},
        {plain(Key::Space), Action::ScrollPages{1}},
        {plain(Key::J), Action::NextVerse{}},
        {plain(Key::K), Action::PreviousVerse{}},
        {plain(Key::Escape), Action::Escape{}},
        {plain(Key::Slash), Action::Search{}},
        {shifted(plain(Key::Questionmark)), Action::ToggleShortcuts{}},
        {plain(Key::Questionmark), Action::ToggleShortcuts{}},
    };
    for (int n = 1; n <= 6; ++n)
      t.push_back({plain(digit(n)), Action::Highlight{static_cast<std::uint8_t>(n - 1)}});
    t.push_back({plain(Key::Num0), Action::Highlight{255}});
    t.push_back({plain(Key::Backspace), Action::Highlight{255}});
    return t;
  }();
  return table;
}

bool is_press(const ui::Event& e) { return e.kind == ui::EventKind::Key && e.pressed && !e.consumed; }

bool opens_palette_or_search(const Action& a) { return a.is<Action::Jump>() || a.is<Action::Search>(); }
bool has_command_or_control(const Chord& c) { return c.cmd || c.ctrl; }

const Action OPEN_SETTINGS = Action::OpenSettings{0};
const Action TOGGLE_SHORTCUTS = Action::ToggleShortcuts{};
const Action COPY = Action::Copy{};

// The action of the first chord, in the order the tests run, that takes
// this press; none when no chord does (the press is left to the views).
const Action* action_for(const ui::Event& press, std::span<const keymap::Binding> bindings,
                         const KeyContext& context) {
  auto hit = [&](const Chord& c) { return chord_matches(c, press.key, press.mods); };
  auto first_fixed = [&](const std::vector<Fixed>& table) -> const Action* {
    for (const Fixed& f : table)
      if (hit(f.chord)) return &f.action;
    return nullptr;
  };

  // The palette and search work from anywhere, even over an overlay or in a
  // text field.
  for (const keymap::Binding& b : bindings)
    if (opens_palette_or_search(b.action) && hit(b.chord)) return &b.action;
  if (hit(cmd(Key::Comma))) return &OPEN_SETTINGS;
  if (hit(cmd(Key::Slash))) return &TOGGLE_SHORTCUTS;
  if (context.overlay_open) return nullptr;

  // User Command and Control chords before the fixed ones, so a user chord
  // equal to a fixed chord wins.
  for (const keymap::Binding& b : bindings)
    if (has_command_or_control(b.chord) && !b.action.is<Action::CopyWithReference>() &&
        !opens_palette_or_search(b.action) && hit(b.chord))
      return &b.action;
  if (const Action* a = first_fixed(command_chords())) return a;
  if (context.text_input) return nullptr;

  // Copying with the reference stands beside plain copying: both leave a
  // text field its own copy, both work over a popup.
  for (const keymap::Binding& b : bindings) {
    if (opens_palette_or_search(b.action)) continue;
    const bool copy = b.action.is<Action::CopyWithReference>();
    if (!copy && (has_command_or_control(b.chord) || context.popup_open)) continue;
    if (hit(b.chord)) return &b.action;
  }
  if (hit(cmd(Key::C))) return &COPY;
  if (context.popup_open) return nullptr;

  return first_fixed(plain_keys());
}

// Consumes every press the chord matches; whether there was one.
bool take(std::span<ui::Event> events, const Chord& chord) {
  bool matched = false;
  for (ui::Event& e : events) {
    if (is_press(e) && chord_matches(chord, e.key, e.mods)) {
      e.consumed = true;
      matched = true;
    }
  }
  return matched;
}

// Whether the action gives the keys after it to another owner: a field the
// focus moves to (true), or a layer that opens or closes (false).
std::optional<bool> hands_over(const Action& a) {
  if (a.is<Action::Jump>() || a.is<Action::Search>() || a.is<Action::Note>() || a.is<Action::NoteAt>() ||
      a.is<Action::Ask>())
    return true;
  if (a.is<Action::ToggleShortcuts>() || a.is<Action::OpenSettings>() || a.is<Action::CloseSettings>() ||
      a.is<Action::ShowTextSettings>() || a.is<Action::ImportTranslation>() || a.is<Action::ImportPhotos>() ||
      a.is<Action::Compare>() || a.is<Action::Share>() || a.is<Action::OpenVerseMenu>() || a.is<Action::Escape>())
    return false;
  return std::nullopt;
}

}  // namespace

bool chord_matches(const Chord& chord, Key key, ui::Mods held) {
  // Exact Command and Control keep Control+Command+F from reaching Command+F.
  if (key != chord.key || held.cmd != chord.cmd || held.ctrl != chord.ctrl) return false;
  return (!chord.shift || held.shift) && (!chord.alt || held.alt);
}

std::optional<Handover> key_actions(std::span<ui::Event> events, std::span<const keymap::Binding> bindings,
                                    const KeyContext& context, std::vector<Action>& out) {
  // Over a sheet no command runs: its keys are its own.
  if (context.sheet_open) return std::nullopt;
  // Presses that came together (a frame held up, a fast hand) act one by
  // one in the order they came: "j 1 j 2" steps, colours, steps, colours.
  for (std::size_t i = 0; i < events.size(); ++i) {
    ui::Event& e = events[i];
    if (!is_press(e)) continue;
    KeyContext here = context;
    if (e.to_field) here.text_input = true;
    const Action* a = action_for(e, bindings, here);
    if (a == nullptr) continue;
    e.consumed = true;
    // The character the key typed is no field's.
    std::size_t next = i + 1;
    for (; next < events.size() && events[next].kind == ui::EventKind::Text; ++next) events[next].consumed = true;
    out.push_back(*a);
    if (const std::optional<bool> field = hands_over(*a)) return Handover{next, *field};
  }
  return std::nullopt;
}

std::vector<WindowKey> window_keys(std::span<ui::Event> events) {
  std::vector<WindowKey> out;
  if (take(events, cmd(Key::Q))) out.push_back(WindowKey::Quit);
  if (take(events, plain(Key::F11))) out.push_back(WindowKey::FullScreen);
  return out;
}

}  // namespace tolvane::app
