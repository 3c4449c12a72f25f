// Time from a key to the frame that shows it, in the real window: sends a
// letter through the XTEST extension, leaves the next input mark on the
// window (the program, run with TOLVANE_WIDGETS, writes the mark into that
// file after the first frame drawn after it, app/ui/input_mark.h) and
// waits for the file to show it. Prints the median, 95th percentile and
// slowest of the keys, in milliseconds.
//
//   key_latency WINDOW-ID WIDGETS-FILE KEYS [GAP-MS]
//
// Built by bench/note_memory.sh: cc -O2 key_latency.c -lX11 -l:libXtst.so.6
// (the XTEST call is declared here, so no XTEST headers are needed).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

extern int XTestFakeKeyEvent(Display* display, unsigned int keycode, Bool is_press, unsigned long delay);

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The "input" line of the widgets file; 0 when there is none yet.
static unsigned long drawn_mark(const char* path) {
  FILE* f = fopen(path, "r");
  if (!f) return 0;
  char line[256];
  unsigned long mark = 0;
  while (fgets(line, sizeof line, f))
    if (strncmp(line, "input\t", 6) == 0) {
      mark = strtoul(line + 6, NULL, 10);
      break;
    }
  fclose(f);
  return mark;
}

static int by_value(const void* a, const void* b) {
  const double x = *(const double*)a, y = *(const double*)b;
  return x < y ? -1 : x > y;
}

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: key_latency WINDOW-ID WIDGETS-FILE KEYS [GAP-MS]\n");
    return 2;
  }
  const Window window = strtoul(argv[1], NULL, 0);
  const char* widgets = argv[2];
  const int keys = atoi(argv[3]);
  const int gap = argc > 4 ? atoi(argv[4]) : 150;
  Display* display = XOpenDisplay(NULL);
  if (!display || keys <= 0) return 2;
  const Atom atom = XInternAtom(display, "_TOLVANE_INPUT_MARK", False);
  const unsigned int code = XKeysymToKeycode(display, XK_a);
  double* took = calloc((size_t)keys, sizeof *took);
  unsigned long mark = drawn_mark(widgets) + 1000;
  for (int k = 0; k < keys; ++k) {
    ++mark;
    const double start = now_ms();
    XTestFakeKeyEvent(display, code, True, 0);
    XTestFakeKeyEvent(display, code, False, 0);
    XChangeProperty(display, window, atom, XA_CARDINAL, 32, PropModeReplace, (const unsigned char*)&mark, 1);
    XFlush(display);
    while (drawn_mark(widgets) < mark) {
      if (now_ms() - start > 10000) {
        fprintf(stderr, "no frame after key %d within 10 s\n", k + 1);
        return 1;
      }
      struct timespec nap = {0, 200000};
      nanosleep(&nap, NULL);
    }
    took[k] = now_ms() - start;
    struct timespec pause = {gap / 1000, (gap % 1000) * 1000000L};
    nanosleep(&pause, NULL);
  }
  qsort(took, (size_t)keys, sizeof *took, by_value);
  printf("%.1f %.1f %.1f\n", took[keys / 2], took[(keys * 95) / 100 < keys ? (keys * 95) / 100 : keys - 1],
         took[keys - 1]);
  XCloseDisplay(display);
  return 0;
}
