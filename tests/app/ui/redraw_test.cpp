#include "app/ui/redraw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace tolvane::ui::redraw {
namespace {

// The framebuffer of a scene, at one pixel a point.
struct Size {
  int w, h;
  Scale scale() const { return {{0, 0}, {1, 1}, w, h}; }
};

ImTextureID texture(int n) { return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(n)); }

// A rectangle of the scene: where, its colour at the four corners (one for
// a flat fill), and a tag that stands for its texture place (a glyph).
struct Item {
  float x0, y0, x1, y1;
  std::array<ImU32, 4> colour;
  float tag = 0;
};

Item flat(float x0, float y0, float x1, float y1, ImU32 c, float tag = 0) {
  return {x0, y0, x1, y1, {c, c, c, c}, tag};
}

struct Scene {
  struct Group {
    ImVec4 clip;
    int tex;
    std::vector<Item> items;
  };
  std::vector<Group> groups;  // one command each, in drawing order

  List list() const {
    List l;
    for (const Group& g : groups) {
      Command c;
      c.clip = g.clip;
      c.texture = texture(g.tex);
      c.vtx_offset = 0;
      c.idx_offset = static_cast<unsigned>(l.indices.size());
      for (const Item& it : g.items) {
        // As the toolkit makes a rectangle: corners a b c d, triangles
        // a b c and a c d.
        const auto base = static_cast<ImDrawIdx>(l.vertices.size());
        const ImVec2 p[4] = {{it.x0, it.y0}, {it.x1, it.y0}, {it.x1, it.y1}, {it.x0, it.y1}};
        for (int k = 0; k < 4; ++k) l.vertices.push_back({p[k], {it.tag, 0}, it.colour[static_cast<std::size_t>(k)]});
        for (const int k : {0, 1, 2, 0, 2, 3}) l.indices.push_back(static_cast<ImDrawIdx>(base + k));
      }
      c.elements = static_cast<unsigned>(l.indices.size()) - c.idx_offset;
      l.commands.push_back(c);
    }
    return l;
  }
};

// A rasteriser of our own: pixel centres inside a triangle (the top-left
// rule, so a shared edge is drawn once), colours interpolated and blended
// over in doubles; exact for corners on quarter pixels, and the same for a
// picture moved by whole pixels.
using Picture = std::vector<std::array<double, 3>>;

std::array<double, 4> channels(ImU32 c) {
  return {(c & 0xff) / 255.0, (c >> 8 & 0xff) / 255.0, (c >> 16 & 0xff) / 255.0, (c >> 24 & 0xff) / 255.0};
}

