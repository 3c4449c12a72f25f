#include "app/shell/window_main.h"

#include <GLFW/glfw3.h>
#include <imgui.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "app/shell/bible_app.h"
#include "core/stop_signals.h"
#include "core/files.h"
#include "app/shell/refusal.h"
#include "app/ui/input_mark.h"
#include "app/ui/interact.h"
#include "app/ui/wake.h"
#include "app/ui/window.h"
#include "app/window_entry.h"
#include "core/desktop/portal.h"
#include "core/thread_name.h"
#include "platform/share.h"

namespace tolvane::app {
namespace {

class GlfwViewport final : public Viewport {
 public:
  explicit GlfwViewport(ui::Window& window) : scaled_(&window), window_(window.handle()) {}
  // Sizes are in points, the window's in screen units.
  void set_inner_size(int width, int height) override { scaled_->set_size_in_points(width, height); }
  void centre() override { scaled_->centre(); }
  void close() override { glfwSetWindowShouldClose(window_, GLFW_TRUE); }
  void set_fullscreen(bool on) override {
    if (on == (glfwGetWindowMonitor(window_) != nullptr)) return;
    scaled_->expect_resize();
    if (on) {
      glfwGetWindowPos(window_, &saved_x_, &saved_y_);
      glfwGetWindowSize(window_, &saved_w_, &saved_h_);
      GLFWmonitor* monitor = glfwGetPrimaryMonitor();
      const GLFWvidmode* mode = monitor ? glfwGetVideoMode(monitor) : nullptr;
      if (mode) glfwSetWindowMonitor(window_, monitor, 0, 0, mode->width, mode->height, mode->refreshRate);
    } else {
      glfwSetWindowMonitor(window_, nullptr, saved_x_, saved_y_, saved_w_, saved_h_, 0);
    }
  }
  // The desktop portal's color-scheme; none without a portal.
  std::optional<bool> system_dark() const override {
    return portal ? portal->preferences().dark : std::nullopt;
  }
  const desktop::Portal* portal = nullptr;
  void set_clipboard(const std::string& text) override { glfwSetClipboardString(window_, text.c_str()); }
  // Each attribute is a round trip to the X server, and the loop asks on
  // every turn: the focus and being minimised are kept from the window's
  // reports; whether it is mapped, which may change with no report (a
  // workspace switched), is asked again after a report or a quarter of a
  // second.
  bool focused() const override {
    if (!focus_) focus_ = glfwGetWindowAttrib(window_, GLFW_FOCUSED) != 0;
    return *focus_;
  }
  bool hidden() const override {
    if (!iconified_) iconified_ = glfwGetWindowAttrib(window_, GLFW_ICONIFIED) != 0;
    const double now = glfwGetTime();
    if (!visible_ || !(now - visible_at_ < 0.25)) {
      visible_ = glfwGetWindowAttrib(window_, GLFW_VISIBLE) != 0;
      visible_at_ = now;
    }
    return *iconified_ || !*visible_;
  }
  // The window reported a change: what was kept is asked again.
  void reported() { focus_.reset(), iconified_.reset(), visible_.reset(); }
  void request_screenshot(std::uint8_t tag) override { requested = tag; }
  std::optional<ui::Screenshot> take_screenshot() override { return std::exchange(delivered, std::nullopt); }
  bool capturing() const override { return capturing_now; }

  std::optional<std::uint8_t> requested;
  std::optional<ui::Screenshot> delivered;
  bool capturing_now = false;

  void iconify() override { glfwIconifyWindow(window_); }
  bool fullscreen() const override { return glfwGetWindowMonitor(window_) != nullptr; }
  std::optional<double> refresh_rate() const override {
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    const GLFWvidmode* mode = monitor ? glfwGetVideoMode(monitor) : nullptr;
    if (!mode || mode->refreshRate <= 0) return std::nullopt;
    return mode->refreshRate;
  }

