#pragma once
// The real program started under X with a data folder of the test's, its
// window found by title, screenshots of it, keys and clicks that return
// once the program has drawn the frame after them, and closing it the way
// a window manager does.

#include "tests/support/build_paths.h"
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <cstdio>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/model/settings.h"
#include "app/ui/fresh_press.h"
#include "app/ui/interact.h"
#include "app/ui/png.h"
#include "core/study/store.h"
#include "tests/support/wait.h"

// Last: the X headers define macros (Bool, None, Status) that other headers use as names.
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace tolvane::test {

struct Shot {
  ui::Image image;
  std::size_t colours = 0;
  std::size_t dark_pixels = 0;
  // The controls file said, before the shot was taken, that the window was
  // at rest (see `Settled`); `busy` is what it said was still running.
  bool settled = false;
  std::string busy;

  bool has_text() const { return colours >= 8 && dark_pixels >= 500; }

  // The number of pixels within `tolerance` (sum of channel differences) of
  // an opaque colour.
  std::size_t count_near(std::uint8_t r, std::uint8_t g, std::uint8_t b, int tolerance) const {
    return count([&](int d) { return d <= tolerance; }, r, g, b);
  }
  // The number of pixels further than `distance` from an opaque colour (text
  // of any colour on a paper of that colour).
  std::size_t count_far(std::uint8_t r, std::uint8_t g, std::uint8_t b, int distance) const {
    return count([&](int d) { return d > distance; }, r, g, b);
  }

 private:
  template <class Keep>
  std::size_t count(Keep keep, std::uint8_t r, std::uint8_t g, std::uint8_t b) const {
    std::size_t n = 0;
    for (std::size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
      const int d = std::abs(image.rgba[i] - r) + std::abs(image.rgba[i + 1] - g) + std::abs(image.rgba[i + 2] - b);
      if (keep(d)) ++n;
    }
    return n;
  }
};

// Accepts the first shot with text taken once the program has said the
// window is at rest: no demo step left to run and its last drawn frame
// asked for no frame at once (timers and polls later on may still be set).
// Needs TOLVANE_WIDGETS, which ProgramWindow sets. `wait_for` fails the test
// when no such shot comes in time.
struct Settled {
  bool reached = false;
  bool operator()(const Shot& s) {
    reached = s.settled && s.has_text();
    return reached;
  }
};

// A control of the window as its last drawn frame registered it
// (TOLVANE_WIDGETS), in pixels of the window.
struct Control {
  int role = 0;
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  std::string label;
  int cx() const { return static_cast<int>((x0 + x1) / 2); }
  int cy() const { return static_cast<int>((y0 + y1) / 2); }
};

class ProgramWindow {
 public:
  using Clock = std::chrono::steady_clock;
  // How long `wait_for` takes shots.
  static constexpr int WAIT_SECONDS = 60;

  using Env = std::vector<std::pair<std::string, std::string>>;

  // Whether the home has been through the first-run walkthrough: seeded
  // homes open on the reader, fresh ones on the walkthrough.
  enum class Home { Onboarded, Fresh };

  // Marks the home's settings as onboarded, keeping what else they hold.
  static void seed_onboarded(const std::filesystem::path& home) {
    std::filesystem::create_directories(home);
    auto store = study::StudyStore::open(home / "study.sqlite");
    ASSERT_TRUE(store) << store.error().full();
    app::Settings settings = app::Settings::load(*store);
    settings.onboarded = true;
    settings.save(*store);
  }

  // A new data folder (under the temporary folder, named for the test and
  // this process) past the walkthrough, reading `chapter` in the KJV;
  // `settings_more` changes the settings before they are saved and
  // `store_more` adds what the test needs to the study data.
  static std::filesystem::path reading_home(const std::string& name, books::ChapterIdx chapter,
                                            const std::function<void(app::Settings&)>& settings_more = {},
                                            const std::function<void(study::StudyStore&)>& store_more = {}) {
    const std::filesystem::path home =
        std::filesystem::temp_directory_path() / ("tolvane-" + name + "-" + std::to_string(getpid()));
    std::filesystem::remove_all(home);
    auto store = study::StudyStore::open(home / "study.sqlite");
    EXPECT_TRUE(store) << store.error().full();
    if (!store) return home;
    app::Settings settings = app::Settings::load(*store);
    settings.onboarded = true;
    settings.translation = "kjv";
    settings.chapter = chapter;
    if (settings_more) settings_more(settings);
    settings.save(*store);
    if (store_more) store_more(*store);
    return home;
  }

  // Starts the program on the data folder with these variables set; its
  // standard output goes to a file the test reads with `output`. It lists
  // its controls (TOLVANE_WIDGETS) in `controls_file(home)`, where the
  // input functions below see their events drawn.
  explicit ProgramWindow(const std::filesystem::path& home, const Env& env = {}, Home kind = Home::Onboarded)
      : output_path_(home.string() + ".stdout"), controls_path_(controls_file(home)) {
    std::filesystem::create_directories(home);
    if (kind == Home::Onboarded) seed_onboarded(home);
    pid_ = fork();
    if (pid_ == 0) {
      setenv("TOLVANE_HOME", home.c_str(), 1);
      setenv("TOLVANE_WIDGETS", controls_path_.c_str(), 1);
      for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
      if (FILE* out = std::fopen(output_path_.c_str(), "w")) dup2(fileno(out), STDOUT_FILENO);
      execl(TOLVANE_EXE, TOLVANE_EXE, static_cast<char*>(nullptr));
      _exit(127);
    }
    // A DISPLAY of the test's own (a server of its own) is watched too.
    const char* display = nullptr;
    for (const auto& [name, value] : env)
      if (name == "DISPLAY") display = value.c_str();
    display_ = XOpenDisplay(display);
  }
  ~ProgramWindow() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (display_) XCloseDisplay(display_);
    std::error_code ec;
    std::filesystem::remove(output_path_, ec);
    std::filesystem::remove(controls_path_, ec);
  }
  ProgramWindow(const ProgramWindow&) = delete;
  ProgramWindow& operator=(const ProgramWindow&) = delete;

  bool started() const { return pid_ > 0 && display_ != nullptr; }
  pid_t pid() const { return pid_; }
  bool found() const { return window_ != 0; }

  // Screenshots until `done` accepts one or a minute has passed; the last
  // one taken. Fails the test when the program ends early.
  Shot wait_for(const std::function<bool(const Shot&)>& done) {
    Shot shot;
    const auto deadline = Clock::now() + std::chrono::seconds(WAIT_SECONDS);
    while (Clock::now() < deadline) {
      if (!window_) window_ = find(DefaultRootWindow(display_), "Tolvane");
      if (window_) {
        shot = capture();
        if (done(shot)) break;
      }
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) != 0) {
        ended_ = true;
        ADD_FAILURE() << "the program ended early, status " << status;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return shot;
  }

  // Waits until `Settled` accepts a shot, failing the test with what kept
  // the window busy when none came within wait_for's limit.
  Shot wait_for(Settled& settled) {
    Shot shot = wait_for(std::function<bool(const Shot&)>(std::ref(settled)));
    if (!settled.reached && !ended_ && found()) {
      if (!shot.settled)
        ADD_FAILURE() << "the window did not come to rest within " << WAIT_SECONDS << " s; its last frame said: "
                      << (shot.busy.empty() ? "nothing (no controls file)" : shot.busy);
      else
        ADD_FAILURE() << "the window came to rest but no shot of it within " << WAIT_SECONDS << " s had text";
    }
    return shot;
  }
  Shot wait_for(Settled&& settled) { return wait_for(settled); }
  Shot wait_for(std::reference_wrapper<Settled> settled) { return wait_for(settled.get()); }

  // Waits for the program to end by itself (a probe closes its window);
  // its exit status, or -1 when it did not end within `limit`.
  int wait_exit(std::chrono::seconds limit) {
    if (ended_) return -1;
    int status = -1;
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
      if (waitpid(pid_, &status, WNOHANG) != 0) {
        ended_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return -1;
  }

  // Sends the program a signal, as `kill` or a desktop's logout does.
  void send(int signo) {
    if (pid_ > 0 && !ended_) ::kill(pid_, signo);
  }

  // The file the program lists its controls in when it is started with
  // {"TOLVANE_WIDGETS", controls_file(home)}.
  static std::string controls_file(const std::filesystem::path& home) { return home.string() + ".widgets"; }

  // A press and release of Return sent to the window.
  void press_return() { press(XK_Return); }

  // A press and release of a key, with Control and Shift held around it
  // when `state` has ControlMask or ShiftMask, as a keyboard sends them;
  // returns once the program has drawn the frame after it.
  void press(KeySym sym, unsigned state = 0) {
    if (!window_) return;
    send_key(sym, state);
    settle("a key");
  }

  // Presses and releases these keys one after another without waiting for
  // the program between them, as a fast hand types while the program is
  // busy: they may reach it in one frame. Returns at once.
  void send_keys(std::initializer_list<KeySym> keys) {
    if (!window_) return;
    for (const KeySym k : keys) send_key(k, 0);
    XFlush(display_);
  }
  // The same, returning once the program has drawn the frame after them.
  void press_keys(std::initializer_list<KeySym> keys) {
    send_keys(keys);
    if (window_) settle("keys sent together");
  }

  // Tells the program its window lost what it showed, as when a window on
  // top goes away: it draws the whole frame again. Returns once drawn.
  void expose() {
    if (!window_) return;
    XClearArea(display_, window_, 0, 0, 0, 0, True);
    settle("an expose");
  }

  // Resizes the window to (width, height) pixels, as a window manager
  // would; returns once the program has drawn the frame after it.
  void resize(int width, int height) {
    if (!window_) return;
    XResizeWindow(display_, window_, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSync(display_, False);
    const bool sized = test_support::wait_until([&] { return size() == std::pair{width, height}; });
    if (!sized) ADD_FAILURE() << "the window did not take the size " << width << "x" << height;
    settle("a resize");
  }

 private:
  // What every pointer or key event sent to the window carries.
  template <class Event>
  void address(Event& e, int type) const {
    e.type = type;
    e.display = display_;
    e.window = window_;
    e.root = DefaultRootWindow(display_);
    e.time = CurrentTime;
    e.same_screen = True;
  }

  void send_button(int x, int y, int type) {
    XEvent ev{};
    address(ev.xbutton, type);
    ev.xbutton.x = x;
    ev.xbutton.y = y;
    ev.xbutton.button = Button1;
    ev.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
    XSendEvent(display_, window_, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &ev);
  }

  void send_key(KeySym sym, unsigned state) {
    const KeyCode code = XKeysymToKeycode(display_, sym);
    unsigned held = 0;
    auto send = [&](KeyCode key, int type) {
      XEvent ev{};
      address(ev.xkey, type);
      ev.xkey.state = held;
      ev.xkey.keycode = key;
      XSendEvent(display_, window_, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &ev);
    };
    const std::pair<unsigned, KeySym> modifiers[] = {{ControlMask, XK_Control_L}, {ShiftMask, XK_Shift_L}};
    for (auto [mask, key] : modifiers)
      if (state & mask) {
        send(XKeysymToKeycode(display_, key), KeyPress);
        held |= mask;
      }
    send(code, KeyPress);
    send(code, KeyRelease);
    for (auto [mask, key] : modifiers)
      if (state & mask) {
        send(XKeysymToKeycode(display_, key), KeyRelease);
        held &= ~mask;
      }
  }

 public:

  // Types letters, digits, spaces and colons, a key at a time: each is
  // drawn before the next, as a person types, so a key that opens a field
  // is followed by keys that reach it.
  void type(std::string_view text) {
    for (const char c : text) {
      const bool upper = (c >= 'A' && c <= 'Z') || c == ':';
      const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
      const KeySym sym = c == ' '   ? XK_space
                         : c == ':' ? XK_colon
                                    : XStringToKeysym(std::string(1, lower).c_str());
      if (sym == NoSymbol) continue;
      press(sym, upper ? ShiftMask : 0);
    }
  }

  // Moves the pointer to (x, y) and clicks the primary button there. The
  // program has drawn the pointer there (what lies under it is hovered)
  // before the press, and each button event before the next.
  void click(int x, int y) {
    if (!window_) return;
    move_pointer(x, y);
    send_click(x, y);
  }
  void click(const Control& control) { click(control.cx(), control.cy()); }

  // Double-clicks at (x, y) as a quick hand does: each button event is
  // drawn before the next, and the frames that the first click's result
  // asks for (up to a fifth of a second of them), so the second click meets
  // what the first one drew. The seconds between the two presses.
  double double_click(int x, int y) {
    if (!window_) return 0;
    move_pointer(x, y);
    const auto first = Clock::now();
    send_click(x, y);
    test_support::wait_until([&] { return rest().first; }, std::chrono::milliseconds(200));
    const auto second = Clock::now();
    send_click(x, y);
    return std::chrono::duration<double>(second - first).count();
  }
  double double_click(const Control& control) { return double_click(control.cx(), control.cy()); }

 private:
  // A press and a release at (x, y), each drawn before the next event.
  void send_click(int x, int y) {
    for (int type : {ButtonPress, ButtonRelease}) {
      send_button(x, y, type);
      settle(type == ButtonPress ? "a button press" : "a button release");
    }
  }

 public:

  // The controls of the last drawn frame, in the order it registered them;
  // none before the first or without TOLVANE_WIDGETS.
  std::vector<Control> controls() const {
    std::ifstream in(controls_path_);
    std::vector<Control> out;
    std::string line;
    float scale = 1;
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string first;
      if (!std::getline(fields, first, '\t')) continue;
      if (first == "scale") {
        fields >> scale;
        continue;
      }
      if (first == "input" || first == "settled" || first == "next" || first == "pressed") continue;
      Control c;
      c.role = std::atoi(first.c_str());
      fields >> c.x0 >> c.y0 >> c.x1 >> c.y1;
      fields.get();
      std::getline(fields, c.label);
      c.x0 *= scale, c.y0 *= scale, c.x1 *= scale, c.y1 *= scale;
      out.push_back(std::move(c));
    }
    return out;
  }

  // The last control with this label that a drawn frame showed, waiting up
  // to `limit` for one; none when none came.
  std::optional<Control> wait_control(std::string_view label, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    return wait_control_where([&](const Control& c) { return c.label == label; }, limit);
  }
  // The same for the last control of this role whose label holds `part`.
  std::optional<Control> wait_control_with(ui::Role role, std::string_view part,
                                           std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    return wait_control_where(
        [&](const Control& c) { return c.role == static_cast<int>(role) && c.label.find(part) != std::string::npos; },
        limit);
  }

  // The control that took the last press, as the last drawn frame said
  // (`role` and `label` as it registered then, its rectangle in pixels),
  // with the number of presses taken so far; none before the first.
  struct Pressed {
    std::uint64_t count = 0;
    Control control;
  };
  std::optional<Pressed> last_press() const {
    std::ifstream in(controls_path_);
    float scale = 1;
    for (std::string line; std::getline(in, line);) {
      std::istringstream fields(line);
      std::string first;
      if (!std::getline(fields, first, '\t')) continue;
      if (first == "scale") fields >> scale;
      if (first != "pressed") continue;
      Pressed p;
      fields >> p.count >> p.control.role >> p.control.x0 >> p.control.y0 >> p.control.x1 >> p.control.y1;
      fields.get();
      std::getline(fields, p.control.label);
      Control& c = p.control;
      c.x0 *= scale, c.y0 *= scale, c.x1 *= scale, c.y1 *= scale;
      return p;
    }
    return std::nullopt;
  }

  // Moves the pointer out of the window, as a person moves the mouse aside;
  // returns once the program has drawn the frame after it.
  void leave() {
    if (!window_) return;
    const ::Window root = DefaultRootWindow(display_);
    int wx = 0, wy = 0;
    ::Window child = 0;
    XTranslateCoordinates(display_, window_, root, 0, 0, &wx, &wy, &child);
    XWindowAttributes screen{};
    XGetWindowAttributes(display_, root, &screen);
    const auto [w, h] = size();
    // Right of the window, below it, or above and left of it: where the screen has room.
    int x = wx + w + 20, y = wy + 20;
    if (x >= screen.width) x = wx + 20, y = wy + h + 20;
    if (y >= screen.height) x = std::max(0, wx - 20), y = std::max(0, wy - 20);
    XWarpPointer(display_, 0, root, 0, 0, 0, 0, x, y);
    settle("the pointer leaving the window");
  }

  // Brings the pointer back into the window at (x, y) and clicks there at
  // once, without waiting for the program between the entry and the press
  // (a click that comes right after the pointer enters); returns once the
  // program has drawn the frame after the release.
  void enter_and_click(int x, int y) {
    if (!window_) return;
    XWarpPointer(display_, 0, window_, 0, 0, 0, 0, x, y);
    pointer_ = {x, y};
    send_button(x, y, ButtonPress);
    send_button(x, y, ButtonRelease);
    settle("a click right after the pointer came in");
  }

  // Types `text` (letters, digits and spaces) and then presses Return,
  // without waiting between the keys: they may reach the program in one
  // frame, as a fast hand's do. Returns once the program has drawn the
  // frame after them.
  void type_and_return(std::string_view text) {
    if (!window_) return;
    for (const char c : text) {
      const bool upper = c >= 'A' && c <= 'Z';
      const char lower = upper ? static_cast<char>(c - 'A' + 'a') : c;
      const KeySym sym = c == ' ' ? XK_space : XStringToKeysym(std::string(1, lower).c_str());
      if (sym != NoSymbol) send_key(sym, upper ? ShiftMask : 0);
    }
    send_key(XK_Return, 0);
    XFlush(display_);
    settle("text and Return typed together");
  }

  // Presses and releases a key with Control and Shift held around it as
  // `state` says, without waiting for the program; returns at once.
  void send_chord(KeySym sym, unsigned state) {
    if (!window_) return;
    send_key(sym, state);
    XFlush(display_);
  }

  // Where the pointer was last put.
  std::pair<int, int> pointer() const { return pointer_; }

  // A screenshot now (empty before the window is found).
  Shot shot() { return window_ ? capture() : Shot{}; }

  // Moves the pointer to (x, y) in the window, as a person's mouse would;
  // returns once the program has drawn the frame after the move.
  void move_pointer(int x, int y) {
    if (!window_) return;
    XWarpPointer(display_, 0, window_, 0, 0, 0, 0, x, y);
    pointer_ = {x, y};
    settle("a pointer move");
  }

  // The input mark of the last drawn frame; 0 before any.
  std::uint64_t drawn_mark() const {
    std::ifstream in(controls_path_);
    for (std::string line; std::getline(in, line);)
      if (line.starts_with("input\t")) return std::strtoull(line.c_str() + 6, nullptr, 10);
    return 0;
  }

  // Whether the last drawn frame said the window was at rest; when not,
  // what it said was still running ("" before any frame).
  std::pair<bool, std::string> rest() const {
    std::ifstream in(controls_path_);
    for (std::string line; std::getline(in, line);)
      if (line.starts_with("settled\t")) {
        if (line == "settled\t1") return {true, ""};
        return {false, line.size() > 10 ? line.substr(10) : "busy"};
      }
    return {false, ""};
  }

  // The monotonic clock's seconds (steady_clock, which the program's clock
  // shares) at which the last drawn frame's earliest deadline falls (a
  // tooltip's delay, a timer); none without one.
  std::optional<double> next_deadline() const {
    std::ifstream in(controls_path_);
    for (std::string line; std::getline(in, line);)
      if (line.starts_with("next\t")) return std::strtod(line.c_str() + 5, nullptr);
    return std::nullopt;
  }

  // The window's WM_CLASS: instance and class name.
  std::pair<std::string, std::string> class_hint() {
    XClassHint hint{};
    if (!window_ || !XGetClassHint(display_, window_, &hint)) return {};
    std::pair<std::string, std::string> names{hint.res_name ? hint.res_name : "", hint.res_class ? hint.res_class : ""};
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    return names;
  }

  // The size of the window's _NET_WM_ICON (width, height of its first
  // image); (0, 0) without one.
  std::pair<long, long> icon_size() {
    if (!window_) return {0, 0};
    const Atom icon = XInternAtom(display_, "_NET_WM_ICON", False);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, window_, icon, 0, 2, False, AnyPropertyType, &type, &format, &items, &after,
                           &data) != 0 || !data)
      return {0, 0};
    std::pair<long, long> size{0, 0};
    if (format == 32 && items == 2) {
      const auto* v = reinterpret_cast<const long*>(data);
      size = {v[0], v[1]};
    }
    XFree(data);
    return size;
  }

  // The window's size in pixels; (0, 0) before it is found.
  std::pair<int, int> size() {
    XWindowAttributes attrs{};
    if (!window_ || !XGetWindowAttributes(display_, window_, &attrs)) return {0, 0};
    return {attrs.width, attrs.height};
  }

  // Where the window's top-left corner is on the screen, in pixels;
  // (0, 0) before it is found.
  std::pair<int, int> position() {
    int x = 0, y = 0;
    ::Window child = 0;
    if (!window_ || !XTranslateCoordinates(display_, window_, DefaultRootWindow(display_), 0, 0, &x, &y, &child))
      return {0, 0};
    return {x, y};
  }

  // What the program wrote on standard output so far.
  std::string output() const {
    std::ifstream in(output_path_);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // Asks the window to close and waits for the program; its exit status,
  // or -1 when it did not end.
  int close() {
    if (!window_ || ended_) return -1;
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = window_;
    ev.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, window_, False, NoEventMask, &ev);
    XFlush(display_);
    int status = -1;
    const auto closing = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < closing) {
      if (waitpid(pid_, &status, WNOHANG) != 0) {
        ended_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return -1;
  }

 private:
  // Leaves the next mark on the window after the events sent so far and
  // waits until the program reports a frame drawn after it: reading the
  // mark brings every earlier event in (ui::InputMark). `what` names the
  // events in the failure.
  void settle(std::string_view what) {
    const unsigned long mark = ++marks_;
    XChangeProperty(display_, window_, XInternAtom(display_, "_TOLVANE_INPUT_MARK", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&mark), 1);
    XFlush(display_);
    bool gone = false;
    const bool drawn = test_support::wait_until([&] {
      if (drawn_mark() >= mark) return true;
      int status = 0;
      gone = waitpid(pid_, &status, WNOHANG) != 0;
      return gone;
    });
    if (gone) {
      ended_ = true;
      ADD_FAILURE() << "the program ended before it drew " << what;
    } else if (!drawn) {
      ADD_FAILURE() << "the program drew no frame after " << what << " within " << test_support::WAIT_LIMIT.count()
                    << " s";
    }
  }

  template <class Keep>
  std::optional<Control> wait_control_where(Keep keep, std::chrono::milliseconds limit) {
    const auto until = Clock::now() + limit;
    do {
      if (!window_) window_ = find(DefaultRootWindow(display_), "Tolvane");
      std::optional<Control> found;
      for (Control& c : controls())
        if (keep(c)) found = std::move(c);
      if (found) return found;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (Clock::now() < until);
    return std::nullopt;
  }

  ::Window find(::Window w, const char* title) {
    char* name = nullptr;
    if (XFetchName(display_, w, &name) && name) {
      bool same = std::string(name) == title;
      XFree(name);
      if (same) return w;
    }
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(display_, w, &root, &parent, &children, &n)) return 0;
    ::Window found = 0;
    for (unsigned i = 0; i < n && !found; ++i) found = find(children[i], title);
    if (children) XFree(children);
    return found;
  }

  Shot capture() {
    Shot shot;
    // Read before the image, so a shot marked settled shows a frame drawn
    // at rest or later.
    std::tie(shot.settled, shot.busy) = rest();
    XWindowAttributes attrs{};
    if (!XGetWindowAttributes(display_, window_, &attrs) || attrs.map_state != IsViewable) return shot;
    XImage* img = XGetImage(display_, window_, 0, 0, attrs.width, attrs.height, AllPlanes, ZPixmap);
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

  std::string output_path_, controls_path_;
  std::pair<int, int> pointer_{0, 0};
  std::uint64_t marks_ = 0;
  pid_t pid_ = -1;
  bool ended_ = false;
  Display* display_ = nullptr;
  ::Window window_ = 0;
};

// What a still pointer shows is what a moved one shows: the window waits
// until two shots in a row agree (its own animations have ended), keeps
// that shot, moves the pointer by one pixel and requires every shot for a
// while after to be the same. A frame that waited for input to show what
// happened fails here.
// On failure both shots are left in the build folder as stale-<name>-*.png.
inline ::testing::AssertionResult unchanged_by_nudge(ProgramWindow& program, const std::string& name) {
  using Clock = std::chrono::steady_clock;
  Shot still = program.shot();
  for (const auto until = Clock::now() + std::chrono::seconds(10); Clock::now() < until;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Shot next = program.shot();
    const bool same = next.image.rgba == still.image.rgba;
    still = std::move(next);
    if (same) break;
  }
  if (still.image.rgba.empty()) return ::testing::AssertionFailure() << "no shot";
  const auto [x, y] = program.pointer();
  program.move_pointer(x + 1, y);
  for (const auto until = Clock::now() + std::chrono::milliseconds(1500); Clock::now() < until;) {
    if (Shot moved = program.shot(); moved.image.rgba != still.image.rgba) {
      const std::string stem = std::string(TOLVANE_READER_SHOT_DIR) + "/stale-" + name;
      (void)ui::write_png(stem + "-still.png", still.image);
      (void)ui::write_png(stem + "-moved.png", moved.image);
      return ::testing::AssertionFailure() << "the window changed when the pointer moved: it showed a stale frame ("
                                           << stem << "-*.png)";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return ::testing::AssertionSuccess();
}

// The person reads what the window asks before answering: longer than a
// double-click lasts, so a confirmation drawn where its button was takes
// the press.
inline void reads_first() {
  std::this_thread::sleep_for(std::chrono::duration<double>(ui::DOUBLE_CLICK_INTERVAL + 0.2));
}

// The library page, as a person opens it from the sidebar's Library row
// (the sidebar open on its Study tab); given `item`, then the page of the
// item whose row holds that text.
inline ::testing::AssertionResult open_library(ProgramWindow& program, std::string_view item = {}) {
  const auto library = program.wait_control("Library");
  if (!library) return ::testing::AssertionFailure() << "the sidebar offers no Library row";
  program.click(*library);
  if (item.empty()) return ::testing::AssertionSuccess();
  const auto row = program.wait_control_with(ui::Role::Row, item);
  if (!row) return ::testing::AssertionFailure() << "the library does not list \"" << item << "\"";
  program.click(*row);
  return ::testing::AssertionSuccess();
}

// The system's open dialog asked for a translation's file, as a person
// asks: Ctrl+, then the settings' Translations page and its "Import File…".
inline ::testing::AssertionResult open_translation_import(ProgramWindow& program) {
  program.press(XK_comma, ControlMask);
  const auto translations = program.wait_control("Translations");
  if (!translations) return ::testing::AssertionFailure() << "Ctrl+, opened no settings";
  program.click(*translations);
  const auto import = program.wait_control("Import File\u2026");
  if (!import) return ::testing::AssertionFailure() << "no Translations page";
  program.click(*import);
  return ::testing::AssertionSuccess();
}

}  // namespace tolvane::test
