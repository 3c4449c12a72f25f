#include "app/ui/window.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>
#include <tuple>

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>

#include "app/ui/colour.h"
#include "app/ui/digest.h"
#include "app/ui/gl_atlas.h"
#include "app/ui/gl_context.h"
#include "app/ui/gl_renderer.h"
#include "app/ui/glyph_atlas.h"
#include "app/ui/interact.h"
#include "app/ui/pointer_scale.h"
#include "app/ui/redraw.h"
#include "app/ui/theme.h"
#include "app/ui/theme_fonts.h"
#include "app/ui/x_scroll.h"
#include "core/error.h"
#include "core/thread_name.h"

// From Xlib, whose header's macros would clash with names here.
extern "C" {
struct _XDisplay;
// GLFW's native access, as glfw3native.h declares it.
unsigned long glfwGetX11Window(GLFWwindow* window);
using XErrorHandlerFn = int (*)(_XDisplay*, void*);
XErrorHandlerFn XSetErrorHandler(XErrorHandlerFn handler);
int XSync(_XDisplay* display, int discard);
}

namespace tolvane::ui {

namespace {

std::string& glfw_error() {
  static std::string text;
  return text;
}

void on_glfw_error(int code, const char* description) {
  glfw_error() = fmt::format("{} (GLFW error {:#x})", description ? description : "", code);
}

// GLFW is initialised once per process and closed with the last window.
int open_windows = 0;

// The window's pixels per point: the display's content scale (on X11 the
// Xft.dpi resource over 96, on Wayland the output's scale), or the ratio of
// framebuffer to window where the system reports none. Kept to a range
// the atlases and the framebuffer can hold.
float content_scale(GLFWwindow* window, float framebuffer_ratio) {
  float x = 0, y = 0;
  glfwGetWindowContentScale(window, &x, &y);
  const float scale = x > 0 ? x : framebuffer_ratio > 0 ? framebuffer_ratio : 1.0f;
  return std::clamp(scale, 0.5f, 4.0f);
}

// The primary screen's work area in screen units: the whole screen where
// no window manager says what its panels take.
struct WorkArea {
  int x = 0, y = 0, width = 0, height = 0;
};
std::optional<WorkArea> work_area() {
  GLFWmonitor* monitor = glfwGetPrimaryMonitor();
  if (monitor == nullptr) return std::nullopt;
  WorkArea a;
  glfwGetMonitorWorkarea(monitor, &a.x, &a.y, &a.width, &a.height);
  if (a.width > 0 && a.height > 0) return a;
  const GLFWvidmode* mode = glfwGetVideoMode(monitor);
  if (mode == nullptr) return std::nullopt;
  glfwGetMonitorPos(monitor, &a.x, &a.y);
  a.width = mode->width;
  a.height = mode->height;
  return a;
}

// The window manager's frame around the window (none without one).
struct Frame {
  int left = 0, top = 0, right = 0, bottom = 0;
};
Frame frame_of(GLFWwindow* window) {
  Frame f;
  glfwGetWindowFrameSize(window, &f.left, &f.top, &f.right, &f.bottom);
  return {std::max(f.left, 0), std::max(f.top, 0), std::max(f.right, 0), std::max(f.bottom, 0)};
}

float framebuffer_ratio(GLFWwindow* window) {
  int win_w = 0, win_h = 0, fb_w = 0, fb_h = 0;
  glfwGetWindowSize(window, &win_w, &win_h);
  glfwGetFramebufferSize(window, &fb_w, &fb_h);
  return win_w > 0 && fb_w > 0 ? static_cast<float>(fb_w) / static_cast<float>(win_w) : 1.0f;
}

// Makes a framebuffer drawing into a new RGBA texture of w × h, sampled
// nearest (it is copied pixel for pixel), and leaves it bound; true when it
// is complete.
bool make_target(GLuint& fbo, GLuint& colour, int w, int h) {
  glGenFramebuffers(1, &fbo);
  glGenTextures(1, &colour);
  glBindTexture(GL_TEXTURE_2D, colour);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);
  return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

}  // namespace

// The last frame's picture and what it was drawn from.
struct Window::Canvas {
  GLuint fbo = 0, colour = 0;
  int width = 0, height = 0;
  // Where the picture of `lists` is: nowhere, in the framebuffer of ours,
  // or in the window's back buffer.
  enum class Holder { None, Canvas, Back };
  Holder holder = Holder::None;
  // On a software renderer, a part of the back buffer is copied to the
  // window instead of the whole being swapped: the back buffer then always
  // holds the picture on the screen, and a frame draws and copies what it
  // changed there.
  using CopySub = void (*)(_XDisplay*, unsigned long, int, int, int, int);
  CopySub copy_sub = nullptr;
  _XDisplay* display = nullptr;
  unsigned long drawable = 0;
  bool looked = false;
  // Frames swapped whole at the framebuffer's size: a part is copied only
  // once the window's buffers have followed a resize.
  int steady = 0, last_w = 0, last_h = 0;
  // Where the picture was moved rather than drawn since it was last drawn
  // whole there: the rasteriser's rounding of a triangle may differ by a
  // shade between two places, so the region is drawn again once the
  // moving stops.
  std::optional<redraw::Pixels> moved;

