/*
 * Scrolls content inside a rectangle by shifting the origin of a nested Ui and clipping what it
 * paints. The constructor applies the wheel to the stored offset, using the content size that the
 * previous end() recorded, then opens the clip. The caller lays out into the nested Ui, and end()
 * measures the result for the next frame, lifts the clip and can paint the bar.
 */
#include "app/ui/widgets/scroll.h"

#include <algorithm>

namespace tolvane::widgets {

ScrollArea::ScrollArea(ui::Ui& parent, const ui::Rect& rect, const ui::Id& id, bool horizontal,
                       std::optional<float> content_width)
    : ScrollArea(parent, rect, id, parent.interaction().memory<ScrollState>(id), horizontal, content_width) {}

ScrollArea::ScrollArea(ui::Ui& parent, const ui::Rect& rect, const ui::Id& id, ScrollState& state, bool horizontal,
                       std::optional<float> content_width)
    : parent_(&parent),
      rect_(rect),
      state_(&state),
      content_width_(content_width.value_or(rect.width())),
      inner_(parent.interaction(), parent.painter(), rect, id) {
  // Shown this frame, so the id's memory stays.
  parent.record(id, rect, {ui::Role::Region, {}});
  // The wheel over the area moves it; Shift turns it sideways.
  const auto pointer = parent.input().pointer();
  // The half point of slack keeps rounding in the content size from making a fitting area take the
  // wheel.
  const bool scrolls = state_->content.y > rect.height() + 0.5f || (horizontal && state_->content.x > rect.width() + 0.5f);
  if (pointer && scrolls && parent.interaction().wheel_target(id, rect.intersection(parent.painter().clip_rect()))) {
    ui::Vec2 wheel = parent.input().wheel_delta();
    if (wheel.x != 0 || wheel.y != 0) {
      if (parent.input().mods().shift && wheel.x == 0) wheel = {wheel.y, 0};
      parent.input().consume_wheel();
      state_->offset.y -= wheel.y * SCROLL_POINTS_PER_LINE;
      if (horizontal) state_->offset.x -= wheel.x * SCROLL_POINTS_PER_LINE;
      parent.interaction().request_repaint();
    }
  }
  if (!horizontal) state_->offset.x = 0;
  const float max_y = std::max(0.0f, state_->content.y - rect.height());
  const float max_x = std::max(0.0f, state_->content.x - rect.width());
  state_->offset.y = std::clamp(state_->offset.y, 0.0f, max_y);
  state_->offset.x = std::clamp(state_->offset.x, 0.0f, max_x);
  set_offset_y(state_->offset.y);
  clip_.emplace(parent.painter(), rect);
}

// Replaces the nested Ui, so call it before laying out content: end() measures from the new Ui's
// cursor. Only the lower bound is held here; end() applies the upper one once the content's height
// is known.
void ScrollArea::set_offset_y(float y) {
  state_->offset.y = std::max(0.0f, y);
  const ui::Vec2 origin = rect_.min - state_->offset;
  ui::Ui fresh(parent_->interaction(), parent_->painter(),
               ui::Rect{origin, {origin.x + content_width_, origin.y + 1e7f}}, inner_.id());
  fresh.set_enabled(parent_->enabled());
  inner_ = fresh;
}

// Only the first call counts, so the destructor's call does nothing after an explicit one. Without
// `content`, the height is how far the nested cursor moved below the scrolled origin.
void ScrollArea::end(std::optional<ui::Vec2> content, const theme::Palette* palette) {
  if (ended_) return;
  ended_ = true;
  const ui::Vec2 origin = rect_.min - state_->offset;
  state_->content = content.value_or(ui::Vec2{content_width_, inner_.cursor().y - origin.y});
  // Content that shrank (a wider window, a filter) moves the offset back,
  // which shows only in another frame.
  const ui::Vec2 most{std::max(0.0f, state_->content.x - rect_.width()), std::max(0.0f, state_->content.y - rect_.height())};
  if (state_->offset.x > most.x || state_->offset.y > most.y) {
    state_->offset = {std::min(state_->offset.x, most.x), std::min(state_->offset.y, most.y)};
    parent_->interaction().request_repaint();
  }
  // Lifted before the bar is painted, so the bar and whatever the parent paints next fall under
  // the parent's own clip.
  clip_.reset();
  if (palette != nullptr) paint_scroll_bar(parent_->painter(), *palette, rect_, 4, state_->offset.y, state_->content.y);
}

void paint_scroll_bar(const ui::Painter& painter, const theme::Palette& palette, const ui::Rect& rect, float inset,
                      float offset, float content) {
  const float over = content - rect.height();
  const float track = rect.height() - 2 * inset;
  if (over <= 0.5f || track <= 8) return;
  // With height 200, inset 4 and content 800, the track is 192 and the thumb 48; offset 300 of 600
  // puts its top 4 + 144 * 0.5 = 76 below the rectangle's.
  const float length = std::max(24.0f, track * rect.height() / content);
  const float top = rect.min.y + inset + (track - length) * std::clamp(offset / over, 0.0f, 1.0f);
  painter.rect_filled({{rect.max.x - 7, top}, {rect.max.x - 3, top + length}}, 2, palette.fill_strong);
}

ScrollArea::~ScrollArea() { end(); }

}  // namespace tolvane::widgets
