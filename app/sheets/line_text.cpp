/*
 * Places one line by anchor and height. The string overload lays text out and passes it to the
 * galley overload, which paints and returns the width; empty text returns 0 without layout.
 */
#include "app/sheets/line_text.h"

#include <cmath>

namespace tolvane::sheets {

float line(const ui::Painter& painter, std::string text, const text::FontId& font, ui::Colour colour, float x,
           float top, float height, Anchor anchor) {
  if (text.empty()) return 0;
  return line(painter, *painter.fonts().layout_no_wrap(std::move(text), font, colour), colour, x, top, height, anchor);
}

float line(const ui::Painter& painter, const text::Galley& g, ui::Colour colour, float x, float top, float height,
           Anchor anchor) {
  const float w = g.width();
  const float left = anchor == Anchor::Left ? x : anchor == Anchor::Centre ? x - w / 2 : x - w;
  // Subtracting the galley's own minimum puts its visible corner on the rounded position; 16 high
  // in a box of 32 starts 8 below top.
  painter.galley(ui::Vec2{std::round(left), std::round(top + (height - g.height()) / 2)} - g.rect.min, g, colour);
  return w;
}

}  // namespace tolvane::sheets