Picture raster(const List& l, Size size) {
  const int W = size.w, H = size.h;
  Picture pic(static_cast<std::size_t>(W * H), {0.9, 0.9, 0.9});
  for (const Command& c : l.commands) {
    const Pixels s = scissor(c.clip, size.scale());
    for (std::size_t e = c.idx_offset; e + 2 < c.idx_offset + c.elements; e += 3) {
      const ImDrawVert* v[3];
      for (int k = 0; k < 3; ++k) v[k] = &l.vertices[c.vtx_offset + l.indices[e + static_cast<std::size_t>(k)]];
      const double area = (double{v[1]->pos.x} - v[0]->pos.x) * (double{v[2]->pos.y} - v[0]->pos.y) -
                          (double{v[2]->pos.x} - v[0]->pos.x) * (double{v[1]->pos.y} - v[0]->pos.y);
      if (area == 0) continue;
      // The pixels of the triangle's bounds within the clip.
      const auto coordinate = [&](float ImVec2::*axis, bool most) {
        const float a = v[0]->pos.*axis, b = v[1]->pos.*axis, c = v[2]->pos.*axis;
        return most ? static_cast<int>(std::ceil(std::max({a, b, c}))) + 1
                    : static_cast<int>(std::floor(std::min({a, b, c}))) - 1;
      };
      const int x0 = std::max({s.x0, 0, coordinate(&ImVec2::x, false)});
      const int x1 = std::min({s.x1, W, coordinate(&ImVec2::x, true)});
      const int y0 = std::max({s.y0, 0, coordinate(&ImVec2::y, false)});
      const int y1 = std::min({s.y1, H, coordinate(&ImVec2::y, true)});
      for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
          const double px = x + 0.5, py = y + 0.5;
          // Barycentric weights; a pixel centre on an edge goes to one
          // of the two triangles that share it, by the edge's direction.
          const double sign = area > 0 ? 1 : -1;
          double w[3];
          bool inside = true;
          for (int k = 0; k < 3 && inside; ++k) {
            const ImVec2 a = v[(k + 1) % 3]->pos, b = v[(k + 2) % 3]->pos;
            const double dx = (double{b.x} - a.x) * sign, dy = (double{b.y} - a.y) * sign;
            const double f = dx * (py - a.y) - dy * (px - a.x);
            if (f < 0 || (f == 0 && !(dy > 0 || (dy == 0 && dx < 0)))) inside = false;
            w[k] = f;
          }
          if (!inside) continue;
          // As a rasteriser interpolates: from the first corner by the
          // differences, so that a colour alike at the corners is that
          // colour everywhere.
          const double sum = w[0] + w[1] + w[2];
          const auto c0 = channels(v[0]->col), c1 = channels(v[1]->col), c2 = channels(v[2]->col);
          std::array<double, 4> col{};
          for (std::size_t i = 0; i < 4; ++i)
            col[i] = c0[i] + (c1[i] - c0[i]) * (w[1] / sum) + (c2[i] - c0[i]) * (w[2] / sum);
          auto& dst = pic[static_cast<std::size_t>(y * W + x)];
          for (int i = 0; i < 3; ++i)
            dst[static_cast<std::size_t>(i)] =
                col[static_cast<std::size_t>(i)] * col[3] + dst[static_cast<std::size_t>(i)] * (1 - col[3]);
        }
    }
  }
  return pic;
}

// The kept picture brought up to date as the window does: moved, then the
// parts drawn again whole.
Picture apply(const Picture& kept, const Change& change, const List& now, Size size) {
  const int W = size.w, H = size.h;
  Picture pic = kept;
  if (change.shift) {
    const Pixels& a = change.shift->area;
    for (int y = a.y0; y < a.y1; ++y)
      if (y - change.shift->dy >= a.y0 && y - change.shift->dy < a.y1)
        for (int x = a.x0; x < a.x1; ++x)
          pic[static_cast<std::size_t>(y * W + x)] = kept[static_cast<std::size_t>((y - change.shift->dy) * W + x)];
  }
  const Picture fresh = raster(now, size);
  for (const Pixels& p : change.parts)
    for (int y = std::max(p.y0, 0); y < std::min(p.y1, H); ++y)
      for (int x = std::max(p.x0, 0); x < std::min(p.x1, W); ++x)
        pic[static_cast<std::size_t>(y * W + x)] = fresh[static_cast<std::size_t>(y * W + x)];
  return pic;
}

// Empty when the pictures agree; else where they first differ and what
// the change was.
std::string difference(const Picture& got, const Picture& want, const Change& change, Size size) {
  int n = 0, first = -1;
  for (std::size_t i = 0; i < got.size(); ++i)
    if (got[i] != want[i]) {
      if (first < 0) first = static_cast<int>(i);
      ++n;
    }
  if (n == 0) return {};
  std::string out = "differs at " + std::to_string(n) + " pixels, first (" + std::to_string(first % size.w) + ", " +
                    std::to_string(first / size.w) + "); ";
  if (change.shift)
    out += "shift " + std::to_string(change.shift->area.x0) + "," + std::to_string(change.shift->area.y0) + "-" +
           std::to_string(change.shift->area.x1) + "," + std::to_string(change.shift->area.y1) + " by " +
           std::to_string(change.shift->dy) + "; ";
  for (const Pixels& p : change.parts)
    out += "[" + std::to_string(p.x0) + "," + std::to_string(p.y0) + "-" + std::to_string(p.x1) + "," +
           std::to_string(p.y1) + "] ";
  return out;
}

std::int64_t drawn(const Change& c) {
  std::int64_t a = 0;
  for (const Pixels& p : c.parts) a += p.area();
  return a;
}

