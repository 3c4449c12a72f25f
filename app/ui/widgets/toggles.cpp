/*
 * Registers each interactive control first and paints it from the response, so hover and clicks
 * show in the same frame. The toggle and the slider write through the caller's reference before
 * painting and share the knob, while the checkbox and the radio mark only show the state they are
 * given. The one thing remembered between frames here is the toggle's slide, kept by the
 * interaction memory under the toggle's id.
 */
#include "app/ui/widgets/toggles.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "app/ui/shadow.h"
#include "core/error.h"

namespace tolvane::widgets {

namespace {

constexpr Colour WHITE{255, 255, 255, 255};
// The float epsilon: smaller moves are no change.
constexpr float EPSILON = 1.1920929e-7f;

// A white disc of radius 10 on the knob shadow.
void knob(const ui::Painter& painter, const theme::Palette& palette, ui::Vec2 centre,
          Colour colour) {
  // Rounding a 20-point square by 10 gives the shadow the disc's own outline; it is painted first
  // so that the disc covers it.
  const ui::Rect square{{centre.x - 10, centre.y - 10}, {centre.x + 10, centre.y + 10}};
  ui::paint_shadow(painter, square, 10, palette.knob);
  painter.circle_filled(centre, 10, colour);
}

// On dark palettes the knob brightens from light grey to white as it slides on.
Colour knob_colour(const theme::Palette& palette, float t) {
  // A paper whose red is below 64 counts as dark. The mix expects `t` from 0 to 1, and the added
  // half rounds to the nearest shade: halfway, 201 becomes 228 and 206 becomes 231.
  if (palette.paper.r >= 64) return WHITE;
  auto channel = [t](float c) {
    return static_cast<std::uint8_t>(c * (1 - t) + 255 * t + 0.5f);
  };
  return {channel(201), channel(201), channel(206), 255};
}

}  // namespace

ui::Response toggle(ui::Ui& ui, const theme::Palette& palette, const ui::Id& id, bool& value,
                    float right, float centre_y) {
  const ui::Rect rect{{right - 40, centre_y - 12}, {right, centre_y + 12}};
  const ui::Response r = ui.interact(id, rect, ui::Sense::Click, {ui::Role::Toggle, {}, true, value});
  // Flipped before the animation is asked for, so the slide heads for the new side at once; the
  // interaction above was told the value from before the click.
  if (r.clicked) value = !value;
  // A toggle clicked on its first frame still slides from the old side.
  const float t = ui.interaction().animate_bool(id, value, 0.12f, r.clicked);

  const ui::Painter& painter = ui.painter();
  // The track changes colour at once, while the knob travels from 12 to 28 points along the 40,
  // which leaves 2 points around it at either end.
  painter.rect_filled(rect, 12, value ? palette.accent : palette.fill_strong);
  if (r.enabled && r.hovered) painter.rect_filled(rect, 12, {0, 0, 0, 12});
  knob(painter, palette, {rect.min.x + 12 + 16 * t, centre_y}, knob_colour(palette, t));
  return r;
}

ui::Response checkbox(ui::Ui& ui, const theme::Palette& palette, const ui::Rect& box,
                      bool checked, std::string_view label) {
  const ui::Painter& painter = ui.painter();
  const text::GalleyRef g =
      painter.fonts().layout_no_wrap(std::string(label), {"ui", 13}, palette.ink);
  // An empty label counts as no width, which leaves a 24-point square around the box as the
  // clickable area.
  const float label_width = label.empty() ? 0.0f : g->width();
  // The box, an 8-point gap, the label and 4 points all round; always as
  // high as a 16-point box.
  const ui::Rect area{{box.min.x - 4, box.min.y - 4},
                      {box.min.x + label_width + 24 + 4, box.min.y + 16 + 4}};
  const ui::Id id = ui.id().with("check").with(label);
  const ui::Response r =
      ui.interact(id, area, ui::Sense::Click, {ui::Role::Checkbox, label, true, checked});

  if (checked) {
    painter.rect_filled(box, 4, palette.accent);
    const ui::Vec2 o = box.min;
    // The tick's corners are fixed offsets in a 16-point box and do not scale with `box`.
    const ui::Vec2 mark[] = {o + ui::Vec2{4, 8.25f}, o + ui::Vec2{7, 11}, o + ui::Vec2{12, 5.25f}};
    painter.polyline(mark, false, 1.75f, palette.on_accent);
  } else {
    painter.rect_filled(box, 4, palette.field);
    stroke_inside(painter, box, 4, 1, r.enabled && r.hovered ? palette.ink_3 : palette.border);
  }
  if (!label.empty())
    painter.galley({box.max.x + 8 - g->rect.min.x, box.center().y - g->height() / 2 - g->rect.min.y},
                   *g, palette.ink);
  return r;
}

// `hovered` affects only the unselected mark's outline.
void radio(const ui::Painter& painter, const theme::Palette& palette, bool selected, bool hovered,
           float centre_x, float centre_y) {
  const ui::Vec2 c{centre_x, centre_y};
  if (selected) {
    painter.circle_filled(c, 8, palette.accent);
    painter.circle_filled(c, 3, palette.raised);
  } else {
    painter.circle_filled(c, 8, palette.field);
    painter.circle_stroke(c, 7.5f, 1, hovered ? palette.ink_3 : palette.border);
  }
}

bool slider(ui::Ui& ui, const theme::Palette& palette, const ui::Rect& rect, const ui::Id& id,
            float& value, std::pair<float, float> range, float step, std::size_t ticks) {
  const auto [min, max] = range;
  // Both are needed below: std::clamp is undefined with its bounds reversed, and the value is
  // divided by `step`.
  TOLVANE_ASSERT(min <= max, "slider range with min above max");
  TOLVANE_ASSERT(step > 0, "slider step not positive");
  const ui::Response r = ui.interact(id, rect, ui::Sense::Click | ui::Sense::Drag,
                                     {ui::Role::Slider, {}, true, false});
  // The inset equals the knob's radius, so the disc stays inside `rect` at both ends. In a rect
  // narrower than 20 points `span` is negative; the value then goes to the low end and the knob
  // stays at `x0`.
  const float x0 = rect.min.x + 10, x1 = rect.max.x - 10;
  const float cy = rect.center().y;
  const float span = x1 - x0;

  bool changed = false;
  if (r.pointer && (r.dragged || r.clicked)) {
    const float f = span > 0 ? std::clamp((r.pointer->x - x0) / span, 0.0f, 1.0f) : 0.0f;
    float v = min + f * (max - min);
    // Steps are counted from zero, not from `min`. With a range of 0 to 10 and a step of 4, the
    // right end gives 10 / 4 = 2.5, rounded to 3, so 12, clamped to 10.
    v = std::clamp(std::round(v / step) * step, min, max);
    // Compared after clamping, so a step that overshoots the range's end
    // reports no change when the value already sits there.
    if (std::abs(v - value) > EPSILON) {
      value = v;
      changed = true;
    }
  }

  // Taken after the write above, so the knob follows the pointer in the same frame. A value
  // outside the range is clamped for painting only, and an empty range puts the knob at the left.
  const float fv = max > min ? std::clamp((value - min) / (max - min), 0.0f, 1.0f) : 0.0f;
  const float kx = x0 + fv * std::max(span, 0.0f);
  const ui::Painter& painter = ui.painter();
  painter.rect_filled({{x0, cy - 2}, {x1, cy + 2}}, 2, palette.fill_strong);
  painter.rect_filled({{x0, cy - 2}, {kx, cy + 2}}, 2, palette.accent);
  if (ticks > 1) {
    // The ticks divide the track evenly whatever `step` is: five over 200 points stand 50 apart.
    // One tick alone would divide by zero.
    const float gap = span / static_cast<float>(ticks - 1);
    for (std::size_t i = 0; i < ticks; ++i) {
      const float x = x0 + static_cast<float>(i) * gap;
      painter.rect_filled({{x - 1, rect.min.y + 17}, {x + 1, rect.min.y + 21}}, 1, palette.ink_3);
    }
  }
  // Dragging or focus takes precedence over hover, and the halo goes under the knob, so only its
  // rim shows.
  if (r.dragged || r.has_focus)
    painter.circle_filled({kx, cy}, 13, palette.focus);
  else if (r.enabled && r.hovered)
    painter.circle_filled({kx, cy}, 14, palette.fill_strong);
  knob(painter, palette, {kx, cy}, WHITE);
  return changed;
}

}  // namespace tolvane::widgets