  // The window moves what scrolled itself, when it can.
  std::unique_ptr<XScroll> scroll;

  // Moves what `moved` says on the window, then copies the parts; false
  // when the server refused (the window changed size under it): the
  // caller then swaps whole frames again.
  bool copy(std::span<const redraw::Pixels> parts, const std::optional<redraw::Change::Shift>& moved, int fb_h) {
    static bool refused = false;
    refused = false;
    XSync(display, 0);
    const XErrorHandlerFn before = XSetErrorHandler([](_XDisplay*, void*) {
      refused = true;
      return 0;
    });
    if (moved && scroll) scroll->move(moved->area, moved->dy);
    for (const redraw::Pixels& p : parts)
      if (!p.empty()) copy_sub(display, drawable, p.x0, fb_h - p.y1, p.x1 - p.x0, p.y1 - p.y0);
    XSync(display, 0);
    XSetErrorHandler(before);
    if (moved && scroll) scroll->settle();
    return !refused;
  }

  void look_for_copy(const GlContext& context, GLFWwindow* window) {
    if (looked) return;
    looked = true;
    const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const std::string_view name = renderer ? renderer : "";
    const bool software = name.find("llvmpipe") != std::string_view::npos ||
                          name.find("softpipe") != std::string_view::npos || name.find("swrast") != std::string_view::npos;
    if (!software || !context.has_extension("GLX_MESA_copy_sub_buffer")) return;
    display = context.display();
    drawable = context.drawable();
    if (display == nullptr || drawable == 0) return;
    copy_sub = reinterpret_cast<CopySub>(context.proc("glXCopySubBufferMESA"));
    if (copy_sub != nullptr)
      if (const unsigned long x_window = glfwGetX11Window(window); x_window != 0)
        scroll = std::make_unique<XScroll>(display, x_window);
  }
  ImU32 paper = 0;
  std::vector<redraw::List> lists;

  ~Canvas() {
    if (fbo != 0) glDeleteFramebuffers(1, &fbo);
    if (colour != 0) glDeleteTextures(1, &colour);
  }
  bool ready(int w, int h) {
    if (fbo != 0 && w == width && h == height) return true;
    if (holder == Holder::Canvas) holder = Holder::None;
    // Made anew at another size, never respecified while attached.
    if (fbo != 0) glDeleteFramebuffers(1, &fbo);
    if (colour != 0) glDeleteTextures(1, &colour);
    const bool complete = make_target(fbo, colour, w, h);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    width = w;
    height = h;
    if (!complete) {
      glDeleteFramebuffers(1, &fbo);
      fbo = 0;
    }
    return complete;
  }

  // What the frame changed against the picture kept (see app/ui/redraw.h).
  std::optional<redraw::Change> change(const ImDrawData& data, const redraw::Scale& scale) const {
    if (static_cast<std::size_t>(data.CmdListsCount) != lists.size()) return std::nullopt;
    static thread_local std::vector<std::vector<redraw::Command>> commands;
    std::vector<redraw::View> kept, now;
    commands.resize(lists.size());
    for (std::size_t l = 0; l < lists.size(); ++l) {
      const ImDrawList& d = *data.CmdLists[static_cast<int>(l)];
      commands[l].clear();
      for (const ImDrawCmd& c : d.CmdBuffer) commands[l].push_back(redraw::Command::of(c));
      kept.push_back(lists[l].view());
      now.push_back({{d.VtxBuffer.Data, static_cast<std::size_t>(d.VtxBuffer.Size)},
                     {d.IdxBuffer.Data, static_cast<std::size_t>(d.IdxBuffer.Size)},
                     commands[l]});
    }
    return redraw::find(kept, now, scale);
  }

