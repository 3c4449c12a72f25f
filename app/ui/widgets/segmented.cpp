/*
 * Draws rows of rounded choices and reports clicks, holding no state between frames: the caller
 * passes in the selected index each time and stores what comes back. The three segmented controls
 * differ in how they work out segment widths; segmented_fit and segmented_tight leave placing and
 * painting to fitted, while segmented divides the width itself, and all of them hand each segment
 * to one helper that registers, paints and tests it. Pill tabs stand apart: the caller gives the
 * rectangle, usually sized beforehand with pill_tab_width, whose sums have to match the painting.
 */
#include "app/ui/widgets/segmented.h"

#include <string>
#include <vector>

namespace tolvane::widgets {

namespace {

// The selected label is set in another weight, so its width can change with the selection;
// measuring and painting must pick the same font.
const text::FontId SELECTED{"ui-semibold", 13};
const text::FontId OTHER{"ui-medium", 13};

text::GalleyRef layout(const ui::Painter& painter, std::string_view s, const text::FontId& font,
                       Colour colour) {
  return painter.fonts().layout_no_wrap(std::string(s), font, colour);
}

float width_of(const ui::Painter& painter, std::string_view s, const text::FontId& font) {
  return s.empty() ? 0.0f : layout(painter, s, font, text::PLACEHOLDER)->width();
}

// A galley's bounds need not start at its origin, so their corner is subtracted: with bounds from
// (1, 2), a top-left of (10, 10) puts the origin at (9, 8).
void paint_at(const ui::Painter& painter, ui::Vec2 top_left, const text::Galley& g, Colour c) {
  painter.galley(top_left - g.rect.min, g, c);
}

// One segment: registered, painted, and whether it was clicked.
bool segment(ui::Ui& ui, const theme::Palette& palette, const ui::Rect& rect,
             std::string_view label, bool selected, const ui::Id& id) {
  const ui::Response r =
      ui.interact(id, rect, ui::Sense::Click, {ui::Role::Segment, label, true, selected});
  const ui::Painter& painter = ui.painter();
  const float radius = pill_radius(rect.height());
  // The selected segment gets the raised face and no hover wash.
  if (selected) {
    shadowed_face(painter, rect, radius, palette.knob, palette.raised);
  } else if (auto wash = hover_fill(ui, r, palette, false)) {
    painter.rect_filled(rect, radius, *wash);
  }
  if (!label.empty()) {
    const Colour ink = selected ? palette.ink : palette.ink_2;
    const text::GalleyRef g = layout(painter, label, selected ? SELECTED : OTHER, ink);
    paint_at(painter, rect.center() - g->size() * 0.5f, *g, ink);
  }
  return r.clicked;
}

// Half the 32-point track height, which makes the ends full half circles.
constexpr float TRACK_RADIUS = 16;

// A right-aligned track of segments `widths` wide, `gap` apart.
std::pair<ui::Rect, std::optional<std::size_t>> fitted(
    ui::Ui& ui, const theme::Palette& palette, const ui::Id& id,
    std::span<const std::string_view> labels, std::span<const float> widths, float gap,
    std::size_t selected, float right, float centre_y) {
  // Without labels the gaps count −1, which leaves a 2-point track.
  float total = 4 + gap * (static_cast<float>(widths.size()) - 1);
  // Two points of edge on each side, the gaps and the widths: segments of 60 and 70 with a gap of
  // 2 give 136. With `right` at 300 the track starts at 164, and the segments cover 166 to 226 and
  // 228 to 298.
  for (float w : widths) total += w;
  const ui::Rect track{{right - total, centre_y - 16}, {right, centre_y + 16}};
  ui.painter().rect_filled(track, TRACK_RADIUS, palette.fill);

  std::optional<std::size_t> choice;
  float x = track.min.x + 2;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    const ui::Rect r{{x, track.min.y + 2}, {x + widths[i], track.min.y + 30}};
    // segment() has to stay on the left of the `&&`, since it also paints: with the index test
    // first, the selected segment would never be drawn.
    if (segment(ui, palette, r, labels[i], i == selected, id.with(i)) && i != selected) choice = i;
    x += widths[i] + gap;
  }
  return {track, choice};
}

}  // namespace

