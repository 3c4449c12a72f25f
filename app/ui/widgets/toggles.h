#pragma once
// On/off and value controls: the switch, the checkbox with its label, the
// painted radio mark and a stepped horizontal slider with tick marks.

#include <cstddef>
#include <string_view>
#include <utility>

#include "app/ui/interact.h"
#include "app/ui/painter.h"
#include "app/ui/theme.h"
#include "app/ui/widgets/buttons.h"

namespace tolvane::widgets {

// A 40 × 24 switch with its right edge at `right`, centred on `centre_y`,
// under `id`. A click flips `value`; the knob slides over 0.12 s.
ui::Response toggle(ui::Ui& ui, const theme::Palette& palette, const ui::Id& id, bool& value,
                    float right, float centre_y);

// A box in `box` (16 points square) with `label` 8 points right of it, under
// the Ui's id combined with ("check", label). It changes nothing: the caller
// flips its setting when the response is clicked.
ui::Response checkbox(ui::Ui& ui, const theme::Palette& palette, const ui::Rect& box,
                      bool checked, std::string_view label);

// The radio mark of radius 8 at (centre_x, centre_y). Paints only: the
// caller's row interacts.
void radio(const ui::Painter& painter, const theme::Palette& palette, bool selected, bool hovered,
           float centre_x, float centre_y);

// A slider over `rect` under `id`, stepping `value` in multiples of `step`
// within range (min, max), with `ticks` evenly spread tick marks when above
// one. Clicks and drags write the value; returns whether it changed. A range
// with min above max or a step that is not positive is a programming error.
bool slider(ui::Ui& ui, const theme::Palette& palette, const ui::Rect& rect, const ui::Id& id,
            float& value, std::pair<float, float> range, float step, std::size_t ticks);

}  // namespace tolvane::widgets