 private:
  ui::Window* scaled_;
  GLFWwindow* window_;
  int saved_x_ = 0, saved_y_ = 0, saved_w_ = 1280, saved_h_ = 800;
  mutable std::optional<bool> focus_, iconified_, visible_;
  mutable double visible_at_ = 0;
};


// The window's own reports ask for a frame; the toolkit's callbacks that
// were there before are still called.
ui::Wake* watched = nullptr;
ui::Window* watched_window = nullptr;
GlfwViewport* watched_viewport = nullptr;
GLFWwindowfocusfun previous_focus = nullptr;

void reported() {
  if (watched_viewport) watched_viewport->reported();
  if (watched) watched->request_frame();
}

void watch_window(ui::Window& shown, GlfwViewport& viewport, ui::Wake& wake) {
  GLFWwindow* window = shown.handle();
  watched = &wake;
  watched_window = &shown;
  watched_viewport = &viewport;
  // An expose lost what the window showed: it is rendered again.
  glfwSetWindowRefreshCallback(window, [](GLFWwindow*) {
    if (watched_window) watched_window->invalidate();
    reported();
  });
  glfwSetWindowSizeCallback(window, [](GLFWwindow*, int, int) { reported(); });
  glfwSetFramebufferSizeCallback(window, [](GLFWwindow*, int, int) { reported(); });
  glfwSetWindowIconifyCallback(window, [](GLFWwindow*, int) { reported(); });
  glfwSetWindowContentScaleCallback(window, [](GLFWwindow*, float, float) { reported(); });
  previous_focus = glfwSetWindowFocusCallback(window, [](GLFWwindow* w, int focused) {
    if (previous_focus) previous_focus(w, focused);
    reported();
  });
  // What came before the watch is not known.
  viewport.reported();
}

// With TOLVANE_WIDGETS naming a file, each drawn frame whose controls, mark
// or settledness changed rewrites it: "scale" and the pixels per point,
// "input" and the test's input mark the frame was drawn after
// (ui::InputMark), "settled" and 1 when no demo step is left, the frame
// asked for no frame at once, owes no frames to the last input and awaits
// no worker (0 and what is still running otherwise), "next" and the
// monotonic clock's seconds of the earliest deadline when there is one,
// "pressed" and the number, role, rectangle and label of the control that
// took the last press, then
// one control a line (role, rectangle in points, label), tab-separated. The
// window tests find what to click there, wait for their events to be drawn
// and for the window to come to rest; the file is replaced whole, never
// seen half written.
class WidgetDump {
 public:
  static std::optional<WidgetDump> from_env() {
    const char* path = std::getenv("TOLVANE_WIDGETS");
    if (!path || !*path) return std::nullopt;
    return WidgetDump(path);
  }
  // `busy`: what keeps the window from resting, empty when nothing does.
  void frame(std::span<const ui::WidgetRecord> widgets, float pixels_per_point, std::uint64_t mark,
             std::string_view busy, std::optional<double> next, const ui::PressRecord& press) {
    std::string text = fmt::format("scale\t{}\ninput\t{}\n", pixels_per_point, mark);
    text += busy.empty() ? std::string("settled\t1\n") : fmt::format("settled\t0\t{}\n", busy);
    if (next) text += fmt::format("next\t{:.3f}\n", *next);
    // What took the last press (count, role, rectangle, label).
    if (press.count > 0) {
      std::string label = press.label;
      for (char& c : label)
        if (c == '\n' || c == '\t') c = ' ';
      text += fmt::format("pressed\t{}\t{}\t{}\t{}\t{}\t{}\t{}\n", press.count, static_cast<int>(press.role),
                          press.rect.min.x, press.rect.min.y, press.rect.max.x, press.rect.max.y, label);
    }
    for (const auto& w : widgets) {
      std::string label = w.label;
      for (char& c : label)
        if (c == '\n' || c == '\t') c = ' ';
      text += fmt::format("{}\t{}\t{}\t{}\t{}\t{}\n", static_cast<int>(w.role), w.rect.min.x, w.rect.min.y, w.rect.max.x,
                          w.rect.max.y, label);
    }
    if (text == last_) return;
    if (files::replace_file(path_, text)) last_ = std::move(text);
  }

