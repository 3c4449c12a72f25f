#include "app/ui/shadow.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/ui/colour.h"

namespace tolvane::ui {

namespace {

// Offsets of the contours from the edge in units of the blur radius, and the
// share of the drop's alpha on each: the Gaussian edge (σ = radius / 2) at
// −2σ, −σ, 0, σ and 2σ, its ends rounded to 1 and 0 so the mesh meets the
// full inside and the clear outside.
constexpr std::array<float, 5> OFFSETS = {-1.0f, -0.5f, 0.0f, 0.5f, 1.0f};
constexpr std::array<float, 5> SHARES = {1.0f, 0.8413f, 0.5f, 0.1587f, 0.0f};

// A blurred shape narrower than its blur never reaches full strength: the
// peak of a box of half-width h under the blur, against a wide one.
float peak(float half, float radius) {
  return std::min(1.0f, std::erf(std::numbers::sqrt2_v<float> * half / radius) /
                            std::erf(std::numbers::sqrt2_v<float>));
}

void paint_drop(ImDrawList* list, const Rect& shape, float rounding, float radius, Colour straight) {
  const float half = std::min(shape.width(), shape.height()) / 2;
  const float r = std::clamp(rounding, 0.0f, half);
  const float strength = peak(shape.width() / 2, radius) * peak(shape.height() / 2, radius);
  // Enough points per corner for the outermost, roundest contour.
  const int steps = std::clamp(static_cast<int>(std::ceil((r + radius) / 2)), 3, 12);
  const int per_contour = 4 * (steps + 1);
  const int contours = static_cast<int>(OFFSETS.size());
  const int vertices = contours * per_contour;
  const int indices = (contours - 1) * per_contour * 6 + (per_contour - 2) * 3;

  const ImVec2 uv = list->_Data->TexUvWhitePixel;
  list->PrimReserve(indices, vertices);
  const unsigned base = list->_VtxCurrentIdx;
  constexpr float pi = std::numbers::pi_v<float>;
  for (int c = 0; c < contours; ++c) {
    // Inner contours stop where the shape would turn inside out.
    const float d = std::max(OFFSETS[c] * radius, -half);
    const Rect q = shape.expand(d);
    const float rr = std::max(0.0f, r + d);
    const float alpha = std::round(straight.a * SHARES[c] * strength);
    const ImU32 col = IM_COL32(straight.r, straight.g, straight.b, static_cast<int>(alpha));
    const Vec2 centres[4] = {{q.min.x + rr, q.min.y + rr},
                             {q.max.x - rr, q.min.y + rr},
                             {q.max.x - rr, q.max.y - rr},
                             {q.min.x + rr, q.max.y - rr}};
    for (int corner = 0; corner < 4; ++corner) {
      const float a0 = pi + corner * (pi / 2);  // clockwise on the screen from the top-left
      for (int i = 0; i <= steps; ++i) {
        const float a = a0 + (pi / 2) * static_cast<float>(i) / static_cast<float>(steps);
        list->PrimWriteVtx({centres[corner].x + rr * std::cos(a), centres[corner].y + rr * std::sin(a)},
                           uv, col);
      }
    }
  }
  auto idx = [base](int i) { return static_cast<ImDrawIdx>(base + static_cast<unsigned>(i)); };
  for (int c = 0; c + 1 < contours; ++c) {
    const int in = c * per_contour, out = (c + 1) * per_contour;
    for (int i = 0; i < per_contour; ++i) {
      const int j = (i + 1) % per_contour;
      list->PrimWriteIdx(idx(in + i));
      list->PrimWriteIdx(idx(out + i));
      list->PrimWriteIdx(idx(out + j));
      list->PrimWriteIdx(idx(in + i));
      list->PrimWriteIdx(idx(out + j));
      list->PrimWriteIdx(idx(in + j));
    }
  }
  for (int i = 1; i + 1 < per_contour; ++i) {  // the innermost contour is convex
    list->PrimWriteIdx(idx(0));
    list->PrimWriteIdx(idx(i));
    list->PrimWriteIdx(idx(i + 1));
  }
}

}  // namespace

void paint_shadow(const Painter& painter, const Rect& shape, float rounding,
                  const theme::Shadow& shadow) {
  ImDrawList* list = painter.draw_list();
  if (list == nullptr || !shape.is_positive()) return;
  const Colour drop = fade(shadow.drop_colour, painter.opacity());
  if (drop.a > 0) {
    const Rect moved = shape.translate({0, shadow.drop_offset_y});
    if (shadow.drop_blur < 0.25f)
      painter.rect_filled(moved, rounding, shadow.drop_colour);
    else
      paint_drop(list, moved, rounding, shadow.drop_blur, unpremultiply(drop));
  }
  if (shadow.ring_spread > 0) {
    const float s = shadow.ring_spread;
    painter.rect_stroke(shape.expand(s / 2), rounding + s / 2, s, shadow.ring_colour);
  }
}

}  // namespace tolvane::ui
