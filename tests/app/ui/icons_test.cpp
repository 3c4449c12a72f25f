/*
 * Paints the icon set into a headless ImGui frame and checks the vertices that land in the draw
 * list, with no image compared. The usual path is a table entry, painted by a Canvas into a given
 * rect, then reduced to bounds, colours, counts or sorted positions that are held against values
 * worked out by hand on the icon grid. Stroke width comes from the per-thread WEIGHT, so a test
 * that changes it does so through a WeightScope and leaves 1.5 behind for the next one.
 */
#include "app/ui/icons.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/ui/theme.h"
#include "app/ui/theme_fonts.h"
#include "tests/app/ui/headless.h"

namespace tolvane::icons {
namespace {

using ui::Rect;
using ui::Vec2;

// Both colours are opaque and differ from each other: the tests tell ink from ground by a vertex's
// exact colour, and rebuild a fringe's colour by setting its alpha back to 255.
constexpr Colour INK{30, 60, 90, 255};
constexpr Colour GROUND{250, 240, 230, 255};

// Built on the first call and kept for the rest of the run, so all canvases share one set of
// fonts.
text::Fonts& fonts() {
  static text::Fonts f(theme::font_definitions());
  return f;
}

// A headless frame whose painter's shapes are read back as vertices. With
// `smooth` off the toolkit adds no anti-aliased fringes, so the vertices
// are the outlines themselves.
class Canvas {
 public:
  explicit Canvas(bool smooth = false) {
    if (!smooth)
      frame_.list()->Flags &= ~(ImDrawListFlags_AntiAliasedLines | ImDrawListFlags_AntiAliasedLinesUseTex |
                                ImDrawListFlags_AntiAliasedFill);
  }
  const ui::Painter& painter() const { return painter_; }

  // Returns only the vertices that `f` added, so one canvas can be painted on many times. `f` may
  // ignore the painter it is handed and use another, as long as that one paints into the same draw
  // list.
  template <class F>
  std::vector<ImDrawVert> paint(F&& f) {
    const ImDrawList* list = frame_.list();
    // An index and not a pointer, because painting may grow the buffer and move it.
    const int from = list->VtxBuffer.Size;
    f(painter_);
    return {list->VtxBuffer.begin() + from, list->VtxBuffer.end()};
  }
  std::vector<ImDrawVert> icon(const Entry& e, const Rect& r) {
    return paint([&](const ui::Painter& p) { e.paint(p, r, INK, GROUND); });
  }

