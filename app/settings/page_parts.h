#pragma once
// The card and row look every settings page shares.

#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "app/settings/settings_ui.h"
#include "app/ui/widgets/buttons.h"

namespace tolvane::settings_ui {

inline const text::FontId UI_13{"ui", 13};
inline const text::FontId UI_12{"ui", 12};
inline const text::FontId MEDIUM_13{"ui-medium", 13};
inline const text::FontId SEMIBOLD_13{"ui-semibold", 13};

// A text format of a font and colour, with an optional line height and
// letter spacing in points.
inline text::TextFormat format(const text::FontId& font, Colour colour, std::optional<float> line_height = {},
                               float spacing = 0) {
  text::TextFormat f;
  f.font = font;
  f.colour = colour;
  f.line_height = line_height;
  f.extra_letter_spacing = spacing;
  return f;
}

// A button of a style, height and optional icon.
inline widgets::Button button(std::string_view label, widgets::ButtonStyle style, float height,
                              icons::Icon icon = nullptr, bool enabled = true, bool icon_right = false) {
  widgets::Button b;
  b.label = std::string(label);
  b.style = style;
  b.height = height;
  b.icon = icon;
  b.enabled = enabled;
  b.icon_right = icon_right;
  return b;
}

struct Card {
  ui::Rect rect;
  std::vector<ui::Rect> rows;
};

// A card across the area at its cursor: its rows of these heights, 1 point
// apart, with separators from the second row on.
Card card(ui::Ui& ui, const theme::Palette& palette, std::span<const float> heights);
inline Card card(ui::Ui& ui, const theme::Palette& palette, std::initializer_list<float> heights) {
  return card(ui, palette, std::span<const float>(heights.begin(), heights.size()));
}

// The row's label (and hint under it) at the card's left + 16.
void row_label(const ui::Painter& painter, const theme::Palette& palette, const ui::Rect& row,
               std::string_view label, std::optional<std::string_view> hint = std::nullopt);

// A button at its own width, the right edge at `right`, centred on the row.
ui::Response row_button(ui::Ui& ui, const theme::Palette& palette, const ui::Id& id, std::string_view label,
                        icons::Icon icon, widgets::ButtonStyle style, float height, float right,
                        float centre_y, bool enabled = true);

// The texts of one state of a destructive card: its label, hint and button.
struct StepTexts {
  std::string_view label, hint, button;
};

// A one-row card whose destructive action takes two clicks: the first turns
// on `confirming` (the second texts and a Cancel), the second returns true
// and turns it off.
bool two_step_card(ui::Ui& ui, const theme::Palette& palette, const ui::Id& id, bool& confirming,
                   const StepTexts& first, const StepTexts& second);

}  // namespace tolvane::settings_ui
