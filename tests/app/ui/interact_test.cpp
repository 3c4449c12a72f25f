#include "app/ui/interact.h"

#include <gtest/gtest.h>

#include "tests/support/ui_harness.h"

namespace tolvane::ui {
namespace {

using test::UiFrame;
using test::UiHarness;

const Rect BUTTON{{100, 100}, {200, 140}};
const Vec2 INSIDE{150, 120};
const Vec2 OUTSIDE{400, 400};

Response button(UiFrame& f, Sense sense = Sense::Click, bool enabled = true) {
  return f.ui.interact(Id("ok-button"), BUTTON, sense, {Role::Button, "OK", enabled});
}

TEST(Interact, PointerLifecycleOfAClick) {
  UiHarness h;
  h.move(INSIDE);
  Response r = h.frame([](UiFrame& f) { return button(f); });
  EXPECT_TRUE(r.hovered);
  EXPECT_FALSE(r.pressed);

  h.press(INSIDE);
  r = h.frame([](UiFrame& f) { return button(f); });
  EXPECT_TRUE(r.pressed);
  EXPECT_FALSE(r.clicked);
  r = h.frame([](UiFrame& f) { return button(f); });  // still held
  EXPECT_TRUE(r.pressed);

  h.release(INSIDE);
  r = h.frame([](UiFrame& f) { return button(f); });
  EXPECT_TRUE(r.clicked);
  EXPECT_FALSE(r.pressed);
  EXPECT_FALSE(r.double_clicked);
  r = h.frame([](UiFrame& f) { return button(f); });
  EXPECT_FALSE(r.clicked);  // once only

  // Pressed on it, released elsewhere: no click; pressed elsewhere,
  // released on it: no click either.
  h.press(INSIDE);
  h.release(OUTSIDE);
  EXPECT_FALSE(h.frame([](UiFrame& f) { return button(f).clicked; }));
  h.press(OUTSIDE);
  h.release(INSIDE);
  EXPECT_FALSE(h.frame([](UiFrame& f) { return button(f).clicked; }));

  h.move(OUTSIDE);
  EXPECT_FALSE(h.frame([](UiFrame& f) { return button(f).hovered; }));
}

TEST(Interact, ClickKinds) {
  struct Case {
    const char* name;
    void (*input)(UiHarness&);
    bool clicked, double_clicked, secondary;
  };
  const Case cases[] = {
      {"single", [](UiHarness& h) { h.click(INSIDE); }, true, false, false},
      {"double", [](UiHarness& h) { h.double_click(INSIDE); }, true, true, false},
      {"secondary", [](UiHarness& h) { h.secondary_click(INSIDE); }, false, false, true},
      {"two slow clicks",
       [](UiHarness& h) {
         h.click(INSIDE);
         h.clock().advance(0.5);
         h.click(INSIDE);
       },
       true, false, false},
      {"two clicks far apart",
       [](UiHarness& h) {
         h.click(INSIDE);
         h.click(INSIDE + Vec2{20, 0});
       },
       true, false, false},
  };
  for (const Case& c : cases) {
    UiHarness h;
    h.frame([](UiFrame& f) { button(f); });
    c.input(h);
    Response r = h.frame([](UiFrame& f) { return button(f); });
    EXPECT_EQ(r.clicked, c.clicked) << c.name;
    EXPECT_EQ(r.double_clicked, c.double_clicked) << c.name;
    EXPECT_EQ(r.secondary_clicked, c.secondary) << c.name;
  }
}

TEST(Interact, DisabledRegionOnlyHovers) {
  UiHarness h;
  h.frame([](UiFrame& f) { button(f, Sense::Click, false); });
  h.click(INSIDE);
  Response r = h.frame([](UiFrame& f) { return button(f, Sense::Click, false); });
  EXPECT_TRUE(r.hovered);
  EXPECT_FALSE(r.clicked);
  EXPECT_FALSE(r.has_focus);
  const WidgetRecord* w = h.find(Id("ok-button"));
  ASSERT_NE(w, nullptr);
  EXPECT_FALSE(w->enabled);
  EXPECT_EQ(w->role, Role::Button);
  EXPECT_EQ(w->label, "OK");
}

// A clickable row with a button inside it: the button, registered later,
// owns the pointer over itself; the row gets the rest.
TEST(Interact, LaterRegionOwnsThePointer) {
  const Rect row{{0, 0}, {300, 40}}, inner{{250, 5}, {290, 35}};
  auto show = [&](UiFrame& f) {
    return std::pair{f.ui.interact(Id("row"), row, Sense::Click),
                     f.ui.interact(Id("row", "delete"), inner, Sense::Click)};
  };
  UiHarness h;
  h.frame(show);
  h.click({260, 20});
  auto [r1, b1] = h.frame(show);
  EXPECT_TRUE(b1.clicked);
  EXPECT_TRUE(b1.hovered);
  EXPECT_FALSE(r1.clicked);
  EXPECT_FALSE(r1.hovered);
  EXPECT_TRUE(r1.contains_pointer);

  h.click({20, 20});
  auto [r2, b2] = h.frame(show);
  EXPECT_TRUE(r2.clicked);
  EXPECT_FALSE(b2.clicked);
}

TEST(Interact, DragDeltasAndNoClickAfterADrag) {
  auto show = [](UiFrame& f) { return button(f, Sense::Click | Sense::Drag); };
  UiHarness h;
  h.frame(show);
  h.drag(INSIDE, INSIDE + Vec2{30, 4});
  Response r = h.frame(show);
  EXPECT_TRUE(r.drag_started);
  EXPECT_TRUE(r.dragged);
  EXPECT_EQ(r.drag_delta, (Vec2{30, 4}));  // from the press, so the dragged thing follows the pointer

  h.move(INSIDE + Vec2{40, 4});
  r = h.frame(show);
  EXPECT_FALSE(r.drag_started);
  EXPECT_EQ(r.drag_delta, (Vec2{10, 0}));
  ASSERT_TRUE(r.pointer);
  EXPECT_EQ(*r.pointer, (INSIDE + Vec2{40, 4}));

  h.release(INSIDE + Vec2{40, 4});
  r = h.frame(show);
  EXPECT_TRUE(r.drag_stopped);
  EXPECT_FALSE(r.clicked);
  EXPECT_FALSE(r.dragged);
}

TEST(Interact, ConsumedEventsAreHiddenFromLaterReaders) {
  UiHarness h;
  h.press_key(Key::Escape);
  h.press_key(Key::Enter, Mods::command());
  h.press_key(Key::Enter, Mods::command());
  h.frame([](UiFrame& f) {
    // A popup takes Escape and Command+Return; the reader sees neither.
    EXPECT_EQ(f.input.consume_key(Key::Escape), 1);
    EXPECT_FALSE(f.input.key_pressed(Key::Escape));
    EXPECT_FALSE(f.input.key_pressed(Key::Enter));  // a plain chord does not match Ctrl held
    EXPECT_EQ(f.input.consume_key(Key::Enter, Mods::command()), 2);
    EXPECT_EQ(f.input.consume_key(Key::Enter, Mods::command()), 0);
  });

  // A press taken by a region reaches no region after it (here on the
  // first frame both are shown, so none owns the pointer yet).
  h.click(INSIDE);
  h.frame([](UiFrame& f) {
    EXPECT_TRUE(button(f).clicked);
    EXPECT_FALSE(f.ui.interact(Id("under"), BUTTON, Sense::Click).clicked);
  });

  h.type("ab");
  h.wheel({0, -2});
  h.frame([](UiFrame& f) {
    EXPECT_EQ(f.input.consume_text(), "ab");
    EXPECT_EQ(f.input.text(), "");
    EXPECT_EQ(f.input.consume_wheel(), (Vec2{0, -2}));
    EXPECT_EQ(f.input.wheel_delta(), (Vec2{}));
  });
}

// Reduce motion: fades and slides end at once, one already running too,
// and no frame is asked for them.
TEST(Interact, ReduceMotionEndsEveryAnimationAtOnce) {
  UiHarness h;
  bool on = false;
  float target = 10;
  auto show = [&](UiFrame& f) {
    return std::pair{f.ia.animate_bool(Id("fade"), on, 0.12f, true), f.ia.animate_value(Id("slide"), target, 0.2f)};
  };
  h.frame(show);
  on = true;
  target = 20;
  h.advance(0.05);
  const auto running = h.frame(show);
  EXPECT_GT(running.first, 0.0f);
  EXPECT_LT(running.first, 1.0f);
  h.interaction().set_reduce_motion(true);
  EXPECT_EQ(h.frame(show), (std::pair{1.0f, 20.0f})) << "the running ones end";
  EXPECT_FALSE(h.repaint_after());
  on = false;
  target = 5;
  EXPECT_EQ(h.frame(show), (std::pair{0.0f, 5.0f}));
  EXPECT_FALSE(h.repaint_after());
  // A fade that animates its first showing starts at its end as well.
  EXPECT_EQ(h.frame([&](UiFrame& f) { return f.ia.animate_bool(Id("first"), true, 0.2f, true); }), 1.0f);
}

TEST(Interact, AnimationReachesItsTargetAndAsksForFramesMeanwhile) {
  UiHarness h;
  const Id id("toggle");
  bool on = false;
  auto show = [&](UiFrame& f) { return f.ia.animate_bool(id, on, 0.12f); };
  EXPECT_EQ(h.frame(show), 0.0f);  // the first value is the start
  EXPECT_FALSE(h.repaint_after());

  on = true;
  EXPECT_EQ(h.frame(show), 0.0f);
  EXPECT_EQ(h.repaint_after(), 0.0);
  // Its frames are an animation's, at the display's rate, not repaints the
  // loop would follow with frames of their own.
  EXPECT_EQ(h.animation_after(), h.interaction().frame_interval());
  EXPECT_FALSE(h.interaction().repaint_after());
  h.advance(0.06);
  EXPECT_NEAR(h.frame(show), 0.5f, 1e-5);
  EXPECT_EQ(h.repaint_after(), 0.0);
  // Turning back halfway returns in half the time.
  on = false;
  h.frame(show);
  h.advance(0.03);
  EXPECT_NEAR(h.frame(show), 0.25f, 1e-5);
  h.advance(0.03);
  EXPECT_EQ(h.frame(show), 0.0f);
  EXPECT_FALSE(h.repaint_after());

  // Numbers slide to each new target.
  float target = 10;
  auto slide = [&](UiFrame& f) { return f.ia.animate_value(Id("scroll"), target, 0.2f); };
  EXPECT_EQ(h.frame(slide), 10.0f);
  target = 20;
  h.frame(slide);
  h.advance(0.1);
  EXPECT_NEAR(h.frame(slide), 15.0f, 1e-4);
  h.advance(0.1);
  EXPECT_EQ(h.frame(slide), 20.0f);
  EXPECT_FALSE(h.repaint_after());
}

TEST(Interact, TooltipAfterTheDelayOnly) {
  UiHarness h;
  bool enabled = true;
  auto show = [&](UiFrame& f) { f.ia.tooltip(button(f, Sense::Click, enabled), "Close 100%"); };
  h.move(INSIDE);
  h.frame(show);
  EXPECT_FALSE(h.tooltip());
  ASSERT_TRUE(h.repaint_after());
  EXPECT_NEAR(*h.repaint_after(), TOOLTIP_DELAY, 1e-9);  // the loop wakes when it is due

  h.advance(0.3);
  h.frame(show);
  EXPECT_FALSE(h.tooltip());
  EXPECT_NEAR(*h.repaint_after(), 0.05, 1e-9);

  h.advance(0.05);
  h.frame(show);
  ASSERT_TRUE(h.tooltip());
  EXPECT_EQ(h.tooltip()->text, "Close 100%");
  EXPECT_EQ(h.tooltip()->id, Id("ok-button"));
  const Rect box = h.tooltip()->rect;
  EXPECT_GE(box.min.y, BUTTON.max.y);
  EXPECT_TRUE(h.painted_colour_in(box.expand(-2), h.palette().surface));
  EXPECT_FALSE(h.glyph_quads().empty());  // our painter, not the toolkit's text

  enabled = false;
  h.frame(show);
  EXPECT_FALSE(h.tooltip());

  enabled = true;
  h.move(OUTSIDE);
  h.frame(show);
  EXPECT_FALSE(h.tooltip());
  h.move(INSIDE);  // coming back starts the delay again
  h.advance(1);
  h.frame(show);
  EXPECT_FALSE(h.tooltip());
}

TEST(Interact, KeyboardFocus) {
  const Rect other{{300, 100}, {400, 140}};
  auto show = [&](UiFrame& f) {
    Response field = f.ui.interact(Id("field"), other, Sense::Focus);
    Response b = button(f);
    return std::pair{b, field};
  };
  UiHarness h;
  h.frame(show);
  h.click(INSIDE);
  auto [b, field] = h.frame(show);
  EXPECT_TRUE(b.has_focus);
  EXPECT_TRUE(b.gained_focus);
  EXPECT_TRUE(h.interaction().has_focus(Id("ok-button")));

  h.click({350, 120});
  std::tie(b, field) = h.frame(show);
  EXPECT_TRUE(field.gained_focus);
  EXPECT_TRUE(b.lost_focus);

  // A press on nothing drops the focus.
  h.click(OUTSIDE);
  std::tie(b, field) = h.frame(show);
  EXPECT_FALSE(h.interaction().focused());

  h.interaction().request_focus(Id("ok-button"));
  std::tie(b, field) = h.frame(show);
  EXPECT_TRUE(b.has_focus);
}

TEST(Interact, RegionsUnderAnotherToolkitWindowAreNotHovered) {
  UiHarness h;
  auto show = [](UiFrame& f) {
    Response r = button(f);
    ImGui::SetNextWindowPos({120, 90});
    ImGui::SetNextWindowSize({60, 60});
    ImGui::Begin("popover", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::End();
    return r;
  };
  h.frame(show);
  h.click(INSIDE);  // under the popover
  Response r = h.frame(show);
  EXPECT_FALSE(r.hovered);
  EXPECT_FALSE(r.clicked);
  h.click({105, 135});  // beside it
  EXPECT_TRUE(h.frame(show).clicked);
}

TEST(Interact, IdsAndMemory) {
  EXPECT_EQ(Id("verse", 3), Id("verse").with(3));
  EXPECT_EQ(Id("verse", 3).text(), "verse/3");
  EXPECT_FALSE(Id("verse", 3) == Id("verse", "3"));
  EXPECT_FALSE(Id("verse", 3) == Id("verse", 4));
  EXPECT_EQ(Id().with("reader"), Id("reader"));
  EXPECT_EQ(Id("toolbar-button", "Search").text(), "toolbar-button/Search");

  UiHarness h;
  const Id picker("book-picker");
  bool open = true;
  auto show = [&](UiFrame& f) {
    if (!open) return 0;
    int& n = f.ia.memory<int>(picker, 5);
    f.ia.memory<float>(picker, 1.5f);  // another type, another value
    return n++;
  };
  EXPECT_EQ(h.frame(show), 5);
  EXPECT_EQ(h.frame(show), 6);
  EXPECT_EQ(*h.interaction().find_memory<float>(picker), 1.5f);
  open = false;
  h.frame(show);
  h.frame(show);  // two frames unseen: forgotten
  open = true;
  EXPECT_EQ(h.frame(show), 5);
}

// Hover is decided on the frame before: a sheet drawn again under a still
// pointer (after a frame without it) asks for one more frame, which shows
// its button hovered, and then for nothing.
TEST(Interact, WhatComesUnderAStillPointerIsDrawnAgainWithItsHover) {
  UiHarness h;
  bool shown = false;
  auto show = [&](UiFrame& f) {
    Response r;
    if (!shown) return r;
    ImGui::SetNextWindowPos({80, 80});
    ImGui::SetNextWindowSize({160, 80});
    ImGui::Begin("sheet", nullptr, ImGuiWindowFlags_NoDecoration);
    r = button(f);
    ImGui::End();
    return r;
  };
  h.move(INSIDE);
  h.frame(show);
  EXPECT_FALSE(h.repaint_after());
  shown = true;
  h.frame(show);
  EXPECT_EQ(h.repaint_after(), 0.0) << "the button came under the pointer";
  EXPECT_TRUE(h.frame(show).hovered);
  EXPECT_FALSE(h.repaint_after());
  // The pointer moving over a layout that stays asks for nothing more.
  h.move({INSIDE.x + 1, INSIDE.y});
  h.frame(show);
  EXPECT_FALSE(h.repaint_after());
}

TEST(Interact, CursorAndRepaintRequestsAreReadable) {
  UiHarness h;
  h.frame([](UiFrame& f) {
    f.ia.set_cursor(CursorIcon::PointingHand);
    f.ia.request_repaint_after(1.0);
    f.ia.request_repaint_after(0.25);
    f.ia.request_repaint_after(2.0);
  });
  EXPECT_EQ(h.cursor(), CursorIcon::PointingHand);
  EXPECT_EQ(h.repaint_after(), 0.25);
  EXPECT_EQ(ImGui::GetMouseCursor(), ImGuiMouseCursor_Hand);
  h.frame([](UiFrame&) {});
  EXPECT_EQ(h.cursor(), CursorIcon::Default);
  EXPECT_FALSE(h.repaint_after());
}

}  // namespace
}  // namespace tolvane::ui
