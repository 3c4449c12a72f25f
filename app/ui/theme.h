#pragma once
// The application's twelve palettes (premultiplied, with their shadows) and
// the toolkit style made from one of them.

#include <array>
#include <cstdint>

#include "app/ui/appearance.h"

struct ImGuiStyle;

namespace tolvane::theme {

using Colour = appearance::Colour;

// A hairline ring around a shape and a soft drop below it.
struct Shadow {
  Colour ring_colour;
  float ring_spread = 0;    // points outside the shape's edge
  float drop_offset_y = 0;  // points down
  float drop_blur = 0;      // the drop's blur radius; painters blur over twice this
  Colour drop_colour;
  bool operator==(const Shadow&) const = default;
};

struct ShadowSet {
  Shadow control, panel, popover, modal, knob;
};

extern const ShadowSet SHADOWS_LIGHT;
extern const ShadowSet SHADOWS_SEPIA;
extern const ShadowSet SHADOWS_DARK;

// One palette as painted: every colour premultiplied. The colour fields are
// those of appearance::Palette.
struct Palette : appearance::Palette {
  Shadow control, panel, popover, modal, knob;

  Palette() = default;
  // Premultiplies a core palette and takes the shadow set as stored.
  Palette(const appearance::Palette& core, const ShadowSet& shadows);
};

// c × a / 255 per colour channel, rounded to nearest; alpha kept.
Colour premultiply(Colour c);

// Index theme × 2 + dark; built on the first call.
const std::array<Palette, 12>& palettes();
// The palette that painters use; a theme above 5 is a programming error.
const Palette& palette(bool dark, std::uint8_t theme);

// Makes the palette of (dark, theme) the toolkit's style.
void apply(ImGuiStyle& style, bool dark, std::uint8_t theme);

}  // namespace tolvane::theme