// A reading column scrolled by `dy`: rows of glyphs (all alike when
// `alike`) under a translucent band and a capsule with a drop, beside a
// thumb that moves its own way, over a flat paper.
constexpr Size COLUMN{288, 224};

Scene column(float scrolled, bool alike, float thumb) {
  Scene s;
  constexpr float W = 288, H = 224;
  const ImVec4 all{0, 0, W, H}, reading{32, 0, 256, H};
  s.groups.push_back({all, 1, {flat(0, 0, W, H, IM_COL32(230, 230, 230, 255))}});
  Scene::Group text{reading, 2, {}};
  for (int row = 0; row < 40; ++row) {
    const float y = 4 + row * 14.0f - scrolled;
    // Rows out of view are not painted.
    if (y + 12 < -4 || y > H + 4) continue;
    for (int g = 0; g < 24; ++g) {
      const float tag = alike ? 1 : static_cast<float>((row * 7 + g * 3) % 23 + 1);
      text.items.push_back(flat(40 + g * 8.25f, y, 46 + g * 8.25f, y + 11.5f, IM_COL32(20, 20, 60, 255 - g * 8), tag));
    }
  }
  s.groups.push_back(text);
  Scene::Group chrome{all, 1, {}};
  chrome.items.push_back(flat(0, 0, W, 36, IM_COL32(250, 250, 250, 204)));  // the band
  chrome.items.push_back(
      {80, 8, 100, 28, {IM_COL32(0, 0, 0, 255), IM_COL32(0, 0, 0, 0), IM_COL32(0, 0, 0, 255), IM_COL32(0, 0, 0, 0)}});
  chrome.items.push_back({112,
                          176,
                          176,
                          212,
                          {IM_COL32(0, 0, 0, 40), IM_COL32(0, 0, 0, 0), IM_COL32(0, 0, 0, 40), IM_COL32(0, 0, 0, 10)}});
  chrome.items.push_back(flat(120, 180, 168, 204, IM_COL32(255, 255, 255, 255)));
  chrome.items.push_back(flat(264, 40 + thumb, 276, 80 + thumb, IM_COL32(120, 120, 120, 180)));
  s.groups.push_back(chrome);
  return s;
}

struct Case {
  const char* what;
  Scene kept, now;
  bool moves;
  std::optional<int> dy;  // the shift expected, when only one fits
};

TEST(Redraw, AMovedPictureWithItsPartsDrawnAgainIsTheNewOne) {
  const Case cases[] = {
      {"scrolled down", column(40, false, 0), column(52, false, 1), true, -12},
      {"scrolled up", column(52, false, 1), column(24, false, 0), true, 28},
      // Alike rows match a row away as well.
      {"rows all alike, far", column(8, true, 0), column(80, true, 3), true, std::nullopt},
      {"a pixel", column(8, false, 0), column(9, false, 0), true, -1},
      {"a move under a pixel", column(8, false, 0), column(8.5f, false, 0), false, std::nullopt},
      {"nothing moved, the thumb did", column(8, false, 0), column(8, false, 4), false, std::nullopt},
  };
  for (const Case& c : cases) {
    const List kept = c.kept.list(), now = c.now.list();
    const View kept_view[] = {kept.view()}, now_view[] = {now.view()};
    const std::optional<Change> change = find(kept_view, now_view, COLUMN.scale());
    ASSERT_TRUE(change) << c.what;
    EXPECT_EQ(difference(apply(raster(kept, COLUMN), *change, now, COLUMN), raster(now, COLUMN), *change, COLUMN), "")
        << c.what;
    ASSERT_EQ(change->shift.has_value(), c.moves) << c.what;
    if (!c.moves) continue;
    if (c.dy) {
      EXPECT_EQ(change->shift->dy, *c.dy) << c.what;
    }
    // The column moved; what is drawn again is the strip it left, the
    // band and the capsule over it, and the thumb.
    EXPECT_LT(drawn(*change), COLUMN.w * COLUMN.h / 3) << c.what;
  }
}