  void keep(const ImDrawData& data, ImU32 cleared) {
    paper = cleared;
    lists.resize(static_cast<std::size_t>(data.CmdListsCount));
    for (int l = 0; l < data.CmdListsCount; ++l) lists[static_cast<std::size_t>(l)].assign(*data.CmdLists[l]);
  }
};

namespace {

// The draw lists' digest of the frame last rendered: the window and the
// frame loop each ask for it once a frame.
struct ListsDigest {
  int frame = -1;
  std::uint64_t value = 0;
};
ListsDigest kept_lists_digest;

std::uint64_t lists_digest() {
  if (ImGui::GetCurrentContext() == nullptr) return 0;
  if (kept_lists_digest.frame == ImGui::GetFrameCount()) return kept_lists_digest.value;
  Digest d;
  if (const ImDrawData* data = ImGui::GetDrawData(); data && data->Valid) {
    d.number(data->DisplaySize.x);
    d.number(data->DisplaySize.y);
    for (int l = 0; l < data->CmdListsCount; ++l) {
      const ImDrawList* list = data->CmdLists[l];
      d.bytes(list->VtxBuffer.Data, static_cast<std::size_t>(list->VtxBuffer.Size) * sizeof(ImDrawVert));
      d.bytes(list->IdxBuffer.Data, static_cast<std::size_t>(list->IdxBuffer.Size) * sizeof(ImDrawIdx));
      for (const ImDrawCmd& cmd : list->CmdBuffer) {
        d.bytes(&cmd.ClipRect, sizeof cmd.ClipRect);
        d.word(reinterpret_cast<std::uintptr_t>(cmd.TextureId));
        d.word((static_cast<std::uint64_t>(cmd.VtxOffset) << 32) ^ cmd.IdxOffset);
        d.word(cmd.ElemCount);
        d.word(cmd.UserCallback != nullptr);
      }
    }
  }
  kept_lists_digest = {ImGui::GetFrameCount(), d.value()};
  return d.value();
}

}  // namespace

std::uint64_t frame_digest(std::span<const WidgetRecord> widgets) {
  Digest d;
  d.word(lists_digest());
  for (const WidgetRecord& w : widgets) {
    d.word(static_cast<std::uint64_t>(w.role) | (std::uint64_t{w.enabled} << 8) | (std::uint64_t{w.selected} << 9));
    d.bytes(&w.rect, sizeof w.rect);
    d.bytes(w.label.data(), w.label.size());
  }
  return d.value();
}

Result<std::unique_ptr<Window>> Window::open(const WindowOptions& options) {
  auto stage = [&](std::string_view what) {
    if (options.stage) options.stage(what);
  };
  // What needs no display is made on a thread while the window and its
  // OpenGL context come up: the toolkit's atlas (rasterised at one pixel
  // per point, the common case, and again below at another scale), our
  // fonts and the icon. The
  // toolkit keeps no state of its own until its context is made, after the
  // join.
  struct Prepared {
    std::unique_ptr<ImFontAtlas> atlas;
    theme::ToolkitFonts toolkit;
    std::unique_ptr<text::Fonts> fonts;
    std::optional<Image> icon;
  } prepared;
  auto prepare = [&prepared] {
    prepared.atlas = std::make_unique<ImFontAtlas>();
    prepared.toolkit = theme::add_toolkit_fonts(*prepared.atlas, 1.0f);
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    prepared.atlas->GetTexDataAsAlpha8(&pixels, &width, &height);
    prepared.fonts = std::make_unique<text::Fonts>(theme::font_definitions());
    if (const auto png = window_icon_png(); !png.empty())
      if (auto icon = decode_png(png)) prepared.icon = std::move(*icon);
    prepared.fonts->warm_up();
  };
  // The caller's work and the fonts start first, so that they run while
  // GLFW starts rather than while the driver is loaded and its threads
  // start, which every thread of ours that wants a processor then holds up.
  if (options.started) TRY(options.started());
  std::jthread preparing;
  try {
    preparing = std::jthread([&prepare] {
      name_thread("fonts");
      prepare();
    });
  } catch (const std::system_error&) {
    prepare();  // no thread to spare: in turn
  }
  glfwSetErrorCallback(on_glfw_error);
  if (open_windows == 0 && !glfwInit())
    return fail("opening the window: {}", glfw_error());
  ++open_windows;
  std::unique_ptr<Window> w(new Window());
  w->context_ = std::make_unique<GlContext>();
  stage("GLFW started");

  w->context_->choose();
  glfwWindowHint(GLFW_FOCUS_ON_SHOW, options.focus_on_show ? GLFW_TRUE : GLFW_FALSE);
  // The window manager's name for the program (WM_CLASS), so its launcher
  // and its windows group together.
  glfwWindowHintString(GLFW_X11_CLASS_NAME, "tolvane");
  glfwWindowHintString(GLFW_X11_INSTANCE_NAME, "tolvane");
  // The size asked for is in points: where screen units are pixels (X11),
  // GLFW multiplies it by the content scale.
  glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_TRUE);
  // Shown once its context is made, as GLFW shows a window it makes one
  // for.
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  w->window_ = glfwCreateWindow(options.width, options.height, options.title.c_str(), nullptr,
                                nullptr);
  if (w->window_ != nullptr && !w->context_->attach(w->window_)) {
    // Our context was refused: the window again, with GLFW's.
    glfwDestroyWindow(w->window_);
    w->window_ = glfwCreateWindow(options.width, options.height, options.title.c_str(), nullptr, nullptr);
    if (w->window_ != nullptr) w->context_->attach(w->window_);
  }
  if (w->window_ == nullptr) return fail("opening the window: {}", glfw_error());
  w->context_->make_current();
  w->context_->swap_interval(1);
  glfwShowWindow(w->window_);
  // A window made visible takes the focus; the hint is for later showings.
  if (!options.focus_on_show) glfwFocusWindow(w->window_);
  stage("window and OpenGL context made");

