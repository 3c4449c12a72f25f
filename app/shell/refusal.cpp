/*
 * Paints a full page for a start-up failure, anew on each frame, and reports a click on Quit,
 * leaving the quitting itself to the caller. A single y position runs down the page: each
 * paragraph returns its wrapped height, which places the next text and finally the button.
 */
#include "app/shell/refusal.h"

#include <algorithm>
#include <string>

#include "app/ui/widgets/buttons.h"

namespace tolvane::app {
namespace {

constexpr float WIDTH = 520;

// A paragraph wrapped to the page's width, drawn at `y`; returns its height.
float paragraph(ui::Ui& ui, int index, const std::string& s, text::FontId font, theme::Colour colour, float x,
                float y, float width) {
  auto& painter = ui.painter();
  const text::Galley g = painter.fonts().layout(text::LayoutJob::simple(s, font, colour, width));
  painter.galley({x, y}, g, colour);
  // The text is also recorded as a label; the index makes the id, so each paragraph needs its own.
  ui.record(ui::Id("refusal-text", index), ui::Rect::from_min_size({x, y}, {width, g.height()}),
            {ui::Role::Label, s});
  return g.height();
}

}  // namespace

bool refusal_page(ui::Ui& ui, const theme::Palette& palette, ui::Rect area, const Error& error,
                  const std::filesystem::path& path) {
  auto& painter = ui.painter();
  painter.rect_filled(area, 0, palette.paper);
  // Keeps 24 free at each side in a narrow window: an area 400 wide gives 352.
  const float width = std::min(WIDTH, area.width() - 48);
  const float x = area.center().x - width / 2;
  // Starts 120 above the middle, but never less than 24 from the top: an area 200 high would give
  // -20 and gets 24.
  float y = std::max(area.min.y + 24, area.center().y - 120);
  y += paragraph(ui, 0, REFUSAL_TITLE, {"ui-semibold", 17}, palette.ink, x, y, width) + 12;
  y += paragraph(ui, 1, error.full(), {"ui", 13}, palette.ink, x, y, width) + 8;
  y += paragraph(ui, 2, path.string(), {"ui", 13}, palette.ink_2, x, y, width) + 20;
  const ui::Rect quit = ui::Rect::from_min_size({x, y}, {88, 32});
  return widgets::plain_button(ui, palette, quit, "Quit", ui::Id("refusal-quit")).clicked;
}

}  // namespace tolvane::app
