/*
 * Lays out and paints the empty-state block in two passes. heading_block wraps the heading and
 * body, packs the tips greedily into lines and adds up the height; Empty::show calls it again with
 * its own width and paints from those galleys and lines, walking down from `top`. A caller that
 * reserves room with heading_block must therefore pass both the same width. The vertical constants
 * below are used by both passes, so a change to one pass needs its match in the other.
 */
#include "app/pages/empty.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/pages/text.h"
#include "app/ui/widgets/badges.h"

namespace tolvane::pages {
namespace {

constexpr float CIRCLE_RADIUS = 28;
constexpr float ICON_SIZE = 28;
constexpr float HEADING_TOP = 68;  // from the block's top
constexpr float HEADING_LINE = 28;
constexpr float BODY_GAP = 4;
constexpr float BUTTON_BAND = 48;
// A 32-high button centred here spans 16 to 48 below the body, so it ends exactly where
// BUTTON_BAND does.
constexpr float BUTTON_CENTRE = 32;  // below the body
constexpr float BUTTON_GAP = 8;
constexpr float TIPS_GAP = 24;
constexpr float TIP_LINE = 28;
constexpr float TIP_SPACING = 24;
constexpr float KEYCAP_GAP = 4;

const text::FontId HEADING_FONT{"serif", 20};
const text::FontId BODY_FONT{std::string(text::PROPORTIONAL), 13};
const text::FontId TIP_FONT{std::string(text::PROPORTIONAL), 12};

// Centre alignment makes x = 0 the middle of the galley, which is why show paints these at
// `centre_x` itself and not at a left edge.
text::GalleyRef centred(const ui::Painter& painter, const std::string& s, const text::FontId& font,
                        float line_height, float wrap, std::size_t max_rows, theme::Colour colour) {
  text::LayoutJob job;
  text::TextFormat f;
  f.font = font;
  f.line_height = line_height;
  f.colour = colour;
  job.append(s, 0, f);
  job.wrap.max_width = wrap;
  job.wrap.max_rows = max_rows;
  job.halign = text::Align::Center;
  return painter.fonts().layout_shared(std::move(job));
}

// Each premultiplied channel times `k`, rounded.
theme::Colour scaled(theme::Colour c, float k) {
  // Alpha is scaled with the colour channels, which keeps the result validly premultiplied: at
  // 0.12 a channel of 255 becomes 31. `k` must lie in 0 to 1, or the cast to a byte could
  // overflow.
  auto s = [k](std::uint8_t v) { return static_cast<std::uint8_t>(std::lround(v * k)); };
  return {s(c.r), s(c.g), s(c.b), s(c.a)};
}

// What a text-only button's padding adds on each side beyond its label.
float inset(const widgets::Button& b) {
  if (b.style != widgets::ButtonStyle::Link) return 0;
  if (b.height < 32) return 10;
  if (b.height == 32) return 14;
  return 20;
}

}  // namespace

HeadingBlock heading_block(const Empty& empty, const ui::Painter& painter, float width) {
  constexpr float inf = std::numeric_limits<float>::infinity();
  HeadingBlock b;
  // A NaN width means no limit: the heading doesn't wrap, the body wraps at its own max_width, and
  // each tip gets its own line because comparisons with NaN are false. Other widths are raised to
  // at least 1.
  const float heading_wrap = std::isnan(width) ? inf : std::max(width, 1.0f);
  const float body_wrap = std::isnan(width) ? empty.max_width : std::max(std::min(empty.max_width, width), 1.0f);
  // The colours are the painter's at paint time.
  b.heading = centred(painter, empty.heading, HEADING_FONT, HEADING_LINE, heading_wrap, 2, text::PLACEHOLDER);
  b.body = centred(painter, empty.body, BODY_FONT, 20, body_wrap, std::numeric_limits<std::size_t>::max(),
                   text::PLACEHOLDER);

  for (const Tip& tip : empty.tips) {
    float w = 0;
    // These sums must follow the x steps in show: a gap after each cap, then one more before the
    // text. Otherwise the tip lines would sit off centre.
    for (const std::string& cap : tip.keycaps) w += widgets::keycap_width(painter, cap) + KEYCAP_GAP;
    b.tip_widths.push_back(w + KEYCAP_GAP + text_width(painter, tip.text, TIP_FONT));
  }
  for (std::size_t i = 0; i < b.tip_widths.size(); ++i) {
    const float tw = b.tip_widths[i];
    // Tips of 120, 130 and 90 at width 300 give the lines [0, 2) of 274 and [2, 3) of 90, since
    // 274 + 24 + 90 is too wide. A tip wider than `width` still gets a line to itself.
    if (!b.tip_lines.empty() && width >= b.tip_lines.back().width + TIP_SPACING + tw) {
      b.tip_lines.back().end = i + 1;
      b.tip_lines.back().width += TIP_SPACING + tw;
    } else {
      b.tip_lines.push_back({i, i + 1, tw});
    }
  }

  // The galley heights count even for an empty heading or body, and show steps over them in the
  // same way without painting.
  b.height = b.heading->height() + HEADING_TOP + BODY_GAP + b.body->height();
  if (!empty.buttons.empty()) b.height += BUTTON_BAND;
  if (!b.tip_lines.empty()) b.height += TIP_LINE * static_cast<float>(b.tip_lines.size()) + 16;
  return b;
}

std::vector<ui::Response> Empty::show(ui::Ui& ui, const theme::Palette& palette, float centre_x, float top,
                                      float width) const {
  const ui::Painter& painter = ui.painter();
  const HeadingBlock b = heading_block(*this, painter, width);

  theme::Colour circle = palette.fill, mark = palette.ink_3;
  if (tone == Tone::Accent) {
    circle = scaled(palette.accent, 0.12f);
    mark = palette.accent;
  } else if (tone == Tone::Danger) {
    circle = scaled(palette.danger, 0.12f);
    mark = palette.danger;
  }
  const ui::Vec2 centre{centre_x, top + CIRCLE_RADIUS};
  painter.circle_filled(centre, CIRCLE_RADIUS, circle);
  if (icon != nullptr) {
    // Stays in scope until the icon below has been painted.
    const icons::WeightScope weight(tone == Tone::Accent ? 1.75f : icons::WEIGHT);
    icon(painter, ui::Rect::from_min_size(centre - ui::Vec2{ICON_SIZE / 2, ICON_SIZE / 2}, {ICON_SIZE, ICON_SIZE}),
         mark);
  }

  const float heading_top = top + HEADING_TOP;
  if (!heading.empty()) {
    const float baseline = heading_top + HEADING_LINE / 2 + baseline_offset(HEADING_FONT);
    const ui::Vec2 at{centre_x, baseline - first_baseline(*b.heading)};
    painter.galley(at, *b.heading, palette.ink);
    ui.record(ui.id().with("empty-heading"), b.heading->rect.translate(at), {ui::Role::Label, heading});
  }
  const float body_top = heading_top + b.heading->height() + BODY_GAP;
  if (!body.empty()) {
    const ui::Vec2 at{centre_x, body_top - b.body->rect.min.y};
    painter.galley(at, *b.body, palette.ink_2);
    ui.record(ui.id().with("empty-body"), b.body->rect.translate(at), {ui::Role::Label, body});
  }
  const float body_bottom = body_top + b.body->height();

  std::vector<ui::Response> responses;
  if (!buttons.empty()) {
    std::vector<float> widths;
    // The subtraction is unsigned, so it relies on the check that there is at least one button.
    float row = BUTTON_GAP * static_cast<float>(buttons.size() - 1);
    for (const widgets::Button& button : buttons) {
      widths.push_back(button.width(painter));
      row += widths.back();
    }
    const float first = inset(buttons.front()), last = inset(buttons.back());
    // Centres what is seen, not the padding. A Primary of 100 and a 32-high Link of 80 make a row
    // of 188; with 14 of padding at the right end, x is centre_x - 87 and the Link's label ends at
    // centre_x + 87.
    float x = centre_x - (row - first - last) / 2 - first;
    const float cy = body_bottom + BUTTON_CENTRE;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
      const widgets::Button& button = buttons[i];
      const ui::Rect rect{{x, cy - button.height / 2}, {x + widths[i], cy + button.height / 2}};
      responses.push_back(button.show(ui, palette, rect, ui.id().with("empty-button").with(i)));
      x += widths[i] + BUTTON_GAP;
    }
  }

  float line_top = body_bottom + (buttons.empty() ? 0 : BUTTON_BAND) + TIPS_GAP;
  for (const HeadingBlock::TipLine& line : b.tip_lines) {
    float x = centre_x - line.width / 2;
    const float cy = line_top + 10;
    for (std::size_t t = line.first; t < line.end; ++t) {
      const Tip& tip = tips[t];
      for (const std::string& cap : tip.keycaps)
        x = widgets::keycap(ui, palette, cap, x, cy).max.x + KEYCAP_GAP;
      x += KEYCAP_GAP;
      if (!tip.text.empty()) {
        const text::GalleyRef g = painter.fonts().layout_no_wrap(tip.text, TIP_FONT, palette.ink_3);
        painter.galley({x, cy + baseline_offset(TIP_FONT) - first_baseline(*g)}, *g, palette.ink_3);
        x += g->width();
      }
      // Also added after a line's last tip, where it has no effect because x starts afresh on the
      // next line.
      x += TIP_SPACING;
    }
    line_top += TIP_LINE;
  }
  return responses;
}

}  // namespace tolvane::pages
