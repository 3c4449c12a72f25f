#pragma once
// What the window's frame gives the toolbar on this platform: the window
// manager draws the title bar, so the band under it holds only our controls
// and nothing there drags the window. The left end of the toolbar holds the
// application menu's button where other systems keep their window buttons.

#include <optional>

#include "app/ui/geometry.h"

namespace tolvane::app {

class Viewport;

namespace window_chrome {

// The rectangle the toolbar lays itself out after: the menu button's, or
// none when there is no menu.
std::optional<ui::Rect> traffic_light_rect(bool has_menu, const ui::Rect& content, float toolbar_height);
// Seconds between the screen's frames, when it says.
std::optional<double> frame_interval(const Viewport& viewport);

}  // namespace window_chrome
}  // namespace tolvane::app
