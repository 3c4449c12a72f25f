#pragma once
// One line of text placed on a band by its capital height, the rule every
// page, popover and sheet places its labels with.

#include <string_view>

#include "app/ui/painter.h"
#include "app/ui/text.h"
#include "app/ui/theme.h"

namespace tolvane::pages {

// How far below a band's middle the baseline of `font` lies: its size times
// 0.4345 for the serif families, 0.36376953125 for the others.
float baseline_offset(const text::FontId& font);
// The first row's baseline below the galley's origin (0.8 × its height
// without a glyph).
float first_baseline(const text::Galley& g);

// The width `s` takes on one line in `font`.
float text_width(const ui::Painter& painter, std::string_view s, const text::FontId& font);

// Paints `s` unwrapped in `font` so that its baseline lies at
// top + line_height / 2 + baseline_offset(font); its left edge at x, or its
// right edge when `right`. Returns its width.
float text(const ui::Painter& painter, std::string_view s, const text::FontId& font, theme::Colour colour,
           bool right, float x, float top, float line_height);
// Paints `s` unwrapped in `font` with its box centred on `centre_y`; its left
// edge at x, or its right edge when `right`. Returns its width.
float centred_line(const ui::Painter& painter, std::string_view s, const text::FontId& font, theme::Colour colour,
                   bool right, float x, float centre_y);

}  // namespace tolvane::pages
