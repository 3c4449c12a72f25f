// Starts the real program under X, waits for its window to show the text,
// takes a screenshot, closes the window the way a window manager does and
// checks what the program kept.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app/ui/png.h"
#include "core/study/store.h"
#include "tests/support/x_server.h"

// Last: the X headers define macros (Bool, None, Status) that other headers use as names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

Window find_window(Display* d, Window w, const char* title) {
  char* name = nullptr;
  if (XFetchName(d, w, &name) && name) {
    bool same = std::string(name) == title;
    XFree(name);
    if (same) return w;
  }
  Window root = 0, parent = 0, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &n)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < n && !found; ++i) found = find_window(d, children[i], title);
  if (children) XFree(children);
  return found;
}

struct Shot {
  ui::Image image;
  std::size_t colours = 0;
  std::size_t dark_pixels = 0;
};

Shot capture(Display* d, Window w) {
  Shot shot;
  XWindowAttributes attrs{};
  if (!XGetWindowAttributes(d, w, &attrs) || attrs.map_state != IsViewable) return shot;
  XImage* img = XGetImage(d, w, 0, 0, attrs.width, attrs.height, AllPlanes, ZPixmap);
  if (!img) return shot;
  shot.image.width = attrs.width;
  shot.image.height = attrs.height;
  shot.image.rgba.resize(static_cast<std::size_t>(attrs.width) * attrs.height * 4);
  std::set<unsigned long> seen;
  for (int y = 0; y < attrs.height; ++y)
    for (int x = 0; x < attrs.width; ++x) {
      unsigned long p = XGetPixel(img, x, y);
      auto r = static_cast<std::uint8_t>((p >> 16) & 0xFF), g = static_cast<std::uint8_t>((p >> 8) & 0xFF),
           b = static_cast<std::uint8_t>(p & 0xFF);
      auto* out = &shot.image.rgba[(static_cast<std::size_t>(y) * attrs.width + x) * 4];
      out[0] = r, out[1] = g, out[2] = b, out[3] = 255;
      if (seen.size() < 4096) seen.insert(p & 0xFFFFFF);
      if (r + g + b < 200) ++shot.dark_pixels;
    }
  XDestroyImage(img);
  shot.colours = seen.size();
  return shot;
}

TEST(WindowRun, OpensReadsAndKeepsThePosition) {
  const fs::path home = fs::temp_directory_path() / ("tolvane-window-" + std::to_string(getpid()));
  fs::remove_all(home);
  {
    auto store = study::StudyStore::open(home / "study.sqlite");
    ASSERT_TRUE(store) << store.error().full();
    ASSERT_TRUE(store->set_setting("app", R"({"translation":"web","chapter":500,"verse":3,"onboarded":true})"));
  }

  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setenv("TOLVANE_HOME", home.c_str(), 1);
    execl(TOLVANE_EXE, TOLVANE_EXE, static_cast<char*>(nullptr));
    _exit(127);
  }

  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  Window window = 0;
  Shot shot;
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  while (Clock::now() < deadline) {
    if (!window) window = find_window(display, DefaultRootWindow(display), "Tolvane");
    if (window) {
      shot = capture(display, window);
      if (shot.colours >= 8 && shot.dark_pixels > 500) break;
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, WNOHANG), 0) << "the program ended early, status " << status;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  ASSERT_NE(window, 0u) << "no window titled Tolvane appeared";
  (void)ui::write_png(TOLVANE_RUN_SHOT_PATH, shot.image);
  EXPECT_GE(shot.colours, 8u) << "the window looks blank";
  EXPECT_GT(shot.dark_pixels, 500u) << "no text drawn";

  // Closing as the window manager asks a window to close.
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = window;
  ev.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &ev);
  XFlush(display);
  int status = -1;
  const auto closing = Clock::now() + std::chrono::seconds(30);
  while (Clock::now() < closing && waitpid(pid, &status, WNOHANG) == 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  XCloseDisplay(display);
  if (!WIFEXITED(status)) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    FAIL() << "the program did not close";
  }
  EXPECT_EQ(WEXITSTATUS(status), 0);

  auto store = study::StudyStore::open(home / "study.sqlite");
  ASSERT_TRUE(store);
  auto doc = store->setting("app").value_or("");
  EXPECT_NE(doc.find("\"translation\":\"web\""), std::string::npos) << doc;
  EXPECT_NE(doc.find("\"chapter\":500"), std::string::npos) << doc;
  EXPECT_NE(doc.find("\"verse\":3"), std::string::npos) << doc;
  fs::remove_all(home);
}

}  // namespace
}  // namespace tolvane
