/*
 * Draws the interface's icons as strokes and filled shapes given in grid units, on a grid of 20 by
 * 20 or, for the small chevrons, 12 by 12. Each icon gets a pen from pen_for, which fits the grid
 * into the caller's rectangle, and builds its lines and arcs as a Path. The path is mapped to the
 * screen, given round dots at its ends or corners by stroke_polyline, and cleaned of near-repeated
 * points by path_shape before the painter draws it. Rings and frames skip the dots and go straight
 * to path_shape. The table at the end offers the icons by name under one signature.
 */
#include "app/ui/icons.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <numbers>
#include <span>
#include <vector>

#include "app/ui/theme.h"
#include "core/error.h"

namespace tolvane::icons {

namespace {

using ui::Vec2;

constexpr float PI = std::numbers::pi_v<float>;

// Since y points down, growing angles turn clockwise on the screen: 0 is the right, PI / 2 the
// bottom, PI the left and 3 * PI / 2 the top.
Vec2 on_circle(Vec2 c, float r, float angle) {
  return {c.x + r * std::cos(angle), c.y + r * std::sin(angle)};
}

// Point i of an arc of n steps from a0 to a1.
Vec2 arc_point(Vec2 c, float r, float a0, float a1, int i, int n) {
  // With a1 below a0 the arc runs counter-clockwise. An n of zero would divide nought by nought,
  // so callers must pass at least one step.
  return on_circle(c, r, a0 + static_cast<float>(i) * (a1 - a0) / static_cast<float>(n));
}

// The grid points of one stroke. Icons rebuild theirs every frame, so they
// live on the stack; the longest icon path has under 50 points.
class Path {
 public:
  Path() = default;
  Path(std::initializer_list<Vec2> points) {
    for (Vec2 p : points) to(p);
  }
  Path& to(Vec2 p) {
    // Checked here because Screen copies a path into an array of the same 64 points without a
    // check of its own.
    if (size_ == points_.size()) die("icon path too long");
    points_[size_++] = p;
    return *this;
  }
  // An arc of `steps` steps; `keep_first` false leaves out its first point
  // where it continues from a point the path has already reached.
  Path& arc(Vec2 c, float r, float a0, float a1, int steps, bool keep_first = true) {
    // Gives steps + 1 points, or just `steps` when the first is left out.
    for (int i = keep_first ? 0 : 1; i <= steps; ++i) to(arc_point(c, r, a0, a1, i, steps));
    return *this;
  }
  Path& drop_last() {
    if (size_ > 0) --size_;
    return *this;
  }
  // The same points turned half a turn about the grid's centre.
  Path turned() const {
    // A point (x, y) goes to (20 - x, 20 - y), so (10.25, 5.5) becomes (9.75, 14.5). This holds
    // for the 20-unit grid only.
    Path out;
    for (Vec2 p : points()) out.to({20 - p.x, 20 - p.y});
    return out;
  }
  // A view into this path's own array, valid only as long as the path lives.
  std::span<const Vec2> points() const { return {points_.data(), size_}; }

 private:
  // The size must stay in step with the array in Screen, and leave room for a frame's 60 points.
  std::array<Vec2, 64> points_{};
  std::size_t size_ = 0;
};

Path mirrored_y(std::initializer_list<Vec2> points, bool mirror) {
  Path out;
  // Flips about the line y = 10: a point at 9 lands on 11. The order of the points stays, so the
  // outline then runs the other way round.
  for (Vec2 p : points) out.to({p.x, mirror ? 20 - p.y : p.y});
  return out;
}

// The path shape of a stroke. Points within a hundredth of a grid unit of
// the previous one (an arc starting where the path already is, or ending a
// rounding error short of where a closed outline began) add nothing to the
// shape, but the toolkit would turn their near-zero steps into join spikes.
void path_shape(const Pen& pen, std::span<const Vec2> points, bool closed) {
  // Kept between calls for its capacity, one for each thread. A caller must not pass a span into
  // this buffer, as it is cleared before the points are read.
  static thread_local std::vector<Vec2> path;
  path.clear();
  const float near = 0.01f * std::fabs(pen.unit);
  const auto apart = [&](Vec2 a, Vec2 b) {
    return std::fabs(a.x - b.x) > near || std::fabs(a.y - b.y) > near;
  };
  // Compares with the last point kept, not the last one given, so a run of tiny steps is not lost:
  // once they add up to more than `near` on either axis, a point goes in.
  for (Vec2 p : points)
    if (path.empty() || apart(p, path.back())) path.push_back(p);
  // A closed line joins its end to its start by itself, so an end that repeats the start would add
  // a step of almost no length.
  if (closed && path.size() > 2 && !apart(path.back(), path.front())) path.pop_back();
  pen.painter.polyline(path, closed, pen.width, pen.colour);
}

// A path's points on the screen.
struct Screen {
  // No bound is checked, as Path has already refused a 65th point. Entries past `size` are never
  // read.
  Screen(const Pen& pen, const Path& path) : size(path.points().size()) {
    for (std::size_t i = 0; i < size; ++i) points[i] = pen.at(path.points()[i]);
  }
  std::span<const Vec2> span() const { return {points.data(), size}; }

