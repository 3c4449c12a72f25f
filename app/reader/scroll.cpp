#include "app/reader/reader.h"

namespace tolvane::reader {

void Reader::step_jumps(const LayoutOf&, double) {}
bool Reader::step_scroll(const ScrollFrame&, const LayoutOf&) { return false; }
float Reader::step_flash(double) { return 0; }
float Reader::smooth_wheel(float, double) { return 0; }
ui::Rect Reader::bar_track(const ui::Rect& area, float inset) {
  return {{area.max.x - 12, area.min.y + inset + 4}, {area.max.x - 2, area.max.y - 4}};
}
void Reader::paint_scroll_bar(ui::Ui&, const ui::Response&, const ShowInput&, const theme::Palette&) {}

}  // namespace tolvane::reader
