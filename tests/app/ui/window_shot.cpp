// Opens the real window (under Xvfb with Mesa when there is no display),
// paints text in each of the twelve palettes, takes a screenshot and checks
// that every palette's cell shows its paper and ink. The screenshot is left
// at TOLVANE_SHOT_PATH for a person to look at.

#include "tests/support/build_paths.h"
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include "app/ui/overlay.h"
#include "app/ui/program_cache.h"
#include "app/ui/runs.h"
#include "app/ui/shadow.h"
#include "app/ui/theme.h"
#include "app/ui/window.h"
#include "core/files.h"
#include "tests/support/x_server.h"

// Last: the X headers define macros (Bool, None, Status) that other headers use as names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern "C" {
Display* glfwGetX11Display(void);
::Window glfwGetX11Window(GLFWwindow* window);
}

namespace tolvane::ui {
namespace {

constexpr int COLUMNS = 4, ROWS = 3;
constexpr float CELL_W = 290, CELL_H = 220, MARGIN = 10;
const char* const THEMES[] = {"Tolvane", "Paper", "Forest", "Oxblood", "Plum", "Graphite"};

Rect cell(int i) {
  const float x = MARGIN + static_cast<float>(i % COLUMNS) * (CELL_W + MARGIN);
  const float y = MARGIN + static_cast<float>(i / COLUMNS) * (CELL_H + MARGIN);
  return {{x, y}, {x + CELL_W, y + CELL_H}};
}

void paint_palettes(Painter& p) {
  for (int i = 0; i < 12; ++i) {
    const bool dark = i % 2 == 1;
    const auto theme = static_cast<std::uint8_t>(i / 2);
    const theme::Palette& pal = theme::palette(dark, theme);
    const Rect r = cell(i);
    p.rect_filled(r, 16, pal.paper);
    p.rect_stroke(r, 16, 1, pal.separator);
    const float x = r.min.x + 20;
    auto title = p.fonts().layout_no_wrap(
        std::string(THEMES[theme]) + (dark ? " \u00B7 dark" : " \u00B7 light"),
        {"ui-semibold", 13}, pal.ink);
    p.galley({x, r.min.y + 16}, *title, pal.ink);
    const std::vector<widgets::Run> runs =
        widgets::word_runs("The LORD is my shepherd;", {"serif", 20}, 15);
    widgets::paint_runs(p, runs, pal.ink, x, r.min.y + 70);
    text::LayoutJob job;
    text::TextFormat number;
    number.font = {"ui-semibold", 11};
    number.colour = pal.verse;
    number.line_height = 20;
    job.append("2\u00A0", 0, number);
    text::TextFormat body;
    body.font = {"serif", 16};
    body.line_height = 24;
    body.colour = pal.ink;
    job.append("He maketh me to lie down in green pastures: he leadeth me", 0, body);
    body.colour = pal.rubric;
    job.append(" beside the still waters.", 0, body);
    job.wrap.max_width = CELL_W - 40;
    job.justify = true;
    p.galley({x, r.min.y + 86}, p.fonts().layout(std::move(job)), pal.ink);
    for (int h = 0; h < 6; ++h)
      p.circle_filled({x + 8 + static_cast<float>(h) * 24, r.max.y - 22}, 7, pal.swatch[h]);
    p.rect_filled({{x + 160, r.max.y - 32}, {x + 250, r.max.y - 12}}, 10, pal.accent);
  }
}

// The screens the palettes are drawn on: the shared one, whose own visual
// has a configuration of eight bits a channel, for which the window makes
// its context itself, and one of sixteen bits a pixel, for which GLFW
// makes it.
struct Screen {
  const char* name;
  const char* own;  // the screen of an X server of the test's own; none: the shared one
};

// DISPLAY names the test's own server while it lives.
class OnScreen {
 public:
  explicit OnScreen(const Screen& screen) {
    if (screen.own == nullptr) return;
    server_.emplace(screen.own);
    if (const char* display = std::getenv("DISPLAY")) before_ = display;
    if (server_->started()) setenv("DISPLAY", server_->display().c_str(), 1);
  }
  ~OnScreen() {
    if (!server_) return;
    if (before_) setenv("DISPLAY", before_->c_str(), 1);
    else unsetenv("DISPLAY");
  }
  OnScreen(const OnScreen&) = delete;
  OnScreen& operator=(const OnScreen&) = delete;
  bool started() const { return !server_ || server_->started(); }