  const float ratio = framebuffer_ratio(w->window_);
  w->ppp_ = content_scale(w->window_, ratio);
  int fb_w = 0, fb_h = 0;
  glfwGetFramebufferSize(w->window_, &fb_w, &fb_h);

  if (preparing.joinable()) preparing.join();
  stage("fonts ready");
  w->atlas_ = std::move(prepared.atlas);
  if (w->ppp_ != 1.0f) {
    // A scaled framebuffer wants the atlas at its own pixel size.
    w->atlas_->Clear();
    prepared.toolkit = theme::add_toolkit_fonts(*w->atlas_, w->ppp_);
    // Built now: building forgets the texture's name, given below.
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    w->atlas_->GetTexDataAsAlpha8(&pixels, &width, &height);
  }

  w->fonts_ = std::move(prepared.fonts);
  Window* self = w.get();
  w->textures_ = std::make_unique<GlAtlasTextures>(w->fonts_->atlas(), [self] { self->use_context(); });
  // The names of the textures the first frame draws with are made here, so
  // it can be built while a thread fills them.
  GLuint atlas_texture = 0;
  glGenTextures(1, &atlas_texture);
  w->atlas_->SetTexID(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(atlas_texture)));
  (void)w->textures_->atlas_page(0);
  w->renderer_ = std::make_unique<GlRenderer>(atlas_texture);

  // The program, the atlas upload and the driver's first shader variant
  // (tens of milliseconds under a software renderer) are made on a thread
  // that holds the context from here, while the toolkit starts and the
  // first frame is built; the context comes back before anything else is
  // drawn or uploaded.
  unsigned char* atlas_pixels = nullptr;
  int atlas_w = 0, atlas_h = 0;
  w->atlas_->GetTexDataAsAlpha8(&atlas_pixels, &atlas_w, &atlas_h);
  // The first frame is drawn straight into the window; the canvas the
  // later ones are drawn into is made once it is on the screen.
  auto prepare_gl = [self, atlas_pixels, atlas_w, atlas_h, fb_w, fb_h, kept = options.program_cache] {
    self->gl_ready_ = self->renderer_->prepare(atlas_pixels, atlas_w, atlas_h, fb_w, fb_h, kept);
  };
  w->context_->release();
  try {
    w->gl_thread_ = std::jthread([self, prepare_gl] {
      name_thread("gl-prepare");
      self->context_->make_current();
      prepare_gl();
      self->context_->release();
    });
  } catch (const std::system_error&) {
    w->context_->make_current();
    prepare_gl();
  }
  // The window's size follows the scale, now that the thread has begun (the
  // size it warmed up at need not be the first frame's).
  w->follow_scale(ratio);
  w->fit_new();

  w->icon_ = std::move(prepared.icon);
  IMGUI_CHECKVERSION();
  ImGui::CreateContext(w->atlas_.get());
  w->imgui_ = true;
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  theme::use_toolkit_fonts(io, prepared.toolkit, w->ppp_);
  if (!ImGui_ImplGlfw_InitForOpenGL(w->window_, true))
    return fail("opening the window: the toolkit's GLFW backend does not start");
  w->glfw_backend_ = true;
  io.BackendRendererName = "tolvane_gl";
  io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
  w->apply_theme(options.dark, options.theme);
  w->stage_ = options.stage;
  return w;
}

