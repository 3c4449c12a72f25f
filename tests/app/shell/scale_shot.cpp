// The real window on a desktop that sets its scale the way desktops do on
// X11 (the Xft.dpi resource, 192 for a screen of twice the density), on an
// X server of the test's own: the window is sized in points, draws at the
// scale, its text twice the pixel size, and the share card's picture has
// the pixels of that scale.

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/ui/png.h"
#include "core/study/store.h"
#include "tests/support/program_window.h"
#include "tests/support/x_server.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

fs::path john_3_home(const std::string& name) {
  return test::ProgramWindow::reading_home("scale-" + name, *books::ChapterIdx::make(books::BookId(42), 3));
}

// What a desktop's settings daemon leaves on the root window (what xrdb
// loads), read by every program that connects afterwards.
void set_resources(Display* display, const std::string& resources) {
  XChangeProperty(display, DefaultRootWindow(display), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(resources.data()), static_cast<int>(resources.size()));
  XSync(display, False);
}

// The "scale" line of the controls file.
float drawn_scale(const fs::path& home) {
  std::ifstream in(test::ProgramWindow::controls_file(home));
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("scale\t")) return std::strtof(line.c_str() + 6, nullptr);
  return 0;
}

struct ScaleCase {
  const char* name;
  int dpi;
  float scale;
  int width, height;       // the window, in pixels (1280 × 800 points)
  int card_w, card_h;      // the Portrait card's picture
};

TEST(ScaledWindow, DrawsInPointsAtTheDesktopsScale) {
  test::OwnXServer server("2600x1700x24");
  ASSERT_TRUE(server.started()) << "Xvfb did not start";
  Display* display = XOpenDisplay(server.display().c_str());
  ASSERT_NE(display, nullptr);
  const ScaleCase cases[] = {
      {"96dpi", 96, 1, 1280, 800, 300, 376},
      {"192dpi", 192, 2, 2560, 1600, 600, 752},
  };
  std::size_t ink[std::size(cases)] = {};
  const char* path = std::getenv("PATH");
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const ScaleCase& c = cases[i];
    SCOPED_TRACE(c.name);
    set_resources(display, fmt::format("Xft.dpi:\t{}\n", c.dpi));
    const test::ProgramWindow::Env base{{"DISPLAY", server.display()},
                                        {"TOLVANE_BACKGROUND", "1"},
                                        {"TOLVANE_OFFSCREEN", "1"}};
    {
      // The reader alone, at rest.
      const fs::path home = john_3_home(std::string("reader-") + c.name);
      test::ProgramWindow program(home, base);
      ASSERT_TRUE(program.started());
      const test::Shot shot = program.wait_for(test::Settled{});
      ASSERT_TRUE(program.found());
      EXPECT_EQ(drawn_scale(home), c.scale);
      EXPECT_EQ(shot.image.width, c.width);
      EXPECT_EQ(shot.image.height, c.height);
      ink[i] = shot.dark_pixels;
      (void)ui::write_png(fmt::format("{}/scale-{}.png", TOLVANE_READER_SHOT_DIR, c.name), shot.image);
      EXPECT_EQ(program.close(), 0);
      fs::remove_all(home);
    }
    {
      // The share card saved through a file dialog (a fake zenity).
      const fs::path home = john_3_home(std::string("card-") + c.name);
      const fs::path bin = home / "bin", png = home / "card.png";
      fs::create_directories(bin);
      std::ofstream(bin / "zenity") << "#!/bin/sh\nprintf '%s\\n' '" << png.string() << "'\n";
      fs::permissions(bin / "zenity", fs::perms::owner_all);
      test::ProgramWindow::Env env = base;
      env.push_back({"TOLVANE_DEMO", "jump:John 3:16; select:John 3:16; share; save-image"});
      env.push_back({"PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin")});
      test::ProgramWindow program(home, env);
      ASSERT_TRUE(program.started());
      const auto until = Clock::now() + std::chrono::seconds(60);
      while (!fs::exists(png) && Clock::now() < until) program.wait_for([](const test::Shot&) { return true; });
      ASSERT_TRUE(fs::exists(png)) << "no card was saved";
      auto image = ui::read_png(png);
      ASSERT_TRUE(image) << image.error().full();
      EXPECT_EQ(image->width, c.card_w);
      EXPECT_EQ(image->height, c.card_h);
      EXPECT_EQ(program.close(), 0);
      fs::remove_all(home);
    }
  }
  XCloseDisplay(display);
  // The same page in points: at twice the scale its text covers about four
  // times the pixels (twice the size each way; fewer of them are edges),
  // not the same pixels nor sixteen times as many.
  ASSERT_GT(ink[0], 500u);
  const double ratio = static_cast<double>(ink[1]) / static_cast<double>(ink[0]);
  EXPECT_GT(ratio, 3.0) << ink[0] << " dark pixels at 96 dpi, " << ink[1] << " at 192";
  EXPECT_LT(ratio, 6.0) << ink[0] << " dark pixels at 96 dpi, " << ink[1] << " at 192";
}

}  // namespace
}  // namespace tolvane
