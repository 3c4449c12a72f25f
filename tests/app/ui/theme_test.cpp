/*
 * Follows theme colours from their design values to Dear ImGui. Palettes hold premultiplied
 * colours and the shadow set that suits them, while the toolkit wants straight alpha, so colours
 * are converted back on the way out. The tests check the arithmetic in both directions, the choice
 * of palette and shadows by darkness and theme number, and the style that apply fills in.
 */
#include "app/ui/theme.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include "app/ui/colour.h"

namespace tolvane::theme {
namespace {

TEST(Theme, Premultiply) {
  struct Case {
    Colour in, want;
  };
  // Each channel becomes channel * alpha / 255, rounded to nearest, and alpha stays. For the light
  // fill 0x1C is 28 * 13 / 255 = 1.43, giving 1, and 0x21 is 33 * 13 / 255 = 1.68, giving 2.
  const Case cases[] = {
      {{0x1C, 0x1D, 0x21, 0x0D}, {1, 1, 2, 13}},      // light fill
      {{0x2D, 0x4A, 0x9E, 0x24}, {6, 10, 22, 36}},    // light selection
      {{200, 100, 50, 0}, {0, 0, 0, 0}},              // transparent
      {{200, 100, 50, 255}, {200, 100, 50, 255}},     // opaque stays
      {{255, 255, 255, 128}, {128, 128, 128, 128}},
  };
  for (const Case& c : cases) EXPECT_EQ(premultiply(c.in), c.want);
}

TEST(Theme, PalettesArePremultipliedWithTheirShadows) {
  const Palette& light = palette(false, 0);
  EXPECT_EQ(light.fill, (Colour{1, 1, 2, 13}));
  EXPECT_EQ(light.selection, (Colour{6, 10, 22, 36}));
  EXPECT_EQ(light.paper, (Colour{255, 255, 255, 255}));
  EXPECT_EQ(light.modal, SHADOWS_LIGHT.modal);
  // Theme 1 has the sepia shadows only in its light form; its dark form below takes the dark ones.
  EXPECT_EQ(palette(false, 1).control, SHADOWS_SEPIA.control);
  EXPECT_EQ(palette(false, 1).paper, (Colour{0xF6, 0xEE, 0xDC, 255}));
  EXPECT_EQ(palette(true, 1).knob, SHADOWS_DARK.knob);
  EXPECT_EQ(palette(true, 1).paper, (Colour{0x1C, 0x19, 0x15, 255}));
  EXPECT_EQ(palette(false, 4).popover, SHADOWS_LIGHT.popover);
  EXPECT_EQ(palette(true, 2).on_accent, (Colour{0x0F, 0x18, 0x13, 255}));
  EXPECT_EQ(palette(false, 2).on_accent, (Colour{255, 255, 255, 255}));
  // Light and dark palettes alternate, so dark theme 3 is entry 2 * 3 + 1 = 7. Comparing addresses
  // also shows that palette returns a reference into the table, not a copy.
  EXPECT_EQ(&palette(true, 3), &palettes()[7]);
  // Swatches and highlight fills are premultiplied too (they are opaque).
  EXPECT_EQ(palette(true, 0).highlight[0], (Colour{0x58, 0x4A, 0x1E, 255}));
  // Dark fill #FFFFFF0F premultiplied.
  EXPECT_EQ(palette(true, 0).fill, (Colour{15, 15, 15, 15}));
  EXPECT_EQ(SHADOWS_DARK.control.drop_colour, (Colour{0, 0, 0, 77}));
  EXPECT_EQ(SHADOWS_LIGHT.popover.drop_offset_y, 8);
  EXPECT_EQ(SHADOWS_LIGHT.modal.drop_blur, 64);
  EXPECT_EQ(SHADOWS_SEPIA.modal.ring_spread, 0.5f);
}

TEST(ThemeDeathTest, ThemeAboveFive) {
  // The statement runs in a child process, which must die with this text in its error output; the
  // test process itself goes on.
  EXPECT_DEATH(palette(false, 6), "theme 6");
}

TEST(Theme, ColoursReachTheToolkitUnmultiplied) {
  // The light selection goes back to #2D4A9E24 within the rounding that
  // premultiplying at alpha 36 costs (up to 255 / 72 per channel).
  ui::Colour straight = ui::unpremultiply({6, 10, 22, 36});
  // Red comes back as 6 * 255 / 36 = 42.5 against 45, which is why the margin is 4 and not 1.
  EXPECT_NEAR(straight.r, 0x2D, 4);
  EXPECT_NEAR(straight.g, 0x4A, 4);
  EXPECT_NEAR(straight.b, 0x9E, 4);
  EXPECT_EQ(straight.a, 36);
  // With alpha 0 there is nothing to divide by, and the result is plain transparent black.
  EXPECT_EQ(ui::unpremultiply({0, 0, 0, 0}), (ui::Colour{0, 0, 0, 0}));
  EXPECT_EQ(ui::to_imgui({10, 20, 30, 255}), IM_COL32(10, 20, 30, 255));
  // Fading a premultiplied colour scales all four channels; scaling alpha alone would leave the
  // colour too bright for it.
  EXPECT_EQ(ui::fade({100, 50, 20, 200}, 0.5f), (ui::Colour{50, 25, 10, 100}));
}

TEST(Theme, ApplyStylesTheToolkit) {
  // A style object of its own needs no ImGui context.
  ImGuiStyle style;
  apply(style, true, 3);
  const Palette& p = palette(true, 3);
  // Converts the expected colour the same way and compares exactly, so this checks which palette
  // entry lands in which slot, not the conversion.
  auto is = [](const ImVec4& got, Colour premultiplied) {
    ImVec4 want = ui::to_imgui_vec4(premultiplied);
    return got.x == want.x && got.y == want.y && got.z == want.z && got.w == want.w;
  };
  EXPECT_TRUE(is(style.Colors[ImGuiCol_Text], p.ink));
  EXPECT_TRUE(is(style.Colors[ImGuiCol_TextDisabled], p.ink_3));
  EXPECT_TRUE(is(style.Colors[ImGuiCol_FrameBg], p.field));
  EXPECT_TRUE(is(style.Colors[ImGuiCol_TextSelectedBg], p.selection));
  EXPECT_TRUE(is(style.Colors[ImGuiCol_PopupBg], p.surface));
  EXPECT_TRUE(is(style.Colors[ImGuiCol_WindowBg], p.paper));
  EXPECT_TRUE(is(style.Colors[ImGuiCol_ButtonHovered], p.fill));
  EXPECT_TRUE(is(style.Colors[ImGuiCol_ButtonActive], p.fill_strong));
  EXPECT_EQ(style.ItemSpacing.x, 8);
  EXPECT_EQ(style.ItemSpacing.y, 6);
  EXPECT_EQ(style.FramePadding.x, 10);
  EXPECT_EQ(style.WindowPadding.y, 16);
  EXPECT_EQ(style.ScrollbarSize, 7);
  EXPECT_EQ(style.WindowRounding, 16);
  EXPECT_EQ(style.PopupRounding, 12);
  EXPECT_EQ(style.FrameRounding, 8);
  // A light theme starts again from the stock light visuals.
  apply(style, false, 0);
  // The same style object is reused, so the dark colours from the first call must be overwritten.
  EXPECT_TRUE(is(style.Colors[ImGuiCol_Text], palette(false, 0).ink));
}

}  // namespace
}  // namespace tolvane::theme