  std::array<Vec2, 64> points;
  std::size_t size;
};

void stroke(const Pen& pen, const Path& path, bool closed) {
  // The temporary Screen lives until the whole statement ends, so its span is still valid inside
  // the call.
  stroke_polyline(pen, Screen(pen, path).span(), closed);
}

void open(const Pen& pen, std::initializer_list<Vec2> points) { stroke(pen, Path(points), false); }
// The closing edge is implied; the list need not repeat its first point.
void closed(const Pen& pen, std::initializer_list<Vec2> points) { stroke(pen, Path(points), true); }

Pen with_width(Pen pen, float grid_units) {
  // Replaces the weight pen_for chose. The width is scaled with the icon: 2.25 grid units at 0.8
  // points a unit make 1.8 points.
  pen.width = grid_units * pen.unit;
  return pen;
}

// Steps of an arc of `turn` radians that keep its polygon within a quarter
// pixel of the circle, from `least` to `most`.
int circle_steps(const Pen& pen, float radius, float turn, int least, int most) {
  // The radius in pixels rather than points, so a denser display gets more steps for the same
  // icon.
  const float r = radius * pen.unit * pen.painter.pixels_per_point();
  // Below an eighth of a pixel the acos argument would fall under -1 and give NaN, which must not
  // reach the cast to int. The negated test sends a NaN radius here as well.
  if (!(r > 0.25f)) return least;
  // This is half the angle a quarter-pixel error would allow, so the polygon stays well inside the
  // limit. For r = 10 pixels the step is acos(0.975), about 0.224, and a full turn needs 29 steps;
  // ring rounds those up to 32.
  const float step = std::acos(1 - 0.25f / r);
  return std::clamp(static_cast<int>(std::ceil(turn / step)), least, most);
}

// A stroked circle. Our own polygon rather than the toolkit's circle, which
// draws its stroke half a point inside the radius.
void ring(const Pen& pen, Vec2 centre, float radius) {
  if (!(pen.width > 0)) return;
  // A multiple of four, so the polygon meets the circle's extremes.
  const int n = (circle_steps(pen, radius, 2 * PI, 12, 64) + 3) / 4 * 4;
  // Large enough for any n: the cap of 64 passed to circle_steps is itself a multiple of four, so
  // rounding up cannot go beyond it.
  std::array<Vec2, 64> pts;
  const Vec2 c = pen.at(centre);
  const float r = radius * pen.unit;
  for (int i = 0; i < n; ++i)
    pts[static_cast<std::size_t>(i)] =
        on_circle(c, r, 2 * PI * static_cast<float>(i) / static_cast<float>(n));
  path_shape(pen, std::span(pts.data(), static_cast<std::size_t>(n)), true);
}

// The pen's width plays no part, so a disc keeps its size when the stroke weight changes.
void disc(const Pen& pen, Vec2 centre, float radius) {
  pen.painter.circle_filled(pen.at(centre), radius * pen.unit, pen.colour);
}

// A stroked rounded rectangle with the stroke centred on its edge. The
// toolkit's own draws half a point inside the edge and shrinks small radii.
void frame(const Pen& pen, Vec2 min, Vec2 max, float radius) {
  if (!(pen.width > 0)) return;
  // At most half the shorter side, or neighbouring corner arcs would overlap. The body of `mic` is
  // 5.5 wide with radius 2.75 and so becomes a capsule. `max` must not lie before `min`, since
  // std::clamp needs its bounds in order.
  radius = std::clamp(radius, 0.0f, std::min(max.x - min.x, max.y - min.y) / 2);
  // The cap of 14 steps gives four arcs of 15 points, 60 in all, which fits a Path.
  const int n = radius > 0 ? circle_steps(pen, radius, PI / 2, 2, 14) : 0;
  Path path;
  const Vec2 corners[] = {{min.x + radius, min.y + radius},
                          {max.x - radius, min.y + radius},
                          {max.x - radius, max.y - radius},
                          {min.x + radius, max.y - radius}};
  // Clockwise from the top left, in the order of `corners`: corner k starts a quarter turn after
  // the one before, so each arc ends where the straight edge to the next begins.
  for (int k = 0; k < 4; ++k) {
    const float a0 = PI + static_cast<float>(k) * PI / 2;
    if (n == 0)
      path.to(corners[k]);
    else
      path.arc(corners[k], radius, a0, a0 + PI / 2, n);
  }
  // Not through stroke_polyline, which would put round dots on the four corners of a frame with
  // radius 0.
  path_shape(pen, Screen(pen, path).span(), true);
}

void paint_doc(const Pen& pen) {
  closed(pen, {{5.25f, 2.75f}, {11.5f, 2.75f}, {14.75f, 6}, {14.75f, 17.25f}, {5.25f, 17.25f}});
  // The fold starts and ends on the two ends of the outline's cut corner; move them together.
  open(pen, {{11.5f, 2.75f}, {11.5f, 6}, {14.75f, 6}});
}

void paint_tray(const Pen& pen) {
  // Both arcs run counter-clockwise, from the left side through the bottom to the right. Each
  // starts from or is joined by a straight edge, and the repeated point at (3.25, 14.75) is
  // dropped by path_shape.
  stroke(pen,
         Path{{3.25f, 12}, {3.25f, 14.75f}}
             .arc({5.25f, 14.75f}, 2, PI, PI / 2, 8)
             .arc({14.75f, 14.75f}, 2, PI / 2, 0, 8)
             .to({16.75f, 12}),
         false);
}

void paint_search(const Pen& pen) {
  ring(pen, {8.75f, 8.75f}, 5.25f);
  // The handle starts about 5.66 from the ring's centre, a little outside the radius of 5.25, so
  // that its round end merges with the ring's stroke and leaves no gap.
  open(pen, {{12.75f, 12.75f}, {16.75f, 16.75f}});
}

void paint_plus(const Pen& pen) {
  open(pen, {{10, 4.25f}, {10, 15.75f}});
  open(pen, {{4.25f, 10}, {15.75f, 10}});
}

}  // namespace

// The grid becomes a square as wide as the rectangle's shorter side, centred in it. In a rectangle
// of 24 by 16 with a grid of 20, the side is 16, the unit 0.8, and the origin lies 8 left of and 8
// above the centre. The stroke weight is scaled by the same unit, so an icon keeps its proportions
// at every size.
Pen pen_for(const ui::Painter& painter, const ui::Rect& rect, Colour colour, float grid) {
  const float w = rect.width(), h = rect.height();
  // A NaN height leaves the width alone to set the scale.
  const float side = std::isnan(h) ? w : std::min(w, h);
  const float u = side / grid;
  const Vec2 origin = rect.center() - Vec2{grid / 2 * u, grid / 2 * u};
  return {painter, origin, u, colour, WEIGHT * u};
}

void grid_points(const Pen& pen, std::span<const Vec2> grid) {
  // A buffer apart from the one in path_shape, which is cleared and filled while these points are
  // still being read. Being a vector, it takes outlines longer than a Path could hold.
  static thread_local std::vector<Vec2> screen;
  screen.clear();
  for (Vec2 p : grid) screen.push_back(pen.at(p));
  stroke_polyline(pen, screen, true);
}

// Rounds the line by laying filled dots of half its width under it. Up to 8 points every point
// gets one, which rounds corners as well as ends; the three points of `check` get three. Above
// that an open line has dots only at its two ends, and a closed one has none. Points are counted
// before path_shape drops repeats, so adding a ninth point to an icon changes how its corners
// look.
void stroke_polyline(const Pen& pen, std::span<const Vec2> points, bool closed) {
  // Also keeps front() and back() from being called on an empty span.
  if (!(pen.width > 0) || points.empty()) return;
  const float r = pen.width / 2;
  const std::size_t n = points.size();
  if (closed) {
    if (n <= 8)
      for (Vec2 p : points) pen.painter.circle_filled(p, r, pen.colour);
  } else {
    pen.painter.circle_filled(points.front(), r, pen.colour);
    if (n <= 8)
      for (std::size_t i = 1; i < n; ++i) pen.painter.circle_filled(points[i], r, pen.colour);
    else
      pen.painter.circle_filled(points.back(), r, pen.colour);
  }
  path_shape(pen, points, closed);
}

std::vector<Vec2> arc_points(Vec2 centre, float radius, float a0, float a1, int steps) {
  // One point instead of a division by zero in arc_point; otherwise the result has steps + 1
  // points.
  if (steps <= 0) return {on_circle(centre, radius, a0)};
  std::vector<Vec2> out;
  out.reserve(static_cast<std::size_t>(steps) + 1);
  for (int i = 0; i <= steps; ++i) out.push_back(arc_point(centre, radius, a0, a1, i, steps));
  return out;
}

void arrow_right(const ui::Painter& p, const ui::Rect& r, Colour c) {
  const Pen pen = pen_for(p, r, c);
  open(pen, {{3.75f, 10}, {16.25f, 10}});
  open(pen, {{11.75f, 5.5f}, {16.25f, 10}, {11.75f, 14.5f}});
}

void arrow_up(const ui::Painter& p, const ui::Rect& r, Colour c) {
  const Pen pen = with_width(pen_for(p, r, c), 2.25f);
  open(pen, {{10, 16}, {10, 4.5f}});
  open(pen, {{5, 9.5f}, {10, 4.5f}, {15, 9.5f}});
}

void book(const ui::Painter& p, const ui::Rect& r, Colour c) {
  // The last arc goes counter-clockwise from (6.25, 15.25) through the left at (4.25, 17.25) to
  // (6.25, 19.25), which makes the rounded lower end of the spine.
  stroke(pen_for(p, r, c),
         Path{{4.25f, 15.5f}, {4.25f, 4.75f}}
             .arc({6.25f, 4.75f}, 2, PI, 3 * PI / 2, 8)
             .to({15.75f, 2.75f})
             .to({15.75f, 15.25f})
             .to({6.25f, 15.25f})
             .arc({6.25f, 17.25f}, 2, -PI / 2, -3 * PI / 2, 16)
             .to({15.75f, 19.25f}),
         false);
}

void bookmark(const ui::Painter& p, const ui::Rect& r, Colour c, bool filled) {
  const Pen pen = pen_for(p, r, c);
  if (filled) {
    // Two convex halves, since the outline's notch makes it concave, and
    // the band above the notch once more over both: otherwise the halves'
    // soft edges would leave a faint seam down the middle.
    const Vec2 left[] = {pen.at({5.75f, 3.25f}), pen.at({10, 3.25f}), pen.at({10, 13.25f}),
                         pen.at({5.75f, 16.75f})};
    const Vec2 right[] = {pen.at({10, 3.25f}), pen.at({14.25f, 3.25f}), pen.at({14.25f, 16.75f}),
                          pen.at({10, 13.25f})};
    // Reaches down to y = 13.25, the tip of the notch, and so covers the full length of the edge
    // the two halves share at x = 10.
    const Vec2 band[] = {pen.at({5.75f, 3.25f}), pen.at({14.25f, 3.25f}), pen.at({14.25f, 13.25f}),
                         pen.at({5.75f, 13.25f})};
    p.convex_filled(left, c);
    p.convex_filled(right, c);
    p.convex_filled(band, c);
  }
  // Drawn for the filled form too, so both forms have the same outer size and the same rounded
  // corners.
  closed(pen, {{5.75f, 3.25f}, {14.25f, 3.25f}, {14.25f, 16.75f}, {10, 13.25f}, {5.75f, 16.75f}});
}

void bubble(const ui::Painter& p, const ui::Rect& r, Colour c) {
  // Runs counter-clockwise from the bottom edge. The last arc stops at 1.9208 rather than PI / 2,
  // at about (5.05, 14.04); from there the line drops to the tail's tip at (5, 17), and the
  // closing edge returns to (9, 14.25).
  stroke(pen_for(p, r, c),
         Path{{9, 14.25f}}
             .arc({13.75f, 10.75f}, 3.5f, PI / 2, 0, 8)
             .arc({13.75f, 7.25f}, 3.5f, 0, -PI / 2, 8)
             .arc({6.25f, 7.25f}, 3.5f, -PI / 2, -PI, 8)
             .arc({6.25f, 10.75f}, 3.5f, PI, 1.9208f, 7)
             .to({5, 17}),
         true);
}

void check(const ui::Painter& p, const ui::Rect& r, Colour c) {
  open(with_width(pen_for(p, r, c), 2.5f), {{4.75f, 10.5f}, {8.25f, 14}, {15.25f, 6}});
}

void chevron_down(const ui::Painter& p, const ui::Rect& r, Colour c) {
  // 1.5 units on a grid of 12 is an eighth of the side, the same weight as the 2.5 units on 20
  // that `check` uses.
  open(with_width(pen_for(p, r, c, 12), 1.5f), {{3, 4.5f}, {6, 7.5f}, {9, 4.5f}});
}

void chevron_left(const ui::Painter& p, const ui::Rect& r, Colour c) {
  open(pen_for(p, r, c), {{12, 4.5f}, {6.5f, 10}, {12, 15.5f}});
}

void chevron_right(const ui::Painter& p, const ui::Rect& r, Colour c) {
  open(pen_for(p, r, c), {{8, 4.5f}, {13.5f, 10}, {8, 15.5f}});
}

void clear(const ui::Painter& p, const ui::Rect& r, Colour fill, Colour mark) {
  // Half the shorter side: the same as half the width in the square rects
  // callers give, and never outside a wider one.
  p.circle_filled(r.center(), std::min(r.width(), r.height()) / 2, fill);
  // The cross gets a box 0.625 times the size of the rectangle. In a rectangle of 16 by 16 the box
  // is 10 across, one grid unit is 0.5, and the stroke of 2.25 units comes to 1.125.
  const Vec2 half = r.size() * (0.625f / 2);
  const ui::Rect inner{r.center() - half, r.center() + half};
  const Pen pen = with_width(pen_for(p, inner, mark), 2.25f);
  open(pen, {{5.5f, 5.5f}, {14.5f, 14.5f}});
  open(pen, {{14.5f, 5.5f}, {5.5f, 14.5f}});
}

void close(const ui::Painter& p, const ui::Rect& r, Colour c) {
  const Pen pen = pen_for(p, r, c);
  open(pen, {{5.5f, 5.5f}, {14.5f, 14.5f}});
  open(pen, {{14.5f, 5.5f}, {5.5f, 14.5f}});
}

// Each arc begins where the outline already is, hence keep_first false: the second starts at about
// (14.75, 8.79), where the first ended. With the closing point dropped the path has 2 + 15 + 14 +
// 15 - 1 = 45 points. The angles are fitted to these joins, so a changed centre or radius needs
// new ones.
void cloud_slash(const ui::Painter& p, const ui::Rect& r, Colour c) {
  const Pen pen = pen_for(p, r, c);
  // The last arc ends on the first point, so that point is dropped.
  stroke(pen,
         Path{{6, 15.25f}, {14.25f, 15.25f}}
             .arc({14.2417f, 12}, 3.25f, 1.56825f, -1.41376f, 15, false)
             .arc({10.0825f, 9.6715f}, 4.75f, -0.18666f, -2.8044f, 14, false)
             .arc({6.17275f, 11.6541f}, 3.6f, -1.73057f, -4.66438f, 15, false)
             .drop_last(),
         true);
  open(pen, {{3.25f, 3.25f}, {16.75f, 16.75f}});
}

void columns(const ui::Painter& p, const ui::Rect& r, Colour c) {
  const Pen pen = pen_for(p, r, c);
  frame(pen, {2.75f, 4.25f}, {17.25f, 15.75f}, 2.5f);
  open(pen, {{10, 4.25f}, {10, 15.75f}});
}

void compare(const ui::Painter& p, const ui::Rect& r, Colour c) {
  const Pen pen = pen_for(p, r, c);
  open(pen, {{3.25f, 7}, {15.75f, 7}});
  open(pen, {{12.75f, 4}, {15.75f, 7}, {12.75f, 10}});
  // The upper arrow turned half a turn about (10, 10): (3.25, 7) becomes (16.75, 13). A change to
  // one has to be carried over to the other.
  open(pen, {{16.75f, 13}, {4.25f, 13}});
  open(pen, {{7.25f, 10}, {4.25f, 13}, {7.25f, 16}});
}

void compose(const ui::Painter& p, const ui::Rect& r, Colour c) {
  const Pen pen = pen_for(p, r, c);
  // Eight points, the most for which stroke_polyline still rounds every corner. The gap at the
  // upper right leaves room for the pencil.
  open(pen, {{9.25f, 3.75f},
             {5.25f, 3.75f},
             {3.75f, 5.25f},
             {3.75f, 14.75f},
             {5.25f, 16.25f},
             {14.75f, 16.25f},
             {16.25f, 14.75f},
             {16.25f, 10.75f}});
  open(pen,
       {{8.75f, 11.25f}, {8.75f, 9.25f}, {14.25f, 3.75f}, {16.25f, 5.75f}, {10.75f, 11.25f}, {8.75f, 9.25f}});
}

void contract(const ui::Painter& p, const ui::Rect& r, Colour c) {
  const Pen pen = pen_for(p, r, c);
  open(pen, {{7.25f, 3.25f}, {7.25f, 7.25f}, {3.25f, 7.25f}});
  open(pen, {{12.75f, 3.25f}, {12.75f, 7.25f}, {16.75f, 7.25f}});
  open(pen, {{7.25f, 16.75f}, {7.25f, 12.75f}, {3.25f, 12.75f}});
  open(pen, {{12.75f, 16.75f}, {12.75f, 12.75f}, {16.75f, 12.75f}});
}

void copy(const ui::Painter& p, const ui::Rect& r, Colour c) {
  const Pen pen = pen_for(p, r, c);
  frame(pen, {6.75f, 6.75f}, {17.25f, 17.25f}, 2.25f);
  // Only the part of the rear sheet that shows: it stops at 13.25 on both sides, so no line
  // crosses the front sheet.
  stroke(pen,
         Path{{13.25f, 3.25f}, {5.75f, 3.25f}}.arc({5.75f, 5.75f}, 2.5f, -PI / 2, -PI, 8).to({3.25f, 13.25f}),
         false);
}

void disclosure(const ui::Painter& p, const ui::Rect& r, Colour c) {
  open(with_width(pen_for(p, r, c, 12), 1.5f), {{4.5f, 3}, {7.5f, 6}, {4.5f, 9}});
}

void doc(const ui::Painter& p, const ui::Rect& r, Colour c) { paint_doc(pen_for(p, r, c)); }

void download(const ui::Painter& p, const ui::Rect& r, Colour c) {
  const Pen pen = pen_for(p, r, c);
  open(pen, {{10, 2.75f}, {10, 12.25f}});
  open(pen, {{6.5f, 8.75f}, {10, 12.25f}, {13.5f, 8.75f}});
  paint_tray(pen);
}

void ellipsis(const ui::Painter& p, const ui::Rect& r, Colour c) {
  const Pen pen = pen_for(p, r, c);
  for (float x : {5.0f, 10.0f, 15.0f}) disc(pen, {x, 10}, 1.4f);
}

void expand(const ui::Painter& p, const ui::Rect& r, Colour c) {
  const Pen pen = pen_for(p, r, c);
  open(pen, {{3.25f, 7.25f}, {3.25f, 3.25f}, {7.25f, 3.25f}});
  open(pen, {{16.75f, 7.25f}, {16.75f, 3.25f}, {12.75f, 3.25f}});
  open(pen, {{3.25f, 12.75f}, {3.25f, 16.75f}, {7.25f, 16.75f}});
  open(pen, {{16.75f, 12.75f}, {16.75f, 16.75f}, {12.75f, 16.75f}});
}

void external(const ui::Painter& p, const ui::Rect& r, Colour c) {
  const Pen pen = pen_for(p, r, c);
  // The box is left open between (8.25, 4.25) and (15.75, 11.75), where the arrow passes out
  // through its corner.
  stroke(pen,
         Path{{8.25f, 4.25f}, {5.25f, 4.25f}}
             .arc({5.25f, 5.75f}, 1.5f, 3 * PI / 2, PI, 8)
             .to({3.75f, 14.75f})
             .arc({5.25f, 14.75f}, 1.5f, PI, PI / 2, 8)
             .to({14.25f, 16.25f})
             .arc({14.25f, 14.75f}, 1.5f, PI / 2, 0, 8)
             .to({15.75f, 11.75f}),
         false);
  open(pen, {{11.25f, 3.25f}, {16.75f, 3.25f}, {16.75f, 8.75f}});
  open(pen, {{16.5f, 3.5f}, {9.25f, 10.75f}});
}

void folder(const ui::Painter& p, const ui::Rect& r, Colour c) {
  // Runs clockwise from the left side. The straight edges come from joining one arc's end to the
  // next one's start, and the left side is the closing edge.
  stroke(pen_for(p, r, c),
         Path{}
             .arc({4.25f, 6.25f}, 1.5f, PI, 3 * PI / 2, 8)
             .to({7.75f, 4.75f})
             .to({9.5f, 6.75f})
             .arc({15.75f, 8.25f}, 1.5f, 3 * PI / 2, 2 * PI, 8)
             .arc({15.75f, 14.75f}, 1.5f, 0, PI / 2, 8)
             .arc({4.25f, 14.75f}, 1.5f, PI / 2, PI, 8),
         true);
}

void highlighter(const ui::Painter& p, const ui::Rect& r, Colour c) {
  const Pen pen = pen_for(p, r, c);
  closed(pen, {{11.75f, 3.75f}, {16.25f, 8.25f}, {8.75f, 15.75f}, {4.25f, 15.75f}, {4.25f, 11.25f}});
  // Both ends lie on the long sides of the outline, which pass through (9.5, 6) and (14, 10.5).
  open(pen, {{9.5f, 6}, {14, 10.5f}});
}

void history(const ui::Painter& p, const ui::Rect& r, Colour c) {
  const Pen pen = pen_for(p, r, c);
  // Clockwise from about (3.50, 8.17), beside the arrowhead's corner, round to (3.25, 10). That
  // leaves a gap of some 0.27 radians on the left, so the arrowhead reads as the end of the turn.
  stroke(pen, Path{}.arc({10, 10}, 6.75f, 3.4157f, 9.4248f, 31), false);
  open(pen, {{2.75f, 4.75f}, {2.75f, 8.5f}, {6.5f, 8.5f}});
  open(pen, {{10, 6.5f}, {10, 10.25f}, {12.5f, 11.75f}});
}

void info(const ui::Painter& p, const ui::Rect& r, Colour c) {
  const Pen pen = pen_for(p, r, c);
  ring(pen, {10, 10}, 7.25f);
  open(pen, {{10, 9.25f}, {10, 13.75f}});
  disc(pen, {10, 6.45f}, 0.9f);
}

void keyboard(const ui::Painter& p, const ui::Rect& r, Colour c) {
  const Pen pen = pen_for(p, r, c);
  frame(pen, {2.25f, 5.25f}, {17.75f, 15.25f}, 2);
  // Strokes half a unit long: with their round ends they look like small keys.
  for (float x : {5.5f, 8.25f, 11.25f, 14.0f}) open(pen, {{x, 8.5f}, {x + 0.5f, 8.5f}});
  for (float x : {5.5f, 14.0f}) open(pen, {{x, 11.75f}, {x + 0.5f, 11.75f}});
  open(pen, {{8.25f, 11.75f}, {11.75f, 11.75f}});
}

void link(const ui::Painter& p, const ui::Rect& r, Colour c) {
  const Pen pen = pen_for(p, r, c);
  Path hook;
  // The hook starts at about (8.5, 11.5), follows the lower arc to (12.75, 11.5), goes out to
  // (15.25, 9) and over the top to (11, 4.75). The second half is this same path turned, so the
  // two stay matched when its numbers change.
  hook.arc({10.625f, 9.382f}, 3, 2.358f, 0.784f, 8)
      .arc({13.125f, 6.875f}, 3.005f, 0.7854f, -2.3562f, 16)
      .to({10.25f, 5.5f});
  stroke(pen, hook, false);
  stroke(pen, hook.turned(), false);
}

void list(const ui::Painter& p, const ui::Rect& r, Colour c) {
  const Pen pen = pen_for(p, r, c);
  for (float y : {5.5f, 10.0f, 14.5f}) {
    open(pen, {{7.75f, y}, {16.75f, y}});
    // So small a ring rests on the least step count: at 0.8 pixels a unit its radius is 0.6
    // pixels, for which circle_steps would find 7 steps, and 12 are used.
    ring(pen, {4, y}, 0.75f);
  }
}

void lock(const ui::Painter& p, const ui::Rect& r, Colour c) {
  const Pen pen = pen_for(p, r, c);
  frame(pen, {4.25f, 8.75f}, {15.75f, 17.25f}, 2);
  // Both legs end at y = 8.75, on the top edge of the body.
  stroke(pen, Path{{6.75f, 8.75f}, {6.75f, 6.5f}}.arc({10, 6.5f}, 3.25f, PI, 2 * PI, 16).to({13.25f, 8.75f}),
         false);
}

void mic(const ui::Painter& p, const ui::Rect& r, Colour c) {
  const Pen pen = pen_for(p, r, c);
  frame(pen, {7.25f, 2.75f}, {12.75f, 12.25f}, 2.75f);
  // From right to left through the bottom at (10, 14.25), which is where the stem begins.
  stroke(pen, Path{}.arc({10, 9}, 5.25f, 0, PI, 16), false);
  open(pen, {{10, 14.25f}, {10, 17.25f}});
}

void moon(const ui::Painter& p, const ui::Rect& r, Colour c) {
  // The first arc is the hollow inner edge, clockwise from about (16.26, 12.40) to (7.60, 3.76).
  // The second starts there and goes back counter-clockwise round the outer side. The angles are
  // those at which the two circles cross, so moving a centre means working them out again.
  stroke(pen_for(p, r, c),
         Path{}.arc({13.94f, 6.06f}, 6.75f, 1.22f, 3.49f, 12).arc({9.91f, 10.09f}, 6.75f, 4.36f, 0.35f, 21),
         true);
}

void note(const ui::Painter& p, const ui::Rect& r, Colour c) {
  const Pen pen = pen_for(p, r, c);
  frame(pen, {4, 2.75f}, {16, 17.25f}, 2.25f);
  open(pen, {{7.25f, 7}, {12.75f, 7}});
  open(pen, {{7.25f, 10}, {12.75f, 10}});
  open(pen, {{7.25f, 13}, {10.25f, 13}});
}

void page(const ui::Painter& p, const ui::Rect& r, Colour c) {
  const Pen pen = pen_for(p, r, c);
  paint_doc(pen);
  open(pen, {{7.75f, 10}, {12.25f, 10}});
  open(pen, {{7.75f, 13}, {12.25f, 13}});
}

void person(const ui::Painter& p, const ui::Rect& r, Colour c) {
  const Pen pen = pen_for(p, r, c);
  ring(pen, {10, 10}, 7.25f);
  ring(pen, {10, 8}, 2.5f);
  // The shoulders are even about the top of their circle, 3 * PI / 2, and end about 5.9 from the
  // icon's centre, inside the outer ring of 7.25.
  stroke(pen, Path{}.arc({10, 16.75f}, 4.6f, 3.6916f, 5.7332f, 11), false);
}

void plus(const ui::Painter& p, const ui::Rect& r, Colour c) { paint_plus(pen_for(p, r, c)); }

void quote(const ui::Painter& p, const ui::Rect& r, Colour c) {
  const Pen pen = pen_for(p, r, c);
  // Start, control point and end of a quadratic curve. Halfway, at t = 0.5, it passes through a /
  // 4 + b / 2 + e / 4 = (5.25, 7.75).
  const Vec2 a{4.25f, 11.5f}, b{4.25f, 7}, e{8.25f, 5.5f};
  for (float dx : {0.0f, 7.0f}) {
    ring(pen, {6 + dx, 13}, 1.75f);
    Path curve;
    for (int i = 0; i <= 8; ++i) {
      const float t = static_cast<float>(i) / 8, s = 1 - t;
      const Vec2 q = a * (s * s) + b * (2 * s * t) + e * (t * t);
      curve.to({q.x + dx, q.y});
    }
    stroke(pen, curve, false);
  }
}

void retry(const ui::Painter& p, const ui::Rect& r, Colour c) {
  const Pen pen = pen_for(p, r, c);
  // About 302 degrees clockwise, ending near (14.21, 5.59) by the corner of the arrowhead.
  stroke(pen, Path{}.arc({10, 10}, 6.1f, 0.208f, 5.475f, 27), false);
  open(pen, {{14.75f, 2.75f}, {14.75f, 6.25f}, {11.25f, 6.25f}});
}

void search(const ui::Painter& p, const ui::Rect& r, Colour c) {
  paint_search(with_width(pen_for(p, r, c), 1.75f));
}

void search_thin(const ui::Painter& p, const ui::Rect& r, Colour c) { paint_search(pen_for(p, r, c)); }

void share(const ui::Painter& p, const ui::Rect& r, Colour c) {
  const Pen pen = pen_for(p, r, c);
  open(pen, {{10, 2.75f}, {10, 12.75f}});
  open(pen, {{6.75f, 6}, {10, 2.75f}, {13.25f, 6}});
  // The top edge stays open from x = 6.5 to 13.5 so that the arrow's shaft can pass through.
  stroke(pen,
         Path{{6.5f, 8.75f}, {5.75f, 8.75f}}
             .arc({5.75f, 10.25f}, 1.5f, -PI / 2, -PI, 8)
             .to({4.25f, 15.75f})
             .arc({5.75f, 15.75f}, 1.5f, PI, PI / 2, 8)
             .to({14.25f, 17.25f})
             .arc({14.25f, 15.75f}, 1.5f, PI / 2, 0, 8)
             .to({15.75f, 10.25f})
             .arc({14.25f, 10.25f}, 1.5f, 0, -PI / 2, 8)
             .to({13.5f, 8.75f}),
         false);
}

void sidebar(const ui::Painter& p, const ui::Rect& r, Colour c) {
  const Pen pen = pen_for(p, r, c);
  frame(pen, {2.75f, 4.25f}, {17.25f, 15.75f}, 2.5f);
  open(pen, {{7.75f, 4.25f}, {7.75f, 15.75f}});
}

void slash_circle(const ui::Painter& p, const ui::Rect& r, Colour c) {
  const Pen pen = pen_for(p, r, c);
  ring(pen, {10, 10}, 7.25f);
  // Each end is 7.21 from the centre, just within the radius of 7.25, and so falls on the ring's
  // stroke.
  open(pen, {{4.9f, 15.1f}, {15.1f, 4.9f}});
}

void sliders(const ui::Painter& p, const ui::Rect& r, Colour c) {
  const Pen pen = pen_for(p, r, c);
  // Each track is broken where its knob sits: a ring at 12.75 with radius 2.25 covers 10.5 to 15.
  // Moving a knob means moving the inner ends of both pieces.
  open(pen, {{3, 6.5f}, {10.5f, 6.5f}});
  open(pen, {{15, 6.5f}, {17, 6.5f}});
  ring(pen, {12.75f, 6.5f}, 2.25f);
  open(pen, {{3, 13.5f}, {5, 13.5f}});
  open(pen, {{9.5f, 13.5f}, {17, 13.5f}});
  ring(pen, {7.25f, 13.5f}, 2.25f);
}

void speaker(const ui::Painter& p, const ui::Rect& r, Colour c) {
  const Pen pen = pen_for(p, r, c);
  closed(
      pen,
      {{3.25f, 7.75f}, {6.25f, 7.75f}, {10.25f, 4.25f}, {10.25f, 15.75f}, {6.25f, 12.25f}, {3.25f, 12.25f}});
  for (float radius : {3.0f, 6.0f}) stroke(pen, Path{}.arc({10.75f, 10}, radius, -0.9f, 0.9f, 9), false);
}

void sun(const ui::Painter& p, const ui::Rect& r, Colour c) {
  const Pen pen = pen_for(p, r, c);
  ring(pen, {10, 10}, 3.25f);
  for (int k = 0; k < 8; ++k) {
    // Eight rays an eighth of a turn apart; from 5.6 to 7.4 they stay clear of the ring at 3.25.
    const float a = static_cast<float>(k) * PI / 4;
    open(pen, {on_circle({10, 10}, 5.6f, a), on_circle({10, 10}, 7.4f, a)});
  }
}

void text_cursor(const ui::Painter& p, const ui::Rect& r, Colour c) {
  const Pen pen = pen_for(p, r, c);
  open(pen, {{10, 4}, {10, 16}});
  open(pen, {{7.5f, 4}, {12.5f, 4}});
  open(pen, {{7.5f, 16}, {12.5f, 16}});
}

void text_size(const ui::Painter& p, const ui::Rect& r, Colour c) {
  const Pen pen = pen_for(p, r, c);
  open(pen, {{2.75f, 15.5f}, {7, 4.5f}, {11.25f, 15.5f}});
  // The bar's ends follow the slanted legs: at y = 11.5 the left leg is at x = 4.3, and the bar
  // starts at 4.4. A bar at another height needs other ends.
  open(pen, {{4.4f, 11.5f}, {9.6f, 11.5f}});
  open(pen, {{12.5f, 15.5f}, {15, 9.25f}, {17.5f, 15.5f}});
  open(pen, {{13.4f, 13.4f}, {16.6f, 13.4f}});
}

void thumb(const ui::Painter& p, const ui::Rect& r, Colour c, bool up) {
  const Pen pen = pen_for(p, r, c);
  stroke(pen, mirrored_y({{3, 9}, {6, 9}, {6, 17}, {3, 17}}, !up), true);
  // Nine points, one too many for corner dots, so its joins are left to the painter, while the
  // four-point cuff above gets them.
  stroke(pen,
         mirrored_y({{6, 9},
                     {9.5f, 3.5f},
                     {11.25f, 3.75f},
                     {11, 8.25f},
                     {15.75f, 8.25f},
                     {17, 9.75f},
                     {15.5f, 16},
                     {14, 17},
                     {6, 17}},
                    !up),
         true);
}

void trash(const ui::Painter& p, const ui::Rect& r, Colour c) {
  const Pen pen = pen_for(p, r, c);
  open(pen, {{3.75f, 5.5f}, {16.25f, 5.5f}});
  open(pen, {{8, 5.5f}, {8, 3.75f}, {12, 3.75f}, {12, 5.5f}});
  open(pen, {{5.25f, 5.5f}, {6, 16.25f}, {7, 17.2f}, {13, 17.2f}, {14, 16.25f}, {14.75f, 5.5f}});
}

void tray(const ui::Painter& p, const ui::Rect& r, Colour c) {
  const Pen pen = pen_for(p, r, c);
  closed(pen,
         {{2.75f, 11.25f}, {5, 4.75f}, {15, 4.75f}, {17.25f, 11.25f}, {17.25f, 15.25f}, {2.75f, 15.25f}});
  // Starts and ends on the outline's side corners at y = 11.25.
  open(pen, {{2.75f, 11.25f},
             {6.75f, 11.25f},
             {7.75f, 13.25f},
             {12.25f, 13.25f},
             {13.25f, 11.25f},
             {17.25f, 11.25f}});
}

void upload(const ui::Painter& p, const ui::Rect& r, Colour c) {
  const Pen pen = pen_for(p, r, c);
  open(pen, {{10, 12.25f}, {10, 2.75f}});
  open(pen, {{6.5f, 6.25f}, {10, 2.75f}, {13.5f, 6.25f}});
  paint_tray(pen);
}

void warning(const ui::Painter& p, const ui::Rect& r, Colour c) {
  const Pen pen = pen_for(p, r, c);
  // Three equal arcs joined by straight sides. Each side leaves one arc and meets the next at the
  // same angle (5.7632 is -0.52 plus a full turn, 3.6616 is PI + 0.52), so there is no kink at the
  // joins.
  stroke(pen,
         Path{}
             .arc({10, 4.35f}, 1.5f, 3.6616f, 5.7632f, 11)
             .arc({16, 14.75f}, 1.5f, -0.52f, PI / 2, 11)
             .arc({4, 14.75f}, 1.5f, PI / 2, 3.6616f, 11),
         true);
  open(pen, {{10, 7.75f}, {10, 11}});
  // The radius is that of the stem's round ends plus a tenth of a unit, so the dot follows the
  // pen's width.
  p.circle_filled(pen.at({10, 13.65f}), pen.width / 2 + 0.1f * pen.unit, c);
}

void plus_mark(const ui::Painter& p, const ui::Rect& r, const theme::Palette& palette) {
  const WeightScope weight(1.75f);
  paint_plus(pen_for(p, r, palette.ink_2));
}

void up_down_chevrons(const ui::Painter& p, float right, float y, const theme::Palette& palette) {
  const WeightScope weight(1.75f);
  // A square of 16 points, its right side 8 points in from `right` and centred on y: for right =
  // 200 and y = 50 it spans 176 to 192 and 42 to 58.
  const Pen pen = pen_for(p, {{right - 24, y - 8}, {right - 8, y + 8}}, palette.ink_2);
  open(pen, {{6.5f, 8}, {10, 4.5f}, {13.5f, 8}});
  open(pen, {{6.5f, 12}, {10, 15.5f}, {13.5f, 12}});
}

namespace {

// Gives an icon of one colour the table's signature by ignoring the fourth argument. F is a
// template argument, so each use is a function of its own with nothing to capture.
template <Icon F>
void plain(const ui::Painter& p, const ui::Rect& r, Colour c, Colour) {
  F(p, r, c);
}

// Names with a colon choose a variant of one icon through its bool argument. Only `clear` uses the
// last colour, for the cross on its filled disc.
const Entry TABLE[] = {
    {"arrow_right", plain<arrow_right>},
    {"arrow_up", plain<arrow_up>},
    {"book", plain<book>},
    {"bookmark", [](const ui::Painter& p, const ui::Rect& r, Colour c, Colour) { bookmark(p, r, c, false); }},
    {"bookmark:filled",
     [](const ui::Painter& p, const ui::Rect& r, Colour c, Colour) { bookmark(p, r, c, true); }},
    {"bubble", plain<bubble>},
    {"check", plain<check>},
    {"chevron_down", plain<chevron_down>},
    {"chevron_left", plain<chevron_left>},
    {"chevron_right", plain<chevron_right>},
    {"clear",
     [](const ui::Painter& p, const ui::Rect& r, Colour c, Colour ground) { clear(p, r, c, ground); }},
    {"close", plain<close>},
    {"cloud_slash", plain<cloud_slash>},
    {"columns", plain<columns>},
    {"compare", plain<compare>},
    {"compose", plain<compose>},
    {"contract", plain<contract>},
    {"copy", plain<copy>},
    {"disclosure", plain<disclosure>},
    {"doc", plain<doc>},
    {"download", plain<download>},
    {"ellipsis", plain<ellipsis>},
    {"expand", plain<expand>},
    {"external", plain<external>},
    {"folder", plain<folder>},
    {"highlighter", plain<highlighter>},
    {"history", plain<history>},
    {"info", plain<info>},
    {"keyboard", plain<keyboard>},
    {"link", plain<link>},
    {"list", plain<list>},
    {"lock", plain<lock>},
    {"mic", plain<mic>},
    {"moon", plain<moon>},
    {"note", plain<note>},
    {"page", plain<page>},
    {"person", plain<person>},
    {"plus", plain<plus>},
    {"quote", plain<quote>},
    {"retry", plain<retry>},
    {"search", plain<search>},
    {"search_thin", plain<search_thin>},
    {"share", plain<share>},
    {"sidebar", plain<sidebar>},
    {"slash_circle", plain<slash_circle>},
    {"sliders", plain<sliders>},
    {"speaker", plain<speaker>},
    {"sun", plain<sun>},
    {"text_cursor", plain<text_cursor>},
    {"text_size", plain<text_size>},
    {"thumb:up", [](const ui::Painter& p, const ui::Rect& r, Colour c, Colour) { thumb(p, r, c, true); }},
    {"thumb:down", [](const ui::Painter& p, const ui::Rect& r, Colour c, Colour) { thumb(p, r, c, false); }},
    {"trash", plain<trash>},
    {"tray", plain<tray>},
    {"upload", plain<upload>},
    {"warning", plain<warning>},
};

}  // namespace

// The array has static storage, so the span stays valid for callers to keep.
std::span<const Entry> table() { return TABLE; }

}  // namespace tolvane::icons
