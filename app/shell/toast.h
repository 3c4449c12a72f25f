#pragma once
// Toasts: short messages in pill cards stacked above the bottom of the
// reading area, each living four seconds.

#include <string>
#include <vector>

#include "app/ui/interact.h"
#include "app/ui/theme.h"

namespace tolvane::app {

struct Toast {
  std::string text;
  double time = 0;  // the interaction clock when it was added
};

inline constexpr double TOAST_LIFETIME = 4.0;

// Removes the toasts of age TOAST_LIFETIME or more; order kept.
void expire_toasts(std::vector<Toast>& toasts, double now);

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

}  // namespace tolvane::app
