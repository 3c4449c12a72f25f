#pragma once
// The painter every control draws with: shapes and laid-out text into a Dear
// ImGui draw list, in premultiplied colours, faded by the painter's opacity.
// A painter without a draw list only measures (its fonts lay text out), so
// layout code runs headless.

#include <cstddef>
#include <span>

#include <imgui.h>

#include "app/ui/colour.h"
#include "app/ui/geometry.h"
#include "app/ui/text.h"

namespace tolvane::ui {

// Hands out the toolkit texture of each glyph atlas page.
class TextureSource {
 public:
  virtual ~TextureSource() = default;
  virtual ImTextureID atlas_page(std::size_t page) = 0;
};

class Painter {
 public:
  Painter(text::Fonts& fonts, float pixels_per_point);
  Painter(ImDrawList* list, text::Fonts& fonts, TextureSource* textures, float pixels_per_point);

  text::Fonts& fonts() const { return *fonts_; }
  float pixels_per_point() const { return ppp_; }
  ImDrawList* draw_list() const { return list_; }
  // Where glyph textures come from, for painters of other draw lists.
  TextureSource* textures() const { return textures_; }
  float opacity() const { return opacity_; }
  void set_opacity(float opacity) { opacity_ = opacity; }
  // The draw list's clip rectangle (unbounded when measuring).
  Rect clip_rect() const;

  void rect_filled(const Rect& rect, float rounding, Colour colour) const;
  void rect_stroke(const Rect& rect, float rounding, float width, Colour colour) const;
  void circle_filled(Vec2 centre, float radius, Colour colour) const;
  void circle_stroke(Vec2 centre, float radius, float width, Colour colour) const;
  void line_segment(Vec2 a, Vec2 b, float width, Colour colour) const;
  void polyline(std::span<const Vec2> points, bool closed, float width, Colour colour) const;
  void convex_filled(std::span<const Vec2> points, Colour colour) const;
  // Paints laid-out text with its origin (its alignment anchor, top) at
  // `pos`; sections in text::PLACEHOLDER take `fallback`.
  void galley(Vec2 pos, const text::Galley& galley, Colour fallback) const;

 private:
  ImU32 colour(Colour c) const { return to_imgui(fade(c, opacity_)); }

  ImDrawList* list_ = nullptr;
  text::Fonts* fonts_;
  TextureSource* textures_ = nullptr;
  float ppp_ = 1;
  float opacity_ = 1;
};

// Paints inside `clip` (within the clip already set) for the scope.
class ClipScope {
 public:
  ClipScope(const Painter& painter, const Rect& clip);
  ~ClipScope();
  ClipScope(const ClipScope&) = delete;
  ClipScope& operator=(const ClipScope&) = delete;

 private:
  ImDrawList* list_;
};

}  // namespace tolvane::ui
