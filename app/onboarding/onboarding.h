#pragma once
// Painters the first-run screens share with the sign-in sheet and the About
// page: the palette they use, the app icon drawn from shapes, and one line
// of text centred on a point.

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "app/ui/painter.h"
#include "app/ui/text.h"
#include "app/ui/theme.h"

namespace tolvane::onboarding {

using Colour = appearance::Colour;

// Theme 0 in the system's light or dark form (light when it says nothing);
// the user's own look plays no part.
const theme::Palette& palette(std::optional<bool> system_dark);

// Paints the app icon into `rect` (taken as a square).
void app_icon(const ui::Painter& painter, const ui::Rect& rect);

// Paints `text` as one line centred on x and, on its capital height, on the
// band from y to y + height; tracking in em.
void centered(const ui::Painter& painter, std::string_view text, const text::FontId& font, Colour colour, float x,
              float y, float height, float tracking);

// The vertices (centroid first) and colours of a fan over the polygon with
// a vertical gradient from `top` at top_y to `bottom` at bottom_y.
struct Fan {
  std::vector<ui::Vec2> points;
  std::vector<Colour> colours;
};
Fan icon_gradient_mesh(std::span<const ui::Vec2> points, Colour top, Colour bottom, float top_y, float bottom_y);

}  // namespace tolvane::onboarding
