/*
 * Draws a rounded app icon from gradients, soft shadows and an arch, and places single lines of
 * text by their baseline. Gradient shapes take one path: an outline becomes a fan with a colour
 * per vertex, and the fan is written straight into the ImGui draw list. Later layers cover earlier
 * ones, so the order of calls in the icon is part of the picture. Nothing is kept between calls,
 * and the icon's inner shapes scale with the width of its rectangle.
 */
#include "app/onboarding/onboarding.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "app/pages/text.h"
#include "app/ui/colour.h"
#include "app/ui/runs.h"
#include "app/ui/shadow.h"

namespace tolvane::onboarding {
namespace {

using ui::Vec2;

float rnd(float x) { return std::round(x); }

// Fills a fan of per-vertex colours (the painter has only flat fills).
void fill_fan(const ui::Painter& painter, const Fan& fan) {
  ImDrawList* list = painter.draw_list();
  const std::size_t n = fan.points.size();
  if (list == nullptr || n < 3) return;
  // Sampling the font texture's white pixel leaves the vertex colours unchanged.
  const ImVec2 uv = ImGui::GetFontTexUvWhitePixel();
  const std::size_t rim = n - 1;
  list->PrimReserve(static_cast<int>(rim * 3), static_cast<int>(n));
  // Read after PrimReserve, which may start a new index range, and before the vertices are
  // written, since each write advances the counter.
  const auto base = static_cast<ImDrawIdx>(list->_VtxCurrentIdx);
  // Writing to the list directly bypasses the painter, so its opacity is applied here.
  for (std::size_t i = 0; i < n; ++i)
    list->PrimWriteVtx({fan.points[i].x, fan.points[i].y}, uv, ui::to_imgui(ui::fade(fan.colours[i], painter.opacity())));
  for (std::size_t k = 1; k <= rim; ++k) {
    list->PrimWriteIdx(base);
    list->PrimWriteIdx(static_cast<ImDrawIdx>(base + k));
    // The last triangle wraps to the first rim vertex: with four corners the triangles are 0-1-2,
    // 0-2-3, 0-3-4 and 0-4-1.
    list->PrimWriteIdx(static_cast<ImDrawIdx>(base + (k == rim ? 1 : k + 1)));
  }
}

void blurred(const ui::Painter& painter, const ui::Rect& r, float rounding, Colour colour, float blur, float dy) {
  theme::Shadow s;
  s.drop_colour = colour;
  s.drop_blur = blur / 2;
  s.drop_offset_y = dy;
  ui::paint_shadow(painter, r, rounding, s);
}

// The arch: two feet and a half circle on top.
std::vector<Vec2> arch(float left, float right, float bottom, float centre_y) {
  const float radius = (right - left) / 2;
  const float cx = (left + right) / 2;
  std::vector<Vec2> pts{{left, bottom}};
  for (int k = 0; k <= 32; ++k) {
    // Angles run from π to 2π; with y growing downwards the sine is negative, so the curve rises
    // from the left side over the top to the right.
    const float a = std::numbers::pi_v<float> * (1 + k / 32.0f);
    pts.push_back({cx + radius * std::cos(a), centre_y + radius * std::sin(a)});
  }
  pts.push_back({right, bottom});
  return pts;
}

}  // namespace

const theme::Palette& palette(std::optional<bool> system_dark) { return theme::palette(system_dark.value_or(false), 0); }

Fan icon_gradient_mesh(std::span<const Vec2> points, Colour top, Colour bottom, float top_y, float bottom_y) {
  Fan fan;
  Vec2 centroid{0, 0};
  for (Vec2 p : points) centroid = centroid + p;
  if (!points.empty()) centroid = {centroid.x / points.size(), centroid.y / points.size()};
  fan.points.push_back(centroid);
  fan.points.insert(fan.points.end(), points.begin(), points.end());
  // The centroid is coloured by its own height like the rest, which keeps the gradient vertical
  // across the fan. The two heights must differ, since their difference is the divisor.
  for (Vec2 p : fan.points) {
    const float t = std::clamp((p.y - top_y) / (bottom_y - top_y), 0.0f, 1.0f);
    auto mix = [&](std::uint8_t a, std::uint8_t b) {
      // Adding 0.5 makes the cast round to nearest: 44 to 18 at t = 0.25 gives 37.5, then 38.
      return static_cast<std::uint8_t>(std::clamp(t * b + (1 - t) * a + 0.5f, 0.0f, 255.0f));
    };
    fan.colours.push_back({mix(top.r, bottom.r), mix(top.g, bottom.g), mix(top.b, bottom.b), mix(top.a, bottom.a)});
  }
  return fan;
}

void app_icon(const ui::Painter& painter, const ui::Rect& rect) {
  const float x0 = rect.min.x, y0 = rect.min.y, w = rect.width();
  // Both fractions are of the width, measured from the top left corner.
  auto at = [&](float a, float b) { return Vec2{x0 + a * w, y0 + b * w}; };
  const float r = 14.4f * w / 64;
  const float ri = std::clamp(rnd(r), 0.0f, 255.0f);

  blurred(painter, rect, ri, {0, 0, 0, 70}, 48, 8);
  painter.rect_filled(rect, ri, {31, 28, 26, 255});

  // The body: the square inset by 0.5 with corners of radius r − 0.5.
  std::vector<Vec2> body;
  const float cr = r - 0.5f;
  const Vec2 centres[] = {{rect.max.x - r, rect.min.y + r},
                          {rect.max.x - r, rect.max.y - r},
                          {rect.min.x + r, rect.max.y - r},
                          {rect.min.x + r, rect.min.y + r}};
  // Starting angles match the centres, clockwise from the top right; nine points per corner span a
  // quarter turn, and the straight sides come from joining neighbouring corners.
  const float starts[] = {-std::numbers::pi_v<float> / 2, 0, std::numbers::pi_v<float> / 2, std::numbers::pi_v<float>};
  for (int c = 0; c < 4; ++c)
    for (int k = 0; k <= 8; ++k) {
      const float a = starts[c] + k * std::numbers::pi_v<float> / 16;
      body.push_back({centres[c].x + cr * std::cos(a), centres[c].y + cr * std::sin(a)});
    }
  fill_fan(painter, icon_gradient_mesh(body, {44, 39, 35, 255}, {18, 16, 16, 255}, rect.min.y, rect.max.y));

  {
    // The blurs spread beyond their own rectangles, so they are cut at the icon's square.
    ui::ClipScope clip(painter, rect);
    const Vec2 halo = at(0.5f, 0.534f);
    blurred(painter, {{halo.x - 0.1f * w, halo.y - 0.1f * w}, {halo.x + 0.1f * w, halo.y + 0.1f * w}}, rnd(0.1f * w),
            {46, 37, 22, 51}, 0.6f * w, 0);
    // Three overlapping trapezoids share a top edge and widen towards the bottom, so their faint
    // layers add up in the middle and thin out at the sides.
    for (auto [a, b] : {std::pair{0.817f, 0.183f}, std::pair{0.837f, 0.163f}, std::pair{0.857f, 0.143f}}) {
      const Vec2 quad[] = {at(0.279f, 0.765f), at(0.721f, 0.765f), at(a, 0.983f), at(b, 0.983f)};
      fill_fan(painter, icon_gradient_mesh(quad, {21, 20, 17, 22}, {0, 0, 0, 0}, y0 + 0.765f * w, y0 + 0.983f * w));
    }
    blurred(painter, {at(0.279f, 0.18f), at(0.721f, 0.765f)}, std::clamp(rnd(0.221f * w), 0.0f, 255.0f),
            {73, 64, 47, 77}, 0.1f * w, 0);
  }

  const auto outer = arch(x0 + 0.279f * w, x0 + 0.721f * w, y0 + 0.765f * w, y0 + 0.401f * w);
  painter.convex_filled(outer, {250, 241, 222, 255});
  const float left = x0 + 0.279f * w + 0.5f, right = x0 + 0.721f * w - 0.5f;
  const float radius = (right - left) / 2;
  // The radius is already 0.5 smaller, so this centre lands at 0.401 of the width, the same as the
  // outer arch, and an even 0.5 edge of the outer colour stays visible.
  const auto face = arch(left, right, y0 + 0.765f * w - 0.5f, y0 + 0.18f * w + 0.5f + radius);
  fill_fan(painter, icon_gradient_mesh(face, {255, 253, 248, 255}, {245, 228, 196, 255}, y0 + 0.18f * w,
                                       y0 + 0.765f * w));

  const ui::Rect rim{{rect.min.x + 0.25f, rect.min.y + 0.25f}, {rect.max.x - 0.25f, rect.max.y - 0.25f}};
  painter.rect_stroke(rim, ri, 0.5f, {48, 48, 48, 48});
}

void centered(const ui::Painter& painter, std::string_view text, const text::FontId& font, Colour colour, float x,
              float y, float height, float tracking) {
  auto galley = widgets::line(painter, text, font, colour, tracking);
  if (!galley || galley->empty()) return;
  const float left = x - galley->width() / 2;
  const float baseline = y + height / 2 + pages::baseline_offset(font);
  // Estimate used when the first row holds no glyphs; otherwise the first glyph gives the real
  // distance from the galley's top to its baseline.
  float to_baseline = 0.8f * galley->height();
  const auto& row = galley->rows.front();
  if (!row.glyphs.empty()) to_baseline = row.pos.y + row.glyphs.front().y - galley->rect.min.y;
  // Subtracting the galley's own left edge cancels any offset in its layout. Vertically, a
  // baseline wanted at 125 with 16 above it puts the galley at 109.
  painter.galley({left - galley->rect.min.x, baseline - to_baseline}, *galley, colour);
}

}  // namespace tolvane::onboarding
