#include "app/ui/overlay.h"

#include <algorithm>
#include <vector>

#include "app/ui/painter.h"

namespace tolvane::ui {

namespace {

struct Marks {
  int frame = -1;
  std::vector<Overlay> closed;
  std::vector<const ImDrawList*> open;

  // The marks of an earlier frame point into lists rebuilt since.
  void follow_frame() {
    const int now = ImGui::GetCurrentContext() ? ImGui::GetFrameCount() : -1;
    if (now == frame) return;
    frame = now;
    closed.clear();
    open.clear();
  }
};

Marks& marks() {
  static Marks m;
  return m;
}

// Channels reorder a list's indices when they are merged: what was marked
// in one would point elsewhere.
bool split(const ImDrawList& list) { return list._Splitter._Count > 1; }

}  // namespace

OverlayScope::OverlayScope(const Painter& painter) : list_(painter.draw_list()) {
  if (list_ == nullptr || split(*list_)) return;
  Marks& m = marks();
  m.follow_frame();
  if (std::find(m.open.begin(), m.open.end(), list_) != m.open.end()) return;
  m.open.push_back(list_);
  first_ = static_cast<unsigned>(list_->IdxBuffer.Size);
  open_ = true;
}

OverlayScope::~OverlayScope() {
  if (!open_) return;
  Marks& m = marks();
  m.follow_frame();
  const auto it = std::find(m.open.begin(), m.open.end(), list_);
  if (it == m.open.end()) return;  // a new frame began inside the scope
  m.open.erase(it);
  const auto last = static_cast<unsigned>(list_->IdxBuffer.Size);
  if (!split(*list_) && last > first_) m.closed.push_back({list_, first_, last});
}

std::span<const Overlay> frame_overlays() {
  Marks& m = marks();
  m.follow_frame();
  return m.closed;
}

}  // namespace tolvane::ui
