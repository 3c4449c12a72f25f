#include "app/ui/widgets/toggles.h"

#include <gtest/gtest.h>

#include "tests/support/ui_harness.h"

namespace tolvane::widgets {
namespace {

using test::UiFrame;
using test::UiHarness;
using ui::Rect;
using ui::Vec2;

constexpr Colour WHITE{255, 255, 255, 255};

// The box around the solid triangles of one colour that lie inside `within`
// (which leaves out the window's background).
Rect bounds_of(const UiHarness& h, Colour premultiplied, const Rect& within = {{1, 1}, {1199, 799}}) {
  Rect b = Rect::nothing();
  const ImU32 want = ui::to_imgui(premultiplied);
  for (const test::Triangle& t : h.triangles())
    if (t.uniform() && t.colour[0] == want && within.contains(t.p[0]) && within.contains(t.p[1]) &&
        within.contains(t.p[2]))
      for (Vec2 p : t.p) b = b.unite({p, p});
  return b;
}

// The Paper theme, whose paper, field and raised colours are not white like the knobs.
constexpr test::UiOptions SEPIA{.theme = 1};

// --- toggle

const ui::Id SWITCH("share-opt", "ref");

TEST(Toggles, ToggleFlipsOnClickAndSlidesItsKnob) {
  UiHarness h(SEPIA);
  bool value = false;
  auto show = [&](UiFrame& f) { return toggle(f.ui, f.palette, SWITCH, value, 300, 100); };
  h.frame(show);
  const ui::WidgetRecord* w = h.find(SWITCH);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->role, ui::Role::Toggle);
  EXPECT_EQ(w->rect, (Rect{{260, 88}, {300, 112}}));
  EXPECT_NEAR(bounds_of(h, WHITE).center().x, 272, 0.5);
  EXPECT_TRUE(h.covers({296, 100}, h.palette().fill_strong));

  // The track turns at once; the knob starts from the old side.
  h.click({280, 100});
  EXPECT_TRUE(h.frame(show).clicked);
  EXPECT_TRUE(value);
  EXPECT_TRUE(h.covers({296, 100}, h.palette().accent));
  EXPECT_NEAR(bounds_of(h, WHITE).center().x, 272, 0.5);
  EXPECT_TRUE(h.repaint_after());
  h.advance(0.06);
  h.frame(show);
  EXPECT_NEAR(bounds_of(h, WHITE).center().x, 280, 0.5);
  h.advance(0.06);
  h.frame(show);
  EXPECT_NEAR(bounds_of(h, WHITE).center().x, 288, 0.5);
  EXPECT_TRUE(h.find(SWITCH)->selected);

  // Hovered: the faint black overlay over the track.
  EXPECT_TRUE(h.painted_colour_in(Rect{{262, 90}, {298, 110}}, {0, 0, 0, 12}));
  h.move({500, 500});
  h.frame(show);
  EXPECT_FALSE(h.painted_colour_in(Rect{{262, 90}, {298, 110}}, {0, 0, 0, 12}));
}

TEST(Toggles, ToggleClickedOnItsFirstFrameSlidesFromTheOldSide) {
  UiHarness h(SEPIA);
  bool value = true;
  h.click({280, 100});
  h.frame([&](UiFrame& f) { toggle(f.ui, f.palette, SWITCH, value, 300, 100); });
  EXPECT_FALSE(value);
  EXPECT_NEAR(bounds_of(h, WHITE).center().x, 288, 0.5);
}

TEST(Toggles, DisabledToggleKeepsItsValue) {
  UiHarness h(SEPIA);
  bool value = false;
  auto show = [&](UiFrame& f) {
    f.ui.set_enabled(false);
    return toggle(f.ui, f.palette, SWITCH, value, 300, 100);
  };
  h.frame(show);
  h.click({280, 100});
  EXPECT_FALSE(h.frame(show).clicked);
  EXPECT_FALSE(value);
  EXPECT_FALSE(h.painted_colour_in(Rect{{262, 90}, {298, 110}}, {0, 0, 0, 12}));
}

TEST(Toggles, KnobBrightensOnDarkPalettes) {
  struct Case {
    bool dark, on;
    Colour knob;
  };
  const Case cases[] = {
      {false, false, WHITE}, {false, true, WHITE},
      {true, false, {201, 201, 206, 255}}, {true, true, WHITE},
  };
  for (const Case& c : cases) {
    UiHarness h({.dark = c.dark});
    bool value = c.on;
    h.frame([&](UiFrame& f) { toggle(f.ui, f.palette, SWITCH, value, 300, 100); });
    EXPECT_NEAR(bounds_of(h, c.knob).center().x, c.on ? 288 : 272, 0.5)
        << "dark " << c.dark << " on " << c.on;
  }
  // 40 % of the way on: each channel 40 % of the way to white.
  UiHarness h({.dark = true});
  bool value = false;
  auto show = [&](UiFrame& f) { toggle(f.ui, f.palette, SWITCH, value, 300, 100); };
  h.frame(show);
  value = true;
  h.frame(show);
  h.advance(0.048);
  h.frame(show);
  EXPECT_NEAR(bounds_of(h, {223, 223, 226, 255}).center().x, 278.4, 0.5);
}

// --- checkbox

TEST(Toggles, CheckboxClickAreaIsBoxGapLabelAndMargin) {
  const std::string_view label = "Show verse numbers";
  const Rect boxes[] = {{{50, 60}, {66, 76}}, {{50, 60}, {66, 84}}, {{0, 0}, {16, 16}}};
  for (const Rect& box : boxes) {
    UiHarness h(SEPIA);
    const float lw =
        h.fonts().layout_no_wrap(std::string(label), {"ui", 13}, text::PLACEHOLDER)->width();
    h.frame([&](UiFrame& f) { checkbox(f.ui, f.palette, box, false, label); });
    const ui::WidgetRecord* w = h.find(ui::Id().with("check").with(label));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->role, ui::Role::Checkbox);
    EXPECT_EQ(w->label, label);
    const Rect want{{box.min.x - 4, box.min.y - 4}, {box.min.x + lw + 28, box.min.y + 20}};
    EXPECT_NEAR(w->rect.min.x, want.min.x, 1e-3);
    EXPECT_NEAR(w->rect.min.y, want.min.y, 1e-3);
    EXPECT_NEAR(w->rect.max.x, want.max.x, 1e-3);
    EXPECT_NEAR(w->rect.max.y, want.max.y, 1e-3);
  }
}

