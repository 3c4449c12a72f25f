#pragma once
// A clipped region whose content moves under the wheel: the offset and the
// content's size of the last frame live in the interaction memory under the
// area's id, so each area keeps its own position while it is shown.
//
//   widgets::ScrollArea area(ui, rect, ui::Id("settings", "Reading"), true);
//   ... draw into area.ui() ...
//   area.end();

#include <optional>

#include "app/ui/interact.h"
#include "app/ui/painter.h"
#include "app/ui/theme.h"

namespace tolvane::widgets {

inline constexpr float SCROLL_POINTS_PER_LINE = 50;

struct ScrollState {
  ui::Vec2 offset;
  ui::Vec2 content;  // measured at the end of the last frame
};

class ScrollArea {
 public:
  // `content_width` is the width the content is laid out at (the rect's
  // own when absent); with `horizontal` a wider content scrolls sideways.
  ScrollArea(ui::Ui& parent, const ui::Rect& rect, const ui::Id& id, bool horizontal,
             std::optional<float> content_width = std::nullopt);
  // With the position kept by the caller, so it outlives the area's frames.
  ScrollArea(ui::Ui& parent, const ui::Rect& rect, const ui::Id& id, ScrollState& state, bool horizontal,
             std::optional<float> content_width = std::nullopt);
  ~ScrollArea();
  ScrollArea(const ScrollArea&) = delete;
  ScrollArea& operator=(const ScrollArea&) = delete;

  // Laid out from the rect's top-left moved by the offset.
  ui::Ui& ui() { return inner_; }
  const ui::Rect& rect() const { return rect_; }
  ui::Vec2 offset() const { return state_->offset; }
  // Takes effect at once for what is drawn after the call (and the next frames).
  void set_offset_y(float y);
  // The content's extent as the caller measured it; without a call, the
  // inner Ui's cursor and the content width give it. Clamps the offset and
  // paints the bar.
  void end(std::optional<ui::Vec2> content = std::nullopt, const theme::Palette* palette = nullptr);

 private:
  ui::Ui* parent_;
  ui::Rect rect_;
  ScrollState* state_;
  float content_width_;
  ui::Ui inner_;
  std::optional<ui::ClipScope> clip_;
  bool ended_ = false;
};

// The thin bar at the right edge of a scrolled `rect`, as long as the share
// of `content` (points high) in view and placed by `offset`, between
// `inset` points at its top and bottom; nothing while all of it shows.
void paint_scroll_bar(const ui::Painter& painter, const theme::Palette& palette, const ui::Rect& rect, float inset,
                      float offset, float content);

}  // namespace tolvane::widgets
