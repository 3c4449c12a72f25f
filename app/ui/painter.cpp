/*
 * Appends shapes and laid-out text to a Dear ImGui draw list. Shape calls return early when there
 * is no list or the faded colour has no alpha; otherwise they convert their points and hand them
 * on. Text takes a longer path: glyph images are looked up from the fonts, gathered as quads, then
 * written in runs that share an atlas page. ClipScope narrows the same list's clip stack, which
 * clip_rect reads back and galley uses to skip rows.
 */
#include "app/ui/painter.h"

#include <cmath>
#include <limits>
#include <vector>

namespace tolvane::ui {

namespace {

ImVec2 im(Vec2 v) { return {v.x, v.y}; }

// One glyph ready to draw: its corners in points, its corners in the atlas page, and its colour
// already faded.
struct Quad {
  std::uint16_t page;
  ImVec2 a, b, uv_a, uv_b;
  ImU32 colour;
};

}  // namespace

Painter::Painter(text::Fonts& fonts, float pixels_per_point)
    : fonts_(&fonts), ppp_(pixels_per_point > 0 ? pixels_per_point : 1) {}

// With null `textures` shapes still draw, but galley paints nothing. A scale that is not above
// zero (NaN too) becomes 1, because galley divides by it.
Painter::Painter(ImDrawList* list, text::Fonts& fonts, TextureSource* textures,
                 float pixels_per_point)
    : list_(list),
      fonts_(&fonts),
      textures_(textures),
      ppp_(pixels_per_point > 0 ? pixels_per_point : 1) {}

Rect Painter::clip_rect() const {
  if (list_ == nullptr) {
    // No finite row lies outside these bounds, so culling against them keeps everything.
    constexpr float inf = std::numeric_limits<float>::infinity();
    return {{-inf, -inf}, {inf, inf}};
  }
  ImVec2 a = list_->GetClipRectMin(), b = list_->GetClipRectMax();
  return {{a.x, a.y}, {b.x, b.y}};
}

// The test is on the faded colour, the one that would be drawn, so a shape faded to nothing adds
// no vertices.
void Painter::rect_filled(const Rect& r, float rounding, Colour c) const {
  if (list_ == nullptr || fade(c, opacity_).a == 0) return;
  list_->AddRectFilled(im(r.min), im(r.max), colour(c), rounding);
}

void Painter::rect_stroke(const Rect& r, float rounding, float width, Colour c) const {
  if (list_ == nullptr || fade(c, opacity_).a == 0) return;
  list_->AddRect(im(r.min), im(r.max), colour(c), rounding, 0, width);
}

void Painter::circle_filled(Vec2 centre, float radius, Colour c) const {
  if (list_ == nullptr || fade(c, opacity_).a == 0) return;
  list_->AddCircleFilled(im(centre), radius, colour(c));
}

void Painter::circle_stroke(Vec2 centre, float radius, float width, Colour c) const {
  if (list_ == nullptr || fade(c, opacity_).a == 0) return;
  list_->AddCircle(im(centre), radius, colour(c), 0, width);
}

void Painter::line_segment(Vec2 a, Vec2 b, float width, Colour c) const {
  if (list_ == nullptr || fade(c, opacity_).a == 0) return;
  list_->AddLine(im(a), im(b), colour(c), width);
}

void Painter::polyline(std::span<const Vec2> points, bool closed, float width, Colour c) const {
  if (list_ == nullptr || points.size() < 2 || fade(c, opacity_).a == 0) return;
  std::vector<ImVec2> pts(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) pts[i] = im(points[i]);
  list_->AddPolyline(pts.data(), static_cast<int>(pts.size()), colour(c),
                     closed ? ImDrawFlags_Closed : ImDrawFlags_None, width);
}

void Painter::convex_filled(std::span<const Vec2> points, Colour c) const {
  if (list_ == nullptr || points.size() < 3 || fade(c, opacity_).a == 0) return;
  std::vector<ImVec2> pts(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) pts[i] = im(points[i]);
  // The points are passed on unchecked: the caller must give a convex outline.
  list_->AddConvexPolyFilled(pts.data(), static_cast<int>(pts.size()), colour(c));
}

void Painter::galley(Vec2 pos, const text::Galley& g, Colour fallback) const {
  if (list_ == nullptr || textures_ == nullptr || g.rows.empty() || !g.job) return;
  const Rect clip = clip_rect();
  // Glyphs are placed on whole device pixels vertically and on quarter
  // pixels horizontally, so text stays sharp at every size.
  static thread_local std::vector<Quad> quads;
  // The buffer outlives the call to keep its capacity, so the last call's glyphs must go first.
  quads.clear();
  for (const text::Row& row : g.rows) {
    const float top = pos.y + row.pos.y;
    // Ink may reach a little beyond the row (descenders, accents).
    if (top + row.height * 1.5f < clip.min.y || top - row.height * 0.5f > clip.max.y) continue;
    for (const text::PaintGlyph& pg : row.paint) {
      Colour c = g.job->sections[pg.section].format.colour;
      // The fallback is put in before fading, so it follows the painter's opacity like any other
      // colour.
      if (c == text::PLACEHOLDER) c = fallback;
      c = fade(c, opacity_);
      if (c.a == 0) continue;
      const float px = (pos.x + row.pos.x + pg.x) * ppp_;
      const float baseline = std::round((top + pg.y) * ppp_);
      const float whole = std::floor(px);
      // The quarter is cut down, not rounded: px 10.6 gives whole 10 and sub 2, as 0.6 * 4 is 2.4.
      const int sub = static_cast<int>((px - whole) * 4.0f);
      auto img = fonts_->glyph_image(pg.face, pg.glyph, pg.size * ppp_, sub);
      if (img.width == 0) continue;
      // Back from device pixels to points: at 2 pixels per point, whole 21 with left 1 gives x0
      // 11.
      const float x0 = (whole + img.left) / ppp_;
      const float y0 = (baseline - img.top) / ppp_;
      quads.push_back({img.page,
                       {x0, y0},
                       {x0 + img.width / ppp_, y0 + img.height / ppp_},
                       {img.u0, img.v0},
                       {img.u1, img.v1},
                       to_imgui(c)});
    }
  }
  // Only neighbours on one page share a run, which keeps the glyphs in order: pages 0 0 1 0 make
  // three runs.
  std::size_t i = 0;
  while (i < quads.size()) {
    std::size_t j = i;
    while (j < quads.size() && quads[j].page == quads[i].page) ++j;
    list_->PushTextureID(textures_->atlas_page(quads[i].page));
    const int n = static_cast<int>(j - i);
    // The reserve must match what PrimRectUV writes, 6 indices and 4 vertices a quad, and it comes
    // after the texture push so that the run lands in that texture's command.
    list_->PrimReserve(6 * n, 4 * n);
    for (std::size_t k = i; k < j; ++k)
      list_->PrimRectUV(quads[k].a, quads[k].b, quads[k].uv_a, quads[k].uv_b, quads[k].colour);
    list_->PopTextureID();
    i = j;
  }
}

ClipScope::ClipScope(const Painter& painter, const Rect& clip) : list_(painter.draw_list()) {
  // The last argument intersects with the current clip, so a nested scope can only narrow it. The
  // destructor pops the top entry, so scopes on one list must end in reverse order.
  if (list_ != nullptr) list_->PushClipRect({clip.min.x, clip.min.y}, {clip.max.x, clip.max.y}, true);
}

ClipScope::~ClipScope() {
  if (list_ != nullptr) list_->PopClipRect();
}

}  // namespace tolvane::ui
