/*
 * Paints a toolbar pill and runs the icon buttons inside it. The total width is worked out first
 * so the background can go down before the buttons, which are then placed left to right, each
 * registering its own hit area and painting itself. No state is kept here between calls: enabled
 * and active come from the caller, and clicks go back in the responses.
 */
#include "app/ui/widgets/capsules.h"

namespace tolvane::widgets {

void capsule(const ui::Painter& painter, const ui::Rect& rect, const theme::Palette& palette) {
  shadowed_face(painter, rect, pill_radius(rect.height()), palette.control, palette.glass);
}

void capsule_divider(const ui::Painter& painter, const theme::Palette& palette, float x,
                     float centre_y) {
  painter.rect_filled({{x, centre_y - 8}, {x + 1, centre_y + 8}}, 0, palette.separator);
}

ui::Response toolbar_button(ui::Ui& ui, const ui::Rect& rect, const theme::Palette& palette,
                            std::string_view label, bool enabled, bool active, Icon icon) {
  // The label is part of the id, so buttons under one Ui need distinct labels.
  const ui::Id id = ui.id().with("toolbar-button").with(label);
  const ui::Response r = ui.interact(id, rect, enabled ? ui::Sense::Click : ui::Sense::Hover,
                                     {ui::Role::Button, label, enabled, active});
  const ui::Painter& painter = ui.painter();
  const float radius = pill_radius(rect.height());
  Colour ink = palette.ink_3;
  // Active wins over hover, so an active button gets no wash; if also disabled, it keeps the soft
  // fill but the dim ink.
  if (active) {
    painter.rect_filled(rect, radius, palette.accent_soft);
    if (r.enabled) ink = palette.accent;
  } else if (r.enabled) {
    if (auto wash = hover_fill(ui, r, palette, false)) painter.rect_filled(rect, radius, *wash);
    ink = palette.ink;
  }
  if (icon != nullptr) {
    const ui::Vec2 c = rect.center();
    icon(painter, {{c.x - 10, c.y - 10}, {c.x + 10, c.y + 10}}, ink);
  }
  ui.interaction().tooltip(r, label);
  return r;
}

std::pair<ui::Rect, std::vector<ui::Response>> button_capsule(
    ui::Ui& ui, const theme::Palette& palette, bool dividers, std::span<const CapsuleItem> items,
    float left, float centre_y, float button_width) {
  const float n = static_cast<float>(items.size());
  // Without the empty check, no items would give a gap of -1. Three 36-wide buttons with dividers
  // take 3 * 36 + 2 = 110.
  const float gaps = dividers && !items.empty() ? n - 1 : 0;
  const ui::Rect rect{{left, centre_y - 16}, {left + n * button_width + gaps, centre_y + 16}};
  capsule(ui.painter(), rect, palette);

  std::vector<ui::Response> responses;
  responses.reserve(items.size());
  float x = left;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (dividers && i > 0) {
      capsule_divider(ui.painter(), palette, x, centre_y);
      // Must match the point per divider counted in `gaps`, or the last button would miss the
      // pill's right end.
      x += 1;
    }
    const CapsuleItem& item = items[i];
    const ui::Rect button{{x, centre_y - 16}, {x + button_width, centre_y + 16}};
    responses.push_back(
        toolbar_button(ui, button, palette, item.label, item.enabled, item.active, item.icon));
    x += button_width;
  }
  return {rect, std::move(responses)};
}

}  // namespace tolvane::widgets
