#pragma once
// The window: GLFW with an OpenGL 3.3 context, a Dear ImGui context with its
// GLFW backend and our OpenGL renderer, the program's fonts (our text engine
// and the toolkit's own atlas for stock widgets) and the glyph atlas
// textures.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "app/ui/geometry.h"
#include "app/ui/painter.h"
#include "app/ui/png.h"
#include "app/ui/text.h"
#include "core/error.h"

struct GLFWwindow;
struct ImFontAtlas;

namespace tolvane::ui {

class GlAtlasTextures;
class GlContext;
class GlRenderer;

struct WidgetRecord;

// A digest of the frame last rendered: the toolkit's draw lists (vertices,
// indices, clips and textures) and the controls it registered. Two frames
// with one digest show the same.
std::uint64_t frame_digest(std::span<const WidgetRecord> widgets);

// The program's icon as a PNG file's bytes (data/icon-256.png, built in);
// empty in a build made without it.
std::span<const unsigned char> window_icon_png();

struct WindowOptions {
  int width = 1280;
  int height = 800;
  std::string title = "Tolvane";
  bool dark = false;
  std::uint8_t theme = 0;
  // Whether showing the window takes the focus from other applications.
  bool focus_on_show = true;
  // Where the compiled OpenGL program is kept between runs (empty: not
  // kept).
  std::filesystem::path program_cache{};
  // Run first, before GLFW starts and the window makes any thread of its
  // own; its error ends the opening.
  std::function<Result<void>()> started{};
  // Told of each stage of opening and of the first frame (the start-up
  // trace).
  std::function<void(std::string_view)> stage{};
};

class Window {
 public:
  // Fails when there is no display or no OpenGL 3.3.
  static Result<std::unique_ptr<Window>> open(const WindowOptions& options);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  bool should_close() const;
  // Runs one frame: input, the toolkit's frame, `draw` with a painter over
  // the whole window (its content rectangle in points), rendering and the
  // buffer swap. With `capture`, the finished frame is read into it first.
  // A frame whose picture is the one on the screen already is built but not
  // rendered or swapped (the frames that follow a frame to see that it
  // settled mostly are).
  void frame(const std::function<void(Painter&, Rect)>& draw, Image* capture = nullptr);
  // The screen lost what it showed (an expose): the next frame is rendered.
  void invalidate() { shown_.reset(); }
  // Restyles the toolkit for a palette (theme::apply).
  void apply_theme(bool dark, std::uint8_t theme);
  // Makes the OpenGL context current on this (the main) thread, once the
  // thread that prepares it after opening is done; whatever uploads or
  // draws calls it first.
  void use_context();

  text::Fonts& fonts() { return *fonts_; }
  TextureSource* textures() const;
  GLFWwindow* handle() const { return window_; }
  // The display's content scale, followed from frame to frame.
  float pixels_per_point() const { return ppp_; }
  // The window's screen units in a point (2 on X11 at 192 dpi, 1 where
  // the system scales the framebuffer itself).
  float units_per_point() const;
  // Resizes the window to a size in points, kept within the work area of
  // the screen (a desktop's panels left out).
  void set_size_in_points(int width, int height);
  // The window is about to change size by other means (full screen).
  void expect_resize() { resized_frames_ = 30; }
  // Centres the window in the work area at the size last asked for: a
  // window manager applies a resize later, so the size read back may still
  // be the old one.
  void centre();

 private:
  Window() = default;
  // Takes the framebuffer's ratio to the window: the pointer's scale and
  // the size limits follow.
  void follow_scale(float framebuffer_ratio);
  // Changes the pixels per point: the window keeps its size in points and
  // the toolkit's atlas is made again.
  void rescale(float pixels_per_point);
  // A size in screen units that fits the work area, with room for the
  // window manager's frame.
  std::pair<int, int> fitted(int width, int height) const;
  // A new window larger than the work area (a dense screen at its scale)
  // is made to fit and moved into it.
  void fit_new();
  // Makes the canvas on a thread that holds the context until it is done
  // (`use_context` takes it back).
  void make_canvas(int framebuffer_width, int framebuffer_height);

  // The size last asked for, in screen units.
  std::optional<std::pair<int, int>> asked_;

  GLFWwindow* window_ = nullptr;
  std::unique_ptr<GlContext> context_;
  // The toolkit's atlas, made before its context (which does not own it).
  std::unique_ptr<ImFontAtlas> atlas_;
  std::unique_ptr<text::Fonts> fonts_;
  std::function<void(std::string_view)> stage_;
  bool presented_ = false;
  // The digest of the picture on the screen, when nothing since spoiled it.
  std::optional<std::uint64_t> shown_;
  // The last picture, kept in a framebuffer of ours, and the draw lists it
  // was drawn from: a frame that changes a small part (a pulsing dot, a
  // letter typed) draws that part again and copies the whole to the window.
  struct Canvas;
  std::unique_ptr<Canvas> canvas_;
  // Frames swapped whole after a resize asked for, while the window's
  // buffers follow it.
  int resized_frames_ = 0;
  // The window's icon, set once the frame after the first is built.
  std::optional<Image> icon_;
  std::unique_ptr<GlAtlasTextures> textures_;
  std::unique_ptr<GlRenderer> renderer_;
  std::jthread gl_thread_;
  bool gl_ready_ = false;
  bool imgui_ = false, glfw_backend_ = false;
  float ppp_ = 1;
  float framebuffer_ratio_ = 1, units_per_point_ = 1;
  bool dark_ = false;
  std::uint8_t theme_ = 0;
};

}  // namespace tolvane::ui
