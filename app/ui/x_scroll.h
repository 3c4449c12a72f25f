#pragma once
// Moves the window's own pixels on the X server. A software renderer that
// copies the parts it drew from its back buffer to the window lets the
// server move what scrolled: the back buffer then holds only what the frame
// drew, and neither the program nor the socket carries the moved rows.

#include "app/ui/redraw.h"

struct _XDisplay;
struct _XGC;

namespace tolvane::ui {

class XScroll {
 public:
  XScroll(_XDisplay* display, unsigned long window);
  ~XScroll();
  XScroll(const XScroll&) = delete;
  XScroll& operator=(const XScroll&) = delete;

  // Moves the pixels inside `area` `dy` down (up when negative).
  void move(const redraw::Pixels& area, int dy);
  // After the server has answered: where another window covered what was
  // to move, nothing came; the window is then exposed whole, which draws it
  // again.
  void settle();

 private:
  _XDisplay* display_;
  unsigned long window_;
  _XGC* gc_ = nullptr;
};

}  // namespace tolvane::ui
