/*
 * Moves the sidebar and the Ask card on springs and paints both, with the sidebar's shadow.
 * animate_panels() turns the targets into fractions from 0 to 1 and has to run first in a frame,
 * because the painting and the reading area's layout depend on them. A closed Ask panel's content
 * moves to ask_closing and is still painted until the fraction reaches zero. ask_card() also saves
 * the conversation, waiting longer between tries while saving fails.
 */
#include "app/shell/side_panels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include <imgui.h>

#include "app/ui/shadow.h"

namespace tolvane::app {
namespace {

// Rectangles that don't meet give a result whose minimum lies beyond its maximum, so the caller
// has to check is_positive().
ui::Rect intersect(const ui::Rect& a, const ui::Rect& b) {
  return {{std::max(a.min.x, b.min.x), std::max(a.min.y, b.min.y)},
          {std::min(a.max.x, b.max.x), std::min(a.max.y, b.max.y)}};
}

// Rounded and held to a byte: 25 at 0.5 gives 13, and 200 at 1.5 gives 255 instead of wrapping
// round.
std::uint8_t scaled_channel(std::uint8_t c, float k) {
  return static_cast<std::uint8_t>(std::clamp(std::lround(c * k), 0L, 255L));
}

}  // namespace

// The exact solution of a critically damped spring, so the result doesn't depend on the frame
// rate. At dt = 0 it returns xs and vs themselves. From 0 at rest towards 1, when SPRING_RATE * dt
// is 1, x is 1 - 2/e, about 0.26.
Spring::Sample Spring::at(double t) const {
  const double dt = std::max(t - ts, 0.0);
  const double d = xs - target;
  const double c = vs + SPRING_RATE * d;
  const double e = std::exp(-SPRING_RATE * dt);
  return {target + e * (d + c * dt), e * (c - SPRING_RATE * (d + c * dt))};
}

double Spring::step(double new_target, double previous, double now, bool animates) {
  if (new_target != target) {
    // A new target takes over the current position and speed, so a panel reversed halfway turns
    // smoothly instead of jumping. The old target is still needed here and is replaced last.
    const Sample from = running ? at(previous) : Sample{target, 0};
    // The motion counts from the previous frame, so it already shows on this one.
    ts = previous;
    xs = from.x;
    vs = from.v;
    // Without animation the spring doesn't run, and the new target is returned at once.
    running = animates;
    target = new_target;
  }
  if (!running) return target;
  const Sample s = at(now);
  // Both have to be small: a spring passing its target at speed isn't done. The exact target is
  // returned, which is what makes the comparison with zero in animate_panels() work.
  if (std::abs(s.x - target) < SETTLE_DISTANCE && std::abs(s.v) < SETTLE_SPEED) {
    running = false;
    return target;
  }
  return s.x;
}

float sidebar_width(bool search_results, bool floating) {
  return (search_results ? SIDEBAR_SEARCH_WIDTH : SIDEBAR_WIDTH) + (floating ? SIDEBAR_FLOAT_MARGIN : 0);
}

std::string assistant_translation(const Settings& settings) {
  // Any other value, an empty one included, falls back to "bsb".
  if (settings.ask_translation == "web" || settings.ask_translation == "kjv") return settings.ask_translation;
  return "bsb";
}

void animate_panels(SidePanels& panels, ui::Interaction& ia, double clock, double sidebar_target,
                    double panel_target, bool animates) {
  const double now = clock;
  // The first frame has no earlier time and uses its own, so no time has passed yet.
  const double previous = panels.last_time.value_or(now);
  panels.sidebar_fraction = static_cast<float>(panels.sidebar.step(sidebar_target, previous, now, animates));
  panels.panel_fraction = static_cast<float>(panels.panel.step(panel_target, previous, now, animates));
  panels.last_time = now;
  if (panels.sidebar.running || panels.panel.running) ia.request_animation_frame();
  // The closing content is dropped only at exactly zero, when nothing of the card is left to
  // paint.
  if (panels.panel_fraction == 0) panels.ask_closing.reset();
}

std::optional<ui::Rect> left_panel(ui::Ui& ui, const SidePanels& panels, const theme::Palette& palette,
                                   const ui::Rect& area, bool floating, const SidebarColumn& content) {
  // Written as a negation so that a NaN fraction returns here too.
  if (!(panels.sidebar_fraction > 0)) return std::nullopt;
  const float width = panels.sidebar_width * panels.sidebar_fraction;
  const ui::Rect rect{area.min, {area.min.x + width, area.max.y}};
  const ui::Painter& painter = ui.painter();
  painter.rect_filled(rect, 0, palette.paper);
  ui.record(ui::Id("sidebar-panel"), rect, {ui::Role::Region, {}});
  if (content) {
    // The content is laid out at its full width and slides in under the
    // clip, its right edge on the panel's.
    const ui::ClipScope clip(painter, rect);
    // A sidebar 240 wide at half its fraction shows 120, and its content starts 120 left of the
    // area. Laying it out at full width keeps lines from wrapping anew on each frame.
    ui::Ui column = ui.child({{rect.max.x - panels.sidebar_width, area.min.y}, {rect.max.x, area.max.y}}, "sidebar-panel");
    content(column, panels.sidebar_width, floating ? SIDEBAR_FLOAT_MARGIN : 0);
  }
  return rect;
}

void paint_sidebar_shadow(const ui::Painter& painter, const std::optional<ui::Rect>& card,
                          const theme::Palette& palette) {
  if (!card) return;
  const ui::Rect& s = *card;
  constexpr float inf = std::numeric_limits<float>::infinity();
  // Paints only right of the card, and from a little above its top downwards without limit, so the
  // shadow doesn't darken the card itself.
  const ui::ClipScope clip(painter, {{s.max.x, s.min.y - SIDEBAR_SHADOW_REACH}, {inf, inf}});
  const theme::Colour c = palette.popover.drop_colour;
  const float k = SIDEBAR_SHADOW_STRENGTH;
  const theme::Shadow shadow{
      .ring_colour = palette.panel.ring_colour,
      .ring_spread = palette.panel.ring_spread,
      .drop_offset_y = SIDEBAR_SHADOW_DROP,
      .drop_blur = SIDEBAR_SHADOW_BLUR,
      .drop_colour = {scaled_channel(c.r, k), scaled_channel(c.g, k), scaled_channel(c.b, k), scaled_channel(c.a, k)},
  };
  ui::paint_shadow(painter, s, SIDEBAR_SHADOW_RADIUS, shadow);
}

void ask_card(ui::Ui& ui, SidePanels& panels, const AskCardInputs& in, std::vector<ui::Rect>& toolbar_rects,
              std::vector<Toast>& toasts, std::vector<actions::Action>& actions) {
  // An open panel comes before one that is closing, so reopening shows the new content at once.
  AskContent* shown = panels.ask ? panels.ask.get() : panels.ask_closing.get();
  if (shown == nullptr) return;
  const theme::Palette& palette = *in.palette;
  const ui::Rect& r = in.area;
  // The width is fixed and only the left edge follows the fraction, so the card slides past the
  // right edge instead of being squeezed.
  const ui::Rect card{{in.left, r.min.y + ASK_CARD_INSET}, {in.left + ASK_CARD_WIDTH, r.max.y - ASK_CARD_INSET}};

  const ui::Rect in_strip = intersect(card, {r.min, {r.max.x, r.min.y + in.toolbar_height}});
  if (in_strip.is_positive()) toolbar_rects.push_back(in_strip);

  const ui::Painter& painter = ui.painter();
  ask_panel::paint_card(painter, card, palette);
  ui.record(ui::Id("ask-card"), card, {ui::Role::Region, {}});

  bool close = false;
  {
    const ui::ClipScope clip(painter, card);
    ui::Ui inside = ui.child(card, "ask-card");
    close = shown->show(inside, palette, in.context, actions);
  }
  // Saving runs every frame a change waits; while it fails, at the
  // back-off's next try, and the failure is told once.
  const double now = ui.time();
  // When no try is due, this holds an empty success that means "not tried"; the branch below
  // therefore asks due() again before it believes the result.
  const Result<void> saved = panels.save_retry.due(now) ? shown->save(in.context) : Result<void>{};
  // The move hands over ownership while the content stays where it is. A close from content that
  // is already closing changes nothing.
  if (close && shown == panels.ask.get()) panels.ask_closing = std::move(panels.ask);

  if (!panels.save_retry.due(now)) {
    // Nothing else may wake the window before the next try, so a repaint is asked for at that
    // time.
    ui.interaction().request_repaint_after(*panels.save_retry.next_at() - now);
  } else if (saved) {
    panels.save_retry.succeeded();
  } else {
    // failed() records the failure and sets the next try, and its answer decides whether to tell
    // the user. It has to run before next_at() is read below.
    if (panels.save_retry.failed(now))
      toasts.push_back({"Couldn't save the conversation: " + saved.error().message()});
    ui.interaction().request_repaint_after(*panels.save_retry.next_at() - now);
  }
}

}  // namespace tolvane::app

namespace tolvane::ask_panel {

void paint_card(const ui::Painter& painter, const ui::Rect& card, const theme::Palette& palette) {
  // The shadow goes first so that the card's surface covers the part beneath it.
  ui::paint_shadow(painter, card, app::ASK_CARD_RADIUS, palette.panel);
  painter.rect_filled(card, app::ASK_CARD_RADIUS, palette.surface);
}

}  // namespace tolvane::ask_panel
