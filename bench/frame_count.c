// Frames a window draws in a while, counted from outside: every frame the
// program presents damages its window, and the X server's DAMAGE extension
// reports each one (the report is re-armed after each frame; reports a few
// milliseconds apart are taken as one frame).
//
//   frame_count WINDOW-ID SECONDS
//
// Prints the number of frames. Built by the window benchmarks:
// cc -O2 frame_count.c -lX11 -l:libXdamage.so.1 (the calls are declared
// here, so no DAMAGE headers are needed).
#include <X11/Xlib.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

typedef XID Damage;
extern Bool XDamageQueryExtension(Display* display, int* event_base, int* error_base);
extern Damage XDamageCreate(Display* display, Drawable drawable, int level);
extern void XDamageSubtract(Display* display, Damage damage, XID repair, XID parts);
enum { REPORT_NON_EMPTY = 3, DAMAGE_NOTIFY = 0 };

static double now_s(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: frame_count WINDOW-ID SECONDS\n");
    return 2;
  }
  Display* display = XOpenDisplay(NULL);
  int event_base = 0, error_base = 0;
  if (!display || !XDamageQueryExtension(display, &event_base, &error_base)) {
    fprintf(stderr, "no DAMAGE extension\n");
    return 2;
  }
  const Window window = strtoul(argv[1], NULL, 0);
  const double seconds = atof(argv[2]);
  const Damage damage = XDamageCreate(display, window, REPORT_NON_EMPTY);
  XDamageSubtract(display, damage, None, None);
  XSync(display, False);
  long frames = 0;
  // A frame may reach the window as several requests (a region moved on
  // the server, then parts copied): reports closer together than a frame
  // can be are one frame.
  double last = -1;
  const double end = now_s() + seconds;
  for (double left; (left = end - now_s()) > 0;) {
    while (XPending(display)) {
      XEvent e;
      XNextEvent(display, &e);
      if (e.type == event_base + DAMAGE_NOTIFY) {
        const double at = now_s();
        if (last < 0 || at - last > 0.003) ++frames;
        last = at;
        XDamageSubtract(display, damage, None, None);
      }
    }
    XFlush(display);
    struct pollfd p = {ConnectionNumber(display), POLLIN, 0};
    poll(&p, 1, (int)(left * 1000) + 1);
  }
  printf("%ld\n", frames);
  XCloseDisplay(display);
  return 0;
}
