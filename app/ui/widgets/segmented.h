#pragma once
// Controls that choose one of a few labelled options: segmented controls (a
// `fill` track whose selected segment is a raised knob) and free-standing
// pill tabs. The segmented controls return a choice only when a segment
// other than the selected one was clicked; the caller stores it.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "app/ui/interact.h"
#include "app/ui/painter.h"
#include "app/ui/theme.h"
#include "app/ui/widgets/buttons.h"

namespace tolvane::widgets {

// Equal segments over the Ui's available width, 32 high at the layout
// cursor; segment ids are the Ui's id combined with ("seg", label).
std::optional<std::size_t> segmented(ui::Ui& ui, const theme::Palette& palette,
                                     std::span<const std::string_view> labels,
                                     std::size_t selected);

// Segments as wide as their labels (measured in the selected font whichever
// is selected), the track's right edge at `right`, centred on `centre_y`;
// segment ids are `id` combined with the index.
std::optional<std::size_t> segmented_fit(ui::Ui& ui, const theme::Palette& palette,
                                         const ui::Id& id,
                                         std::span<const std::string_view> labels,
                                         std::size_t selected, float right, float centre_y);

// As segmented_fit, each label measured in its own font, 2 points apart;
// also returns the track's rect.
std::pair<ui::Rect, std::optional<std::size_t>> segmented_tight(
    ui::Ui& ui, const theme::Palette& palette, const ui::Id& id,
    std::span<const std::string_view> labels, float right, float centre_y, std::size_t selected);

// A tab button with an optional coloured dot before the label and a count after it.
ui::Response pill_tab(ui::Ui& ui, const theme::Palette& palette, const ui::Rect& rect,
                      std::string_view label, std::optional<std::string_view> count,
                      std::optional<Colour> dot, bool selected, const ui::Id& id);
// The width pill_tab's content takes, 12 points of space at each end.
float pill_tab_width(const ui::Painter& painter, std::string_view label,
                     std::optional<std::string_view> count, bool selected, bool dot);

}  // namespace tolvane::widgets
