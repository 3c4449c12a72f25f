#pragma once
// Painted buttons and what every painted control shares: corner radii, the
// shadowed face and the hover wash. Controls are plain functions called once
// a frame; they register with the interaction layer, paint and return its
// response.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/ui/icons.h"
#include "app/ui/interact.h"
#include "app/ui/painter.h"
#include "app/ui/text.h"
#include "app/ui/theme.h"

namespace tolvane::widgets {

using Colour = appearance::Colour;

// An icon painter of app/ui/icons.h; none when null.
using Icon = icons::Icon;

// --- shared by the controls -------------------------------------------------------

// A corner radius in whole points: rounded half away from zero, 0 to 255.
float corner_radius(float radius);
// round(height / 2), as a corner radius.
float pill_radius(float height);

// The shadow's drop and ring, then the face over them, all with `radius`.
void shadowed_face(const ui::Painter& painter, const ui::Rect& rect, float radius,
                   const theme::Shadow& shadow, Colour face);

// Whether a palette is one of the dark ones (the scheme the style was made for).
bool is_dark(const theme::Palette& palette);
// A stroke of `width` lying just inside the rect's edge, or just outside it.
void stroke_inside(const ui::Painter& p, const ui::Rect& r, float radius, float width, Colour c);
void stroke_outside(const ui::Painter& p, const ui::Rect& r, float radius, float width, Colour c);

// The wash to paint under or over a control this frame: none on a disabled
// Ui, `fill_strong` while pressed, else `fill` faded in over 0.1 s while
// hovered (or forced).
std::optional<Colour> hover_fill(ui::Ui& ui, const ui::Response& response,
                                 const theme::Palette& palette, bool forced);

// --- the configurable button ---------------------------------------------------------

enum class ButtonStyle : std::uint8_t { Primary = 0, Secondary = 1, Plain = 2, Link = 3, Danger = 4 };

struct Button {
  std::string label;     // may be empty
  Icon icon = nullptr;   // none when null
  float height = 32;     // 24 compact, 32 standard, more for large buttons
  ButtonStyle style = ButtonStyle::Primary;
  bool icon_right = false;
  bool enabled = true;

  // The width the button takes at its height.
  float width(const ui::Painter& painter) const;
  ui::Response show(ui::Ui& ui, const theme::Palette& palette, const ui::Rect& rect,
                    const ui::Id& id) const;
  // At its own width and height, the right edge at `right`, centred on `centre_y`.
  std::pair<ui::Rect, ui::Response> show_right(ui::Ui& ui, const theme::Palette& palette,
                                               const ui::Id& id, float right,
                                               float centre_y) const;
};

// --- fixed-form buttons -------------------------------------------------------------------

ui::Response plain_button(ui::Ui& ui, const theme::Palette& palette, const ui::Rect& rect,
                          std::string_view label, const ui::Id& id);
ui::Response round_button(ui::Ui& ui, const theme::Palette& palette, const ui::Rect& rect,
                          Icon icon, const ui::Id& id);
ui::Response primary_button(ui::Ui& ui, const theme::Palette& palette, const ui::Rect& rect,
                            std::string_view label, Icon icon, const ui::Id& id);
float primary_button_width(const ui::Ui& ui, std::string_view label, bool with_icon);
ui::Response secondary_button(ui::Ui& ui, const theme::Palette& palette, const ui::Rect& rect,
                              std::string_view label, const ui::Id& id);
float secondary_button_width(const ui::Ui& ui, std::string_view label);

}  // namespace tolvane::widgets

namespace tolvane::pages {

// A compact button (height class 24) in a 28-point-high rect at the layout
// cursor, under the Ui's id combined with the label.
ui::Response button(ui::Ui& ui, const theme::Palette& palette, std::string_view label,
                    widgets::ButtonStyle style);

}  // namespace tolvane::pages