float Window::units_per_point() const { return units_per_point_; }

std::pair<int, int> Window::fitted(int width, int height) const {
  const std::optional<WorkArea> area = work_area();
  if (!area) return {width, height};
  const Frame f = frame_of(window_);
  // The size limits keep the window from going below its minimum anyway.
  return {std::min(width, std::max(area->width - f.left - f.right, 1)),
          std::min(height, std::max(area->height - f.top - f.bottom, 1))};
}

void Window::set_size_in_points(int width, int height) {
  resized_frames_ = 30;
  const auto [w, h] = fitted(static_cast<int>(std::lround(static_cast<float>(width) * units_per_point_)),
                             static_cast<int>(std::lround(static_cast<float>(height) * units_per_point_)));
  asked_ = {w, h};
  glfwSetWindowSize(window_, w, h);
}

void Window::centre() {
  const std::optional<WorkArea> area = work_area();
  if (!area) return;
  int w = 0, h = 0;
  if (asked_) std::tie(w, h) = *asked_;
  else glfwGetWindowSize(window_, &w, &h);
  const Frame f = frame_of(window_);
  const int outer_w = w + f.left + f.right, outer_h = h + f.top + f.bottom;
  glfwSetWindowPos(window_, area->x + std::max(0, (area->width - outer_w) / 2) + f.left,
                   area->y + std::max(0, (area->height - outer_h) / 2) + f.top);
}

void Window::fit_new() {
  int w = 0, h = 0;
  glfwGetWindowSize(window_, &w, &h);
  const auto [fw, fh] = fitted(w, h);
  if (fw == w && fh == h) return;
  asked_ = {fw, fh};
  resized_frames_ = 30;
  glfwSetWindowSize(window_, fw, fh);
  centre();
}

void Window::follow_scale(float ratio) {
  framebuffer_ratio_ = ratio > 0 ? ratio : 1.0f;
  units_per_point_ = ppp_ / framebuffer_ratio_;
  set_glfw_pointer_scale(window_, 1.0f / units_per_point_);
  glfwSetWindowSizeLimits(window_, static_cast<int>(std::lround(620 * units_per_point_)),
                          static_cast<int>(std::lround(420 * units_per_point_)), GLFW_DONT_CARE, GLFW_DONT_CARE);
}