 private:
  std::optional<test::OwnXServer> server_;
  std::optional<std::string> before_;
};

class WindowOn : public ::testing::TestWithParam<Screen> {};

TEST_P(WindowOn, DrawsTextInEveryPalette) {
  const OnScreen screen(GetParam());
  ASSERT_TRUE(screen.started()) << "Xvfb did not start";
  auto opened = Window::open({.width = 1220, .height = 740, .title = "Tolvane palettes"});
  ASSERT_TRUE(opened) << opened.error().full();
  Window& window = **opened;
  Image shot;
  for (int frame = 0; frame < 3; ++frame) {
    window.frame(
        [](Painter& p, Rect content) {
          paint_palettes(p);
          // The toolkit's own text, from its own font atlas.
          ImGui::SetCursorScreenPos({MARGIN, content.max.y - 24});
          ImGui::TextUnformatted("Stock toolkit text in Inter 13");
        },
        frame == 2 ? &shot : nullptr);
  }
  ASSERT_GT(shot.width, 0);
  ASSERT_EQ(shot.rgba.size(), static_cast<std::size_t>(shot.width) * shot.height * 4);
  if (GetParam().own == nullptr) {
    auto written = write_png(TOLVANE_SHOT_PATH, shot);
    ASSERT_TRUE(written) << written.error().full();
  }

  const float ppp = window.pixels_per_point();
  auto pixel = [&](float x, float y) {
    const int px = static_cast<int>(x * ppp), py = static_cast<int>(y * ppp);
    const std::uint8_t* p = &shot.rgba[(static_cast<std::size_t>(py) * shot.width + px) * 4];
    return Colour{p[0], p[1], p[2], 255};
  };
  auto distance = [](Colour a, Colour b) {
    return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
  };
  for (int i = 0; i < 12; ++i) {
    const theme::Palette& pal = theme::palette(i % 2 == 1, static_cast<std::uint8_t>(i / 2));
    const Rect r = cell(i);
    EXPECT_LE(distance(pixel(r.min.x + 8, r.center().y), pal.paper), 6) << "cell " << i;
    // Text pixels: near the ink colour, inside the text area of the cell.
    int inked = 0;
    for (float y = r.min.y + 16; y < r.min.y + 160; y += 1 / ppp)
      for (float x = r.min.x + 20; x < r.max.x - 20; x += 1 / ppp)
        if (distance(pixel(x, y), pal.ink) < 60) ++inked;
    EXPECT_GT(inked, 400) << "cell " << i << " shows no text";
    EXPECT_LE(distance(pixel(r.min.x + 20 + 205, r.max.y - 22), pal.accent), 6) << "cell " << i;
  }
  int stock = 0;
  const Colour paper = theme::palette(false, 0).paper;
  for (float x = MARGIN; x < MARGIN + 200; x += 1 / ppp)
    for (float y = 740 - 24; y < 740 - 8; y += 1 / ppp)
      if (distance(pixel(x, y), paper) > 150) ++stock;
  EXPECT_GT(stock, 100) << "the toolkit's own text is missing";
}

INSTANTIATE_TEST_SUITE_P(Screens, WindowOn,
                         ::testing::Values(Screen{"shared", nullptr}, Screen{"sixteen_bits", "1280x1024x16"}),
                         [](const auto& info) { return std::string(info.param.name); });

// How many pixels of the bottom band, where the stock text is painted,
// differ from the paper.
int toolkit_text_pixels(Window& window, float height) {
  Image shot;
  for (int frame = 0; frame < 2; ++frame)
    window.frame(
        [](Painter&, Rect content) {
          ImGui::SetCursorScreenPos({MARGIN, content.max.y - 24});
          ImGui::TextUnformatted("Stock toolkit text in Inter 13");
        },
        frame == 1 ? &shot : nullptr);
  if (shot.width == 0) return 0;
  const float ppp = window.pixels_per_point();
  const Colour paper = theme::palette(false, 0).paper;
  int inked = 0;
  for (int y = static_cast<int>((height - 24) * ppp); y < static_cast<int>((height - 8) * ppp); ++y)
    for (int x = static_cast<int>(MARGIN * ppp); x < static_cast<int>((MARGIN + 200) * ppp); ++x) {
      const std::uint8_t* p = &shot.rgba[(static_cast<std::size_t>(y) * shot.width + x) * 4];
      if (std::abs(p[0] - paper.r) + std::abs(p[1] - paper.g) + std::abs(p[2] - paper.b) > 150) ++inked;
    }
  return inked;
}

TEST(Window, KeepsItsCompiledProgramAndRebuildsOneTheDriverRefuses) {
  const auto dir = std::filesystem::temp_directory_path() / ("tolvane-program-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  const auto kept = dir / "cache" / "window-program.bin";
  const WindowOptions options{.width = 400, .height = 200, .title = "Tolvane program", .program_cache = kept};
  auto read_kept = [&] { return files::read_file(kept).value_or(""); };

  const char* const runs[] = {"built and kept", "taken from the file", "refused and built again"};
  std::string first;
  for (int run = 0; run < 3; ++run) {
    if (run == 2) {
      ASSERT_TRUE(files::replace_file(kept, encode_program(0x1234, "not the driver's")));
    }
    auto opened = Window::open(options);
    ASSERT_TRUE(opened) << opened.error().full();
    EXPECT_GT(toolkit_text_pixels(**opened, 200), 100) << runs[run];
    opened->reset();
    const std::string file = read_kept();
    EXPECT_TRUE(decode_program(file)) << runs[run];
    if (run == 0) first = file;
    // The driver's bytes for the same program, whichever way it came.
    EXPECT_EQ(file, first) << runs[run];
  }
  std::filesystem::remove_all(dir);
}

TEST(Window, GivesGlyphPagesTexturesWhileItsContextIsBeingPrepared) {
  auto opened = Window::open({.width = 300, .height = 200, .title = "Tolvane pages"});
  ASSERT_TRUE(opened) << opened.error().full();
  ImTextureID first = nullptr, second = nullptr;
  // The first frame is built while another thread holds the context.
  (*opened)->frame([&](Painter& p, Rect) {
    first = p.textures()->atlas_page(0);
    second = p.textures()->atlas_page(1);
  });
  EXPECT_NE(first, nullptr);
  EXPECT_NE(second, nullptr);
  EXPECT_NE(second, first);
}

// What the window shows, read from the X server, as top-to-bottom RGBA.
Image on_screen(Window& window) {
  Display* display = glfwGetX11Display();
  const ::Window id = glfwGetX11Window(window.handle());
  XWindowAttributes attrs{};
  Image out;
  if (!XGetWindowAttributes(display, id, &attrs)) return out;
  XImage* img = XGetImage(display, id, 0, 0, static_cast<unsigned>(attrs.width), static_cast<unsigned>(attrs.height),
                          AllPlanes, ZPixmap);
  if (img == nullptr) return out;
  out.width = attrs.width;
  out.height = attrs.height;
  out.rgba.resize(static_cast<std::size_t>(out.width) * out.height * 4);
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) {
      const unsigned long p = XGetPixel(img, x, y);
      std::uint8_t* o = &out.rgba[(static_cast<std::size_t>(y) * out.width + x) * 4];
      for (int c = 0; c < 3; ++c) o[c] = static_cast<std::uint8_t>(p >> (16 - 8 * c));
      o[3] = 255;
    }
  XDestroyImage(img);
  return out;
}

// The pixels of two pictures that differ in colour.
int differing(const Image& a, const Image& b) {
  if (a.width != b.width || a.height != b.height) return -1;
  int n = 0;
  for (std::size_t i = 0; i < a.rgba.size(); i += 4)
    n += a.rgba[i] != b.rgba[i] || a.rgba[i + 1] != b.rgba[i + 1] || a.rgba[i + 2] != b.rgba[i + 2];
  return n;
}

// The largest difference of one colour channel between two pictures.
int most_apart(const Image& a, const Image& b) {
  if (a.width != b.width || a.height != b.height) return 256;
  int most = 0;
  for (std::size_t i = 0; i < a.rgba.size(); ++i) most = std::max(most, std::abs(a.rgba[i] - b.rgba[i]));
  return most;
}

// How the column's chrome is painted: in place, or as an overlay (its
// capsule `lift` points higher).
struct Chrome {
  bool overlay = false;
  float lift = 0;
};

// A reading column scrolled to `offset`: justified text with a highlight
// behind a verse, in a clip of its own, under a translucent band and a
// capsule with its shadow, beside a thumb that moves its own way.
void paint_column(Painter& p, Rect content, float offset, Chrome chrome = {}) {
  const theme::Palette& pal = theme::palette(false, 0);
  p.rect_filled(content, 0, pal.paper);
  const Rect column{{40, 0}, {content.max.x - 60, content.max.y}};
  {
    const ClipScope clip(p, column);
    for (int block = 0; block < 12; ++block) {
      const float y = 30 + static_cast<float>(block) * 130 - offset;
      if (y > content.max.y || y + 130 < 0) continue;
      if (block % 3 == 1)
        p.rect_filled({{column.min.x + 10, y + 30.4f}, {column.max.x - 30, y + 52.7f}}, 4, pal.highlight[2]);
      text::LayoutJob job;
      text::TextFormat body;
      body.font = {"serif", 17};
      body.line_height = 26;
      body.colour = pal.ink;
      job.append(fmt::format("{} In the beginning was the Word, and the Word was with God, and the Word was God. "
                             "The same was in the beginning with God.", block + 1),
                 0, body);
      job.wrap.max_width = column.width() - 40;
      job.justify = true;
      p.galley({column.min.x + 20, y}, p.fonts().layout(std::move(job)), pal.ink);
    }
  }
  std::optional<OverlayScope> layer;
  if (chrome.overlay) layer.emplace(p);
  p.rect_filled({{0, 0}, {content.max.x, 48}}, 0, fade(pal.paper, 0.8f));
  const Rect capsule =
      Rect{{content.center().x - 40, content.max.y - 50}, {content.center().x + 40, content.max.y - 18}}.translate(
          {0, -chrome.lift});
  paint_shadow(p, capsule, 16, pal.control);
  p.rect_filled(capsule, 16, pal.surface);
  layer.reset();
  const float thumb = 60 + offset * 0.2f;
  p.rect_filled({{content.max.x - 12, thumb}, {content.max.x - 6, thumb + 40}}, 3, pal.ink_3);
}

TEST(Window, AColumnScrolledByWholePixelsShowsWhatDrawingItWholeShows) {
  auto opened = Window::open({.width = 640, .height = 480, .title = "Tolvane scroll"});
  ASSERT_TRUE(opened) << opened.error().full();
  Window& window = **opened;
  // Whole pixels at the window's scale: down, several steps' worth at
  // once, back up, a pixel, further than a block, a part of a pixel, and
  // still; with the chrome in place, and as an overlay that stays while
  // the text moves under it except once, when its capsule rises as the
  // text moves.
  const float ppp = window.pixels_per_point();
  for (const bool overlay : {false, true}) {
    float offset = 100;
    Chrome chrome{overlay, 0};
    const auto draw = [&](Painter& p, Rect content) { paint_column(p, content, offset, chrome); };
    // The first frames are swapped whole while the window's buffers settle.
    for (int frame = 0; frame < 4; ++frame) window.frame(draw);
    const float steps[] = {7, 31, 2, -13, -1, 1, 150, 0.5f, 0, -64, 0};
    for (std::size_t i = 0; i < std::size(steps); ++i) {
      offset += steps[i] / ppp;
      if (overlay && i == 3) chrome.lift = 3;
      window.frame(draw);
      const Image shown = on_screen(window);
      // The same frame drawn whole, where the window draws it.
      window.invalidate();
      window.frame(draw);
      const Image whole = on_screen(window);
      ASSERT_GT(whole.width, 0);
      EXPECT_EQ(differing(shown, whole), 0) << (overlay ? "overlay, " : "") << "after a step of " << steps[i]
                                            << " pixels (offset " << offset << ")";
    }
  }
}

TEST(Window, AnOverlayLooksLikeItsTrianglesPaintedInPlace) {
  auto opened = Window::open({.width = 640, .height = 480, .title = "Tolvane overlay"});
  ASSERT_TRUE(opened) << opened.error().full();
  Window& window = **opened;
  Chrome chrome;
  const auto draw = [&](Painter& p, Rect content) { paint_column(p, content, 100, chrome); };
  for (int frame = 0; frame < 4; ++frame) window.frame(draw);
  const Image in_place = on_screen(window);
  chrome.overlay = true;
  // Alike lists: drawn only when the screen is known to have lost them.
  window.invalidate();
  window.frame(draw);
  const Image overlaid = on_screen(window);
  ASSERT_GT(overlaid.width, 0);
  // The layer's colours are kept premultiplied in whole levels.
  EXPECT_LE(most_apart(in_place, overlaid), 1);
}

}  // namespace
}  // namespace tolvane::ui
