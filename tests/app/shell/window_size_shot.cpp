// The real window on screens of the test's own: under a window manager,
// which applies a resize some time after it is asked for, the window that
// grows at the end of the walkthrough is centred for its new size; on a
// dense screen (the desktop's scale 2) a window larger than the screen is
// kept within it.

#include "tests/support/build_paths.h"
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tests/support/program_window.h"
#include "tests/support/wait.h"
#include "tests/support/x_server.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;

// A small window manager (evilwm) on the display, in the foreground of a
// process of the test's, stopped by its id.
class WindowManager {
 public:
  explicit WindowManager(const std::string& display) {
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      const int null = open("/dev/null", O_RDWR);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
      setenv("DISPLAY", display.c_str(), 1);
      // Xvfb has no font files; the server's built-in one serves.
      execlp("evilwm", "evilwm", "-fn", "fixed", static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~WindowManager() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;

  // Whether it runs and manages the screen (it has said so on the root).
  bool running(Display* display) {
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    return test_support::wait_until([&] {
      if (pid_ <= 0 || waitpid(pid_, nullptr, WNOHANG) != 0) return false;
      Atom type = 0;
      int format = 0;
      unsigned long items = 0, after = 0;
      unsigned char* data = nullptr;
      const bool set = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type,
                                          &format, &items, &after, &data) == Success &&
                       items == 1;
      if (data) XFree(data);
      return set;
    });
  }

 private:
  pid_t pid_ = -1;
};

struct Case {
  const char* name;
  const char* screen;
  int width, height;  // of the screen, in pixels
  int dpi;
  bool window_manager;
  bool walkthrough;  // a new home: the walkthrough, then the reader's size
  // The window at the end, in pixels; {0, 0}: as large as the screen
  // leaves beside the window manager's frame.
  std::pair<int, int> size;
};

class WindowOnTheScreen : public ::testing::TestWithParam<Case> {};

TEST_P(WindowOnTheScreen, IsCentredWithinTheScreen) {
  const Case& c = GetParam();
  test::OwnXServer server(c.screen);
  ASSERT_TRUE(server.started()) << "Xvfb did not start";
  Display* display = XOpenDisplay(server.display().c_str());
  ASSERT_NE(display, nullptr);
  // What a desktop's settings daemon leaves on the root window.
  const std::string resources = fmt::format("Xft.dpi:\t{}\n", c.dpi);
  XChangeProperty(display, DefaultRootWindow(display), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(resources.data()), static_cast<int>(resources.size()));
  XSync(display, False);
  std::optional<WindowManager> wm;
  if (c.window_manager) {
    wm.emplace(server.display());
    ASSERT_TRUE(wm->running(display)) << "evilwm did not start (is the evilwm package installed?)";
  }

  const fs::path home = fs::temp_directory_path() / fmt::format("tolvane-screen-{}-{}", c.name, getpid());
  fs::remove_all(home);
  {
    test::ProgramWindow program(home, {{"DISPLAY", server.display()}, {"TOLVANE_BACKGROUND", "1"}},
                                c.walkthrough ? test::ProgramWindow::Home::Fresh : test::ProgramWindow::Home::Onboarded);
    ASSERT_TRUE(program.started());
    (void)program.wait_for(test::Settled{});
    ASSERT_TRUE(program.found()) << "no window";
    if (c.walkthrough) {
      ASSERT_TRUE(program.wait_control("Continue")) << "no walkthrough";
      // Its two pages, each left with Return.
      program.press_return();
      program.press_return();
    }
    auto placed = [&] {
      const auto [w, h] = program.size();
      const auto [x, y] = program.position();
      // Centred, give or take the window manager's frame.
      const bool sized = c.size == std::pair{0, 0} ? w <= c.width && h <= c.height && w >= c.width - 8 && h >= c.height - 40
                                                   : std::pair{w, h} == c.size;
      return sized && x >= 0 && y >= 0 && x + w <= c.width && y + h <= c.height &&
             std::abs(x + w / 2 - c.width / 2) <= 16 && std::abs(y + h / 2 - c.height / 2) <= 32;
    };
    const bool done = test_support::wait_until(placed);
    const auto [w, h] = program.size();
    const auto [x, y] = program.position();
    EXPECT_TRUE(done) << "the window is " << w << "x" << h << " at " << x << "," << y << " on a screen of "
                      << c.width << "x" << c.height << "; want " << c.size.first << "x" << c.size.second
                      << " centred";
    EXPECT_EQ(program.close(), 0);
  }
  XCloseDisplay(display);
  fs::remove_all(home);
}

INSTANTIATE_TEST_SUITE_P(
    Screens, WindowOnTheScreen,
    ::testing::Values(
        // 1280×800 centred for the 960×680 of the walkthrough would end 160
        // points past the right edge.
        Case{"window_manager", "1400x900x24", 1400, 900, 96, true, true, {1280, 800}},
        // 2560×1600 pixels at scale 2: cut to the screen.
        Case{"dense", "1440x900x24", 1440, 900, 192, false, false, {0, 0}},
        Case{"dense_window_manager", "1440x900x24", 1440, 900, 192, true, true, {0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tolvane
