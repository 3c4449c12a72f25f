#pragma once
// A vertical scroll area for painted lists: the wheel over it moves an
// offset kept in the interaction memory under its id, clamped by the
// content height of the last frame; the content is clipped to the area.
//
//   ui::ScrollArea area(parent, rect, ui::Id("page", 2));
//   float bottom = draw(area.ui());  // from area.ui().cursor()
//   area.finish(bottom);

#include <optional>

#include "app/ui/interact.h"

namespace tolvane::ui {

class ScrollArea {
 public:
  static constexpr float LINE = 40;  // points per wheel line

  ScrollArea(Ui& parent, const Rect& rect, const Id& id);
  ~ScrollArea();
  ScrollArea(const ScrollArea&) = delete;
  ScrollArea& operator=(const ScrollArea&) = delete;

  // The content region: its cursor starts at the content's top.
  Ui& ui() { return ui_; }
  const Rect& rect() const { return rect_; }
  float offset() const { return state_->offset; }
  // The part of the content in view, in the ui's coordinates.
  float visible_top() const { return rect_.min.y; }
  float visible_bottom() const { return rect_.max.y; }
  // Scrolls from the next frame on (and for what is drawn after this call).
  void set_offset(float offset);
  // The content's top in the ui's coordinates.
  float content_top() const { return rect_.min.y - state_->offset; }
  // Ends the content at `bottom` (ui coordinates); keeps its height for
  // the next frame's clamp.
  void finish(float bottom);

  struct State {
    float offset = 0;
    float content_height = 0;
  };

 private:
  void build(bool enabled);

  Rect rect_;
  State* state_;
  Ui ui_;
  std::optional<ClipScope> clip_;
};

}  // namespace tolvane::ui
