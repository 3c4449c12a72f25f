// Paints the app icon the onboarding shows into a 256 x 256 RGBA PNG, the
// window's built-in icon: tolvane_icon data/icon-256.png (under X; Xvfb
// will do). The icon is painted over black and over white and its alpha
// taken from the difference, so its rounded corners stay transparent.

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/onboarding/onboarding.h"
#include "app/ui/painter.h"
#include "app/ui/png.h"
#include "app/ui/window.h"

using namespace tolvane;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tolvane_icon OUT.png\n");
    return 2;
  }
  constexpr int SIDE = 256;
  ui::WindowOptions options;
  options.width = 640;
  options.height = 440;
  options.title = "Tolvane icon";
  options.focus_on_show = false;
  auto window = ui::Window::open(options);
  if (!window) {
    std::fprintf(stderr, "error: %s\n", window.error().full().c_str());
    return 1;
  }
  const float side = SIDE / (*window)->pixels_per_point();
  ui::Image shots[2];
  for (int pass = 0; pass < 2; ++pass) {
    const std::uint8_t level = pass == 0 ? 0 : 255;
    (*window)->frame(
        [&](ui::Painter& painter, ui::Rect) {
          const ui::Rect rect{{0, 0}, {side, side}};
          painter.rect_filled(rect, 0, {level, level, level, 255});
          onboarding::app_icon(painter, rect);
        },
        &shots[pass]);
  }
  if (shots[0].width < SIDE || shots[0].height < SIDE || shots[1].width != shots[0].width) {
    std::fprintf(stderr, "error: the window was not read back\n");
    return 1;
  }
  ui::Image icon;
  icon.width = icon.height = SIDE;
  icon.rgba.resize(static_cast<std::size_t>(SIDE) * SIDE * 4);
  for (int y = 0; y < SIDE; ++y)
    for (int x = 0; x < SIDE; ++x) {
      const std::size_t from = (static_cast<std::size_t>(y) * shots[0].width + x) * 4;
      const std::size_t to = (static_cast<std::size_t>(y) * SIDE + x) * 4;
      const std::uint8_t* black = &shots[0].rgba[from];
      const std::uint8_t* white = &shots[1].rgba[from];
      // Over black a pixel is a·c, over white a·c + (1 − a): the
      // difference of the two is 1 − a.
      int spread = 0;
      for (int c = 0; c < 3; ++c) spread = std::max(spread, white[c] - black[c]);
      const int alpha = std::clamp(255 - spread, 0, 255);
      for (int c = 0; c < 3; ++c)
        icon.rgba[to + c] = alpha == 0 ? 0
                                       : static_cast<std::uint8_t>(std::clamp(
                                             static_cast<int>(std::lround(black[c] * 255.0 / alpha)), 0, 255));
      icon.rgba[to + 3] = static_cast<std::uint8_t>(alpha);
    }
  if (auto written = ui::write_png(argv[1], icon); !written) {
    std::fprintf(stderr, "error: %s\n", written.error().full().c_str());
    return 1;
  }
  return 0;
}
