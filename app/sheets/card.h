#pragma once
// The modal card the sheets, the palette and the shortcuts overlay share:
// its shadow and face, and the footer band along its rounded bottom.

#include "app/ui/geometry.h"
#include "app/ui/painter.h"
#include "app/ui/theme.h"

namespace tolvane::sheets {

// The modal shadow and the `surface` face, corners rounded 16.
void modal_card(const ui::Painter& painter, const theme::Palette& palette, const ui::Rect& card);
// The card's bottom `height` in `fill`, its lower corners rounded 16 and
// the upper square, with a 1-point `separator` rule along its top.
void footer_band(const ui::Painter& painter, const theme::Palette& palette, const ui::Rect& card, float height);

}  // namespace tolvane::sheets
