/*
 * Paints drop shadows through the UI harness and checks the result from the triangles or the
 * colours it recorded. For blurred drops the tests rebuild the alpha at single points with
 * alpha_at, which repeats the interpolation across a triangle, so they can measure the falloff
 * itself. The others ask the harness which areas hold paint, or in which colours. Each frame call
 * replaces what the harness reports, so the checks must follow the frame they are about.
 */
#include "app/ui/shadow.h"

#include <gtest/gtest.h>

#include "tests/support/ui_harness.h"

namespace tolvane::ui {
namespace {

using test::Triangle;
using test::UiFrame;
using test::UiHarness;

// The alpha the rasteriser would give `p`: the last triangle covering it,
// its vertex alphas interpolated.
std::optional<float> alpha_at(const std::vector<Triangle>& tris, Vec2 p) {
  std::optional<float> out;
  for (const Triangle& t : tris) {
    // With the background left out, an empty result means that no shadow geometry covers the
    // point, which differs from covered with alpha 0.
    if (t.background) continue;
    const Vec2 a = t.p[0], b = t.p[1], c = t.p[2];
    const float det = (b.y - c.y) * (a.x - c.x) + (c.x - b.x) * (a.y - c.y);
    // A triangle without area covers nothing and would divide by zero below.
    if (det == 0) continue;
    const float l0 = ((b.y - c.y) * (p.x - c.x) + (c.x - b.x) * (p.y - c.y)) / det;
    const float l1 = ((c.y - a.y) * (p.x - c.x) + (a.x - c.x) * (p.y - c.y)) / det;
    const float l2 = 1 - l0 - l1;
    // The small negative margin keeps points on an edge shared by two triangles from slipping
    // between them through rounding.
    constexpr float eps = -1e-4f;
    if (l0 < eps || l1 < eps || l2 < eps) continue;
    auto alpha = [](ImU32 col) { return static_cast<float>((col >> IM_COL32_A_SHIFT) & 0xFF); };
    // Overwrites instead of blending. Halfway between vertices of alpha 80 and 0 this gives 40.
    out = l0 * alpha(t.colour[0]) + l1 * alpha(t.colour[1]) + l2 * alpha(t.colour[2]);
  }
  return out;
}

const Rect SHAPE{{200, 200}, {400, 260}};

// A ring with no spread and no alpha leaves the drop as the only thing to measure.
theme::Shadow drop_only(float offset, float blur, std::uint8_t alpha) {
  return {{0, 0, 0, 0}, 0, offset, blur, {0, 0, 0, alpha}};
}

TEST(Shadow, DropFallsOffLikeABlurredEdge) {
  UiHarness h;
  const float blur = 16, offset = 4;
  h.frame([&](UiFrame& f) { paint_shadow(f.painter, SHAPE, 8, drop_only(offset, blur, 80)); });
  const auto& tris = h.triangles();
  // The middle of the moved drop, 234, is far from its top and bottom edges, so only the right
  // edge shapes the alpha there.
  const float mid_y = SHAPE.center().y + offset;
  const float right = SHAPE.max.x;
  // Full strength inside, half on the edge, nothing a blur radius out.
  EXPECT_NEAR(*alpha_at(tris, {SHAPE.center().x, mid_y}), 80, 0.5);
  EXPECT_NEAR(*alpha_at(tris, {right - blur, mid_y}), 80, 0.5);
  EXPECT_NEAR(*alpha_at(tris, {right, mid_y}), 40, 1);
  // Stays just inside the outer rim at 416, because past it there is no triangle and so no value
  // to read.
  EXPECT_NEAR(*alpha_at(tris, {right + blur - 0.01f, mid_y}), 0, 0.5);
  EXPECT_FALSE(alpha_at(tris, {right + blur + 1, mid_y}));
  // Moved down: the bottom edge is lower than the top edge is high.
  EXPECT_NEAR(*alpha_at(tris, {300, SHAPE.max.y + offset}), 40, 1);
  EXPECT_NEAR(*alpha_at(tris, {300, SHAPE.min.y + offset}), 40, 1);
  // Falling all the way out.
  float last = 255;
  // Runs from 384 to 414, inside the blur band, so each sample has a value.
  for (float x = right - blur; x < right + blur; x += 2) {
    const float a = *alpha_at(tris, {x, mid_y});
    EXPECT_LE(a, last + 1e-3) << x;
    last = a;
  }
  EXPECT_FALSE(h.painted_in(Rect{{0, 0}, {SHAPE.min.x - blur - 1, 800}}));
}

TEST(Shadow, RingOutsideTheEdgeAndOpacity) {
  UiHarness h;
  const theme::Shadow s = h.palette().control;  // ring 0.5 outside, drop 1 down with blur 4
  h.frame([&](UiFrame& f) { paint_shadow(f.painter, SHAPE, 8, s); });
  EXPECT_TRUE(h.painted_colour_in(Rect{{300, SHAPE.min.y - 0.5f}, {301, SHAPE.min.y}},
                                  s.ring_colour));
  // The drop's blur of 4 ends at 196, so nothing may be painted left of 192.
  EXPECT_FALSE(h.painted_in(Rect{{0, 0}, {SHAPE.min.x - 2 * s.drop_blur, 800}}));

  h.frame([&](UiFrame& f) {
    f.painter.set_opacity(0);
    paint_shadow(f.painter, SHAPE, 8, s);
  });
  EXPECT_FALSE(h.painted_in(SHAPE.expand(20)));

  // A shape smaller than its blur is fainter, never stronger than the drop.
  h.frame([&](UiFrame& f) {
    paint_shadow(f.painter, Rect::from_min_size({100, 100}, {6, 6}), 3, drop_only(0, 12, 100));
  });
  // The centre is 3 from each side, well within the blur of 12, so the falloff from all sides
  // reaches it and it stays below half of 100.
  const float centre = *alpha_at(h.triangles(), {103, 103});
  EXPECT_GT(centre, 5);
  EXPECT_LT(centre, 50);
}

TEST(Shadow, WithoutBlurTheDropIsTheShape) {
  UiHarness h;
  const theme::Shadow s = drop_only(1, 0, 15);
  h.frame([&](UiFrame& f) { paint_shadow(f.painter, SHAPE, 8, s); });
  const ImU32 paper = to_imgui(h.palette().paper);
  // Exactly one layer of the drop lies over the paper; overlapping pieces would list its colour
  // twice.
  EXPECT_EQ(h.colours_at({301.37f, 258.71f}), (std::vector<ImU32>{paper, to_imgui(s.drop_colour)}));
  EXPECT_EQ(h.colours_at({301.37f, 200.8f}), (std::vector<ImU32>{paper}));  // moved down by 1
  const auto bounds = h.painted_bounds(s.drop_colour);
  ASSERT_TRUE(bounds);
  EXPECT_NEAR(bounds->min.y, SHAPE.min.y + 1, 1e-3);
  EXPECT_NEAR(bounds->max.y, SHAPE.max.y + 1, 1e-3);
  EXPECT_NEAR(bounds->min.x, SHAPE.min.x, 1e-3);
}

}  // namespace
}  // namespace tolvane::ui