// The row is allocated and its track painted before the check for labels, so an empty control
// still takes its 32 points of layout; the early return then avoids dividing by zero. A `selected`
// past the end raises no segment, and a click on any of them is then a choice.
std::optional<std::size_t> segmented(ui::Ui& ui, const theme::Palette& palette,
                                     std::span<const std::string_view> labels,
                                     std::size_t selected) {
  const ui::Rect track = ui.allocate({ui.available_width(), 32});
  ui.painter().rect_filled(track, TRACK_RADIUS, palette.fill);
  if (labels.empty()) return std::nullopt;
  // A track 304 wide with three labels gives segments of 100, starting 2, 102 and 202 points in.
  const float w = (track.width() - 4) / static_cast<float>(labels.size());
  std::optional<std::size_t> choice;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    const float x0 = track.min.x + 2 + static_cast<float>(i) * w;
    const ui::Rect r{{x0, track.min.y + 2}, {x0 + w, track.max.y - 2}};
    // The id comes from the label and not the index, so labels must differ within one Ui or their
    // segments share an id.
    const ui::Id id = ui.id().with("seg").with(labels[i]);
    if (segment(ui, palette, r, labels[i], i == selected, id) && i != selected) choice = i;
  }
  return choice;
}

// Measuring every label in the selected font keeps the track's size and the segment edges fixed
// when the selection moves. The 26 points leave 13 on each side of the centred label.
std::optional<std::size_t> segmented_fit(ui::Ui& ui, const theme::Palette& palette,
                                         const ui::Id& id,
                                         std::span<const std::string_view> labels,
                                         std::size_t selected, float right, float centre_y) {
  std::vector<float> widths;
  widths.reserve(labels.size());
  for (std::string_view l : labels) widths.push_back(width_of(ui.painter(), l, SELECTED) + 26);
  return fitted(ui, palette, id, labels, widths, 0, selected, right, centre_y).second;
}

std::pair<ui::Rect, std::optional<std::size_t>> segmented_tight(
    ui::Ui& ui, const theme::Palette& palette, const ui::Id& id,
    std::span<const std::string_view> labels, float right, float centre_y, std::size_t selected) {
  std::vector<float> widths;
  widths.reserve(labels.size());
  // Here widths follow the selection, so the track can change size with it; returning its rect
  // lets the caller place things beside it.
  for (std::size_t i = 0; i < labels.size(); ++i)
    widths.push_back(width_of(ui.painter(), labels[i], i == selected ? SELECTED : OTHER) + 20);
  return fitted(ui, palette, id, labels, widths, 2, selected, right, centre_y);
}

// Returns the whole response, so unlike the segmented controls it also reports a click on the tab
// already selected.
ui::Response pill_tab(ui::Ui& ui, const theme::Palette& palette, const ui::Rect& rect,
                      std::string_view label, std::optional<std::string_view> count,
                      std::optional<Colour> dot, bool selected, const ui::Id& id) {
  const ui::Response r =
      ui.interact(id, rect, ui::Sense::Click, {ui::Role::Tab, label, true, selected});
  const ui::Painter& painter = ui.painter();
  constexpr float RADIUS = 14;
  if (selected) {
    painter.rect_filled(rect, RADIUS, palette.accent_soft);
  } else if (auto wash = hover_fill(ui, r, palette, false)) {
    painter.rect_filled(rect, RADIUS, *wash);
  }
  const Colour ink = selected ? palette.accent : palette.ink_2;
  const Colour count_ink = selected ? palette.accent : palette.ink_3;
  const float cy = rect.center().y;
  float x = rect.min.x + 12;
  // The dot is 10 wide with 6 points after it: it covers 12 to 22 from the tab's left edge, and
  // the label moves from 12 to 28.
  if (dot) {
    painter.circle_filled({x + 5, cy}, 5, *dot);
    x += 16;
  }
  float lw = 0;
  if (!label.empty()) {
    const text::GalleyRef g = layout(painter, label, selected ? SELECTED : OTHER, ink);
    lw = g->width();
    paint_at(painter, {x, cy - g->height() / 2}, *g, ink);
  }
  if (count && !count->empty()) {
    const text::GalleyRef c = layout(painter, *count, {"ui-medium", 12}, count_ink);
    paint_at(painter, {x + lw + 6, cy - c->height() / 2}, *c, count_ink);
  }
  return r;
}

// Must be given the same label, count, selection and dot as pill_tab and change along with it. A
// label of 40, a dot and a count of 10 need 40 + 24 + 16 + 10 + 6 = 96: the label covers 28 to 68,
// the count 74 to 84, and 12 points remain.
float pill_tab_width(const ui::Painter& painter, std::string_view label,
                     std::optional<std::string_view> count, bool selected, bool dot) {
  float w = width_of(painter, label, selected ? SELECTED : OTHER) + 24;
  if (dot) w += 16;
  if (count) w += width_of(painter, *count, {"ui-medium", 12}) + 6;
  return w;
}

}  // namespace tolvane::widgets
