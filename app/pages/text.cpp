/*
 * Places one line of text by laying it out first and then moving the resulting galley. One route
 * finds the first glyph's baseline inside the layout and shifts the galley until it meets the
 * band's baseline; the other centres the layout's box by its height alone.
 */
#include "app/pages/text.h"

#include <string>

#include "app/ui/runs.h"

namespace tolvane::pages {

float baseline_offset(const text::FontId& font) {
  // At size 14 a serif baseline lies about 6.08 below the band's middle, and any other family's
  // about 5.09.
  return font.size * (font.family.starts_with("serif") ? 0.4345f : 0.36376953125f);
}

float first_baseline(const text::Galley& g) {
  if (!g.rows.empty() && !g.rows.front().glyphs.empty())
    return g.rows.front().pos.y + g.rows.front().glyphs.front().y;
  return 0.8f * g.height();
}

float text_width(const ui::Painter& painter, std::string_view s, const text::FontId& font) {
  if (s.empty()) return 0;
  return painter.fonts().layout_no_wrap(std::string(s), font, text::PLACEHOLDER)->width();
}

float text(const ui::Painter& painter, std::string_view s, const text::FontId& font, theme::Colour colour,
           bool right, float x, float top, float line_height) {
  const text::GalleyRef g = widgets::line(painter, s, font, colour, 0);
  const float width = g->width();
  const float left = right ? x - width : x;
  const float baseline = top + line_height / 2 + baseline_offset(font);
  // Subtracting rect.min.x puts the galley's left bound, not its origin, on the wanted edge.
  painter.galley({left - g->rect.min.x, baseline - first_baseline(*g)}, *g, colour);
  return width;
}

float centred_line(const ui::Painter& painter, std::string_view s, const text::FontId& font, theme::Colour colour,
                   bool right, float x, float centre_y) {
  if (s.empty()) return 0;
  const text::GalleyRef g = painter.fonts().layout_no_wrap(std::string(s), font, colour);
  painter.galley({right ? x - g->width() : x, centre_y - g->height() / 2}, *g, colour);
  return g->width();
}

}  // namespace tolvane::pages
