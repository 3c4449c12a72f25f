#pragma once
// Toolbar capsules: a translucent pill raised by the palette's control
// shadow that holds icon buttons side by side, optionally with thin
// dividers between them.

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/ui/interact.h"
#include "app/ui/painter.h"
#include "app/ui/theme.h"
#include "app/ui/widgets/buttons.h"

namespace tolvane::widgets {

// One button of a capsule.
struct CapsuleItem {
  std::string label;     // its tooltip and part of its id; never painted
  Icon icon = nullptr;   // none when null
  bool enabled = true;   // clickable, with hover looks
  bool active = false;   // its function is on (a panel is open)
};

// The capsule's background in `rect`: a `glass` pill over the control shadow.
void capsule(const ui::Painter& painter, const ui::Rect& rect, const theme::Palette& palette);

// A 1 × 16 `separator` line from (x, centre_y − 8).
void capsule_divider(const ui::Painter& painter, const theme::Palette& palette, float x,
                     float centre_y);

// An icon-only button under the Ui's id combined with ("toolbar-button",
// label); the label is its tooltip, shown only while it is enabled.
ui::Response toolbar_button(ui::Ui& ui, const ui::Rect& rect, const theme::Palette& palette,
                            std::string_view label, bool enabled, bool active, Icon icon);

// A 32-high capsule from `left`, its buttons `button_width` wide (1 point
// apart when `dividers`), centred on `centre_y`. Returns the capsule's rect
// and one response per item, in order.
std::pair<ui::Rect, std::vector<ui::Response>> button_capsule(
    ui::Ui& ui, const theme::Palette& palette, bool dividers, std::span<const CapsuleItem> items,
    float left, float centre_y, float button_width);

}  // namespace tolvane::widgets
