/*
 * Asks a modal question and reports, frame by frame, which of its two buttons was clicked. The
 * statements are laid out before the card exists, because the card's height is the sum of theirs;
 * the same layouts are then painted into it. Nothing survives between frames, so the caller has to
 * act on an answer in the frame that returns it.
 */
#include "app/sheets/consent_sheet.h"

#include <cmath>

#include "app/pages/text.h"
#include "app/sheets/card.h"
#include "app/ui/widgets/badges.h"
#include "app/ui/widgets/buttons.h"

namespace tolvane::consent_sheet {

namespace {

// Rounds to the nearest 1/32 of a point: 10.02 becomes 321 / 32 = 10.03125.
float snap(float v) { return std::round(v * 32) / 32; }

}  // namespace

ui::Rect sheet_rect(const ui::Rect& content, std::span<const float> statement_heights) {
  // 72 above the first statement and 72 below the last one's gap, matching the offsets show paints
  // at. Three statements 32 high give 144 + 3 * 44 = 276.
  float height = 144;
  for (float h : statement_heights) height += h + 12;
  // std::round takes halves away from zero.
  const float x = std::round(content.center().x - 230);
  return {{snap(x), snap(96)}, {snap(x + 460), snap(96 + height)}};
}

std::uint8_t show(ui::Ui& parent, const ui::Rect& content, const theme::Palette& palette) {
  {
    bool ignored = false;
    widgets::Area backdrop(parent, "consent-scrim", content);
    widgets::modal_backdrop(backdrop, content, palette, ignored);
  }
  std::array<text::Galley, STATEMENTS.size()> rows;
  std::array<float, STATEMENTS.size()> heights{};
  for (std::size_t i = 0; i < STATEMENTS.size(); ++i) {
    // 396 is the card's 460 less 40 on the left for the bullet and 24 on the right.
    rows[i] = parent.painter().fonts().layout(
        text::LayoutJob::simple(std::string(STATEMENTS[i]), {"ui", 13}, palette.ink_2, 396));
    heights[i] = rows[i].height();
  }
  const ui::Rect sheet = sheet_rect(content, heights);
  widgets::Area area(parent, "consent-sheet", sheet);
  ui::Ui& ui = area.ui();
  const ui::Painter& p = ui.painter();
  ui.interact(ui::Id("consent-card"), sheet, ui::Sense::Click, {ui::Role::Popup, std::string(TITLE)});
  sheets::modal_card(p, palette, sheet);

  const float x = sheet.min.x, top = sheet.min.y, bottom = sheet.max.y;
  pages::text(p, TITLE, {"ui-semibold", 15}, palette.ink, false, x + 24, top + 16, 20);
  p.line_segment({x, top + 51.5f}, {sheet.max.x, top + 51.5f}, 1, palette.separator);
  float y = top + 72;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    p.circle_filled({x + 27, y + 9}, 2.5f, palette.ink_3);
    p.galley(ui::Vec2{x + 40, y} - rows[i].rect.min, rows[i], palette.ink_2);
    y += heights[i] + 12;
  }
  p.line_segment({x, bottom - 63.5f}, {sheet.max.x, bottom - 63.5f}, 1, palette.separator);

  const float accept_w = widgets::primary_button_width(ui, ACCEPT, false);
  const ui::Rect accept{{sheet.max.x - 24 - accept_w, bottom - 48}, {sheet.max.x - 24, bottom - 16}};
  const float decline_w = widgets::secondary_button_width(ui, DECLINE);
  const ui::Rect decline{{accept.min.x - 10 - decline_w, bottom - 48}, {accept.min.x - 10, bottom - 16}};
  std::uint8_t answer = NO_CHOICE;
  if (widgets::primary_button(ui, palette, accept, ACCEPT, nullptr, ui::Id("consent-accept")).clicked)
    answer = TURN_ON;
  // Tested last, so declining wins if both buttons report a click in one frame.
  if (widgets::plain_button(ui, palette, decline, DECLINE, ui::Id("consent-decline")).clicked) answer = KEEP_LOCAL;
  return answer;
}

}  // namespace tolvane::consent_sheet
