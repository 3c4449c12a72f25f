/*
 * Shifts a child Ui up by a remembered offset: the constructor moves the offset by the wheel and
 * clamps it, the caller draws, and finish stores the content height that the next frame's
 * constructor needs.
 */
#include "app/ui/scroll_area.h"

#include <algorithm>

namespace tolvane::ui {

ScrollArea::ScrollArea(Ui& parent, const Rect& rect, const Id& id)
    : rect_(rect),
      state_(&parent.interaction().memory<State>(parent.id().with(id))),
      ui_(parent.interaction(), parent.painter(), rect, parent.id().with(id)) {
  Input& input = parent.input();
  const std::optional<Vec2> at = input.pointer();
  const Rect clipped = rect.intersection(parent.painter().clip_rect());
  const bool scrolls = state_->content_height > rect.height() + 0.5f;
  if (at && scrolls && parent.interaction().wheel_target(parent.id().with(id), clipped)) {
    const Vec2 wheel = input.wheel_delta();
    if (wheel.y != 0) {
      input.consume_wheel();
      state_->offset -= wheel.y * LINE;
    }
  }
  const float most = std::max(0.0f, state_->content_height - rect.height());
  state_->offset = std::clamp(state_->offset, 0.0f, most);
  build(parent.enabled());
  clip_.emplace(parent.painter(), rect);
}

ScrollArea::~ScrollArea() = default;

void ScrollArea::build(bool enabled) {
  ui_ = Ui(ui_.interaction(), ui_.painter(), {{rect_.min.x, rect_.min.y - state_->offset}, {rect_.max.x, 1e7f}},
           ui_.id());
  ui_.set_enabled(enabled);
}

void ScrollArea::set_offset(float offset) {
  // No upper clamp here: this frame's height is not known until finish, and the next constructor
  // clamps.
  state_->offset = std::max(0.0f, offset);
  build(ui_.enabled());
}

void ScrollArea::finish(float bottom) {
  // bottom must be measured under the current offset: with the area's top at 100 and an offset of
  // 30, a bottom of 570 gives a height of 500.
  state_->content_height = std::max(0.0f, bottom - content_top());
  clip_.reset();
}

}  // namespace tolvane::ui
