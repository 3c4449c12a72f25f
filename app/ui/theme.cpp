/*
 * Builds the twelve premultiplied palettes and turns one of them into a Dear ImGui style. Core
 * colours go through premultiply once, in the Palette constructor, while the shadow tables are
 * written premultiplied and copied as they are. The finished table is built on first use and then
 * shared; palette picks an entry by theme and darkness, and apply reads its colours and border
 * width from that entry.
 */
#include "app/ui/theme.h"

#include <algorithm>
#include <cmath>

#include <imgui.h>

#include "app/ui/colour.h"
#include "core/error.h"

namespace tolvane::theme {

namespace {

constexpr Colour c4(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  return {r, g, b, a};
}

// Sets every ring half a point wide. Colours are stored as given, so callers pass them
// premultiplied. The rows of each set below follow ShadowSet's member order: control, panel,
// popover, modal, knob.
constexpr Shadow shadow(Colour ring, float y, float blur, Colour drop) {
  return {ring, 0.5f, y, blur, drop};
}

}  // namespace

// The design tokens' shadow layers, premultiplied (30 % alpha is 77).
const ShadowSet SHADOWS_LIGHT = {
    shadow(c4(0, 0, 0, 26), 1, 4, c4(0, 0, 0, 15)),
    shadow(c4(0, 0, 0, 20), 4, 16, c4(0, 0, 0, 10)),
    shadow(c4(0, 0, 0, 31), 8, 24, c4(0, 0, 0, 31)),
    shadow(c4(0, 0, 0, 31), 24, 64, c4(0, 0, 0, 51)),
    shadow(c4(0, 0, 0, 20), 1, 3, c4(0, 0, 0, 51)),
};
const ShadowSet SHADOWS_SEPIA = {
    shadow(c4(8, 6, 5, 36), 1, 4, c4(4, 3, 2, 18)),
    shadow(c4(6, 5, 3, 26), 4, 16, c4(3, 2, 2, 13)),
    shadow(c4(9, 7, 5, 41), 8, 24, c4(8, 6, 5, 36)),
    shadow(c4(9, 7, 5, 41), 24, 64, c4(13, 10, 7, 56)),
    shadow(c4(6, 5, 3, 26), 1, 3, c4(13, 10, 7, 56)),
};
// Equal channels and alpha, as in 26, 26, 26, 26, are premultiplied white, so these rings lighten
// what lies under them; the knob's ring alone is black.
const ShadowSet SHADOWS_DARK = {
    shadow(c4(26, 26, 26, 26), 1, 4, c4(0, 0, 0, 77)),
    shadow(c4(20, 20, 20, 20), 4, 16, c4(0, 0, 0, 77)),
    shadow(c4(31, 31, 31, 31), 8, 24, c4(0, 0, 0, 128)),
    shadow(c4(36, 36, 36, 36), 24, 64, c4(0, 0, 0, 153)),
    shadow(c4(0, 0, 0, 77), 1, 3, c4(0, 0, 0, 128)),
};

Colour premultiply(Colour c) {
  auto one = [a = c.a](std::uint8_t v) {
    // Divides by 255 with rounding, using only shifts. For v = 200 and a = 128, x is 25600, x +
    // 128 is 25728, its high byte 100 is added, and 25828 >> 8 gives 100 (exactly 100.39).
    unsigned x = static_cast<unsigned>(v) * a;
    return static_cast<std::uint8_t>((x + 128 + ((x + 128) >> 8)) >> 8);
  };
  return {one(c.r), one(c.g), one(c.b), c.a};
}

Palette::Palette(const appearance::Palette& core, const ShadowSet& shadows)
    : appearance::Palette(core),
      control(shadows.control),
      panel(shadows.panel),
      popover(shadows.popover),
      modal(shadows.modal),
      knob(shadows.knob) {
  // The base is a copy, so the core table keeps its straight colours. Each colour may be
  // multiplied only once: a second pass would darken the translucent ones, while opaque ones come
  // through unchanged.
  for (Colour& c : highlight) c = premultiply(c);
  for (Colour& c : swatch) c = premultiply(c);
  for (std::size_t i = 0; i < appearance::ROLES.size(); ++i) role(i) = premultiply(role(i));
}

const std::array<Palette, 12>& palettes() {
  static const std::array<Palette, 12> table = [] {
    const auto& core = appearance::palettes();
    std::array<Palette, 12> out;
    for (std::size_t t = 0; t < 6; ++t) {
      // Only theme 1's light variant, index 2, takes the sepia shadows; its dark variant at index
      // 3 uses the dark set like the others.
      out[2 * t] = Palette(core[2 * t], t == 1 ? SHADOWS_SEPIA : SHADOWS_LIGHT);
      out[2 * t + 1] = Palette(core[2 * t + 1], SHADOWS_DARK);
    }
    return out;
  }();
  return table;
}

const Palette& palette(bool dark, std::uint8_t theme) {
  // Must come before the lookup, because the array's index operator checks no bounds. Theme 5 in
  // dark gives 11, the last entry.
  if (theme > 5) die(fmt::format("theme {} does not exist", theme));
  return palettes()[theme * 2u + (dark ? 1u : 0u)];
}

void apply(ImGuiStyle& style, bool dark, std::uint8_t theme) {
  const Palette& p = palette(dark, theme);
  // The stock visuals supply everything not set below.
  if (dark)
    ImGui::StyleColorsDark(&style);
  else
    ImGui::StyleColorsLight(&style);

  // Sizes are assigned, not scaled, so applying another theme to the same style does not
  // accumulate.
  style.ItemSpacing = {8, 6};
  style.FramePadding = {10, 4};
  style.WindowPadding = {16, 16};
  style.ScrollbarSize = 7;
  style.ScrollbarRounding = 7;
  style.WindowRounding = 16;
  style.ChildRounding = 16;
  style.PopupRounding = 12;
  style.FrameRounding = 8;
  style.GrabRounding = 8;
  style.TabRounding = 8;
  style.WindowBorderSize = p.modal.ring_spread;
  style.FrameBorderSize = 1;
  style.IndentSpacing = 16;

  auto set = [&style](ImGuiCol col, Colour c) { style.Colors[col] = ui::to_imgui_vec4(c); };
  const Colour transparent{0, 0, 0, 0};
  set(ImGuiCol_Text, p.ink);
  set(ImGuiCol_TextDisabled, p.ink_3);
  set(ImGuiCol_WindowBg, p.paper);  // panels
  set(ImGuiCol_ChildBg, transparent);
  set(ImGuiCol_PopupBg, p.surface);  // floating windows, menus, tooltips
  set(ImGuiCol_Border, p.modal.ring_colour);
  set(ImGuiCol_BorderShadow, transparent);
  set(ImGuiCol_FrameBg, p.field);  // text editors
  set(ImGuiCol_FrameBgHovered, p.field);
  set(ImGuiCol_FrameBgActive, p.field);
  set(ImGuiCol_TextSelectedBg, p.selection);
  set(ImGuiCol_Button, transparent);
  set(ImGuiCol_ButtonHovered, p.fill);
  set(ImGuiCol_ButtonActive, p.fill_strong);
  set(ImGuiCol_Header, p.fill);
  set(ImGuiCol_HeaderHovered, p.fill);
  set(ImGuiCol_HeaderActive, p.fill_strong);
  set(ImGuiCol_Separator, p.separator);
  set(ImGuiCol_SeparatorHovered, p.ink_3);
  set(ImGuiCol_SeparatorActive, p.accent);
  set(ImGuiCol_CheckMark, p.ink);
  set(ImGuiCol_SliderGrab, p.ink_3);
  set(ImGuiCol_SliderGrabActive, p.accent);
  set(ImGuiCol_ScrollbarBg, transparent);  // floating
  set(ImGuiCol_ScrollbarGrab, p.fill_strong);
  set(ImGuiCol_ScrollbarGrabHovered, p.ink_3);
  set(ImGuiCol_ScrollbarGrabActive, p.ink_2);
  set(ImGuiCol_NavHighlight, p.focus);
  set(ImGuiCol_ModalWindowDimBg, p.scrim);
}

}  // namespace tolvane::theme