 private:
  // Must stay declared before painter_, whose initialiser asks this frame for its painter.
  test::HeadlessFrame frame_;
  ui::Painter painter_ = frame_.painter(fonts());
};

// Each vertex joins as a rect of no size. With no vertices the result is still Rect::nothing(), so
// callers that might get none check for that first.
Rect bounds(const std::vector<ImDrawVert>& verts) {
  Rect b = Rect::nothing();
  for (const ImDrawVert& v : verts) b = b.unite({{v.pos.x, v.pos.y}, {v.pos.x, v.pos.y}});
  return b;
}

void expect_near(const Rect& got, const Rect& want, float tol, const std::string& what) {
  EXPECT_NEAR(got.min.x, want.min.x, tol) << what;
  EXPECT_NEAR(got.min.y, want.min.y, tol) << what;
  EXPECT_NEAR(got.max.x, want.max.x, tol) << what;
  EXPECT_NEAR(got.max.y, want.max.y, tol) << what;
}

// An unknown name fails the test but still returns the first entry, so the caller has something
// valid to paint and goes on.
const Entry& entry(std::string_view name) {
  for (const Entry& e : table())
    if (e.name == name) return e;
  ADD_FAILURE() << "no icon " << name;
  return table().front();
}

TEST(Icons, TableListsEveryIconOnce) {
  std::set<std::string_view> names;
  for (const Entry& e : table()) {
    EXPECT_TRUE(names.insert(e.name).second) << e.name;
    EXPECT_NE(e.paint, nullptr) << e.name;
  }
  // 54 icons, two of them listed for each value of their flag.
  EXPECT_EQ(names.size(), 56u);
}

TEST(Icons, EveryIconStaysInTheCentredSquare) {
  const Rect rect{{100, 100}, {132, 120}};  // 32 × 20: u = 1 in (106, 100)–(126, 120)
  const Rect square{{106, 100}, {126, 120}};
  for (const Entry& e : table()) {
    Canvas canvas;
    const auto verts = canvas.icon(e, rect);
    ASSERT_FALSE(verts.empty()) << e.name;
    const Rect b = bounds(verts);
    EXPECT_TRUE(square.expand(0.01f).contains(b.min) && square.expand(0.01f).contains(b.max))
        << e.name << " paints (" << b.min.x << ", " << b.min.y << ")–(" << b.max.x << ", " << b.max.y << ")";
    // The larger side counts because some icons are narrow: "disclosure" covers 4.5 × 7.5 of its
    // 12 units, here 7.5 × 12.5 points, and passes by its height alone.
    EXPECT_GE(std::max(b.width(), b.height()), 9.0f) << e.name;  // drawn at the square's scale
  }
}

TEST(Icons, EveryIconUsesItsColour) {
  const ImU32 ink = ui::to_imgui(INK), ground = ui::to_imgui(GROUND);
  for (const Entry& e : table()) {
    Canvas canvas(true);  // with the toolkit's fringes, which fade the same colour out
    bool any_ground = false;
    for (const ImDrawVert& v : canvas.icon(e, {{10, 10}, {26, 26}})) {
      // A fringe's outer vertices keep the red, green and blue of the shape with alpha 0, so
      // setting the alpha bits gives back the colour it fades from. A vertex with an alpha in
      // between fails.
      const ImU32 solid = v.col | IM_COL32_A_MASK;
      const bool fringe = (v.col & IM_COL32_A_MASK) == 0;
      EXPECT_TRUE(v.col == ink || v.col == ground || (fringe && (solid == ink || solid == ground)))
          << e.name << " vertex colour " << std::hex << v.col;
      any_ground = any_ground || solid == ground;
    }
    EXPECT_EQ(any_ground, e.name == "clear") << e.name;
  }

  // Faded painters fade icons too.
  Canvas canvas;
  // A copy, so the canvas's own painter keeps its full opacity. The copy still paints into the
  // canvas's list, where paint() finds the vertices.
  ui::Painter faded = canvas.painter();
  faded.set_opacity(0.5f);
  auto verts = canvas.paint([&](const ui::Painter&) { close(faded, {{0, 0}, {20, 20}}, INK); });
  ASSERT_FALSE(verts.empty());
  for (const ImDrawVert& v : verts) EXPECT_EQ(v.col, ui::to_imgui(ui::fade(INK, 0.5f)));
}

TEST(Icons, EveryIconScalesWithItsRect) {
  for (const Entry& e : table()) {
    Canvas canvas;
    // From 20 to 80 points is a factor of 4. A stroke of 1.5 should become 6; left at 1.5, each
    // edge would sit (6 − 1.5) / 2 = 2.25 points too far in.
    const Rect small = bounds(canvas.icon(e, {{0, 0}, {20, 20}}));
    const Rect large = bounds(canvas.icon(e, {{300, 200}, {380, 280}})).translate({-300, -200});
    // The toolkit's dots are polygons within 0.3 points of round at any
    // size; a stroke width that failed to scale would be 2.25 points off.
    expect_near(large, {small.min * 4, small.max * 4}, 1.0f, std::string(e.name));
  }
}

TEST(Icons, GridAndStrokeWidth) {
  struct Case {
    Rect rect;
    float weight;
    Rect want;  // bounds of `plus`: grid 4.25–15.75 and half a stroke
  };
  // The first case traced: the square starts at x 6, so the left edge is 6 + 4.25 − 0.75 = 9.5.
  // The third: u is 16 / 20 = 0.8, so it is 10 + 4.25 × 0.8 − 0.7 = 12.7.
  const Case cases[] = {
      {{{0, 0}, {32, 20}}, 1.5f, {{9.5f, 3.5f}, {22.5f, 16.5f}}},       // u 1, centred 20 × 20
      {{{0, 0}, {20, 40}}, 1.5f, {{3.5f, 13.5f}, {16.5f, 26.5f}}},      // tall: u 1
      {{{10, 10}, {26, 26}}, 1.75f, {{12.7f, 12.7f}, {23.3f, 23.3f}}},  // u 0.8, stroke 1.4
      {{{0, 0}, {40, 40}}, 3.0f, {{5.5f, 5.5f}, {34.5f, 34.5f}}},       // u 2, stroke 6
  };
  for (const Case& c : cases) {
    Canvas canvas;
    // Has to outlive the icon() call, which reads the weight while painting; it ends with the loop
    // body, before the next case.
    const WeightScope weight(c.weight);
    expect_near(bounds(canvas.icon(entry("plus"), c.rect)), c.want, 0.01f, std::to_string(c.weight));
  }
}

TEST(Icons, ShapesWithExactCoordinates) {
  struct Case {
    std::string_view name;
    float grid;
    Rect want;  // grid units, stroke included
  };
  const Case cases[] = {
      {"book", 20, {{3.5f, 2}, {16.5f, 20}}},  // reaches y 19.25, inside the grid
      {"bookmark", 20, {{5, 2.5f}, {15, 17.5f}}},
      {"check", 20, {{3.5f, 4.75f}, {16.5f, 15.25f}}},  // 2.5 units wide whatever the weight
      {"ellipsis", 20, {{3.6f, 8.6f}, {16.4f, 11.4f}}},
      {"search", 20, {{2.625f, 2.625f}, {17.625f, 17.625f}}},  // 1.75 units
      {"sun", 20, {{1.85f, 1.85f}, {18.15f, 18.15f}}},
      {"chevron_down", 12, {{2.25f, 3.75f}, {9.75f, 8.25f}}},  // on 12 units
      {"disclosure", 12, {{3.75f, 2.25f}, {8.25f, 9.75f}}},
  };
  for (const Case& c : cases) {
    Canvas canvas;
    // Points per grid unit: 2 on the 20 grid, 3.33 on the 12 grid, where chevron_down's 2.25–9.75
    // becomes 7.5–32.5.
    const float u = 40 / c.grid;
    // The toolkit's dots are polygons within 0.3 points of round.
    expect_near(bounds(canvas.icon(entry(c.name), {{0, 0}, {40, 40}})), {c.want.min * u, c.want.max * u},
                0.3f, std::string(c.name));
  }
}

// Vertex positions rounded to thousandths of a point, sorted.
std::vector<std::pair<long, long>> positions(const std::vector<ImDrawVert>& verts, auto&& map) {
  std::vector<std::pair<long, long>> out;
  for (const ImDrawVert& v : verts) {
    const Vec2 p = map(Vec2{v.pos.x, v.pos.y});
    out.emplace_back(std::lround(p.x * 1000), std::lround(p.y * 1000));
  }
  // A mirrored icon may emit its vertices in another order, so the order is dropped. Duplicates
  // stay, so two equal lists also have equal vertex counts.
  std::sort(out.begin(), out.end());
  return out;
}

TEST(Icons, MirroredPairs) {
  Canvas canvas;
  const Rect rect{{0, 0}, {40, 40}};
  const auto same = [](Vec2 p) { return p; };
  // Thumb down is thumb up mirrored top to bottom.
  EXPECT_EQ(positions(canvas.icon(entry("thumb:down"), rect), same),
            positions(canvas.icon(entry("thumb:up"), rect), [](Vec2 p) {
              return Vec2{p.x, 40 - p.y};
            }));
  // Contract is expand with every corner turned about the middle of its
  // quarter (5.25 or 14.75 grid units, × 2 here).
  EXPECT_EQ(positions(canvas.icon(entry("contract"), rect), same),
            positions(canvas.icon(entry("expand"), rect), [](Vec2 p) {
              // A half turn about (cx, cy) takes p to 2c − p: in the top left quarter, (8, 8) goes
              // to (13, 13).
              const float cx = p.x < 20 ? 10.5f : 29.5f, cy = p.y < 20 ? 10.5f : 29.5f;
              return Vec2{2 * cx - p.x, 2 * cy - p.y};
            }));
}

TEST(Icons, ClearCutsItsCrossFromTheDisc) {
  Canvas canvas;
  const auto verts = canvas.paint([](const ui::Painter& p) { clear(p, {{10, 10}, {26, 26}}, INK, GROUND); });
  std::vector<ImDrawVert> disc, cross;
  // Whatever is not ink counts as cross. This relies on the canvas having no fringes, whose
  // transparent vertices would match neither colour.
  for (const ImDrawVert& v : verts) (v.col == ui::to_imgui(INK) ? disc : cross).push_back(v);
  expect_near(bounds(disc), {{10, 10}, {26, 26}}, 0.01f, "disc");
  // The cross on a 10-point square (u 0.5), 5.5–14.5 with a 1.125 stroke.
  expect_near(bounds(cross), {{15.1875f, 15.1875f}, {20.8125f, 20.8125f}}, 0.01f, "cross");
}

TEST(Icons, StrokeRules) {
  Canvas canvas;
  const ui::Painter& p = canvas.painter();
  const Pen pen{p, {0, 0}, 1, INK, 2};
  // Vertices in one dot. The radius is half the pen's width of 2, and has to match it, since the
  // toolkit picks a circle's segment count by its radius.
  const auto dot = canvas.paint([](const ui::Painter& q) { q.circle_filled({0, 0}, 1, INK); }).size();
  struct Case {
    std::size_t points;
    bool closed;
    std::size_t dots;
  };
  // Up to 8 points, every point gets a round dot. From 9 on, an open line keeps only the dots at
  // its two ends and a closed one has none.
  const Case cases[] = {
      {2, false, 2}, {8, false, 8}, {9, false, 2}, {30, false, 2},
      {3, true, 3},  {8, true, 8},  {9, true, 0},  {30, true, 0},
  };
  for (const Case& c : cases) {
    std::vector<Vec2> pts;
    for (std::size_t i = 0; i < c.points; ++i)
      pts.push_back({10.0f * static_cast<float>(i), i % 2 ? 10.0f : 0.0f});
    const auto line = canvas.paint([&](const ui::Painter& q) { q.polyline(pts, c.closed, 2, INK); }).size();
    const auto stroked =
        canvas.paint([&](const ui::Painter&) { stroke_polyline(pen, pts, c.closed); }).size();
    EXPECT_EQ(stroked, c.dots * dot + line) << c.points << (c.closed ? " closed" : " open");
    for (float width : {0.0f, -1.0f}) {
      const Pen none{p, {0, 0}, 1, INK, width};
      EXPECT_TRUE(canvas.paint([&](const ui::Painter&) { stroke_polyline(none, pts, c.closed); }).empty());
    }
  }

  // A zero-length step still counts as a point for the dots but adds no
  // join to the path.
  const std::vector<Vec2> repeated{{0, 0}, {10, 0}, {10, 0}, {20, 10}};
  const std::vector<Vec2> distinct{{0, 0}, {10, 0}, {20, 10}};
  const auto line = canvas.paint([&](const ui::Painter& q) { q.polyline(distinct, false, 2, INK); }).size();
  EXPECT_EQ(canvas.paint([&](const ui::Painter&) { stroke_polyline(pen, repeated, false); }).size(),
            4 * dot + line);

  // Grid points map through the pen and close the outline.
  const Pen grid{p, {100, 50}, 2, INK, 2};
  const std::vector<Vec2> triangle{{5, 5}, {15, 5}, {10, 15}};
  const auto verts = canvas.paint([&](const ui::Painter&) { grid_points(grid, triangle); });
  // The corner (5, 5) maps to 100 + 5 × 2 = 110 and 50 + 5 × 2 = 60, and its dot of radius 1
  // reaches 109 and 59. The pen's width is in points: the scale of 2 does not widen it.
  expect_near(bounds(verts), {{109, 59}, {131, 81}}, 0.01f, "grid points");
  const std::vector<Vec2> screen{{110, 60}, {130, 60}, {120, 80}};
  EXPECT_EQ(verts.size(),
            canvas.paint([&](const ui::Painter&) { stroke_polyline(grid, screen, true); }).size());
}

TEST(Icons, ArcPoints) {
  constexpr float pi = std::numbers::pi_v<float>;
  const auto arc = arc_points({6.25f, 4.75f}, 2, pi, 3 * pi / 2, 8);
  // The last argument counts steps, so 8 of them give 9 points, both ends included. With y
  // pointing down, the angle from pi to 3pi/2 runs from the left of the centre to above it, and
  // arc[4] lies halfway, at 5pi/4.
  ASSERT_EQ(arc.size(), 9u);
  EXPECT_NEAR(arc.front().x, 4.25f, 1e-5f);
  EXPECT_NEAR(arc.front().y, 4.75f, 1e-5f);
  EXPECT_NEAR(arc[4].x, 6.25f - std::sqrt(2.0f), 1e-5f);  // clockwise on the screen: up and left
  EXPECT_NEAR(arc[4].y, 4.75f - std::sqrt(2.0f), 1e-5f);
  EXPECT_NEAR(arc.back().x, 6.25f, 1e-5f);
  EXPECT_NEAR(arc.back().y, 2.75f, 1e-5f);
  EXPECT_EQ(arc_points({0, 0}, 1, 0, 1, 0).size(), 1u);
}

TEST(Icons, WeightIsPerThreadAndScoped) {
  EXPECT_EQ(WEIGHT, 1.5f);
  {
    const WeightScope outer;
    EXPECT_EQ(WEIGHT, 1.75f);
    float elsewhere = 0;
    // A new thread starts from the default and not from the 1.75 set here. The join comes before
    // `elsewhere` is read, so the two threads never touch it at once.
    std::thread([&] { elsewhere = WEIGHT; }).join();
    EXPECT_EQ(elsewhere, 1.5f);
    {
      const WeightScope inner(2);
      EXPECT_EQ(WEIGHT, 2.0f);
    }
    // The inner scope puts back the value it found, not the default.
    EXPECT_EQ(WEIGHT, 1.75f);
  }
  EXPECT_EQ(WEIGHT, 1.5f);
}

TEST(Icons, PlusMarkAndUpDownChevrons) {
  const theme::Palette& palette = theme::palette(false, 0);
  Canvas canvas;
  const auto plus = canvas.paint([&](const ui::Painter& p) { plus_mark(p, {{10, 10}, {26, 26}}, palette); });
  // plus_mark paints at 1.75 whatever the caller's weight, and must leave that weight as it was.
  EXPECT_EQ(WEIGHT, 1.5f);
  expect_near(bounds(plus), {{12.7f, 12.7f}, {23.3f, 23.3f}}, 0.01f, "plus mark at 1.75");
  // The 16-point square ends 8 points left of the given x and is centred on the given y. The
  // chevrons span 6.5–13.5 by 4.5–15.5 grid units, so the left edge is 76 + 6.5 × 0.8 − 0.7 =
  // 80.5.
  const auto chevrons = canvas.paint([&](const ui::Painter& p) { up_down_chevrons(p, 100, 50, palette); });
  EXPECT_EQ(WEIGHT, 1.5f);
  // The square (76, 42)–(92, 58), u 0.8, stroke 1.4.
  expect_near(bounds(chevrons), {{80.5f, 44.9f}, {87.5f, 55.1f}}, 0.01f, "chevrons");
  for (const auto* verts : {&plus, &chevrons})
    for (const ImDrawVert& v : *verts) EXPECT_EQ(v.col, ui::to_imgui(palette.ink_2));
}

}  // namespace
}  // namespace tolvane::icons
