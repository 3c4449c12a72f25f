/*
 * Turns premultiplied colours into the straight-alpha forms Dear ImGui takes, packed or as floats,
 * and fades colours that are still premultiplied. Both conversions go through unpremultiply, so
 * they round alike; a fade has to come before them, because it scales colour and alpha together.
 */
#include "app/ui/colour.h"

#include <algorithm>
#include <cmath>

namespace tolvane::ui {

Colour unpremultiply(Colour c) {
  // There is nothing to divide by at zero alpha, so whatever the channels held is dropped.
  if (c.a == 0) return {0, 0, 0, 0};
  if (c.a == 255) return c;
  auto one = [a = c.a](std::uint8_t v) {
    // Adding half the divisor rounds to nearest: v = 64 with a = 128 gives (16320 + 64) / 128 =
    // 128. The cap is for a channel larger than its alpha, whose quotient would pass 255 and wrap
    // in the cast.
    return static_cast<std::uint8_t>(std::min(255u, (v * 255u + a / 2u) / a));
  };
  return {one(c.r), one(c.g), one(c.b), c.a};
}

ImU32 to_imgui(Colour premultiplied) {
  Colour c = unpremultiply(premultiplied);
  return IM_COL32(c.r, c.g, c.b, c.a);
}

ImVec4 to_imgui_vec4(Colour premultiplied) {
  Colour c = unpremultiply(premultiplied);
  return {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f};
}

Colour fade(Colour c, float opacity) {
  if (opacity >= 1.0f) return c;
  // A negative opacity counts as 0 and gives transparent black; together with the early return
  // this keeps k within 0 to 1, so no product leaves the byte range. At 0.5 a channel of 200
  // becomes 100.
  float k = std::max(0.0f, opacity);
  auto one = [k](std::uint8_t v) { return static_cast<std::uint8_t>(std::lround(v * k)); };
  return {one(c.r), one(c.g), one(c.b), one(c.a)};
}

}  // namespace tolvane::ui
