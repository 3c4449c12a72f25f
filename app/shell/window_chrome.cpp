/*
 * Derives the toolbar's left-end rectangle and the frame time, each empty when its source is
 * missing.
 */
#include "app/shell/window_chrome.h"

#include "app/menus/app_menu.h"
#include "app/shell/bible_app.h"

namespace tolvane::app::window_chrome {

std::optional<ui::Rect> traffic_light_rect(bool has_menu, const ui::Rect& content, float toolbar_height) {
  if (!has_menu) return std::nullopt;
  return app_menu::button_rect(content, toolbar_height);
}

std::optional<double> frame_interval(const Viewport& viewport) {
  const std::optional<double> hz = viewport.refresh_rate();
  // A rate below 1 counts as unknown, which keeps zero from the division; 60 gives about 0.0167.
  if (!hz || *hz < 1) return std::nullopt;
  return 1.0 / *hz;
}

}  // namespace tolvane::app::window_chrome
