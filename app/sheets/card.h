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

// Where a sheet `width` × `height` goes in `content`: `top` below the
// content's top and centred, or higher when it would run past the bottom,
// and no taller than the content leaves (less `margin` at either end). A
// sheet cut short keeps its header and footer and scrolls what lies
// between.
ui::Rect place_sheet(const ui::Rect& content, float width, float height, float top, float margin = 8);

}  // namespace tolvane::sheets
