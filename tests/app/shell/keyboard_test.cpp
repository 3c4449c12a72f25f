#include "app/shell/keyboard.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace tolvane::app {
namespace {

using actions::Action;
using ui::Key;
using ui::Mods;

constexpr Mods NONE{};
constexpr Mods CMD = Mods::command();
constexpr Mods SHIFT = Mods::shift_key();
constexpr Mods ALT = Mods::option();
constexpr Mods CTRL = Mods::control();
constexpr Mods SHIFT_CMD = Mods::shift_key() | Mods::command();
constexpr Mods CTRL_CMD = Mods::control() | Mods::command();

struct Press {
  Key key;
  Mods mods;
};

// One frame of presses through the interaction layer's event list.
class Frame {
 public:
  explicit Frame(const std::vector<Press>& presses) {
    for (const Press& p : presses) {
      input_.key(p.key, true, p.mods);
      input_.key(p.key, false, p.mods);
    }
    input_.begin_frame();
  }
  std::vector<Action> run(const KeyContext& context = {}, const keymap::Overrides& overrides = {}) {
    std::vector<Action> out;
    key_actions(input_.events(), keymap::bindings(overrides), context, out);
    return out;
  }
  ui::Input& input() { return input_; }

 private:
  ui::FakeClock clock_;
  ui::Input input_{clock_};
};

constexpr KeyContext TEXT{.text_input = true};
constexpr KeyContext OVERLAY{.overlay_open = true};
constexpr KeyContext POPUP{.popup_open = true};
constexpr KeyContext SHEET{.sheet_open = true};

TEST(KeyActions, ChordsUnderConditions) {
  struct Case {
    const char* name;
    std::vector<Press> presses;
    KeyContext context;
    std::vector<Action> want;
    keymap::Overrides overrides = {};
  };
  const Case cases[] = {
      // The more specific chord takes the press.
      {"shift+cmd+E exports JSON", {{Key::E, SHIFT_CMD}}, {}, {Action::Export{0}}},
      {"cmd+E exports Markdown", {{Key::E, CMD}}, {}, {Action::Export{1}}},
      {"shift+cmd+C copies with reference", {{Key::C, SHIFT_CMD}}, {}, {Action::CopyWithReference{}}},
      {"cmd+C copies", {{Key::C, CMD}}, {}, {Action::Copy{}}},
      {"shift+cmd+L toggles light and dark", {{Key::L, SHIFT_CMD}}, {}, {Action::ToggleLightDark{}}},
      {"cmd+L toggles the mode", {{Key::L, CMD}}, {}, {Action::ToggleMode{}}},
      {"ctrl+cmd+F is focus, not search", {{Key::F, CTRL_CMD}}, {}, {Action::ToggleFocusMode{}}},
      {"cmd+F searches", {{Key::F, CMD}}, {}, {Action::Search{}}},
      {"extra shift on a plain key", {{Key::ArrowLeft, SHIFT}}, {}, {Action::PreviousChapter{}}},
      {"alt+left is back", {{Key::ArrowLeft, ALT}}, {}, {Action::Back{}}},
      {"shift+space pages up", {{Key::Space, SHIFT}}, {}, {Action::ScrollPages{-1}}},
      {"space pages down", {{Key::Space, NONE}}, {}, {Action::ScrollPages{1}}},
      {"question mark", {{Key::Questionmark, SHIFT}}, {}, {Action::ToggleShortcuts{}}},
      {"cmd+plus typed with shift", {{Key::Plus, SHIFT_CMD}}, {}, {Action::TextSize{1}}},
      {"cmd+0", {{Key::Num0, CMD}}, {}, {Action::ActualSize{}}},
      {"cmd+3", {{Key::Num3, CMD}}, {}, {Action::TranslationAt{2}}},
      {"3 highlights", {{Key::Num3, NONE}}, {}, {Action::Highlight{2}}},
      {"0 clears", {{Key::Num0, NONE}}, {}, {Action::Highlight{255}}},
      {"backspace clears", {{Key::Backspace, NONE}}, {}, {Action::Highlight{255}}},
      {"slash searches", {{Key::Slash, NONE}}, {}, {Action::Search{}}},
      // Command and Control are held exactly as the chord has them.
      {"control with a plain key", {{Key::J, CTRL}}, {}, {}},
      {"extra control on cmd+K", {{Key::K, CTRL_CMD}}, {}, {}},
      {"cmd on a plain binding", {{Key::N, CMD}}, {}, {}},
      // Actions come in the order of the presses, each chord still tested
      // in its place.
      {"order of presses", {{Key::J, NONE}, {Key::B, CMD}, {Key::K, CMD}}, {},
       {Action::NextVerse{}, Action::ToggleSidebar{}, Action::Jump{}}},
      {"steps and colours in turn", {{Key::J, NONE}, {Key::Num1, NONE}, {Key::J, NONE}, {Key::Num2, NONE}}, {},
       {Action::NextVerse{}, Action::Highlight{0}, Action::NextVerse{}, Action::Highlight{1}}},
      {"text: only the commands, in turn", {{Key::J, NONE}, {Key::B, CMD}, {Key::Num1, NONE}, {Key::K, CMD}}, TEXT,
       {Action::ToggleSidebar{}, Action::Jump{}}},

      // A text field keeps plain keys, plain bindings and both copies.
      {"text: cmd+K", {{Key::K, CMD}}, TEXT, {Action::Jump{}}},
      {"text: cmd+comma", {{Key::Comma, CMD}}, TEXT, {Action::OpenSettings{0}}},
      {"text: cmd+slash", {{Key::Slash, CMD}}, TEXT, {Action::ToggleShortcuts{}}},
      {"text: cmd+B", {{Key::B, CMD}}, TEXT, {Action::ToggleSidebar{}}},
      {"text: cmd+T", {{Key::T, CMD}}, TEXT, {Action::ShowTextSettings{}}},
      {"text: cmd+[", {{Key::OpenBracket, CMD}}, TEXT, {Action::Back{}}},
      {"text: plain keys",
       {{Key::J, NONE}, {Key::N, NONE}, {Key::ArrowLeft, NONE}, {Key::Space, NONE}, {Key::Num1, NONE},
        {Key::Escape, NONE}, {Key::Slash, NONE}, {Key::Questionmark, SHIFT}},
       TEXT, {}},
      {"text: copies", {{Key::C, SHIFT_CMD}, {Key::C, CMD}}, TEXT, {}},

      // Over an overlay only the palette, search, settings and overlay keys act.
      {"overlay: cmd+K", {{Key::K, CMD}}, OVERLAY, {Action::Jump{}}},
      {"overlay: cmd+F", {{Key::F, CMD}}, OVERLAY, {Action::Search{}}},
      {"overlay: cmd+comma", {{Key::Comma, CMD}}, OVERLAY, {Action::OpenSettings{0}}},
      {"overlay: cmd+slash", {{Key::Slash, CMD}}, OVERLAY, {Action::ToggleShortcuts{}}},
      {"overlay: the rest",
       {{Key::B, CMD}, {Key::T, CMD}, {Key::C, CMD}, {Key::C, SHIFT_CMD}, {Key::J, NONE}, {Key::Escape, NONE}},
       OVERLAY, {}},

      // A popup keeps plain keys but not the copies.
      {"popup: plain keys", {{Key::J, NONE}, {Key::N, NONE}, {Key::Escape, NONE}}, POPUP, {}},
      {"popup: copies", {{Key::C, SHIFT_CMD}, {Key::C, CMD}}, POPUP,
       {Action::CopyWithReference{}, Action::Copy{}}},
      {"popup: cmd+B", {{Key::B, CMD}}, POPUP, {Action::ToggleSidebar{}}},

      // A sheet takes every key, the palette's and the settings' too.
      {"sheet: every key",
       {{Key::N, NONE}, {Key::Escape, NONE}, {Key::K, CMD}, {Key::Comma, CMD}, {Key::D, CMD}, {Key::Num1, CMD}},
       SHEET, {}},

      // User chords.
      {"plain search key in a text field", {{Key::S, NONE}}, TEXT, {Action::Search{}}, {{"search", "S"}}},
      {"unparsable override disables", {{Key::K, CMD}}, {}, {}, {{"jump", "cmd+Nope"}}},
      {"user chord beats a fixed one", {{Key::T, CMD}}, {}, {Action::ToggleSidebar{}}, {{"sidebar", "cmd+T"}}},
      {"rebound copy stays out of text fields", {{Key::Y, CMD}}, TEXT, {}, {{"copy", "cmd+Y"}}},
      {"rebound copy", {{Key::Y, CMD}}, {}, {Action::CopyWithReference{}}, {{"copy", "cmd+Y"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Frame frame(c.presses);
    EXPECT_EQ(frame.run(c.context, c.overrides), c.want);
  }
}

TEST(KeyActions, EveryPressOfAFrameActs) {
  // A frame held up gathers presses; none of them is lost.
  Frame frame({{Key::J, NONE}, {Key::J, NONE}, {Key::J, NONE}});
  EXPECT_EQ(frame.run(), (std::vector<Action>{Action::NextVerse{}, Action::NextVerse{}, Action::NextVerse{}}));
}

TEST(KeyActions, HeldKeyRepeatsCountAndReleasesDoNot) {
  ui::FakeClock clock;
  ui::Input input(clock);
  input.key(Key::K, true, NONE, /*repeat=*/true);
  input.key(Key::J, false, NONE);
  input.begin_frame();
  std::vector<Action> out;
  key_actions(input.events(), keymap::bindings({}), {}, out);
  EXPECT_EQ(out, (std::vector<Action>{Action::PreviousVerse{}}));
}

TEST(KeyActions, ConsumedPressesAreGoneForLaterReaders) {
  Frame frame({{Key::J, NONE}, {Key::Q, NONE}, {Key::B, CMD}});
  frame.run();
  EXPECT_FALSE(frame.input().key_pressed(Key::J));
  EXPECT_FALSE(frame.input().key_pressed(Key::B, CMD));
  EXPECT_TRUE(frame.input().key_pressed(Key::Q));  // no chord of its own
  // A second reader in the same frame finds nothing left to take.
  EXPECT_TRUE(frame.run().empty());

  // What a text field keeps stays there for it.
  Frame typing({{Key::J, NONE}});
  EXPECT_TRUE(typing.run(TEXT).empty());
  EXPECT_TRUE(typing.input().key_pressed(Key::J));
}

// "/" and the letters after it in one frame: "/" searches, and the
// letters (a shortcut among them) are left, marked, to the search field
// the focus moves to, without the slash it typed.
TEST(KeyActions, AKeyThatMovesTheFocusHandsTheKeysAfterItToTheField) {
  ui::FakeClock clock;
  ui::Input input(clock);
  for (const char c : std::string("/nice")) {
    const Key k = c == '/' ? Key::Slash : *ui::key_from_char(static_cast<char32_t>(c));
    input.key(k, true);
    input.text(std::string(1, c));
    input.key(k, false);
  }
  input.begin_frame();
  std::vector<Action> out;
  const auto handover = key_actions(input.events(), keymap::bindings({}), {}, out);
  EXPECT_EQ(out, (std::vector<Action>{Action::Search{}}));
  ASSERT_TRUE(handover);
  EXPECT_TRUE(handover->to_field);
  input.defer(handover->index, handover->to_field);
  EXPECT_EQ(input.text(), "") << "the slash typed itself";
  input.begin_frame();
  EXPECT_EQ(input.text(), "nice");
  // Next frame the field has not drawn yet: "n" is still its, not a note.
  out.clear();
  EXPECT_FALSE(key_actions(input.events(), keymap::bindings({}), {}, out));
  EXPECT_TRUE(out.empty());

  // Keys after one that closes a layer (Esc) go to what lies under it, next
  // frame; keys after one that changes no owner act in the same frame.
  struct Case {
    const char* name;
    std::vector<Press> presses;
    std::vector<Action> want;
    std::optional<bool> hands_over;
  };
  const Case cases[] = {
      {"esc then a note", {{Key::Escape, NONE}, {Key::N, NONE}}, {Action::Escape{}}, false},
      {"palette then letters", {{Key::K, CMD}, {Key::J, NONE}}, {Action::Jump{}}, true},
      {"steps and colours", {{Key::J, NONE}, {Key::Num1, NONE}, {Key::J, NONE}},
       {Action::NextVerse{}, Action::Highlight{0}, Action::NextVerse{}}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Frame frame(c.presses);
    std::vector<Action> acts;
    const auto h = key_actions(frame.input().events(), keymap::bindings({}), {}, acts);
    EXPECT_EQ(acts, c.want);
    EXPECT_EQ(h ? std::optional(h->to_field) : std::nullopt, c.hands_over);
  }
}

}  // namespace
}  // namespace tolvane::app
