/*
 * Draws the buttons and the radius, shadow, hover and stroke helpers that other widgets share.
 * Each button first calls ui.interact, because the response decides this frame's wash, and then
 * paints from back to front: face, wash, label and icon. The width functions measure with the same
 * font and paddings that painting uses, so callers size the rect first and the button fills
 * whatever rect it is given. Button takes its look from its fields, while the free functions have
 * fixed fonts and spacing.
 */
#include "app/ui/widgets/buttons.h"

#include <algorithm>
#include <cmath>

#include "app/ui/shadow.h"

namespace tolvane::widgets {

namespace {

constexpr Colour WHITE{255, 255, 255, 255};

text::FontId font(std::string_view family, float size) { return {std::string(family), size}; }

text::GalleyRef layout(const ui::Painter& painter, std::string_view label, const text::FontId& f,
                       Colour colour) {
  return painter.fonts().layout_no_wrap(std::string(label), f, colour);
}

float label_width(const ui::Painter& painter, std::string_view label, const text::FontId& f) {
  if (label.empty()) return 0;
  return layout(painter, label, f, text::PLACEHOLDER)->width();
}

// Paints a laid-out line with its top-left corner at `top_left`.
void paint_at(const ui::Painter& painter, ui::Vec2 top_left, const text::Galley& g,
              Colour fallback) {
  painter.galley(top_left - g.rect.min, g, fallback);
}

// Calls `icon` unconditionally, so callers check for null first. The scope object stays alive
// until the icon has been painted.
void paint_icon16(const ui::Painter& painter, Icon icon, ui::Vec2 min, Colour colour) {
  icons::WeightScope weight;
  icon(painter, ui::Rect::from_min_size(min, {16, 16}), colour);
}


// Multiplies the painter's opacity for the scope.
class Dimmed {
 public:
  // The factor applies to the current opacity, so dimming nests: 0.5 becomes 0.2. The destructor
  // puts back the saved value, and copying is deleted so that this happens once. The painter must
  // outlive the object.
  Dimmed(ui::Painter& painter, bool dim) : painter_(painter), before_(painter.opacity()) {
    if (dim) painter.set_opacity(before_ * 0.4f);
  }
  ~Dimmed() { painter_.set_opacity(before_); }
  Dimmed(const Dimmed&) = delete;
  Dimmed& operator=(const Dimmed&) = delete;