void Window::rescale(float ppp) {
  // The window keeps its size in points (a window moved to a monitor of
  // another scale); the toolkit's atlas is rasterised again at the new
  // pixel size, and our glyphs follow by themselves (their pages are kept
  // by pixel size).
  int win_w = 0, win_h = 0;
  glfwGetWindowSize(window_, &win_w, &win_h);
  const float old_units = units_per_point_;
  ppp_ = ppp;
  follow_scale(framebuffer_ratio(window_));
  if (old_units > 0 && std::abs(units_per_point_ - old_units) > 0.001f && win_w > 0 && win_h > 0)
    glfwSetWindowSize(window_, static_cast<int>(std::lround(static_cast<float>(win_w) / old_units * units_per_point_)),
                      static_cast<int>(std::lround(static_cast<float>(win_h) / old_units * units_per_point_)));
  use_context();
  // Building the atlas forgets its texture's name: kept and given back.
  const ImTextureID name = atlas_->TexID;
  atlas_->Clear();
  const theme::ToolkitFonts toolkit = theme::add_toolkit_fonts(*atlas_, ppp_);
  unsigned char* pixels = nullptr;
  int width = 0, height = 0;
  atlas_->GetTexDataAsAlpha8(&pixels, &width, &height);
  atlas_->SetTexID(name);
  renderer_->upload_atlas(pixels, width, height);
  theme::use_toolkit_fonts(ImGui::GetIO(), toolkit, ppp_);
}

void Window::make_canvas(int fb_w, int fb_h) {
  // A draw into it and a copy of a pixel from it to the window have the
  // driver make their shader variants.
  auto make = [this, fb_w, fb_h] {
    canvas_ = std::make_unique<Canvas>();
    if (!canvas_->ready(fb_w, fb_h)) return;
    glBindFramebuffer(GL_FRAMEBUFFER, canvas_->fbo);
    renderer_->warm_up(fb_w, fb_h);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    renderer_->copy(canvas_->colour, {0, 0, 1, 1}, fb_w, fb_h);
  };
  context_->release();
  try {
    gl_thread_ = std::jthread([this, make] {
      name_thread("gl-canvas");
      context_->make_current();
      make();
      context_->release();
    });
  } catch (const std::system_error&) {
    context_->make_current();
    make();
  }
}

void Window::use_context() {
  if (gl_thread_.joinable()) {
    gl_thread_.join();
    if (!gl_ready_) die("the window's OpenGL program does not build");
  }
  if (!context_->current()) context_->make_current();
}

Window::~Window() {
  if (gl_thread_.joinable()) gl_thread_.join();
  if (window_ != nullptr) context_->make_current();
  canvas_.reset();
  textures_.reset();
  if (renderer_) {
    renderer_.reset();
    const auto atlas_texture = static_cast<GLuint>(reinterpret_cast<std::uintptr_t>(atlas_->TexID));
    glDeleteTextures(1, &atlas_texture);
  }
  if (glfw_backend_) ImGui_ImplGlfw_Shutdown();
  if (imgui_) ImGui::DestroyContext();
  atlas_.reset();
  if (context_) context_->close();
  if (window_ != nullptr) glfwDestroyWindow(window_);
  if (--open_windows == 0) glfwTerminate();
}

TextureSource* Window::textures() const { return textures_.get(); }

bool Window::should_close() const { return glfwWindowShouldClose(window_) != 0; }

void Window::apply_theme(bool dark, std::uint8_t theme) {
  dark_ = dark;
  theme_ = theme;
  theme::apply(ImGui::GetStyle(), dark, theme);
}

