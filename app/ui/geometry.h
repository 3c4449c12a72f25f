/*
 * Value types for layout and hit testing, usable in constant expressions. A Rect is held as two
 * corners and nothing forces min to lie below max: an inverted rectangle is a legal value that
 * stands for emptiness, and is_positive tells it apart. Rect's operations build on Vec2 and return
 * new values, leaving their operands unchanged.
 */
#pragma once
// Points and rectangles in logical points (y grows downwards).

#include <algorithm>
#include <limits>

namespace tolvane::ui {

struct Vec2 {
  float x = 0, y = 0;
  // Compares the floats exactly, with no tolerance, so points reached by different arithmetic may
  // differ.
  constexpr bool operator==(const Vec2&) const = default;
  constexpr Vec2 operator+(Vec2 o) const { return {x + o.x, y + o.y}; }
  constexpr Vec2 operator-(Vec2 o) const { return {x - o.x, y - o.y}; }
  constexpr Vec2 operator*(float k) const { return {x * k, y * k}; }
};

struct Rect {
  Vec2 min, max;

  static constexpr Rect from_min_size(Vec2 min, Vec2 size) { return {min, min + size}; }
  // An inverted rectangle that any union replaces.
  static constexpr Rect nothing() {
    // Infinities the wrong way round make every min and max in unite pick the other operand.
    // Starting from a default Rect instead would pull the origin into the union. Test is_positive
    // before measuring the result: the width here is minus infinity and the centre is not a
    // number.
    constexpr float inf = std::numeric_limits<float>::infinity();
    return {{inf, inf}, {-inf, -inf}};
  }
  constexpr bool operator==(const Rect&) const = default;
  constexpr float width() const { return max.x - min.x; }
  constexpr float height() const { return max.y - min.y; }
  constexpr Vec2 size() const { return {width(), height()}; }
  constexpr Vec2 center() const { return {(min.x + max.x) / 2, (min.y + max.y) / 2}; }
  // Strict on both axes, so a rectangle of zero width or height does not count.
  constexpr bool is_positive() const { return min.x < max.x && min.y < max.y; }
  constexpr bool contains(Vec2 p) const {
    // All four edges are inside, so a point on the border shared by two neighbours is in both.
    return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y;
  }
  constexpr bool intersects(const Rect& o) const {
    // Touching counts as intersecting: rectangles spanning x from 0 to 10 and from 10 to 20
    // intersect when their heights overlap, yet their intersection has zero width and is not
    // positive.
    return min.x <= o.max.x && o.min.x <= max.x && min.y <= o.max.y && o.min.y <= max.y;
  }
  constexpr Rect translate(Vec2 d) const { return {min + d, max + d}; }
  // Moves each edge by d, so the size grows by 2d. A negative d shrinks, and can invert: a width
  // of 10 expanded by -6 becomes -2.
  constexpr Rect expand(float d) const { return {{min.x - d, min.y - d}, {max.x + d, max.y + d}}; }
  // The overlap; not positive when there is none.
  constexpr Rect intersection(const Rect& o) const {
    return {{std::max(min.x, o.min.x), std::max(min.y, o.min.y)}, {std::min(max.x, o.max.x), std::min(max.y, o.max.y)}};
  }
  constexpr Rect unite(const Rect& o) const {
    // Covers both rectangles and any gap between them. A zero-size operand still counts, since its
    // corner takes part in the min and max.
    return {{std::min(min.x, o.min.x), std::min(min.y, o.min.y)},
            {std::max(max.x, o.max.x), std::max(max.y, o.max.y)}};
  }
};

}  // namespace tolvane::ui
