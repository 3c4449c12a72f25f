#include "app/sheets/card.h"

#include <algorithm>
#include <cmath>

#include <imgui.h>

#include "app/ui/colour.h"
#include "app/ui/shadow.h"

namespace tolvane::sheets {

void modal_card(const ui::Painter& p, const theme::Palette& palette, const ui::Rect& card) {
  // The shadow fades out far beyond the card, which is often all the area
  // it is painted in: only the window's edge may cut it, never the area's.
  ImDrawList* list = p.draw_list();
  if (list != nullptr) list->PushClipRect({0, 0}, ImGui::GetIO().DisplaySize, false);
  ui::paint_shadow(p, card, 16, palette.modal);
  if (list != nullptr) list->PopClipRect();
  p.rect_filled(card, 16, palette.surface);
}

void footer_band(const ui::Painter& p, const theme::Palette& palette, const ui::Rect& card, float height) {
  const ui::Rect band{{card.min.x, card.max.y - height}, card.max};
  // One shape, square at the top, so a translucent fill is laid once
  // everywhere (two overlapping shapes darken where they meet).
  if (ImDrawList* list = p.draw_list(); list != nullptr && ui::fade(palette.fill, p.opacity()).a != 0)
    list->AddRectFilled({band.min.x, band.min.y}, {band.max.x, band.max.y},
                        ui::to_imgui(ui::fade(palette.fill, p.opacity())), std::min(16.0f, height / 2),
                        ImDrawFlags_RoundCornersBottom);
  p.line_segment({band.min.x, band.min.y + 0.5f}, {band.max.x, band.min.y + 0.5f}, 1, palette.separator);
}

ui::Rect place_sheet(const ui::Rect& content, float width, float height, float top, float margin) {
  const float x = std::round(content.center().x - width / 2);
  const float room = std::max(content.height() - 2 * margin, 1.0f);
  const float h = std::min(height, room);
  const float y = std::max(content.min.y + margin, std::min(content.min.y + top, content.max.y - margin - h));
  return ui::Rect::from_min_size({x, y}, {width, h});
}

}  // namespace tolvane::sheets