 private:
  ui::Painter& painter_;
  float before_;
};

// Used by both Button::width and Button::show, so the measured text and the painted text have the
// same weight.
std::string_view family(ButtonStyle style) {
  const bool strong = style == ButtonStyle::Primary || style == ButtonStyle::Danger;
  return strong ? "ui-semibold" : "ui-medium";
}

Colour label_colour(ButtonStyle style, const theme::Palette& p) {
  switch (style) {
    case ButtonStyle::Primary: return p.on_accent;
    case ButtonStyle::Secondary:
    case ButtonStyle::Plain: return p.ink;
    case ButtonStyle::Link: return p.accent;
    // The only label colour that does not come from the palette.
    case ButtonStyle::Danger: return WHITE;
  }
  return p.ink;
}

float button_font_size(float height) { return height >= 32 ? 13.0f : 12.0f; }

// A 16-point icon, plus a 6-point gap when there is a label. The 6 added for a right-hand icon in
// Button::show has to agree with this gap.
float icon_allowance(const Button& b) {
  if (b.icon == nullptr) return 0;
  return b.label.empty() ? 16.0f : 22.0f;
}

// The total for both sides: 24 high gets 20, or 10 a side. Only exactly 32 gets 28; anything
// taller, even 33, gets 40.
float padding(float height) {
  if (height < 32) return 20;
  if (height == 32) return 28;
  return 40;
}

ui::Widget button_widget(std::string_view label, bool enabled = true) {
  return {ui::Role::Button, label, enabled, false};
}

}  // namespace

// --- shared -------------------------------------------------------------------------------

float corner_radius(float radius) { return std::clamp(std::round(radius), 0.0f, 255.0f); }

// A height of 25 gives 12.5, which rounds to 13.
float pill_radius(float height) { return corner_radius(height / 2); }

void shadowed_face(const ui::Painter& painter, const ui::Rect& rect, float radius,
                   const theme::Shadow& shadow, Colour face) {
  ui::paint_shadow(painter, rect, radius, shadow);
  painter.rect_filled(rect, radius, face);
}

bool is_dark(const theme::Palette& palette) {
  const auto& table = theme::palettes();
  // The test is on the address: a palette inside the table is dark when its index is odd, so the
  // table must alternate light and dark. A copy of a table entry falls through to the brightness
  // test.
  if (&palette >= table.data() && &palette < table.data() + table.size())
    return (&palette - table.data()) % 2 == 1;
  // A palette made elsewhere: judge by its paper.
  const Colour& p = palette.paper;
  // A weighted brightness on the 0 to 255 scale, in which green counts most: paper of 40, 40, 40
  // gives 40 and is dark, pure green gives about 182 and is light.
  return 0.2126f * p.r + 0.7152f * p.g + 0.0722f * p.b < 128;
}

std::optional<Colour> hover_fill(ui::Ui& ui, const ui::Response& response,
                                 const theme::Palette& palette, bool forced) {
  // Returning here, or below while pressed, leaves the hover animation untouched for this frame.
  if (!ui.enabled()) return std::nullopt;
  if (response.pressed) return palette.fill_strong;
  // The "hover" suffix keeps the animation's state apart from the control's own id. The wash
  // follows t, not the hover flag, so it is returned for as long as t is above zero.
  const float t =
      ui.interaction().animate_bool(response.id.with("hover"), forced || response.hovered, 0.1f);
  if (t > 0) return ui::fade(palette.fill, t);
  return std::nullopt;
}

// --- Button ------------------------------------------------------------------------------

float Button::width(const ui::Painter& painter) const {
  // A label 41.3 wide with an icon at height 32 gives 41.3 + 22 + 28 = 91.3, rounded to 91; an
  // icon alone at height 24 gives 16 + 20 = 36.
  const text::FontId f = font(family(style), button_font_size(height));
  const float content = label_width(painter, label, f) + icon_allowance(*this);
  return std::round(content + padding(height));
}

ui::Response Button::show(ui::Ui& ui, const theme::Palette& palette, const ui::Rect& rect,
                          const ui::Id& id) const {
  // A disabled button still registers, but senses hover only and so takes no clicks.
  const ui::Response r = ui.interact(id, rect, enabled ? ui::Sense::Click : ui::Sense::Hover,
                                     button_widget(label, enabled));
  ui::Painter& painter = ui.painter();
  // Lives to the end of the function, so the face, shadow, label and icon of a disabled button are
  // all dimmed and the painter's opacity is restored on return.
  const Dimmed dimmed(painter, !enabled);
  const float radius = pill_radius(rect.height());
  const Colour ink = label_colour(style, palette);

  switch (style) {
    case ButtonStyle::Primary: painter.rect_filled(rect, radius, palette.accent); break;
    case ButtonStyle::Secondary:
      shadowed_face(painter, rect, radius, palette.control, palette.raised);
      break;
    case ButtonStyle::Plain: painter.rect_filled(rect, radius, palette.fill); break;
    case ButtonStyle::Link: break;
    case ButtonStyle::Danger: painter.rect_filled(rect, radius, palette.danger); break;
  }

  if (r.enabled && (r.pressed || r.hovered)) {
    if (style == ButtonStyle::Primary || style == ButtonStyle::Danger) {
      // 0.07 and 0.14 of full strength, 1.4 times that on dark palettes.
      Colour wash;
      if (is_dark(palette)) {
        // The products are cut to whole numbers, not rounded: 0.14 × 1.4 × 255 = 49.98 becomes 49,
        // and 0.07 × 255 = 17.85 becomes 17 in the light case.
        const std::uint8_t v = r.pressed ? 49 : 24;
        wash = {v, v, v, v};
      } else {
        wash = {0, 0, 0, static_cast<std::uint8_t>(r.pressed ? 35 : 17)};
      }
      painter.rect_filled(rect, radius, wash);
    } else {
      // This wash appears at once, without the fade of hover_fill. For Link it is the only
      // background.
      painter.rect_filled(rect, radius, r.pressed ? palette.fill_strong : palette.fill);
    }
  }

  // The font follows the `height` field, while the radius above follows the rect, so the rect may
  // be taller than the nominal height, as in pages::button.
  const text::FontId f = font(family(style), button_font_size(height));
  text::GalleyRef g;
  float lw = 0;
  if (!label.empty()) {
    g = layout(painter, label, f, ink);
    lw = g->width();
  }
  const float allowance = icon_allowance(*this);
  const ui::Vec2 centre = rect.center();
  // Label and icon are centred as one block. In a rect 91 wide with a 41.3 label and an icon, x is
  // 13.85; a left icon ends at 29.85, and the label runs from 35.85 to 77.15, leaving 13.85 on the
  // right.
  float x = centre.x - (lw + allowance) / 2;
  // An icon without a label sits where the content is, whichever side it is on.
  if (icon != nullptr && (!icon_right || label.empty())) {
    paint_icon16(painter, icon, {x, centre.y - 8}, ink);
    x += allowance;
  }
  // The galley stays null for an empty label, so this test guards the dereference.
  if (g) paint_at(painter, {x, centre.y - g->height() / 2}, *g, ink);
  if (icon != nullptr && icon_right && !label.empty())
    paint_icon16(painter, icon, {x + lw + 6, centre.y - 8}, ink);
  return r;
}

std::pair<ui::Rect, ui::Response> Button::show_right(ui::Ui& ui, const theme::Palette& palette,
                                                     const ui::Id& id, float right,
                                                     float centre_y) const {
  const float w = width(ui.painter());
  const ui::Rect rect{{right - w, centre_y - height / 2}, {right, centre_y + height / 2}};
  ui::Response r = show(ui, palette, rect, id);
  // The rect is returned too, so the caller can place the next item to the left of it.
  return {rect, r};
}

// --- fixed forms ------------------------------------------------------------------------------

ui::Response plain_button(ui::Ui& ui, const theme::Palette& palette, const ui::Rect& rect,
                          std::string_view label, const ui::Id& id) {
  const ui::Response r = ui.interact(id, rect, ui::Sense::Click, button_widget(label));
  const ui::Painter& painter = ui.painter();
  const float radius = pill_radius(rect.height());
  // The stronger fill replaces the normal one instead of being laid over it, and hover and press
  // look the same.
  painter.rect_filled(rect, radius, r.hovered || r.pressed ? palette.fill_strong : palette.fill);
  if (!label.empty()) {
    const text::GalleyRef g = layout(painter, label, font("ui-medium", 13), palette.ink);
    paint_at(painter, rect.center() - g->size() * 0.5f, *g, palette.ink);
  }
  return r;
}

ui::Response round_button(ui::Ui& ui, const theme::Palette& palette, const ui::Rect& rect,
                          Icon icon, const ui::Id& id) {
  const ui::Response r = ui.interact(id, rect, ui::Sense::Click, button_widget({}));
  const ui::Painter& painter = ui.painter();
  const ui::Vec2 c = rect.center();
  if (auto wash = hover_fill(ui, r, palette, false))
    painter.circle_filled(c, rect.width() / 2, *wash);
  if (icon != nullptr) {
    // The icon is 16 points across in buttons at least 26 wide, otherwise 12.
    const float half = rect.width() >= 26 ? 8.0f : 6.0f;
    const icons::WeightScope weight;
    icon(painter, {{c.x - half, c.y - half}, {c.x + half, c.y + half}}, palette.ink_2);
  }
  return r;
}

ui::Response primary_button(ui::Ui& ui, const theme::Palette& palette, const ui::Rect& rect,
                            std::string_view label, Icon icon, const ui::Id& id) {
  const ui::Response r = ui.interact(id, rect, ui::Sense::Click, button_widget(label));
  const ui::Painter& painter = ui.painter();
  const float radius = pill_radius(rect.height());
  painter.rect_filled(rect, radius, palette.accent);
  // Pressed is tested first because a pressed button is usually hovered as well; the darker wash
  // must win.
  if (r.pressed)
    painter.rect_filled(rect, radius, {0, 0, 0, 40});
  else if (r.hovered)
    painter.rect_filled(rect, radius, {0, 0, 0, 20});
  const float cy = rect.center().y;
  float lw = 0;
  if (!label.empty()) {
    const text::GalleyRef g = layout(painter, label, font("ui-semibold", 13), palette.on_accent);
    lw = g->width();
    // The label is placed from the left edge, not centred, so the rect should have the width from
    // primary_button_width: for a label 40 wide with an icon, 14 + 40 + 6 + 16 + 14 = 90.
    paint_at(painter, {rect.min.x + 14, cy - g->height() / 2}, *g, palette.on_accent);
  }
  if (icon != nullptr) paint_icon16(painter, icon, {rect.min.x + 14 + lw + 6, cy - 8}, palette.on_accent);
  return r;
}

float primary_button_width(const ui::Ui& ui, std::string_view label, bool with_icon) {
  return label_width(ui.painter(), label, font("ui-semibold", 13)) + 28 + (with_icon ? 22.0f : 0.0f);
}

ui::Response secondary_button(ui::Ui& ui, const theme::Palette& palette, const ui::Rect& rect,
                              std::string_view label, const ui::Id& id) {
  const ui::Response r = ui.interact(id, rect, ui::Sense::Click, button_widget(label));
  const ui::Painter& painter = ui.painter();
  const float radius = pill_radius(rect.height());
  shadowed_face(painter, rect, radius, palette.control, palette.raised);
  // Painted after the face, which would otherwise cover it.
  if (auto wash = hover_fill(ui, r, palette, false)) painter.rect_filled(rect, radius, *wash);
  if (!label.empty()) {
    const text::GalleyRef g = layout(painter, label, font("ui-medium", 13), palette.ink);
    paint_at(painter, rect.center() - g->size() * 0.5f, *g, palette.ink);
  }
  return r;
}

float secondary_button_width(const ui::Ui& ui, std::string_view label) {
  // Not rounded, unlike Button::width. The font must match the one in secondary_button.
  return label_width(ui.painter(), label, font("ui-medium", 13)) + 28;
}

void stroke_inside(const ui::Painter& p, const ui::Rect& r, float radius, float width, Colour c) {
  // The path runs along the middle of the stroke, so it moves in by half the width: radius 10 and
  // width 1 give a path 0.5 inside with radius 9.5. The clamp keeps a square corner from getting a
  // negative radius.
  p.rect_stroke(r.expand(-width / 2), std::max(0.0f, radius - width / 2), width, c);
}

void stroke_outside(const ui::Painter& p, const ui::Rect& r, float radius, float width, Colour c) {
  p.rect_stroke(r.expand(width / 2), radius + width / 2, width, c);
}

}  // namespace tolvane::widgets

namespace tolvane::pages {

ui::Response button(ui::Ui& ui, const theme::Palette& palette, std::string_view label,
                    widgets::ButtonStyle style) {
  // The fields are set by position, so reordering Button's members changes what these values mean.
  // Height 24 selects the 12-point font and 20 of padding: a label 33.6 wide makes a button 54
  // wide.
  const widgets::Button b{std::string(label), nullptr, 24, style, false, true};
  const ui::Rect rect = ui.allocate({b.width(ui.painter()), 28});
  // Equal labels under one Ui yield equal ids, so such buttons need Uis with different ids.
  return b.show(ui, palette, rect, ui.id().with(label));
}

}  // namespace tolvane::pages