TEST(Redraw, RandomScenesComeOutAsDrawnAfresh) {
  constexpr Size SIZE{144, 112};
  constexpr int W = SIZE.w, H = SIZE.h;
  std::mt19937 random(7);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  auto colour = [&] {
    return IM_COL32(pick(0, 255), pick(0, 255), pick(0, 255), pick(0, 3) == 0 ? pick(0, 255) : 255);
  };
  int shifted = 0;
  for (int n = 0; n < 400; ++n) {
    // A clip that scrolls, with items that move by `dy` (a few change or
    // vanish), items in front and behind that stay, change or move their
    // own way, in clips of their own or the same.
    const ImVec4 clip{static_cast<float>(pick(0, 20)), static_cast<float>(pick(0, 20)), static_cast<float>(pick(40, W)),
                      static_cast<float>(pick(30, H))};
    const ImVec4 all{0, 0, W, H};
    const int dy = pick(0, 4) == 0 ? 0 : pick(-12, 12);
    Scene kept, now;
    for (int g = 0; g < 4; ++g) {
      const bool moving = g == 1 || (g == 2 && pick(0, 1) == 0);
      const ImVec4 c = moving || pick(0, 2) == 0 ? clip : all;
      kept.groups.push_back({c, g % 2 + 1, {}});
      now.groups.push_back({c, g % 2 + 1, {}});
      for (int i = 0, count = pick(0, 12); i < count; ++i) {
        const float x = pick(0, 4 * W) / 4.0f, y = pick(-4 * 20, 4 * (H + 20)) / 4.0f;
        const float w = pick(1, 4 * 30) / 4.0f, h = pick(1, 4 * 20) / 4.0f;
        Item it = pick(0, 3) == 0 ? Item{x, y, x + w, y + h, {colour(), colour(), colour(), colour()}, 0}
                                  : flat(x, y, x + w, y + h, colour(), static_cast<float>(pick(0, 3)));
        Item later = it;
        const int fate = pick(0, 9);
        if (moving && fate < 8)
          later.y0 += static_cast<float>(dy), later.y1 += static_cast<float>(dy);
        else if (fate == 8)
          later.colour[0] = colour();
        else if (fate == 9)
          later.y0 += static_cast<float>(pick(-5, 5)), later.y1 += static_cast<float>(pick(-5, 5));
        // Out of the clip's reach, a moving item is not painted.
        const bool was_shown = !(moving && (it.y1 < clip.y - 2 || it.y0 > clip.w + 2));
        const bool is_shown = !(moving && (later.y1 < clip.y - 2 || later.y0 > clip.w + 2));
        if (was_shown) kept.groups.back().items.push_back(it);
        if (is_shown) now.groups.back().items.push_back(later);
      }
    }
    const List a = kept.list(), b = now.list();
    const View av[] = {a.view()}, bv[] = {b.view()};
    const std::optional<Change> change = find(av, bv, SIZE.scale());
    ASSERT_TRUE(change) << "scene " << n;
    ASSERT_EQ(difference(apply(raster(a, SIZE), *change, b, SIZE), raster(b, SIZE), *change, SIZE), "")
        << "scene " << n;
    shifted += change->shift.has_value();
  }
  // The scenes do take the moving way.
  EXPECT_GT(shifted, 60);
}

TEST(Redraw, ListsThatCannotBeFollowedAreDrawnWhole) {
  const List a = column(0, false, 0).list();
  List fewer = a, retextured = a, reclipped = a, called = a, broken = a;
  fewer.commands.pop_back();
  retextured.commands[1].texture = texture(9);
  reclipped.commands[1].clip.w -= 1;
  called.commands[2].callback = true;
  broken.indices.back() = 60000;
  const View av[] = {a.view()};
  for (const List* l : {&fewer, &retextured, &reclipped, &called, &broken}) {
    const View lv[] = {l->view()};
    EXPECT_FALSE(find(av, lv, COLUMN.scale()));
  }
  const View two[] = {a.view(), a.view()};
  EXPECT_FALSE(find(av, two, COLUMN.scale()));
  const std::optional<Change> same = find(av, av, COLUMN.scale());
  ASSERT_TRUE(same);
  EXPECT_FALSE(same->shift);
  EXPECT_TRUE(same->parts.empty());
}

}  // namespace
}  // namespace tolvane::ui::redraw