TEST(Toggles, CheckboxReportsTheClickAndLeavesTheFlag) {
  UiHarness h(SEPIA);
  const Rect box{{50, 60}, {66, 76}};
  bool checked = false;
  auto show = [&](UiFrame& f) { return checkbox(f.ui, f.palette, box, checked, "Red letters"); };
  h.frame(show);
  EXPECT_TRUE(h.covers({58, 68}, h.palette().field));
  EXPECT_TRUE(h.painted_colour_in(Rect{{50, 60}, {51, 76}}, h.palette().border));

  // A click on the label counts; the caller flips the setting.
  h.click({90, 68});
  EXPECT_TRUE(h.frame(show).clicked);
  EXPECT_FALSE(checked);
  // Hovered, the border darkens.
  EXPECT_TRUE(h.painted_colour_in(Rect{{50, 60}, {51, 76}}, h.palette().ink_3));

  checked = true;
  h.frame(show);
  EXPECT_TRUE(h.covers({52, 62}, h.palette().accent));
  EXPECT_TRUE(h.painted_colour_in(Rect{{56, 69}, {58, 71}}, h.palette().on_accent));
  EXPECT_TRUE(h.find(ui::Role::Checkbox, "Red letters")->selected);

  // Below the 16-point area, even when the box passed in is taller.
  h.click({58, 82});
  EXPECT_FALSE(h.frame([&](UiFrame& f) {
    return checkbox(f.ui, f.palette, {{50, 60}, {66, 90}}, checked, "Red letters").clicked;
  }));
}

// --- radio

TEST(Toggles, RadioMarkByState) {
  using P = theme::Palette;
  struct Case {
    bool selected, hovered;
    Colour P::*disc;
    Colour P::*inner;  // the dot, or the ring
  };
  const Case cases[] = {
      {true, false, &P::accent, &P::raised},
      {true, true, &P::accent, &P::raised},
      {false, false, &P::field, &P::border},
      {false, true, &P::field, &P::ink_3},
  };
  for (const Case& c : cases) {
    UiHarness h(SEPIA);
    h.frame([&](UiFrame& f) { radio(f.painter, f.palette, c.selected, c.hovered, 100, 100); });
    // Solid cores: a filled circle's anti-aliased edge takes half a point
    // inside; a 1-point ring reaches a point and a half beyond its radius.
    const Rect disc = bounds_of(h, h.palette().*c.disc);
    EXPECT_NEAR(disc.width(), 2 * 8 - 1, 0.3) << c.selected << c.hovered;
    EXPECT_NEAR(disc.center().x, 100, 0.1);
    const Rect inner = bounds_of(h, h.palette().*c.inner);
    EXPECT_NEAR(inner.width(), c.selected ? 2 * 3 - 1 : 2 * 7.5 + 2, 0.3) << c.selected << c.hovered;
    EXPECT_NEAR(inner.center().y, 100, 0.1);
  }
}

// --- slider

const ui::Id SIZE_SLIDER("text-size");
const Rect TRACK{{100, 50}, {300, 80}};  // track ends 110 and 290