void Window::frame(const std::function<void(Painter&, Rect)>& draw, Image* capture) {
  glfwPollEvents();
  fonts_->atlas().begin_frame();
  ImGui_ImplGlfw_NewFrame();
  {
    // The backend reports the window in screen units; the frame is laid
    // out in points at the display's scale, which may have changed since.
    ImGuiIO& io = ImGui::GetIO();
    // A minimised window reports no size and the backend leaves the last
    // frame's scale: the ratio known before stands.
    const bool sized = io.DisplaySize.x > 0 && io.DisplaySize.y > 0 && io.DisplayFramebufferScale.x > 0;
    const float ratio = sized ? io.DisplayFramebufferScale.x : framebuffer_ratio_;
    if (const float now = content_scale(window_, ratio); std::abs(now - ppp_) > 0.001f)
      rescale(now);
    else if (std::abs(ratio - framebuffer_ratio_) > 0.001f)
      follow_scale(ratio);
    const float to_points = ratio / ppp_;
    io.DisplaySize = {io.DisplaySize.x * to_points, io.DisplaySize.y * to_points};
    io.DisplayFramebufferScale = {ppp_, ppp_};
    if (io.MousePos.x > -FLT_MAX && io.MousePos.y > -FLT_MAX)
      io.MousePos = {io.MousePos.x * to_points, io.MousePos.y * to_points};
  }
  ImGui::NewFrame();
  if (!presented_ && stage_) stage_("toolkit frame begun");

  ImGuiIO& io = ImGui::GetIO();
  ImGui::SetNextWindowPos({0, 0});
  ImGui::SetNextWindowSize(io.DisplaySize);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
  // The frame is cleared to the paper colour, which is also the window
  // background's: an opaque paper needs no full-window quad drawn over it.
  const Colour paper_colour = theme::palette(dark_, theme_).paper;
  ImGui::Begin("root", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBringToFrontOnFocus |
                   (paper_colour.a == 255 ? ImGuiWindowFlags_NoBackground : 0));
  ImGui::PopStyleVar(3);
  Painter painter(ImGui::GetWindowDrawList(), *fonts_, textures_.get(), ppp_);
  draw(painter, Rect{{0, 0}, {io.DisplaySize.x, io.DisplaySize.y}});
  ImGui::End();
  ImGui::Render();
  kept_lists_digest.frame = -1;

  if (!presented_ && stage_) stage_("first frame built");
  // The built-in icon, for the window manager's switcher and title bar:
  // setting it sends a quarter of a megabyte, which neither the first
  // frame nor the way to the one after it waits for.
  if (presented_ && icon_) {
    GLFWimage image{icon_->width, icon_->height, icon_->rgba.data()};
    glfwSetWindowIcon(window_, 1, &image);
    icon_.reset();
  }
  use_context();
  if (!presented_ && stage_) stage_("OpenGL prepared (program, atlas, first shader variant)");
  // New glyphs alone leave the kept picture true where the frame did not
  // change: only an atlas cleared makes all of it stale.
  const bool replaced = textures_->upload().replaced;
  int fb_w = 0, fb_h = 0;
  glfwGetFramebufferSize(window_, &fb_w, &fb_h);
  ImVec4 paper = to_imgui_vec4(paper_colour);
  // What the frame would put on the screen: its draw lists, the size and
  // the paper it is cleared to.
  Digest picture;
  picture.word(frame_digest({}));
  picture.word(static_cast<std::uint64_t>(fb_w) << 32 | static_cast<std::uint32_t>(fb_h));
  picture.bytes(&paper_colour, sizeof paper_colour);
  const bool unchanged = !replaced && shown_ == picture.value();

  if (capture != nullptr && fb_w > 0 && fb_h > 0) {
    // The window's own buffer is undefined where another window covers it:
    // the frame is drawn again into a buffer of ours and read from there.
    GLuint fbo = 0, colour = 0;
    if (make_target(fbo, colour, fb_w, fb_h)) {
      glViewport(0, 0, fb_w, fb_h);
      glClearColor(paper.x, paper.y, paper.z, 1.0f);
      glClear(GL_COLOR_BUFFER_BIT);
      renderer_->render(*ImGui::GetDrawData(), to_imgui(paper_colour));
      capture->width = fb_w;
      capture->height = fb_h;
      std::vector<std::uint8_t> raw(static_cast<std::size_t>(fb_w) * fb_h * 4);
      glPixelStorei(GL_PACK_ALIGNMENT, 1);
      glReadBuffer(GL_COLOR_ATTACHMENT0);
      glReadPixels(0, 0, fb_w, fb_h, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
      // OpenGL's rows run bottom to top.
      capture->rgba.resize(raw.size());
      const std::size_t stride = static_cast<std::size_t>(fb_w) * 4;
      for (int y = 0; y < fb_h; ++y)
        std::memcpy(&capture->rgba[static_cast<std::size_t>(y) * stride],
                    &raw[static_cast<std::size_t>(fb_h - 1 - y) * stride], stride);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
    glDeleteTextures(1, &colour);
  }

  // The screen shows this picture already: nothing to render or swap,
  // unless a part of it was moved there and waits to be drawn whole.
  if (unchanged && presented_ && !(canvas_ && canvas_->moved)) return;
  const ImDrawData& data = *ImGui::GetDrawData();
  const ImU32 cleared = to_imgui(paper_colour);
  // Until the canvas is made, frames go straight to the window.
  if (!canvas_ && presented_) canvas_ = std::make_unique<Canvas>();
  // The picture is kept where the frame is drawn: in the back buffer when
  // a part of it is copied to the window, else in the canvas, which then
  // goes to the window whole.
  using Holder = Canvas::Holder;
  Holder target = Holder::None;
  if (canvas_ && fb_w > 0 && fb_h > 0) {
    Canvas& canvas = *canvas_;
    canvas.look_for_copy(*context_, window_);
    canvas.steady = fb_w == canvas.last_w && fb_h == canvas.last_h ? canvas.steady + 1 : 0;
    canvas.last_w = fb_w;
    canvas.last_h = fb_h;
    if (resized_frames_ > 0) --resized_frames_;
    const bool copying = canvas.copy_sub && presented_ && canvas.steady >= 2 && resized_frames_ == 0;
    target = copying ? Holder::Back : canvas.ready(fb_w, fb_h) ? Holder::Canvas : Holder::None;
  }
  if (target != Holder::None) {
    Canvas& canvas = *canvas_;
    const redraw::Scale scale{data.DisplayPos, data.FramebufferScale, fb_w, fb_h};
    // What changed since the picture kept; all of it when that is unknown.
    std::optional<redraw::Change> change;
    if (!replaced && shown_ && canvas.paper == cleared && canvas.holder == target)
      change = canvas.change(data, scale);
    const redraw::Pixels whole{0, 0, fb_w, fb_h};
    glBindFramebuffer(GL_FRAMEBUFFER, target == Holder::Back ? 0 : canvas.fbo);
    glViewport(0, 0, fb_w, fb_h);
    // What the window is to show anew, and what it moves itself.
    redraw::Pixels shown = whole;
    std::optional<redraw::Change::Shift> moved_there;
    if (!change) {
      canvas.moved.reset();
      glClearColor(paper.x, paper.y, paper.z, 1.0f);
      glClear(GL_COLOR_BUFFER_BIT);
      renderer_->render(data, cleared);
    } else {
      shown = {};
      if (change->shift) {
        // The window moves its own pixels where it can: the back buffer
        // then holds only the parts drawn, which alone are copied.
        const redraw::Pixels& area = change->shift->area;
        if (target == Holder::Back && canvas.scroll) {
          moved_there = change->shift;
        } else {
          GlRenderer::move(area, change->shift->dy, fb_h);
          shown = area;
        }
        canvas.moved = canvas.moved ? canvas.moved->unite(area) : area;
      } else if (canvas.moved) {
        change->parts.push_back(*canvas.moved);
        canvas.moved.reset();
      }
      for (const redraw::Pixels& p : change->parts) shown = shown.unite(p);
      if (!change->parts.empty()) renderer_->render(data, cleared, change->parts);
    }
    canvas.keep(data, cleared);
    canvas.holder = target;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (target == Holder::Back) {
      const std::span<const redraw::Pixels> copied = moved_there ? std::span(change->parts) : std::span(&shown, 1);
      if ((moved_there || !shown.empty()) && !canvas.copy(copied, moved_there, fb_h)) {
        // The window is being resized: whole frames until it settles (its
        // resize asks for the next).
        canvas.steady = 0;
        canvas.holder = Holder::None;
        shown_.reset();
        return;
      }
      shown_ = replaced ? std::nullopt : std::optional(picture.value());
      return;
    }
    // Without the copy of a part, the whole picture goes to the window.
    renderer_->copy(canvas.colour, whole, fb_w, fb_h);
  } else {
    if (canvas_) canvas_->holder = Holder::None;
    glViewport(0, 0, fb_w, fb_h);
    glClearColor(paper.x, paper.y, paper.z, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    renderer_->render(data, cleared);
  }
  if (!presented_ && stage_) stage_("first frame rendered");
  context_->swap();
  shown_ = replaced ? std::nullopt : std::optional(picture.value());
  if (!presented_) {
    presented_ = true;
    if (stage_) stage_("first frame presented");
    if (fb_w > 0 && fb_h > 0) make_canvas(fb_w, fb_h);
  }
}

}  // namespace tolvane::ui
