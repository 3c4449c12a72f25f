/*
 * Times the toasts and draws their cards, both the ordinary kind and the one that shows running
 * work. A toast's lifetime starts when show_toasts first sees it, and expire_toasts later drops it
 * by that stamp. The two card functions keep no state: they place a card by the middle of its
 * bottom edge, paint it, register it under the given id and return its rectangle. Clicks travel
 * back to the caller through ToastClicks, which toast_card only ever sets.
 */
#include "app/shell/toast.h"

#include <algorithm>
#include <cmath>

#include "app/pages/elide.h"
#include "app/ui/colour.h"
#include "app/ui/icons.h"
#include "app/ui/shadow.h"
#include "app/ui/theme_fonts.h"

namespace tolvane::app {
namespace {

// Takes the opacity in 255ths, so 242 fades to about 0.95 and 140 to about 0.55.
theme::Colour scaled(theme::Colour c, int alpha) { return ui::fade(c, static_cast<float>(alpha) / 255.0f); }

// Both cards round their corners by 20, half this height, which makes their ends half circles;
// change them together.
constexpr float HEIGHT = 40;
constexpr float MAX_TEXT = 480;

}  // namespace

void expire_toasts(std::vector<Toast>& toasts, double now) {
  // A toast without a stamp has not been shown yet and is kept, however long it has waited.
  std::erase_if(toasts, [&](const Toast& t) { return t.shown && now - *t.shown >= TOAST_LIFETIME; });
}

std::optional<double> show_toasts(std::vector<Toast>& toasts, double now) {
  std::optional<double> first;
  for (Toast& t : toasts) {
    // Stamped once; later frames keep the first time, so redrawing does not prolong a toast.
    if (!t.shown) t.shown = now;
    first = std::min(first.value_or(*t.shown), *t.shown);
  }
  // The earliest stamp decides: toasts shown at 3 and 5 give 3 plus the lifetime. With no toasts
  // the result is empty and there is nothing to wait for.
  if (first) *first += TOAST_LIFETIME;
  return first;
}

ToastColours toast_colours(bool dark, std::uint8_t theme) {
  const auto& p = theme::palette(dark, theme);
  // The card contrasts with the page, so its danger colour comes from the palette of the opposite
  // mode.
  const auto& other = theme::palette(!dark, theme);
  theme::Colour fill = dark ? scaled({0xF2, 0xF0, 0xEB, 0xFF}, 242) : scaled(p.ink, 242);
  return {p.paper, fill, other.danger, scaled(p.paper, 140)};
}

ui::Rect toast_card(ui::Ui& ui, const ui::Id& id, ui::Vec2 bottom_centre, const std::string& message,
                    bool actionable, const ToastColours& colours, ToastClicks& clicks) {
  auto& painter = ui.painter();
  auto& fonts = painter.fonts();
  const text::FontId font{"ui-medium", 13};
  // A path the message ends with loses folders from its middle, never its
  // file name ("Exported to …", the backup an erase made).
  const auto folders = pages::path_folders(message);
  const std::string shown = folders ? pages::elide_middle(painter, message, font, MAX_TEXT, folders->first, folders->second)
                                    : pages::elide(painter, message, font, MAX_TEXT);
  auto galley = fonts.layout_no_wrap(shown, font, colours.text);
  const float wt = galley->width();
  text::GalleyRef retry;
  float inset = 16, extra = 0;
  if (actionable) {
    retry = fonts.layout_no_wrap("Retry", {"ui-semibold", 13}, colours.text);
    inset = 40;
    extra = retry->width() + 21;
  }
  // With text 100 wide, a plain card is 16 + 100 + 16 = 132. With a Retry label 34 wide it is 40 +
  // 100 + 55 + 16 = 211, where 40 holds the icon and 55 is the label plus its 21 gap.
  const float width = inset + wt + extra + 16;
  const ui::Rect card{{bottom_centre.x - width / 2, bottom_centre.y - HEIGHT}, {bottom_centre.x + width / 2, bottom_centre.y}};
  const float cy = card.center().y;

  theme::Shadow shadow{};
  shadow.drop_offset_y = 8;
  shadow.drop_blur = 24;  // blurred over 48
  shadow.drop_colour = {0, 0, 0, 46};
  ui::paint_shadow(painter, card, 20, shadow);
  painter.rect_filled(card, 20, colours.fill);

  if (actionable) {
    icons::WeightScope weight(1.75f);
    icons::warning(painter, {{card.min.x + 14, cy - 8}, {card.min.x + 30, cy + 8}}, colours.icon);
  }
  painter.galley({card.min.x + inset, cy - galley->height() / 2}, *galley, colours.text);

  if (!actionable) {
    // Recorded with the whole message, even when the card shows it shortened. This path returns
    // before any click handling, so `clicks` stays untouched.
    ui.record(id, card, {ui::Role::Label, message});
    return card;
  }
  // Half of the 21 gap, which centres the divider between the message and Retry.
  const float divider_x = card.min.x + inset + wt + 10.5f;
  painter.line_segment({divider_x, cy - 8}, {divider_x, cy + 8}, 1, colours.divider);
  const float xr = card.min.x + inset + wt + 21;
  painter.galley({xr, cy - retry->height() / 2}, *retry, colours.text);
  // Wider than the label by 6 on each side and as tall as the card, to make it easier to hit.
  const ui::Rect action{{xr - 6, card.min.y}, {xr + retry->width() + 6, card.max.y}};
  // The action is registered after the card, so it owns the pointer over it.
  auto card_response = ui.interact(id, card, ui::Sense::Click, {ui::Role::Button, message});
  auto retry_response = ui.interact(id.with("action"), action, ui::Sense::Click, {ui::Role::Button, "Retry"});
  // Retry is tested first, so one call never sets both flags.
  if (retry_response.clicked)
    clicks.retry = true;
  else if (card_response.clicked)
    clicks.dismiss = true;
  return card;
}

ui::Rect progress_card(ui::Ui& ui, const ui::Id& id, ui::Vec2 bottom_centre, const std::string& message,
                       double elapsed, const ToastColours& colours) {
  auto& painter = ui.painter();
  const text::FontId font{"ui-medium", 13};
  const std::string shown = [&] {
    const auto folders = pages::path_folders(message);
    return folders ? pages::elide_middle(painter, message, font, MAX_TEXT, folders->first, folders->second)
                   : pages::elide(painter, message, font, MAX_TEXT);
  }();
  auto galley = painter.fonts().layout_no_wrap(shown, font, colours.text);
  // The floor of 120 keeps the track long enough to read as a bar under a short message.
  const float width = std::max(galley->width(), 120.0f) + 32;
  const ui::Rect card{{bottom_centre.x - width / 2, bottom_centre.y - HEIGHT}, {bottom_centre.x + width / 2, bottom_centre.y}};
  theme::Shadow shadow{};
  shadow.drop_offset_y = 8;
  shadow.drop_blur = 24;
  shadow.drop_colour = {0, 0, 0, 46};
  ui::paint_shadow(painter, card, 20, shadow);
  painter.rect_filled(card, 20, colours.fill);
  // Raised by 3 to leave room for the track near the bottom edge.
  painter.galley({card.min.x + 16, card.center().y - 3 - galley->height() / 2}, *galley, colours.text);
  // The track and a third of it sweeping across, once every 1.5 s.
  const float x0 = card.min.x + 16, x1 = card.max.x - 16, y = card.max.y - 9;
  painter.rect_filled({{x0, y}, {x1, y + 2}}, 1, colours.divider);
  // Runs from 0 up to 1 and starts over; a negative `elapsed` counts as 0. The bar moves only as
  // the caller passes a later time.
  const double phase = std::fmod(std::max(elapsed, 0.0) / 1.5, 1.0);
  const float span = (x1 - x0) / 3;
  // Starts one span left of the track and ends at its right edge. On a track from 0 to 120 the
  // span is 40, so `from` goes from -40 to 120 and is 40 at half phase.
  const float from = x0 - span + static_cast<float>(phase) * (x1 - x0 + span);
  // Clipped to the track at both ends, so the bar grows in and shrinks out: with `from` at -20 in
  // that example, only 0 to 20 is filled.
  painter.rect_filled({{std::max(from, x0), y}, {std::min(from + span, x1), y + 2}}, 1, colours.text);
  ui.record(id, card, {ui::Role::Label, message});
  return card;
}

}  // namespace tolvane::app
