/*
 * Checks how raw GLFW callbacks become logical key events, and how chords are matched, named and
 * labelled. The first two tests feed callbacks into an Input, call begin_frame and then read
 * events, text, modifiers and pointer state, so the reads must follow that call. The other tests
 * call the chord and name functions directly, without an Input.
 */
#include "app/ui/keys.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include "app/ui/interact.h"

namespace tolvane::ui {
namespace {

// GLFW's Control bit becomes Command and its Super bit becomes Control, so CMD is what a Ctrl
// stroke has to produce.
const Mods CMD = Mods::command(), SHIFT = Mods::shift_key();

// What the window's GLFW callbacks deliver for one key stroke, and the
// logical chord it must become.
TEST(Keys, GlfwStrokesBecomeLogicalChords) {
  struct Case {
    const char* name;
    int code;
    // GLFW modifier bits, passed alike to the press, the character and the release.
    int mods;
    char32_t typed;          // the character GLFW reports after the key, 0 for none
    const char* layout_name;  // the layout's name of the key, nullptr for a US layout
    Key key;
    Mods chord;
  };
  const Case cases[] = {
      {"K", GLFW_KEY_K, 0, U'k', nullptr, Key::K, {}},
      {"Ctrl+K is Command+K", GLFW_KEY_K, GLFW_MOD_CONTROL, 0, nullptr, Key::K, CMD},
      {"Super is Control", GLFW_KEY_F, GLFW_MOD_CONTROL | GLFW_MOD_SUPER, 0, nullptr, Key::F,
       CMD | Mods::control()},
      {"Shift+/ types ?", GLFW_KEY_SLASH, GLFW_MOD_SHIFT, U'?', nullptr, Key::Questionmark, SHIFT},
      {"Ctrl+Shift+= types +", GLFW_KEY_EQUAL, GLFW_MOD_CONTROL | GLFW_MOD_SHIFT, U'+', nullptr,
       Key::Plus, CMD | SHIFT},
      {"Ctrl+= types nothing", GLFW_KEY_EQUAL, GLFW_MOD_CONTROL, 0, nullptr, Key::Equals, CMD},
      {"Ctrl+[ by the layout's name", GLFW_KEY_LEFT_BRACKET, GLFW_MOD_CONTROL, 0, "[",
       Key::OpenBracket, CMD},
      {"German layout: Ctrl+Z sits where US has Y", GLFW_KEY_Y, GLFW_MOD_CONTROL, 0, "z", Key::Z,
       CMD},
      {"Shift+1 types !", GLFW_KEY_1, GLFW_MOD_SHIFT, U'!', nullptr, Key::Exclamationmark, SHIFT},
      {"Ctrl+2", GLFW_KEY_2, GLFW_MOD_CONTROL, 0, nullptr, Key::Num2, CMD},
      {"keypad +", GLFW_KEY_KP_ADD, 0, U'+', nullptr, Key::Plus, {}},
      {"Alt+Left", GLFW_KEY_LEFT, GLFW_MOD_ALT, 0, nullptr, Key::ArrowLeft, Mods::option()},
      {"Shift+Space", GLFW_KEY_SPACE, GLFW_MOD_SHIFT, U' ', nullptr, Key::Space, SHIFT},
      {"keypad Enter", GLFW_KEY_KP_ENTER, 0, 0, nullptr, Key::Enter, {}},
      {"Escape", GLFW_KEY_ESCAPE, 0, 0, nullptr, Key::Escape, {}},
      {"F5", GLFW_KEY_F5, 0, 0, nullptr, Key::F5, {}},
  };
  for (const Case& c : cases) {
    FakeClock clock;
    Input in(clock);
    if (c.layout_name != nullptr) {
      const int code = c.code;
      const std::string name = c.layout_name;
      // The layout's name wins over the US position: GLFW_KEY_Y named "z" must come out as Key::Z.
      // The lambda copies both values because these locals end with the block, before the strokes
      // are fed.
      in.set_key_names([code, name](int k, int) { return k == code ? name : std::string(); });
    }
    in.glfw_key(c.code, 0, GLFW_PRESS, c.mods);
    // The character follows its press and must count towards that stroke: Shift with the slash key
    // and then '?' has to give Key::Questionmark.
    if (c.typed != 0) in.glfw_char(c.typed, c.mods);
    in.glfw_key(c.code, 0, GLFW_RELEASE, c.mods);
    in.begin_frame();

    std::vector<Event> keys;
    std::string text;
    for (const Event& e : in.events())
      if (e.kind == EventKind::Key) keys.push_back(e);
    text = in.text();
    // The checks below index both the press and the release, so a wrong count must stop the test
    // here.
    ASSERT_EQ(keys.size(), 2u) << c.name;
    EXPECT_TRUE(keys[0].pressed) << c.name;
    EXPECT_EQ(keys[0].key, c.key) << c.name << ": " << key_name(keys[0].key);
    EXPECT_EQ(keys[0].mods, c.chord) << c.name;
    EXPECT_EQ(keys[1].key, c.key) << c.name << ": the release names the pressed key";
    EXPECT_FALSE(keys[1].pressed) << c.name;
    // Typed text only without Ctrl, Alt or Super.
    const bool types = c.typed != 0 && (c.mods & ~GLFW_MOD_SHIFT) == 0;
    // One byte is enough because the typed characters in the table are ASCII. Ctrl+Shift+= does
    // deliver '+', yet its text must stay empty since Ctrl is held.
    EXPECT_EQ(text.size(), types ? 1u : 0u) << c.name;
  }
}

TEST(Keys, HeldModifiersRepeatsAndPointerEvents) {
  FakeClock clock;
  Input in(clock);
  in.glfw_key(GLFW_KEY_LEFT_CONTROL, 0, GLFW_PRESS, 0);
  in.glfw_key(GLFW_KEY_DOWN, 0, GLFW_PRESS, GLFW_MOD_CONTROL);
  in.glfw_key(GLFW_KEY_DOWN, 0, GLFW_REPEAT, GLFW_MOD_CONTROL);
  in.glfw_cursor_pos(10.5, 20);
  in.glfw_mouse_button(GLFW_MOUSE_BUTTON_RIGHT, GLFW_PRESS, GLFW_MOD_SHIFT);
  in.glfw_scroll(0, -1.5);
  in.begin_frame();
  // Control went down and was not released, yet Shift alone is left: the button's report replaces
  // the held set instead of adding to it, and the scroll after it carries no modifiers.
  EXPECT_EQ(in.mods(), Mods::shift_key());  // as the last event reported them
  // Six callbacks give five events, since the press of Control itself adds none. What remains is
  // Down, its repeat, the move, the button and the scroll, which puts the button at index 3.
  ASSERT_EQ(in.events().size(), 5u);
  EXPECT_FALSE(in.events()[0].repeat);
  EXPECT_TRUE(in.events()[1].repeat);
  // The press and its repeat both count. They match CMD although the current modifiers are now
  // Shift, so key events keep the modifiers of their own time.
  EXPECT_EQ(in.consume_key(Key::ArrowDown, CMD), 2);
  const Event& button = in.events()[3];
  EXPECT_EQ(button.kind, EventKind::Button);
  EXPECT_EQ(button.button, PointerButton::Secondary);
  EXPECT_EQ(button.pos, (Vec2{10.5f, 20}));
  EXPECT_TRUE(in.button_down(PointerButton::Secondary));
  EXPECT_EQ(in.wheel_delta(), (Vec2{0, -1.5f}));
  EXPECT_EQ(in.pointer(), (Vec2{10.5f, 20}));

  // Leaving the window clears the position instead of keeping the last one.
  in.glfw_cursor_enter(false);
  in.begin_frame();
  EXPECT_FALSE(in.pointer());
}

// The match is not symmetric: what the chord asks for must be held, while some extras are
// tolerated. Since CMD also matches CMD with Shift held, code that tells such a pair apart has to
// try the chord with Shift first.
TEST(Keys, ChordModifierMatching) {
  struct Case {
    Mods chord, held;
    bool match;
  };
  const Case cases[] = {
      {{}, {}, true},
      {{}, SHIFT, true},            // extra Shift is allowed
      {{}, CMD, false},             // a plain chord wants neither Command nor Control
      {{}, Mods::control(), false},
      {CMD, CMD | SHIFT, true},
      {CMD | SHIFT, CMD, false},
      {CMD, CMD | Mods::control(), true},  // an extra Control does not stop a Command chord
      {Mods::option(), {}, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(mods_match(c.chord, c.held), c.match) << c.chord.count() << " " << c.held.count();
}

TEST(Keys, NamesRoundTrip) {
  // The cast relies on the key values running from 0 to KEY_COUNT - 1 without gaps. Two keys
  // sharing a name would fail here, as the lookup can return just one of them.
  for (std::size_t i = 0; i < KEY_COUNT; ++i) {
    const Key k = static_cast<Key>(i);
    EXPECT_EQ(key_from_name(key_name(k)), k) << key_name(k);
  }
  EXPECT_EQ(key_name(Key::ArrowDown), "Down");
  EXPECT_EQ(key_name(Key::Num0), "0");
  EXPECT_EQ(key_name(Key::BrowserBack), "BrowserBack");
  EXPECT_EQ(key_from_name("k"), Key::K);
  EXPECT_FALSE(key_from_name("Cmd"));
  EXPECT_FALSE(key_from_name(""));
}

// Labels are for display and differ from key names: Equals reads "+", Minus uses the true minus
// sign, and Control reads "Super".
TEST(Keys, LinuxKeycaps) {
  struct Case {
    Mods mods;
    Key key;
    const char* label;
  };
  const Case cases[] = {
      {CMD, Key::K, "Ctrl+K"},
      {CMD | SHIFT, Key::C, "Ctrl+Shift+C"},
      {CMD | Mods::control(), Key::F, "Ctrl+Super+F"},
      {Mods::option(), Key::ArrowLeft, "Alt+\u2190"},
      {CMD, Key::Minus, "Ctrl+\u2212"},
      {CMD, Key::Equals, "Ctrl++"},
      {CMD, Key::Enter, "Ctrl+Return"},
      {{}, Key::Escape, "Esc"},
      {CMD, Key::OpenBracket, "Ctrl+["},
      {{}, Key::Questionmark, "?"},
      {CMD, Key::Num1, "Ctrl+1"},
      {{}, Key::Space, "Space"},
  };
  for (const Case& c : cases) EXPECT_EQ(chord_label(c.mods, c.key), c.label);
  // The keycaps come in a fixed order, whatever order the modifiers were combined in.
  EXPECT_EQ(modifier_keycaps(Mods::control() | Mods::option() | SHIFT | CMD),
            (std::vector<std::string_view>{"Ctrl", "Super", "Alt", "Shift"}));
}

}  // namespace
}  // namespace tolvane::ui
