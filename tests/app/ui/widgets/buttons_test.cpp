/*
 * Checks the size, looks and clicks of the general Button and of the fixed forms built for
 * particular places: plain, primary, secondary, round and page buttons. Widths are compared with
 * font layout plus padding, and looks are read by asking which colours cover a point away from the
 * label. The pointer is moved or pressed first and a frame drawn after it, since a look or click
 * appears only in the following frame. Button shows its hover look at once, while hover_fill() and
 * the forms using it fade in, so their tests also advance the clock.
 */
#include "app/ui/widgets/buttons.h"

#include <cmath>

#include <gtest/gtest.h>

#include "app/ui/icons.h"
#include "tests/support/ui_harness.h"

namespace tolvane::widgets {
namespace {

using test::UiFrame;
using test::UiHarness;
using ui::Rect;
using ui::Vec2;

// Used only for labels that are not empty; callers put 0 for an empty one themselves.
float label_width(UiHarness& h, std::string_view s, std::string_view family, float size) {
  return h.fonts().layout_no_wrap(std::string(s), {std::string(family), size}, text::PLACEHOLDER)->width();
}

// The box around the solid shapes of one colour (their anti-aliased fringe
// and glyphs left out).
Rect bounds_of(const UiHarness& h, Colour premultiplied) {
  // Stays at nothing when no triangle matches, which the round button test relies on to show that
  // no circle was drawn.
  Rect b = Rect::nothing();
  const ImU32 want = ui::to_imgui(premultiplied);
  // A uniform triangle has one colour at all its corners, so comparing the first is enough. Fringe
  // triangles fade out and fail that test; glyphs are ruled out by their texture page.
  for (const test::Triangle& t : h.triangles())
    if (t.uniform() && t.colour[0] == want && !test::FakeTextures::is_page(t.texture))
      for (Vec2 p : t.p) b = b.unite({p, p});
  return b;
}

// Height picks the class: below 32 the text is 12 with 20 of padding, from 32 it is 13 with 28,
// and at 40 the padding grows to 40. Primary and Danger use the heavier face, which changes the
// measured width as well.
TEST(Buttons, WidthFollowsHeightClassStyleAndIcon) {
  UiHarness h;
  ui::Painter measuring(h.fonts(), 1);
  struct Case {
    float height;
    ButtonStyle style;
    const char* label;
    bool icon;
    const char* family;
    float size;
    float padding;
    // The room for an icon: 16 for the icon alone, or 22 with a label, as a gap of 6 is added. The
    // last case is therefore 0 + 16 + 28 = 44 wide.
    float allowance;
  };
  const Case cases[] = {
      {32, ButtonStyle::Secondary, "Save", false, "ui-medium", 13, 28, 0},
      {31.9f, ButtonStyle::Secondary, "Save", false, "ui-medium", 12, 20, 0},
      {40, ButtonStyle::Secondary, "Save", false, "ui-medium", 13, 40, 0},
      {24, ButtonStyle::Plain, "Save", false, "ui-medium", 12, 20, 0},
      {32, ButtonStyle::Primary, "Share", false, "ui-semibold", 13, 28, 0},
      {32, ButtonStyle::Danger, "Delete", false, "ui-semibold", 13, 28, 0},
      {24, ButtonStyle::Link, "Open", true, "ui-medium", 12, 20, 22},
      {32, ButtonStyle::Plain, "", true, "ui-medium", 13, 28, 16},
  };
  for (const Case& c : cases) {
    // The fields are filled by position: label, icon, height, style, icon on the right, enabled.
    // The last two are both bool, so swapping them would still compile.
    const Button b{c.label, c.icon ? icons::plus : nullptr, c.height, c.style, false, true};
    const float label = *c.label ? label_width(h, c.label, c.family, c.size) : 0;
    EXPECT_EQ(b.width(measuring), std::round(label + c.allowance + c.padding))
        << c.label << " at " << c.height;
  }
}

// The caller gives the right edge and the vertical centre, and the button finds its own left edge
// from its width. At 24 high around 20 it runs from 8 to 32.
TEST(Buttons, ShowRightPlacesTheButtonAtItsOwnSize) {
  UiHarness h;
  const Button b{"Copy", nullptr, 24, ButtonStyle::Secondary, false, true};
  const ui::Id id("copy-text");
  auto [rect, r] = h.frame([&](UiFrame& f) { return b.show_right(f.ui, f.palette, id, 500, 20); });
  const float w = b.width(ui::Painter(h.fonts(), 1));
  EXPECT_EQ(rect, (Rect{{500 - w, 8}, {500, 32}}));
  ASSERT_NE(h.find(id), nullptr);
  EXPECT_EQ(h.find(id)->rect, rect);
  EXPECT_EQ(h.find(id)->role, ui::Role::Button);
  EXPECT_EQ(h.find(id)->label, "Copy");
}

// Primary and Danger have a coloured face, so their hover and press looks are overlays: black on
// light palettes, white on dark ones. The colours are premultiplied, which is why white at alpha
// 24 is written as 24 in all channels.
TEST(Buttons, HoverAndPressLooksByStyle) {
  const Rect rect{{100, 100}, {220, 132}};
  const Vec2 inside{110, 116};  // clear of the label
  struct Case {
    ButtonStyle style;
    bool dark;
    Colour hovered, pressed;
  };
  const Case cases[] = {
      {ButtonStyle::Primary, false, {0, 0, 0, 17}, {0, 0, 0, 35}},
      {ButtonStyle::Primary, true, {24, 24, 24, 24}, {49, 49, 49, 49}},
      {ButtonStyle::Danger, false, {0, 0, 0, 17}, {0, 0, 0, 35}},
      {ButtonStyle::Danger, true, {24, 24, 24, 24}, {49, 49, 49, 49}},
  };
  for (const Case& c : cases) {
    UiHarness h({.dark = c.dark});
    const Button b{"Go", nullptr, 32, c.style, false, true};
    auto show = [&](UiFrame& f) { return b.show(f.ui, f.palette, rect, ui::Id("go")); };
    h.frame(show);
    EXPECT_FALSE(h.covers(inside, c.hovered));
    h.move(inside);
    h.frame(show);
    // No time passes between the move and this check, so the hover look must be there in full at
    // once.
    EXPECT_TRUE(h.covers(inside, c.hovered)) << static_cast<int>(c.style) << c.dark;
    h.press(inside);
    h.frame(show);
    EXPECT_TRUE(h.covers(inside, c.pressed)) << static_cast<int>(c.style) << c.dark;
    // The press look replaces the hover look; were both laid down, the face would change more than
    // intended.
    EXPECT_FALSE(h.covers(inside, c.hovered));
  }
  // The other styles lay `fill`, then `fill_strong`, over their face.
  for (ButtonStyle style : {ButtonStyle::Secondary, ButtonStyle::Plain, ButtonStyle::Link}) {
    UiHarness h;
    const Button b{"Go", nullptr, 32, style, false, true};
    auto show = [&](UiFrame& f) { return b.show(f.ui, f.palette, rect, ui::Id("go")); };
    h.frame(show);
    const auto& p = h.palette();
    const bool plain = style == ButtonStyle::Plain;
    EXPECT_EQ(h.covers(inside, p.fill), plain);  // Plain's face is `fill`
    h.move(inside);
    h.frame(show);
    EXPECT_TRUE(h.covers(inside, p.fill));
    // Hovering alone must not bring the stronger fill, which is kept for the press.
    EXPECT_FALSE(h.covers(inside, p.fill_strong));
    h.press(inside);
    h.frame(show);
    EXPECT_TRUE(h.covers(inside, p.fill_strong)) << static_cast<int>(style);
  }
}

// A disabled button is still drawn and recorded, but its face is faded to 0.4, it ignores the
// pointer and it reports no click.
TEST(Buttons, ClickAndDisabled) {
  const Rect rect{{10, 10}, {110, 42}};
  for (bool enabled : {true, false}) {
    UiHarness h;
    const Button b{"Save", nullptr, 32, ButtonStyle::Primary, false, enabled};
    auto show = [&](UiFrame& f) { return b.show(f.ui, f.palette, rect, ui::Id("save")); };
    h.frame(show);
    h.move({20, 26});
    h.frame(show);
    const auto& p = h.palette();
    EXPECT_EQ(h.covers({20, 26}, {0, 0, 0, 17}), enabled);  // no hover look when disabled
    EXPECT_EQ(h.covers({20, 26}, p.accent), enabled);
    EXPECT_EQ(h.covers({20, 26}, ui::fade(p.accent, 0.4f)), !enabled);
    h.click({20, 26});
    // The click was queued before this frame, and the response returned by this frame is the one
    // that carries it.
    EXPECT_EQ(h.frame(show).clicked, enabled);
    EXPECT_EQ(h.find(ui::Id("save"))->enabled, enabled);
  }
}

TEST(Buttons, IconSitsInItsSixteenPointSquare) {
  const Rect rect{{0, 0}, {200, 32}};
  struct Case {
    const char* label;
    bool right;
  };
  for (const Case& c : {Case{"", false}, Case{"", true}, Case{"Add", false}, Case{"Add", true}}) {
    UiHarness h;
    const Button b{c.label, icons::plus, 32, ButtonStyle::Secondary, c.right, true};
    h.frame([&](UiFrame& f) { b.show(f.ui, f.palette, rect, ui::Id("add")); });
    // Label and icon are both in ink, but bounds_of() leaves glyphs out, so this is the icon
    // alone.
    const Rect icon = bounds_of(h, h.palette().ink);
    const float lw = *c.label ? label_width(h, c.label, "ui-medium", 13) : 0;
    const float content = lw + (*c.label ? 22 : 16);
    // Icon and label are centred together around 100. With a label 24 wide the content is 46 and
    // starts at 77, so an icon on the left is centred at 85 and one on the right at 77 + 24 + 6 +
    // 8 = 115. Without a label the side makes no difference and the centre is 100.
    const float x = 100 - content / 2 + (c.right && *c.label ? lw + 6 : 0);
    // The plus runs from 4.25 to 15.75 of 20 units, with round ends.
    EXPECT_NEAR(icon.center().x, x + 8, 0.6f) << c.label << c.right;
    EXPECT_NEAR(icon.center().y, 16, 0.6f);
    EXPECT_LE(icon.width(), 16);
  }
}

// One harness runs through all the steps, so their order matters: each call builds on the fade
// left by the one before. No value means there is nothing to paint. The forced flag stands in for
// hovering, as the pointer is not over the widget until the press.
TEST(Buttons, HoverFill) {
  UiHarness h;
  const auto& p = h.palette();
  const ui::Id id("wash");
  auto wash = [&](bool forced, bool enabled) {
    return h.frame([&](UiFrame& f) {
      f.ui.set_enabled(enabled);
      const ui::Response r = f.ui.interact(id, {{0, 0}, {10, 10}}, ui::Sense::Click);
      return hover_fill(f.ui, r, f.palette, forced);
    });
  };
  EXPECT_EQ(wash(true, false), std::nullopt);  // a disabled Ui never washes
  EXPECT_EQ(wash(false, true), std::nullopt);
  EXPECT_EQ(wash(true, true), std::nullopt);  // fades in from here
  h.advance(0.05);
  const std::optional<Colour> half = wash(true, true);
  ASSERT_TRUE(half);
  // Half of the 0.1 second fade has passed. The tolerance of 1 allows for rounding to whole
  // channel values.
  EXPECT_NEAR(half->a, p.fill.a * 0.5, 1);
  h.advance(0.05);
  EXPECT_EQ(wash(true, true), p.fill);
  h.press({5, 5});
  // A press gives the stronger fill without a fade and without being forced.
  EXPECT_EQ(wash(false, true), p.fill_strong);
}

TEST(Buttons, FixedForms) {
  UiHarness h;
  const auto& p = h.palette();
  const Rect rect{{10, 10}, {130, 42}};
  const Vec2 in{16, 26};

  // plain: `fill`, then `fill_strong` while hovered.
  auto plain = [&](UiFrame& f) { return plain_button(f.ui, f.palette, rect, "Done", ui::Id("p")); };
  h.frame(plain);
  EXPECT_TRUE(h.covers(in, p.fill));
  h.move(in);
  h.frame(plain);
  EXPECT_TRUE(h.covers(in, p.fill_strong));

  // primary: black 20 hovered, 40 pressed, also on dark palettes.
  for (bool dark : {false, true}) {
    UiHarness d({.dark = dark});
    auto primary = [&](UiFrame& f) {
      return primary_button(f.ui, f.palette, rect, "Next", nullptr, ui::Id("n"));
    };
    d.move(in);
    d.frame(primary);
    EXPECT_TRUE(d.covers(in, {0, 0, 0, 20}));
    d.press(in);
    d.frame(primary);
    EXPECT_TRUE(d.covers(in, {0, 0, 0, 40}));
    // Letting go over the button completes the click, which the next frame reports.
    d.release(in);
    EXPECT_TRUE(d.frame(primary).clicked);
  }

  h.frame([&](UiFrame& f) {
    EXPECT_EQ(primary_button_width(f.ui, "Next", false), label_width(h, "Next", "ui-semibold", 13) + 28);
    // An icon adds the same 22 as in Button, so 28 becomes 50. These widths are compared without
    // rounding, unlike Button::width().
    EXPECT_EQ(primary_button_width(f.ui, "Next", true), label_width(h, "Next", "ui-semibold", 13) + 50);
    EXPECT_EQ(secondary_button_width(f.ui, "Back"), label_width(h, "Back", "ui-medium", 13) + 28);
  });

  // secondary: a `raised` face with the hover wash over it once faded in.
  auto secondary = [&](UiFrame& f) {
    return secondary_button(f.ui, f.palette, rect, "Back", ui::Id("s"));
  };
  UiHarness s({.dark = true});  // light `raised` is the paper's white
  s.frame(secondary);
  EXPECT_TRUE(s.covers(in, s.palette().raised));
  s.move(in);
  // This frame starts the fade. Without it the clock would move on before the button had seen the
  // pointer, and the wash would only be starting in the checked frame.
  s.frame(secondary);
  s.advance(0.2);
  s.frame(secondary);
  EXPECT_TRUE(s.covers(in, s.palette().fill));
}

TEST(Buttons, RoundButtonCircleAndIconSize) {
  struct Case {
    float side;
    // Half the side of the icon's square: 8 for the two larger buttons, 6 for the smallest.
    float half;
  };
  for (const Case& c : {Case{28, 8}, Case{26, 8}, Case{24, 6}}) {
    UiHarness h;
    const Rect rect = Rect::from_min_size({50, 50}, {c.side, c.side});
    auto show = [&](UiFrame& f) { return round_button(f.ui, f.palette, rect, icons::plus, ui::Id("r")); };
    h.frame(show);
    EXPECT_FALSE(bounds_of(h, h.palette().fill).is_positive());  // no circle until hovered
    const Rect icon = bounds_of(h, h.palette().ink_2);
    // The plus spans 11.5 of the 20 units.
    EXPECT_NEAR(icon.width(), 11.5f * (2 * c.half / 20), 0.5f) << c.side;
    EXPECT_NEAR(icon.center().x, rect.center().x, 0.3f);
    h.move(rect.center());
    h.frame(show);
    // Longer than the fade, so that the circle has its final colour; bounds_of() matches colours
    // exactly and would miss a half-faded one.
    h.advance(0.2);
    h.frame(show);
    const Rect circle = bounds_of(h, h.palette().fill);
    EXPECT_NEAR(circle.width(), c.side - 1, 0.1f);  // less the half-point fringe
  }
}

// The button is measured as one of height 24 but takes 28 points at the cursor, so the cursor goes
// from 60 to 88. Its id comes from the label alone.
TEST(Buttons, PagesButtonAllocatesAtTheCursor) {
  UiHarness h;
  const ui::Id expected = ui::Id().with("Open");
  float cursor_after = 0;
  h.frame([&](UiFrame& f) {
    f.ui.set_cursor({40, 60});
    pages::button(f.ui, f.palette, "Open", ButtonStyle::Plain);
    cursor_after = f.ui.cursor().y;
  });
  const ui::WidgetRecord* w = h.find(expected);
  ASSERT_NE(w, nullptr);
  const Button b{"Open", nullptr, 24, ButtonStyle::Plain, false, true};
  EXPECT_EQ(w->rect, (Rect::from_min_size({40, 60}, {b.width(ui::Painter(h.fonts(), 1)), 28})));
  EXPECT_EQ(cursor_after, 88);
}

TEST(Buttons, CornerRadii) {
  // Radii are rounded to whole numbers and held between 0 and 255: 13.5 becomes 14, -2 becomes 0
  // and 300 becomes 255.
  const struct {
    float in, out;
  } cases[] = {{13.5f, 14}, {-2, 0}, {300, 255}, {16, 16}};
  for (auto c : cases) EXPECT_EQ(corner_radius(c.in), c.out) << c.in;
  EXPECT_EQ(pill_radius(29), 15);  // round(14.5) away from zero
}

}  // namespace
}  // namespace tolvane::widgets
