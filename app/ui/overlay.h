#pragma once
// Paint that floats over scrolling content (the toolbar, the chapter
// capsule) is drawn as one layer: the renderer draws it once into a layer
// of its own, premultiplied, and puts that over what lies under it with a
// quad. While the content under it scrolls and it stays as it was, a frame
// redraws the pixels under it with the quad instead of its triangles (a
// drop shadow alone is hundreds). Every drawing of the frame, whole or in
// parts, puts the layer on the same way, so they agree to the bit.

#include <imgui.h>

#include <span>

namespace tolvane::ui {

class Painter;

// What one scope painted: the indices [first, last) of a draw list.
struct Overlay {
  const ImDrawList* list = nullptr;
  unsigned first = 0, last = 0;
};

// Marks what is painted with `painter` during its life as one overlay;
// inside another of the same list, it adds nothing.
class OverlayScope {
 public:
  explicit OverlayScope(const Painter& painter);
  ~OverlayScope();
  OverlayScope(const OverlayScope&) = delete;
  OverlayScope& operator=(const OverlayScope&) = delete;

 private:
  ImDrawList* list_;
  unsigned first_ = 0;
  bool open_ = false;
};

// The overlays of the toolkit's current frame, in the order they closed.
std::span<const Overlay> frame_overlays();

}  // namespace tolvane::ui
