// One owner of the frame's input: the layers the frame loop declares, the
// keys a field's edits and its Return share, the keys handed on to the
// next frame, and presses and focus across the pointer leaving the window.

#include <string>

#include <gtest/gtest.h>

#include "app/ui/interact.h"
#include "app/ui/widgets/fields.h"
#include "tests/support/ui_harness.h"

namespace tolvane::ui {
namespace {

using test::UiFrame;
using test::UiHarness;

const Rect FIELD{{100, 100}, {300, 132}};
const Rect BUTTON{{400, 100}, {460, 132}};
const Id SHEET("layer", "sheet");
const Id MENU("layer", "menu");

TEST(InputOwner, OnlyTheTopLayerOwnsTheKeys) {
  UiHarness h;
  struct Case {
    const char* name;
    std::vector<OpenLayer> layers;
    bool base, menu, sheet;
  };
  const Case cases[] = {
      {"nothing open", {}, true, false, false},
      {"a menu", {{MENU, Cover::Popup}}, false, true, false},
      {"a sheet over a menu", {{MENU, Cover::Popup}, {SHEET, Cover::Sheet}}, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    h.frame([&](UiFrame& f) {
      f.ia.set_layers(c.layers);
      EXPECT_EQ(f.ia.owns_keys(Id()), c.base);
      EXPECT_EQ(f.ia.owns_keys(MENU), c.menu);
      EXPECT_EQ(f.ia.owns_keys(SHEET), c.sheet);
    });
  }
  // A frame that declares nothing (a view shown on its own) leaves the
  // keys to every view.
  h.frame([](UiFrame& f) { EXPECT_TRUE(f.ia.owns_keys(SHEET) && f.ia.owns_keys(Id())); });
}

TEST(InputOwner, ALayerOpeningOnTopTakesTheFocusFromTheFieldUnderIt) {
  UiHarness h;
  std::string text;
  std::vector<OpenLayer> layers;
  auto show = [&](UiFrame& f) {
    f.ia.set_layers(layers);
    return widgets::text_field(f.ui, f.palette, FIELD, text, "Find", nullptr, false, false, Id("find"));
  };
  h.click(FIELD.center());
  h.frame(show);
  h.type("ab");
  h.frame(show);
  EXPECT_EQ(text, "ab");
  layers = {{SHEET, Cover::Sheet}};
  h.type("cd");
  h.frame(show);
  EXPECT_EQ(text, "ab") << "keys typed over a sheet reached the field under it";
  EXPECT_FALSE(h.interaction().focused());
}

// A field's edits and the Return that acts on them, in one frame: Return is
// read (by the owner, before the field) in the next frame, after the edits.
TEST(InputOwner, ReturnActsOnTheTextTypedInTheSameFrame) {
  UiHarness h;
  std::string text = "ps 2";
  std::vector<std::string> returned;
  auto show = [&](UiFrame& f) {
    if (f.input.consume_key(Key::Enter) > 0) returned.push_back(text);
    widgets::text_field(f.ui, f.palette, FIELD, text, "Go to", nullptr, false, false, Id("go"));
  };
  h.click(FIELD.center());
  h.frame(show);
  h.type("3");
  h.press_key(Key::Num3);
  h.press_key(Key::Enter);
  h.frame(show);
  EXPECT_EQ(text, "ps 23");
  EXPECT_TRUE(returned.empty());
  EXPECT_EQ(h.repaint_after(), 0.0) << "the Return left for the next frame asks for it";
  h.frame(show);
  EXPECT_EQ(returned, std::vector<std::string>{"ps 23"});
  // Return alone acts in its own frame.
  h.press_key(Key::Enter);
  h.frame(show);
  EXPECT_EQ(returned.size(), 2u);
}

TEST(InputOwner, KeysHandedOnReachTheNextFrameInTheirOrderMarkedForTheField) {
  UiHarness h;
  h.press_key(Key::Slash);
  h.type("l");
  h.press_key(Key::L);
  h.type("o");
  std::string later;
  h.frame([&](UiFrame& f) {
    // The first key acts here; the rest goes to whoever owns the input next.
    f.ia.defer_input(2, true);
    EXPECT_EQ(f.input.text(), "");
  });
  EXPECT_EQ(h.repaint_after(), 0.0);
  h.type("v");
  h.frame([&](UiFrame& f) {
    for (const Event& e : f.input.events())
      if (e.kind == EventKind::Key && e.pressed) {
        EXPECT_TRUE(e.to_field);
      }
    later = f.input.text();
  });
  EXPECT_EQ(later, "lov");
}

// A leave clears the hover and nothing else: the focus stays, and the first
// press after the pointer comes back is a press.
TEST(InputOwner, LeavingTheWindowKeepsTheFocusAndTheNextPressCounts) {
  UiHarness h;
  std::string text;
  auto show = [&](UiFrame& f) {
    const auto field = widgets::text_field(f.ui, f.palette, FIELD, text, "Ask", nullptr, false, false, Id("ask"));
    const Response b = f.ui.interact(Id("more"), BUTTON, Sense::Click, {Role::Button, "More"});
    return std::pair{field.has_focus, b};
  };
  h.click(FIELD.center());
  h.frame(show);
  h.leave();
  EXPECT_TRUE(h.frame(show).first);
  EXPECT_FALSE(h.frame(show).second.hovered);
  // Back onto the field and pressed in the frame it came back.
  h.click(FIELD.center());
  h.type("why");
  h.frame(show);
  EXPECT_EQ(text, "why");
  // Out, back onto the button and clicked at once.
  h.leave();
  h.frame(show);
  h.click(BUTTON.center());
  EXPECT_TRUE(h.frame(show).second.clicked);
}

TEST(InputOwner, APressRightAfterTheEnterLandsWhereThePointerCameIn) {
  FakeClock clock;
  Input input(clock);
  input.pointer_moved({10, 10});
  input.glfw_cursor_enter(false);
  EXPECT_FALSE(input.knows_pointer());
  input.glfw_cursor_enter(true, Vec2{150, 120});
  input.pointer_button(PointerButton::Primary, true);
  input.begin_frame();
  ASSERT_EQ(input.events().size(), 4u);  // moved, gone, came in, pressed
  EXPECT_EQ(input.events()[3].pos.x, 150);
  EXPECT_EQ(input.pointer()->y, 120);
}

}  // namespace
}  // namespace tolvane::ui
