#pragma once
// The one painter of theme::Shadow values, used under every raised control,
// panel and popup: first the drop (the shape moved down by drop_offset_y,
// blurred over twice drop_blur), then the ring (a stroke ring_spread wide
// lying outside the shape's edge); the face over them is the caller's.
//
// The blur is a mesh of rounded-rectangle contours whose colours fall off
// as a Gaussian edge does (σ = drop_blur / 2), which the rasteriser
// interpolates smoothly; it needs no texture and no GPU work of its own.

#include "app/ui/geometry.h"
#include "app/ui/painter.h"
#include "app/ui/theme.h"

namespace tolvane::ui {

void paint_shadow(const Painter& painter, const Rect& shape, float rounding,
                  const theme::Shadow& shadow);

}  // namespace tolvane::ui
