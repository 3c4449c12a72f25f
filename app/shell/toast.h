#pragma once
// Toasts: short messages in pill cards stacked above the bottom of the
// reading area, each living four seconds from the frame that first draws
// it (one made at the end of a long wait is still seen whole).

#include <optional>
#include <string>
#include <vector>

#include "app/ui/interact.h"
#include "app/ui/theme.h"

namespace tolvane::app {

struct Toast {
  std::string text;
  // The interaction clock of the frame that first drew it; none before.
  std::optional<double> shown{};
};

inline constexpr double TOAST_LIFETIME = 4.0;

// Removes the toasts shown TOAST_LIFETIME or more ago; order kept.
void expire_toasts(std::vector<Toast>& toasts, double now);
// Stamps the toasts not shown before as shown at `now`, the clock when
// they are drawn (not the start of a frame that may have spent seconds on
// the work they tell of); the time the first of them goes, none without any.
std::optional<double> show_toasts(std::vector<Toast>& toasts, double now);

struct ToastColours {
  theme::Colour text, fill, icon, divider;
};
// Inverted against the look: a dark card in light themes, a light one in
// dark themes.
ToastColours toast_colours(bool dark, std::uint8_t theme);

struct ToastClicks {
  bool retry = false;
  bool dismiss = false;
};

// One card, its bottom edge centred on `bottom_centre`; returns the card's
// rectangle. Only an actionable card (with "Retry") reacts to clicks.
ui::Rect toast_card(ui::Ui& ui, const ui::Id& id, ui::Vec2 bottom_centre, const std::string& text, bool actionable,
                    const ToastColours& colours, ToastClicks& clicks);

// A card like a toast for work that is still running ("Importing …"),
// with a bar that sweeps across under its text; `elapsed` is the work's
// age in seconds, which places the sweep. Returns the card's rectangle.
ui::Rect progress_card(ui::Ui& ui, const ui::Id& id, ui::Vec2 bottom_centre, const std::string& text, double elapsed,
                       const ToastColours& colours);
// The frames a progress card asks for while it shows.
inline constexpr double PROGRESS_FRAME = 1.0 / 30;

}  // namespace tolvane::app