 private:
  explicit WidgetDump(std::string path) : path_(std::move(path)) {}
  std::string path_, last_;
};

// A start-up that cannot open the study data is told in the window, until
// the person closes it or clicks Quit; the error then ends the program.
Result<void> show_refusal(ui::Window& window, ui::Interaction& interaction, const std::filesystem::path& path,
                          Error error, StopSignals* signals) {
  bool quit = false;
  while (!quit && !window.should_close() && !(signals && signals->take())) {
    window.frame([&](ui::Painter& painter, ui::Rect content) {
      interaction.begin_frame();
      ui::Ui ui(interaction, painter, content);
      quit = refusal_page(ui, theme::palette(false, 0), content, error, path);
      interaction.end_frame();
    });
    if (quit) break;
    if (auto after = interaction.repaint_after(); after && *after <= 0)
      glfwPollEvents();
    else if (after)
      glfwWaitEventsTimeout(*after);
    else
      glfwWaitEvents();
  }
  return fail(std::move(error));
}

}  // namespace

Result<void> run_window(const std::filesystem::path& data_dir, Instant started, bool first_run) {
  // Mesa's software rasteriser wakes all its threads, one a core, for
  // every frame, and a frame that draws a few strips (scrolling, typing)
  // spends more on waking them than on drawing; the first frame is no
  // slower with one. Read when OpenGL starts; a user's own setting stands.
  setenv("LP_NUM_THREADS", "1", 0);
  // Library changes count from the start; they wake the loop once the
  // window exists.
  auto changes = std::make_shared<std::atomic<std::uint64_t>>(0);
  auto window_ready = std::make_shared<std::atomic<bool>>(false);
  // A signal to end (a logout, Ctrl+C) takes the Quit path below.
  std::unique_ptr<StopSignals> signals = StopSignals::install([window_ready] {
    if (window_ready->load()) glfwPostEmptyEvent();
  });
  library::ChangeCallback on_change = std::make_shared<const std::function<void()>>([changes, window_ready] {
    changes->fetch_add(1);
    if (window_ready->load()) glfwPostEmptyEvent();
  });

  std::promise<Result<Init>> promise;
  std::future<Result<Init>> init = promise.get_future();
  std::jthread init_thread;
  // Started as the window begins to open, before GLFW, so it works while
  // GLFW starts and the window and its context are made. A thread the
  // system refuses ends the start with its reason.
  auto start_init = [&]() -> Result<void> {
    try {
      init_thread = std::jthread([&promise, data_dir, on_change] {
        name_thread("init");
        // Share images of runs that were killed are not kept for anyone.
        platform::clear_stale_share_folders();
        try {
          promise.set_value(initialize(data_dir, on_change));
        } catch (...) {
          promise.set_value(std::unexpected(Error("initialization panicked")));
        }
      });
    } catch (const std::system_error& e) {
      return fail("spawn init thread: {}", e.what());
    }
    return {};
  };

  ui::WindowOptions options;
  options.started = start_init;
  options.width = first_run ? 960 : 1280;
  options.height = first_run ? 680 : 800;
  options.title = "Tolvane";
  options.focus_on_show = std::getenv("TOLVANE_BACKGROUND") == nullptr;
  options.stage = [started](std::string_view what) { trace(started, what); };
  if (!data_dir.empty()) options.program_cache = data_dir / "cache" / "window-program.bin";
  auto window = TRY(ui::Window::open(options));
  trace(started, "window + GPU context ready");
  window_ready->store(true);

  ui::SteadyClock clock;
  ui::Interaction interaction(clock);
  ui::attach_glfw_input(window->handle(), interaction.input());
  GlfwViewport viewport(*window);

  Result<Init> started_up = init.get();
  if (!started_up) return show_refusal(*window, interaction, data_dir / "study.sqlite", std::move(started_up).error(),
                        signals.get());
  Init ready = std::move(*started_up);
  trace(started, "init joined (study db, library, translation decoded)");
  StartupTiming timing{started, std::getenv("TOLVANE_STARTUP_PROBE") != nullptr};
  BibleApp app(std::move(ready), changes, timing, viewport, viewport.system_dark());
  trace(started, "application object built");
  // Workers may finish after the window is gone; they wake nothing then.
  ui::Wake& wake = app.deadlines;
  wake.set_poster([] { glfwPostEmptyEvent(); });
  app.wake = wake.waker();
  // The desktop's dark mode and reduce-motion preference, followed while
  // the window is open (read on the portal's thread); a change asks for a
  // frame.
  std::unique_ptr<desktop::Portal> portal = desktop::Portal::connect(wake.waker());
  viewport.portal = portal.get();
  // A picture uploaded or let go may reuse a texture's name: the next frame
  // is rendered even when its draw lists are the last one's.
  app.image_textures = ui::gl_image_textures([w = window.get()] {
    w->use_context();
    w->invalidate();
  });
  window->apply_theme(app.settings.dark, app.settings.applied_theme);
  trace(started, "desktop settings asked");
  auto apply = [&](bool dark, std::uint8_t theme) { window->apply_theme(dark, theme); };
  // What the window itself reports (an expose, a resize, the focus, being
  // minimised or restored) is drawn at once.
  watch_window(*window, viewport, wake);

  std::uint64_t seen_changes = changes->load();
  std::uint64_t seen_input = interaction.input().arrivals();
  auto keep_open = [&] { glfwSetWindowShouldClose(window->handle(), GLFW_FALSE); };
  std::optional<WidgetDump> dump = WidgetDump::from_env();
  // A test that reads the controls also marks its input.
  std::unique_ptr<ui::InputMark> mark = dump ? ui::InputMark::watch(window->handle()) : nullptr;
  std::uint64_t drawn_mark = 0;
  ui::LoopSeams seams;
  seams.running = [&] {
    if (signals && signals->take()) viewport.close();
    return !window->should_close() || !app.close_requested(keep_open);
  };
  seams.logic = [&] { app.logic(viewport, interaction); };
  seams.hidden = [&] { return viewport.hidden(); };
  seams.input_arrived = [&] {
    const std::uint64_t now_input = interaction.input().arrivals();
    const std::uint64_t now_changes = changes->load();
    const bool moved = now_input != seen_input || now_changes != seen_changes;
    seen_input = now_input;
    seen_changes = now_changes;
    // A new mark alone draws too: its events may have been drawn before it
    // came.
    return moved || (mark && mark->value() != drawn_mark);
  };
  if (const std::optional<double> rate = viewport.refresh_rate()) interaction.set_frame_interval(1.0 / *rate);
  seams.frame = [&](bool held) {
    // A frame asked for as a picture is drawn without tooltip or toasts
    // and read back; the picture reaches the frame after it.
    const std::optional<std::uint8_t> tag = std::exchange(viewport.requested, std::nullopt);
    const std::uint64_t frame_mark = mark ? mark->value() : 0;
    viewport.capturing_now = tag.has_value();
    ui::Image shot;
    window->frame(
        [&](ui::Painter& painter, ui::Rect content) {
          interaction.begin_frame(held);
          if (portal) app.system_reduce_motion = portal->preferences().reduce_motion;
          Frame frame{interaction, painter, content, viewport, apply};
          app.ui(frame);
          const auto& palette = theme::palette(app.settings.dark, app.settings.applied_theme);
          ui::Painter front(ImGui::GetForegroundDrawList(), window->fonts(), window->textures(),
                            window->pixels_per_point());
          if (!tag) interaction.paint_tooltip(front, palette, content);
          interaction.end_frame();
        },
        tag ? &shot : nullptr);
    viewport.capturing_now = false;
    // Input handed on to the next frame is drawn only then.
    if (!interaction.deferred_input()) drawn_mark = frame_mark;
    wake.frame_wants(interaction.repaint_after(), interaction.time());
    wake.animation_wants(interaction.animation_after(), interaction.time(), interaction.animation_soon());
    if (tag) {
      viewport.delivered = ui::Screenshot{std::move(shot), *tag, window->pixels_per_point()};
      wake.request_frame();
    }
  };
  seams.digest = [&] { return ui::frame_digest(interaction.widgets()); };
  // A deadline later on (a timer, a spinner's next turn, a pulse) leaves the
  // window at rest; a frame wanted at once or an animation's at the
  // display's next, frames still owed to the last input, a demo step to
  // come or a worker's result awaited does not.
  seams.drawn = [&](bool settling) {
    if (dump)
      dump->frame(interaction.widgets(), window->pixels_per_point(), drawn_mark,
                  !app.demo.steps.empty() ? "demo steps left"
                  : wake.requested()      ? "a frame asked for at once"
                  : wake.animating_soon() ? "an animation"
                  : settling              ? "frames after the last input"
                  : interaction.awaited() ? interaction.awaited()
                                          : "",
                  wake.earliest(), interaction.last_press());
  };
  // Idle until input, a worker's wake-up or the earliest deadline. A window
  // asked to close (a probe that finished) does not wait: the loop's test
  // ends it.
  seams.wait = [&](double seconds) {
    // A test's mark may have come while the frame was drawn, its notice
    // taken by the frame's poll: it and its events are drawn without
    // waiting.
    bool marked = false;
    if (mark) {
      const std::uint64_t before = interaction.input().arrivals();
      mark->catch_up();
      marked = mark->value() != drawn_mark || interaction.input().arrivals() != before;
    }
    if (seconds <= 0 || marked || window->should_close() || changes->load() != seen_changes)
      glfwPollEvents();
    else
      glfwWaitEventsTimeout(seconds);
    if (mark) mark->catch_up();
  };
  ui::run_frame_loop(wake, clock, seams);
  wake.disarm();
  watched = nullptr;
  watched_window = nullptr;
  watched_viewport = nullptr;
  viewport.portal = nullptr;
  portal.reset();
  app.on_exit();
  ui::detach_glfw_input(window->handle());
  return {};
}

}  // namespace tolvane::app

// The module's entry, looked up by name from the executable.
extern "C" [[gnu::visibility("default")]] void tolvane_window_main(const std::filesystem::path& data_dir,
                                                                    tolvane::app::Instant started,
                                                                    tolvane::Result<void>& result) {
  static_assert(std::is_same_v<decltype(&tolvane_window_main), tolvane::app::WindowEntry>);
  std::error_code ec;
  const bool first_run = !std::filesystem::exists(data_dir / "study.sqlite", ec) && !tolvane::app::probing();
  result = tolvane::app::run_window(data_dir, started, first_run);
}