TEST(Toggles, SliderStoresTheSteppedValueUnderThePointer) {
  struct Case {
    float pointer_x;
    float start, want;
    bool changed;
    std::pair<float, float> range = {14, 32};
    float step = 1;
  };
  const Case cases[] = {
      {200, 14, 23, true},    // midway
      {105, 20, 14, true},    // left of the track
      {299, 20, 32, true},    // right of it
      {111, 14, 14, false},   // rounds to the value already stored
      {206, 14, 24, true},    // 23.6, to the nearest step
      {200, 0, 0.5f, true, {0, 1}, 0.25f},
      // The step past the end is clamped back to the end, where the value is.
      {290, 10, 10, false, {0, 10}, 4},
      {290, 4, 10, true, {0, 10}, 4},
  };
  for (const Case& c : cases) {
    UiHarness h(SEPIA);
    float value = c.start;
    auto show = [&](UiFrame& f) {
      return slider(f.ui, f.palette, TRACK, SIZE_SLIDER, value, c.range, c.step, 0);
    };
    h.frame(show);
    h.click({c.pointer_x, 65});
    EXPECT_EQ(h.frame(show), c.changed) << c.pointer_x;
    EXPECT_EQ(value, c.want) << c.pointer_x;
  }
}

TEST(Toggles, SliderFollowsADragAndReportsOnlyChanges) {
  UiHarness h(SEPIA);
  float value = 14;
  auto show = [&](UiFrame& f) {
    return slider(f.ui, f.palette, TRACK, SIZE_SLIDER, value, {14, 32}, 2, 10);
  };
  h.frame(show);
  ASSERT_NE(h.find(SIZE_SLIDER), nullptr);
  EXPECT_EQ(h.find(SIZE_SLIDER)->role, ui::Role::Slider);

  h.drag({110, 65}, {200, 65});
  EXPECT_TRUE(h.frame(show));
  EXPECT_EQ(value, 24);  // 23 is off the step of 2
  // The knob and the focus halo follow the value.
  EXPECT_NEAR(bounds_of(h, WHITE).center().x, 110 + 180 * 10 / 18.0f, 0.5);
  EXPECT_TRUE(h.covers({110 + 100 + 11, 65}, h.palette().focus));

  h.move({290, 65});
  EXPECT_TRUE(h.frame(show));
  EXPECT_EQ(value, 32);
  h.move({200, 65});
  h.frame(show);
  // Dragging back to the value already stored is no change.
  h.move({202, 65});
  EXPECT_FALSE(h.frame(show));
  EXPECT_EQ(value, 24);
  h.release();
  EXPECT_FALSE(h.frame(show));
  EXPECT_EQ(value, 24);
}

TEST(Toggles, SliderTicksSpanTheTrack) {
  struct Case {
    std::size_t ticks;
    std::vector<float> xs;
  };
  const Case cases[] = {{0, {}}, {1, {}}, {2, {110, 290}}, {3, {110, 200, 290}}};
  for (const Case& c : cases) {
    UiHarness h(SEPIA);
    float value = 32;  // the knob away from the first tick
    h.frame([&](UiFrame& f) { slider(f.ui, f.palette, TRACK, SIZE_SLIDER, value, {14, 32}, 1, c.ticks); });
    const Colour ink_3 = h.palette().ink_3;
    // Count the ticks along the track, each centred on its x, 2 by 4 points
    // (the solid core half a point inside the anti-aliased edge).
    std::size_t found = 0;
    bool in = false;
    for (float x = 105; x < 295; x += 0.25f) {
      const bool now = h.covers({x, 69}, ink_3);
      if (now && !in) ++found;
      in = now;
    }
    EXPECT_EQ(found, c.xs.size()) << c.ticks << " ticks";
    for (float x : c.xs) {
      EXPECT_TRUE(h.covers({x, 69}, ink_3)) << x;
      EXPECT_TRUE(h.covers({x, 67.6f}, ink_3) && h.covers({x, 70.4f}, ink_3)) << x;
      EXPECT_FALSE(h.covers({x, 66.5f}, ink_3) || h.covers({x, 71.5f}, ink_3)) << x;
      EXPECT_FALSE(h.covers({x - 1.2f, 69}, ink_3) || h.covers({x + 1.2f, 69}, ink_3)) << x;
    }
  }
}

TEST(Toggles, SliderHoverHaloAndDisabledSlider) {
  UiHarness h(SEPIA);
  float value = 23;
  bool enabled = true;
  auto show = [&](UiFrame& f) {
    f.ui.set_enabled(enabled);
    return slider(f.ui, f.palette, TRACK, SIZE_SLIDER, value, {14, 32}, 1, 0);
  };
  h.move({250, 65});
  h.frame(show);
  EXPECT_NEAR(bounds_of(h, h.palette().fill_strong).height(), 2 * 14 - 1, 0.3);
  EXPECT_TRUE(h.covers({200, 65 + 13}, h.palette().fill_strong));

  enabled = false;
  h.click({110, 65});
  EXPECT_FALSE(h.frame(show));
  EXPECT_EQ(value, 23);
  EXPECT_FALSE(h.covers({200, 65 + 13}, h.palette().fill_strong));
}

TEST(TogglesDeathTest, SliderRangeWithMinAboveMax) {
  EXPECT_DEATH(
      {
        UiHarness h(SEPIA);
        float value = 0;
        h.frame([&](UiFrame& f) { slider(f.ui, f.palette, TRACK, SIZE_SLIDER, value, {5, 1}, 1, 0); });
      },
      "min above max");
}

}  // namespace
}  // namespace tolvane::widgets
