#pragma once
// One line of text in a line box, as the sheets, the palette and the
// shortcuts overlay paint their labels.

#include <string>
#include <string_view>

#include "app/ui/painter.h"
#include "app/ui/text.h"

namespace tolvane::sheets {

enum class Anchor : std::uint8_t { Left, Centre, Right };

// Paints `text` on one line, vertically centred in the box of `height` from
// `top`, starting at `x` (centred on it, or ending at it); returns its width.
float line(const ui::Painter& painter, std::string text, const text::FontId& font, ui::Colour colour, float x,
           float top, float height, Anchor anchor = Anchor::Left);
// The same for a line laid out before (kept between frames).
float line(const ui::Painter& painter, const text::Galley& line, ui::Colour colour, float x, float top, float height,
           Anchor anchor = Anchor::Left);

}  // namespace tolvane::sheets
