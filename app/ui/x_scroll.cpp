/*
 * Asks the server to copy a window's pixels in place; the copies leave reports in the event queue,
 * which settle drains into at most one request to redraw.
 */
#include "app/ui/x_scroll.h"

#include <X11/Xlib.h>

namespace tolvane::ui {

XScroll::XScroll(_XDisplay* display, unsigned long window) : display_(display), window_(window) {
  // A new GC reports what it could not copy (graphics exposures).
  gc_ = XCreateGC(display_, window_, 0, nullptr);
}

XScroll::~XScroll() {
  if (gc_ != nullptr) XFreeGC(display_, gc_);
}

void XScroll::move(const redraw::Pixels& area, int dy) {
  const int band = dy < 0 ? -dy : dy;
  const int rows = area.y1 - area.y0 - band;
  if (gc_ == nullptr || dy == 0 || rows <= 0 || area.x1 <= area.x0) return;
  // For rows 10 to 110, dy 20 copies 80 rows from 10 to 30; dy -20 copies them from 30 to 10.
  const int from = dy > 0 ? area.y0 : area.y0 + band, to = dy > 0 ? area.y0 + band : area.y0;
  XCopyArea(display_, window_, window_, gc_, area.x0, from, static_cast<unsigned>(area.x1 - area.x0),
            static_cast<unsigned>(rows), area.x0, to);
}

void XScroll::settle() {
  XEvent event;
  bool lost = false;
  while (XCheckTypedWindowEvent(display_, window_, GraphicsExpose, &event)) lost = true;
  while (XCheckTypedWindowEvent(display_, window_, NoExpose, &event)) {
  }
  // Zero width and height reach to the window's far edges.
  if (lost) XClearArea(display_, window_, 0, 0, 0, 0, True);
}

}  // namespace tolvane::ui
