/*
 * Paints badges, key caps and the navigation row, and opens the floating ImGui windows that
 * overlays are drawn in. Text is laid out as a single unwrapped line and placed by its vertical
 * centre; the width functions use the same layout, so a caller can reserve room before painting.
 * The badge and keycap overloads that take a Ui paint through the Painter versions and then record
 * the returned rect, while rows and backdrops register through ui.interact for a response. An Area
 * opens its window during construction, and everything drawn through its Ui has to come before
 * close().
 */
#include "app/ui/widgets/badges.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

namespace tolvane::widgets {

namespace {

const text::FontId BADGE_FONT{"ui-semibold", 11};
const text::FontId KEYCAP_FONT{"ui-medium", 11};

text::GalleyRef layout(const ui::Painter& painter, std::string_view s, const text::FontId& font,
                       Colour colour) {
  return painter.fonts().layout_no_wrap(std::string(s), font, colour);
}

// Only the width is wanted, so the colour is a placeholder; empty text gives 0 without a layout.
float width_of(const ui::Painter& painter, std::string_view s, const text::FontId& font) {
  return s.empty() ? 0.0f : layout(painter, s, font, text::PLACEHOLDER)->width();
}

// Paints a line with its left edge at `x`, vertically centred on `centre_y`.
void paint_left(const ui::Painter& painter, const text::Galley& g, float x, float centre_y,
                Colour colour) {
  // The galley's own rect need not start at its origin, so its minimum is subtracted: with
  // rect.min.x = 2 and x = 10 the origin goes to 8 and the line still begins at 10.
  painter.galley({x - g.rect.min.x, centre_y - g.height() / 2 - g.rect.min.y}, g, colour);
}

void paint_right(const ui::Painter& painter, const text::Galley& g, float right, float centre_y,
                 Colour colour) {
  paint_left(painter, g, right - g.width(), centre_y, colour);
}


// An absent face tells badge() to draw a border stroke instead of a fill.
struct BadgeLook {
  std::optional<Colour> face;
  Colour text;
};

BadgeLook look(BadgeKind kind, const theme::Palette& p) {
  switch (kind) {
    case BadgeKind::Neutral: return {p.fill, p.ink_2};
    case BadgeKind::Accent: return {p.accent_soft, p.accent};
    case BadgeKind::Solid: return {p.accent, p.on_accent};
    case BadgeKind::Success: return {ui::fade(p.success, 0.14f), p.success};
    case BadgeKind::Danger: return {ui::fade(p.danger, 0.14f), p.danger};
    case BadgeKind::Outline: return {std::nullopt, p.ink_2};
  }
  // Reached only by a value outside the enumerators, such as a number cast to BadgeKind; it gets
  // the Neutral look.
  return {p.fill, p.ink_2};
}

// Begins a bare window exactly over `rect` and leaves it open and current: the caller owes one
// ImGui::End(), which Area::close() makes.
ImDrawList* open_window(std::string_view id, const ui::Rect& rect) {
  // The toolkit knows the window by our id's hash; no text of ours is in its name.
  const std::string name = fmt::format("##area-{:016x}", ui::Id(id).hash());
  ImGui::SetNextWindowPos({rect.min.x, rect.min.y});
  ImGui::SetNextWindowSize({rect.width(), rect.height()});
  // Padding and border would inset or outline the content, and the style's minimum size would
  // enlarge a small rect, so all are zeroed for this Begin.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, {0, 0});
  ImGui::Begin(name.c_str(), nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBackground |
                   ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoFocusOnAppearing |
                   ImGuiWindowFlags_NoNav);
  // The count must match the four pushes above. Popping straight after Begin keeps the zeroed
  // styles from reaching windows opened inside this one.
  ImGui::PopStyleVar(4);
  // Shown later in the frame means lying higher.
  ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
  return ImGui::GetWindowDrawList();
}

}  // namespace

// --- badges and keycaps ------------------------------------------------------------

float badge_width(const ui::Painter& painter, BadgeKind kind, std::string_view text) {
  const float extra = kind == BadgeKind::Success ? 11.0f : 0.0f;
  // Success needs 11 more because its text starts at 18 instead of 7: text 30 wide gives 44
  // normally and 55 with the dot, which is 18 + 30 + 7. The minimum of 20 equals the badge's
  // height.
  return std::max(20.0f, width_of(painter, text, BADGE_FONT) + 14 + extra);
}

ui::Rect badge(const ui::Painter& painter, const theme::Palette& palette, BadgeKind kind,
               std::string_view text, float x, float centre_y) {
  const float w = badge_width(painter, kind, text);
  const ui::Rect rect{{x, centre_y - 10}, {x + w, centre_y + 10}};
  const BadgeLook l = look(kind, palette);
  if (l.face)
    painter.rect_filled(rect, 10, *l.face);
  else
    stroke_inside(painter, rect, 10, 1, palette.border);
  float text_x = x + 7;
  if (kind == BadgeKind::Success) {
    // The dot covers x + 7 to x + 13, leaving 5 points before the text.
    painter.circle_filled({x + 10, centre_y}, 3, palette.success);
    text_x = x + 18;
  }
  if (!text.empty()) paint_left(painter, *layout(painter, text, BADGE_FONT, l.text), text_x, centre_y, l.text);
  return rect;
}

ui::Rect badge(ui::Ui& ui, const theme::Palette& palette, BadgeKind kind, std::string_view text,
               float x, float centre_y) {
  const ui::Rect rect = badge(ui.painter(), palette, kind, text, x, centre_y);
  // The text is part of the id, so badges with equal text under one Ui share an id.
  ui.record(ui.id().with("badge").with(text), rect, {ui::Role::Badge, text, true, false});
  return rect;
}

float keycap_width(const ui::Painter& painter, std::string_view text) {
  // Rounding comes last: text 13.4 wide gives 23.4 and then 23, while text 8.7 wide gives 18.7 and
  // is raised to 20.
  return std::round(std::max(20.0f, width_of(painter, text, KEYCAP_FONT) + 10));
}

// Must keep the same formula as the string overload, or room reserved from the text would differ
// from the cap painted from its galley.
float keycap_width(const text::Galley& text) {
  return std::round(std::max(20.0f, (text.empty() ? 0.0f : text.width()) + 10));
}

text::GalleyRef keycap_text(const ui::Painter& painter, const theme::Palette& palette, std::string_view text) {
  return layout(painter, text, KEYCAP_FONT, palette.ink_2);
}

ui::Rect keycap(const ui::Painter& painter, const theme::Palette& palette, const text::Galley& text, float x,
                float centre_y) {
  const float w = keycap_width(text);
  const ui::Rect rect{{x, centre_y - 10}, {x + w, centre_y + 10}};
  painter.rect_filled(rect, 5, palette.fill);
  // The stroke lies outside the rect, so the painted cap reaches half a point beyond the rect that
  // is returned.
  stroke_outside(painter, rect, 5, 0.5f, palette.border);
  // The key's lower lip.
  painter.line_segment({rect.min.x + 2, rect.max.y - 0.25f}, {rect.max.x - 2, rect.max.y - 0.25f},
                       0.5f, palette.border);
  if (!text.empty()) paint_left(painter, text, rect.center().x - text.width() / 2, centre_y, palette.ink_2);
  return rect;
}

ui::Rect keycap(const ui::Painter& painter, const theme::Palette& palette, std::string_view text,
                float x, float centre_y) {
  return keycap(painter, palette, *keycap_text(painter, palette, text), x, centre_y);
}

ui::Rect keycap(ui::Ui& ui, const theme::Palette& palette, const text::Galley& text, float x, float centre_y) {
  const ui::Rect rect = keycap(ui.painter(), palette, text, x, centre_y);
  // A galley without a job is recorded with empty text. The view points into the galley's job, so
  // the galley has to live until record() returns.
  const std::string_view shown = text.job ? std::string_view(text.job->text) : std::string_view();
  ui.record(ui.id().with("keycap").with(shown), rect, {ui::Role::Keycap, shown, true, false});
  return rect;
}

ui::Rect keycap(ui::Ui& ui, const theme::Palette& palette, std::string_view text, float x,
                float centre_y) {
  return keycap(ui, palette, *keycap_text(ui.painter(), palette, text), x, centre_y);
}

// --- the navigation row -------------------------------------------------------------

ui::Response disclosure_row(ui::Ui& ui, const theme::Palette& palette, const DisclosureRow& row) {
  const ui::Rect rect = ui.allocate({ui.available_width(), 32});
  const ui::Id id = ui.id().with("disclosure-row").with(row.label);
  const ui::Response r =
      ui.interact(id, rect, ui::Sense::Click, {ui::Role::Row, row.label, true, row.selected});
  const ui::Painter& painter = ui.painter();
  // A selected row skips hover_fill altogether, so it shows no hover or press wash and its hover
  // animation is not advanced.
  if (row.selected)
    painter.rect_filled(rect, 8, palette.accent_soft);
  else if (auto wash = hover_fill(ui, r, palette, false))
    painter.rect_filled(rect, 8, *wash);

  const float cy = rect.center().y;
  // With an indent of 12 the icon spans 20 to 36 from the row's left edge and the label starts at
  // 44.
  float x = rect.min.x + 8 + row.indent;
  if (row.icon != nullptr) {
    row.icon(painter, {{x, cy - 8}, {x + 16, cy + 8}}, row.icon_colour.value_or(palette.accent));
    x += 24;
  }
  if (!row.label.empty()) {
    const Colour ink = row.selected ? palette.accent : palette.ink;
    const text::FontId font{row.selected ? "ui-semibold" : "ui", 13};
    paint_left(painter, *layout(painter, row.label, font, ink), x, cy, ink);
  }

  float xr = rect.max.x - 8;
  // This tests whether a chevron is wanted at all; the value inside then picks its direction, so a
  // collapsed row still gets one. The right-hand text moves in to 32, clear of the box that starts
  // at 22.
  if (row.disclosure) {
    const Colour ink = row.selected ? palette.accent : palette.ink_3;
    const ui::Rect box{{rect.max.x - 22, cy - 6}, {rect.max.x - 10, cy + 6}};
    if (*row.disclosure)
      icons::chevron_down(painter, box, ink);
    else
      icons::disclosure(painter, box, ink);
    xr = rect.max.x - 32;
  }
  if (row.detail && !row.detail->empty()) {
    const Colour ink = row.selected ? palette.accent : palette.ink_3;
    const text::FontId font{row.selected ? "ui-medium" : "ui", 12};
    paint_right(painter, *layout(painter, *row.detail, font, ink), xr, cy, ink);
  }
  if (row.count && !row.count->empty())
    paint_right(painter, *layout(painter, *row.count, {"ui-medium", 11}, palette.ink_3), xr, cy,
                palette.ink_3);
  return r;
}

// --- floating areas and the backdrop ------------------------------------------------------

Area::Area(const ui::Ui& parent, std::string_view id, const ui::Rect& rect)
    : rect_(rect),
      painter_(open_window(id, rect), parent.painter().fonts(), parent.painter().textures(),
               parent.painter().pixels_per_point()),
      ui_(parent.interaction(), painter_, rect, ui::Id(id)) {
  // Widgets in the area follow the parent's enabled state. By now the window is open: painter_ is
  // declared before ui_, so open_window runs before the Ui that refers to that painter is built.
  ui_.set_enabled(parent.enabled());
}

Area::~Area() { close(); }

// The flag lets an explicit close() be followed by the destructor with a single End(). ImGui ends
// the innermost window, so areas opened inside this one must be closed first.
void Area::close() {
  if (!open_) return;
  open_ = false;
  ImGui::End();
}

ui::Response modal_backdrop(Area& area, const ui::Rect& content, const theme::Palette& palette,
                            bool& clicked) {
  ui::Ui& ui = area.ui();
  // Only the size of `content` is used; the position comes from the area's own layout cursor.
  const ui::Rect rect = ui.allocate(content.size());
  const ui::Response r = ui.interact(ui.id(), rect, ui::Sense::Click, {ui::Role::Backdrop, {}, true, false});
  ui.painter().rect_filled(rect, 0, palette.scrim);
  if (r.clicked) clicked = true;
  // Ending the window here lets the sheet open as a later window above the scrim. The caller must
  // not draw through the area afterwards.
  area.close();
  return r;
}

}  // namespace tolvane::widgets
