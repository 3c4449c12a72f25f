#pragma once
// The interaction layer under the painted controls: the frame's input events
// (fed by the window's GLFW callbacks, or injected by tests), ids, regions
// that answer hover, press, clicks, drags and focus, per-id animation values
// and memory, delayed tooltips painted with our painter, the requested
// cursor, repaint requests and the registry of the widgets painted this
// frame. It needs no GPU; while a toolkit frame runs it also honours the
// toolkit's window layering (a region under a popup or another window is
// not hovered).
//
// A frame: Interaction::begin_frame (after the toolkit's NewFrame), the
// controls, paint_tooltip (on a painter over the foreground), end_frame
// (before the toolkit's Render); then the frame loop reads repaint_after().

#include <any>
#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/ui/geometry.h"
#include "app/ui/keys.h"
#include "app/ui/painter.h"
#include "app/ui/theme.h"

struct GLFWwindow;

namespace tolvane::ui {

// --- time --------------------------------------------------------------------

// Seconds on a monotonic clock.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual double now() const = 0;
};

class SteadyClock final : public Clock {
 public:
  double now() const override;
};

class FakeClock final : public Clock {
 public:
  explicit FakeClock(double start = 1000) : t_(start) {}
  double now() const override { return t_; }
  void advance(double seconds) { t_ += seconds; }
  void set(double t) { t_ = t; }

 private:
  double t_;
};

// --- ids ---------------------------------------------------------------------

// A widget id: kebab-case salts combined with indices or keys, hashed. The
// text ("verse/3", "toolbar-button/Search") is for tests and messages only;
// ids reach the toolkit as numbers, never as text.
class Id {
 public:
  // The root: combining a salt with it gives the salt's own id.
  Id() = default;
  explicit Id(std::string_view salt) { *this = Id().with(salt); }
  Id(std::string_view salt, std::string_view key) { *this = Id().with(salt).with(key); }
  template <std::integral I>
  Id(std::string_view salt, I index) {
    *this = Id().with(salt).with(index);
  }

  Id with(std::string_view salt) const;
  template <std::integral I>
  Id with(I index) const {
    return with_index(static_cast<std::uint64_t>(index));
  }
  Id with(const Id& other) const;

  std::uint64_t hash() const { return hash_; }
  const std::string& text() const { return text_; }
  bool is_root() const { return hash_ == ROOT; }
  // For toolkit calls that take an id: ImGui::PushID(id.imgui()).
  int imgui() const { return static_cast<int>(static_cast<std::uint32_t>(hash_ ^ (hash_ >> 32))); }

  bool operator==(const Id& o) const { return hash_ == o.hash_; }

 private:
  static constexpr std::uint64_t ROOT = 0x6a09e667f3bcc908ull;
  Id with_index(std::uint64_t index) const;

  std::uint64_t hash_ = ROOT;
  std::string text_;
};

// --- input events --------------------------------------------------------------

enum class PointerButton : std::uint8_t { Primary, Secondary, Middle };

enum class EventKind : std::uint8_t {
  PointerMoved,  // pos
  PointerGone,   // the pointer left the window
  Button,        // button, pressed, pos, mods
  Wheel,         // wheel, mods
  Key,           // key, pressed, repeat, mods
  Text,          // character
};

struct Event {
  EventKind kind = EventKind::PointerMoved;
  double time = 0;  // clock seconds when it arrived
  Vec2 pos;         // points, in the toolkit's coordinates
  PointerButton button = PointerButton::Primary;
  bool pressed = false;  // down (true) or up
  Vec2 wheel;            // lines (fractions from touchpads); y > 0 scrolls towards the top
  Key key = Key::A;
  bool repeat = false;  // an auto-repeated press
  Mods mods;
  char32_t character = 0;
  bool consumed = false;
  // Typed after a key that moved the focus to a field, in the same frame:
  // the field's, never a command's.
  bool to_field = false;
};

// The events of one frame and the queue the window fills between frames.
class Input {
 public:
  explicit Input(const Clock& clock);
  ~Input();
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;

  // Queued for the next frame, stamped with the clock's time.
  void push(Event event);
  void pointer_moved(Vec2 pos);
  void pointer_gone();
  // At the last pointer position.
  void pointer_button(PointerButton button, bool pressed, Mods mods = {});
  void wheel(Vec2 lines, Mods mods = {});
  void key(Key key, bool pressed, Mods mods = {}, bool repeat = false);
  // One Text event per character.
  void text(std::string_view utf8);

  // Files dropped on the window (their paths, as the system gives them),
  // for the next frame. Empty lists are ignored.
  void drop(std::vector<std::string> paths);
  // This frame's drops: whether there is one, and taking the paths of the
  // first (later drops of the same frame are dropped with it).
  bool has_drop() const { return !drops_.empty(); }
  // The paths of the first drop, left in place; none without a drop.
  const std::vector<std::string>* peek_drop() const { return drops_.empty() ? nullptr : &drops_.front(); }
  std::vector<std::string> consume_drop();

  // GLFW's callbacks, translated: letters, digits and punctuation become the
  // key of the character they type (or, when the layout types none because
  // Ctrl is held, the key its layout names), other keys their named key;
  // characters typed without Ctrl, Alt or Super are also Text events.
  void glfw_key(int key, int scancode, int action, int mods);
  void glfw_char(unsigned codepoint, int mods);
  void glfw_cursor_pos(double x, double y);
  // An enter with the pointer's place (GLFW's cursor position then).
  void glfw_cursor_enter(bool entered, std::optional<Vec2> at = std::nullopt);
  void glfw_mouse_button(int button, int action, int mods);
  void glfw_scroll(double dx, double dy);
  // The layout's character for a key code and scancode (glfwGetKeyName);
  // without one, key codes are read as on a US layout.
  void set_key_names(std::function<std::string(int key, int scancode)> names);

  // The queued events become this frame's.
  void begin_frame();
  // Hands the frame's unconsumed keys and characters from `index` on to the
  // next frame, ahead of what came since: they reach whoever owns the input
  // once what came before them has acted (a key that opened a field, text
  // a Return acts on). Marked `to_field` when asked. Pointer events stay.
  void defer(std::size_t index, bool to_field = false);
  // Whether queued events wait for the next frame.
  bool pending() const { return !queue_.empty(); }
  // Whether the pointer's place in the window is known (it may have
  // entered without a move yet).
  bool knows_pointer() const { return queued_pointer_.has_value(); }
  // Counts everything that reached the input from outside (events, key
  // changes, drops); the frame loop draws a frame when it moved.
  std::uint64_t arrivals() const { return arrivals_; }
  std::span<Event> events() { return frame_; }
  std::span<const Event> events() const { return frame_; }

  // After the frame's events.
  std::optional<Vec2> pointer() const { return pointer_; }
  bool button_down(PointerButton button) const;
  Mods mods() const { return mods_; }

  // Unconsumed presses (repeats included) of `key` whose modifiers satisfy
  // `chord` (mods_match).
  bool key_pressed(Key key, Mods chord = {}) const;
  // Consumes them; returns how many there were.
  int consume_key(Key key, Mods chord = {});
  // The unconsumed wheel movement of the frame, and taking it.
  Vec2 wheel_delta() const;
  Vec2 consume_wheel();
  // The unconsumed characters of the frame, and taking them.
  std::string text() const;
  std::string consume_text();

 private:
  struct Glfw;
  void settle_pending();

  const Clock* clock_;
  std::uint64_t arrivals_ = 0;
  std::vector<Event> queue_, frame_;
  std::vector<std::vector<std::string>> queued_drops_, drops_;
  std::optional<Vec2> pointer_, queued_pointer_;
  std::array<bool, 3> buttons_{}, queued_buttons_{};
  Mods mods_, queued_mods_;
  std::unique_ptr<Glfw> glfw_;
};

// Feeds a window's GLFW events to `input`. Call it after the toolkit's
// backend installed its callbacks: theirs are called first, as before.
void attach_glfw_input(GLFWwindow* window, Input& input);
// Stops feeding (before the window or the input goes away).
void detach_glfw_input(GLFWwindow* window);

// --- regions and responses ------------------------------------------------------

// What a region reacts to. Click implies Focus: a clickable control can take
// keyboard focus.
enum class Sense : std::uint8_t { Hover = 0, Click = 1, Drag = 2, Focus = 4 };
constexpr Sense operator|(Sense a, Sense b) {
  return static_cast<Sense>(static_cast<std::uint8_t>(a) | static_cast<std::uint8_t>(b));
}
constexpr bool senses(Sense s, Sense what) {
  return (static_cast<std::uint8_t>(s) & static_cast<std::uint8_t>(what)) != 0;
}

// The part a widget plays, for the registry.
enum class Role : std::uint8_t {
  Region, Button, Link, Checkbox, Toggle, Radio, Slider, TextField, SearchField, SelectField,
  Picker, Segment, Tab, Row, Badge, Keycap, Backdrop, Popup, Menu, MenuItem, Label, Image,
};

// How a control describes itself when it registers.
struct Widget {
  Role role = Role::Region;
  std::string_view label;
  bool enabled = true;  // a disabled widget only senses hover
  bool selected = false;
};

// One widget as painted this frame.
struct WidgetRecord {
  Id id;
  Role role = Role::Region;
  std::string label;
  Rect rect;
  bool enabled = true;
  bool selected = false;
  Sense sense = Sense::Hover;
};

struct Response {
  Id id;
  Rect rect;
  Sense sense = Sense::Hover;
  bool enabled = true;

  bool contains_pointer = false;  // the pointer is over the rect in the region's layer
  bool hovered = false;           // … and no other region owns the pointer
  bool pressed = false;           // the primary button is held down on the region
  bool clicked = false;           // primary press and release on it this frame
  bool double_clicked = false;    // … the second of two quick clicks (clicked is set too)
  bool secondary_clicked = false;
  bool drag_started = false;
  bool dragged = false;  // being dragged this frame (also the frame it started)
  bool drag_stopped = false;
  Vec2 drag_delta;  // pointer movement while dragged, this frame

  bool has_focus = false;
  bool gained_focus = false;
  bool lost_focus = false;

  // The pointer while hovered or interacting (held, dragged, or where the
  // click was released).
  std::optional<Vec2> pointer;
  Mods mods;  // modifiers of this frame's press or click
};

enum class CursorIcon : std::uint8_t {
  Default, PointingHand, Text, ResizeHorizontal, ResizeVertical, Move, NotAllowed,
};

// Where a tooltip goes: under its region, centred on the pointer, or, for a
// tall narrow region (a scroll bar), beside the region at the pointer's
// height, on the side with room.
enum class TooltipPlace : std::uint8_t { Below, Beside };

struct Tooltip {
  Id id;
  std::string text;
  Rect anchor;  // the region it belongs to
  Rect rect;    // where it was painted (empty until painted)
  TooltipPlace place = TooltipPlace::Below;
};

// Timings and distances of the pointer.
inline constexpr double TOOLTIP_DELAY = 0.35;      // seconds of hovering
inline constexpr double DOUBLE_CLICK_TIME = 0.3;   // seconds between the presses
inline constexpr float DOUBLE_CLICK_DISTANCE = 6;  // points between the presses
inline constexpr float DRAG_THRESHOLD = 6;         // points before a click becomes a drag

// How much of the input a layer over the window's base takes from what
// lies under it while it is on top.
enum class Cover : std::uint8_t {
  Popup,    // a menu or popover: the plain keys are its own; command chords still act
  Overlay,  // the palette, the shortcuts overlay, the settings: only the chords that open
            // the palette, search, settings and the shortcuts act under it
  Sheet,    // a modal sheet: every key is its own
};

// One layer open over the window's base, as the frame loop declares it.
struct OpenLayer {
  Id id;
  Cover cover = Cover::Sheet;
};

// Which toolkit window a region is registered in and whether the pointer is
// over that window's content; answered by the toolkit while a frame runs,
// and always "hovered" without one.
struct Layer {
  std::uintptr_t key = 0;
  bool hovered = true;
};

// The last press a region took: how many were taken so far, and what
// took it as it registered then.
struct PressRecord {
  std::uint64_t count = 0;
  Role role = Role::Region;
  std::string label;
  Rect rect;
};

class Interaction {
 public:
  explicit Interaction(const Clock& clock);
  ~Interaction();
  Interaction(const Interaction&) = delete;
  Interaction& operator=(const Interaction&) = delete;

  Input& input() { return input_; }
  const Clock& clock() const { return *clock_; }
  // Replaces the toolkit's layer answer (tests of layering without windows).
  void set_layer_probe(std::function<Layer()> probe);

  // Takes the queued events and the frame's time; `hold_time` keeps the
  // time of the frame before (a frame the loop owes to the one before,
  // drawn at its time so that animations hold still in it).
  void begin_frame(bool hold_time = false);
  // Settles presses nobody took (they drop keyboard focus), forgets state of
  // ids not shown, applies the cursor to the toolkit.
  void end_frame();
  // The clock at begin_frame; every animation and delay of the frame uses it.
  double time() const { return time_; }

  // Registers a region and answers for it. `clip` bounds where the pointer
  // reaches it (the painter's clip rectangle).
  Response interact(const Id& id, const Rect& rect, Sense sense, const Widget& widget = {},
                    const Rect& clip = everywhere());
  // The last press a region took (the window tests read it).
  const PressRecord& last_press() const { return last_press_; }
  // Registers a painted widget that does not interact.
  void record(const Id& id, const Rect& rect, const Widget& widget);
  // This frame's widgets so far; after end_frame, the finished frame's.
  std::span<const WidgetRecord> widgets() const { return widgets_; }

  // A layer floating over the rest of the frame (a popup) that owns the
  // wheel while the pointer is over it: registered each frame it shows, its
  // rect holds the next frame's wheel back from everything drawn before or
  // under it, until the layer takes it with release_wheel.
  void catch_wheel(const Id& id, const Rect& rect);
  // Puts the wheel held for `id` back into the frame's input (for the
  // layer's own scroll areas); whether the pointer was over its rect.
  bool release_wheel(const Id& id);

  // Keyboard focus: one id at most.
  const Id* focused() const { return focus_ ? &*focus_ : nullptr; }
  bool has_focus(const Id& id) const { return focus_ && *focus_ == id; }
  void request_focus(const Id& id) {
    focus_ = id;
    focus_requested_ = true;
  }
  void surrender_focus(const Id& id);
  // Whether the focus is on a field that edits text (as the last frame
  // registered it).
  bool field_focused() const;

  // The layers open over the window's base this frame, bottom to top, as
  // the frame loop declares them once, before any view runs; none until it
  // does. A layer new on top takes the focus from the field under it.
  void set_layers(std::vector<OpenLayer> layers);
  std::span<const OpenLayer> layers() const { return layers_; }
  // The top one; null while nothing covers the base.
  const OpenLayer* top_layer() const { return layers_.empty() ? nullptr : &layers_.back(); }
  // Whether the view of `layer` owns this frame's keys: it is the top layer
  // (the root id stands for the base, which owns them while nothing covers
  // it). A layer below the top takes no key. In a frame that declared no
  // layers (a view shown on its own) every view owns them.
  bool owns_keys(const Id& layer) const;
  // Hands the frame's keys and characters from event `index` on to the
  // next frame (Input::defer) and asks for it.
  void defer_input(std::size_t index, bool to_field = false);
  // Whether this frame handed input on: its events are not all drawn yet.
  bool deferred_input() const { return deferred_; }

  // A value that moves linearly from 0 to 1 (or back) over `duration`
  // seconds as `value` changes; it starts at the value's side the first
  // time an id is seen, unless `animate_first`. Asks for frames meanwhile.
  float animate_bool(const Id& id, bool value, float duration, bool animate_first = false);
  // Reduce motion: every animation of animate_bool and animate_value ends
  // at once (its duration is 0) while this is on.
  void set_reduce_motion(bool on) { reduce_motion_ = on; }
  bool reduce_motion() const { return reduce_motion_; }
  // A number that moves linearly to each new target over `duration`
  // seconds, starting at the first target it is given.
  float animate_value(const Id& id, float target, float duration);

  // Small typed values under an id, kept while the id is shown.
  template <class T>
  T& memory(const Id& id, T initial = T{}) {
    std::any& slot = memory_slot(id, typeid(T));
    if (!slot.has_value()) slot = std::move(initial);
    return std::any_cast<T&>(slot);
  }
  template <class T>
  T* find_memory(const Id& id) {
    std::any* slot = find_memory_slot(id, typeid(T));
    return slot ? std::any_cast<T>(slot) : nullptr;
  }
  void forget(const Id& id);

  // Shows `text` beside the region once it has been hovered for
  // TOOLTIP_DELAY, while it stays hovered, enabled and not pressed; asks for
  // a frame when the delay runs out. The last request of a frame wins.
  void tooltip(const Response& response, std::string_view text, TooltipPlace place = TooltipPlace::Below);
  // Drops this frame's tooltip (while a popup, menu or sheet covers the
  // window, nothing under it explains itself).
  void clear_tooltip() { tooltip_.reset(); }
  // The tooltip of this frame (after paint_tooltip, with its rect).
  const std::optional<Tooltip>& shown_tooltip() const { return tooltip_; }
  // Paints the shown tooltip, kept inside `viewport`.
  void paint_tooltip(Painter& painter, const theme::Palette& palette, const Rect& viewport);

  // The cursor for this frame; the last request wins, Default otherwise.
  void set_cursor(CursorIcon icon) { cursor_ = icon; }
  CursorIcon cursor() const { return cursor_; }

  // Whether the wheel over `rect` is this scrolling region's: registers it
  // for the next frame and answers by the last frame's registrations, where
  // the one registered last under the pointer in its layer (a region nested
  // in another, or drawn over it) takes the wheel. The pointer must be in
  // `rect`, which is clipped by the caller. A region with nothing to scroll
  // does not ask, so the wheel passes to the one around it.
  bool wheel_target(const Id& id, const Rect& rect);

  // Presses on `id` that began before `time` are refused this frame: they
  // reach neither it nor what lies under it (app/ui/fresh_press.h).
  void refuse_presses_before(const Id& id, double time) { refusals_.push_back({id.hash(), time}); }

  void request_repaint() { request_repaint_after(0); }
  void request_repaint_after(double seconds);
  // An animation's next frame, `seconds` after this frame's time, or the
  // display's next frame. Unlike a repaint, a frame drawn for it owes no
  // frames after it (what it changed is the animation, drawn again when it
  // asks): every animation asks for its frames here, at its own rate.
  void request_animation_frame(double seconds);
  void request_animation_frame() { request_animation_frame(frame_interval_); }
  // Seconds after the frame's time of the next frame an animation wants, or
  // none; `animation_soon`: it wants the display's next one.
  std::optional<double> animation_after() const { return animation_after_; }
  bool animation_soon() const { return animation_after_ && *animation_after_ <= frame_interval_; }
  // The display's frame interval in seconds (1/60 until the window says).
  void set_frame_interval(double seconds) { frame_interval_ = seconds > 0 ? seconds : 1.0 / 60; }
  double frame_interval() const { return frame_interval_; }
  // Seconds after the frame's time at which another frame is wanted (0: at
  // once), or none: wait for input.
  std::optional<double> repaint_after() const { return repaint_after_; }
  // A poll of a worker whose result this frame awaits: a frame after
  // `seconds`, and `what` named as what the window still waits for (the
  // window tests' "at rest" reads it).
  void await_worker(double seconds, const char* what) {
    request_repaint_after(seconds);
    if (!awaited_) awaited_ = what;
  }
  // The first worker this frame awaited, or null.
  const char* awaited() const { return awaited_; }

  static constexpr Rect everywhere() {
    constexpr float inf = std::numeric_limits<float>::infinity();
    return {{-inf, -inf}, {inf, inf}};
  }

 private:
  struct State;
  struct Active;
  struct HitArea {
    std::uintptr_t layer = 0;
    Rect rect;  // clipped
    bool interactive = false;
    bool layer_hovered = true;  // the toolkit's answer for its layer
    bool hovered = false;       // the region's answer
  };
  // Whether this frame's hover answers under the pointer were made on a
  // frame before that differed there.
  bool hover_is_stale(Vec2 pointer) const;
  State& state(const Id& id);
  std::any& memory_slot(const Id& id, std::type_index type);
  std::any* find_memory_slot(const Id& id, std::type_index type);
  std::optional<Id> top_at(Vec2 pos, std::uintptr_t layer) const;
  Layer layer() const;

  const Clock* clock_;
  Input input_;
  double time_ = 0;
  std::uint64_t frame_ = 0;
  std::function<Layer()> probe_;
  std::unordered_map<std::uint64_t, State> states_;
  struct MemoryKey {
    std::uint64_t id;
    std::type_index type;
    bool operator==(const MemoryKey&) const = default;
  };
  struct MemoryHash {
    std::size_t operator()(const MemoryKey& k) const;
  };
  std::unordered_map<MemoryKey, std::any, MemoryHash> memory_;
  std::vector<WidgetRecord> widgets_, previous_;
  std::vector<HitArea> hits_, previous_hits_;  // beside widgets_ and previous_
  struct WheelCatcher {
    Id id;
    Rect rect;
  };
  std::vector<WheelCatcher> catchers_, previous_catchers_;
  std::optional<Id> wheel_holder_;  // whose rect the pointer is over this frame
  std::vector<std::size_t> held_wheel_;  // its wheel events, consumed until released
  struct WheelArea {
    std::uintptr_t layer = 0;
    std::uint64_t id = 0;
    Rect rect;
  };
  std::vector<WheelArea> wheel_areas_, previous_wheel_areas_;
  bool focus_requested_ = false;
  std::vector<OpenLayer> layers_, previous_layers_;
  bool layers_declared_ = false;
  bool deferred_ = false;
  PressRecord last_press_;
  std::vector<std::pair<std::uint64_t, double>> refusals_;  // this frame's, by id hash
  std::unique_ptr<Active> active_;
  std::optional<Id> focus_;
  std::optional<Tooltip> tooltip_;
  CursorIcon cursor_ = CursorIcon::Default;
  std::optional<double> repaint_after_;
  std::optional<double> animation_after_;
  double frame_interval_ = 1.0 / 60;
  const char* awaited_ = nullptr;
  bool reduce_motion_ = false;
};

// --- the layout region -------------------------------------------------------------

// What a control is shown in: the interaction, the painter, the parent id,
// the region's rectangle with a layout cursor that moves down as space is
// allocated, and whether the region is enabled.
class Ui {
 public:
  Ui(Interaction& interaction, Painter& painter, const Rect& max_rect, Id id = {})
      : ia_(&interaction), painter_(&painter), id_(std::move(id)), max_rect_(max_rect),
        cursor_(max_rect.min) {}

  Interaction& interaction() const { return *ia_; }
  Input& input() const { return ia_->input(); }
  Painter& painter() const { return *painter_; }
  const Id& id() const { return id_; }
  const Rect& max_rect() const { return max_rect_; }
  Vec2 cursor() const { return cursor_; }
  void set_cursor(Vec2 cursor) { cursor_ = cursor; }
  float available_width() const { return max_rect_.max.x - cursor_.x; }
  bool enabled() const { return enabled_; }
  void set_enabled(bool enabled) { enabled_ = enabled; }
  double time() const { return ia_->time(); }

  // The rect of `size` at the layout cursor; the cursor moves below it.
  Rect allocate(Vec2 size) {
    Rect r = Rect::from_min_size(cursor_, size);
    cursor_.y = r.max.y;
    return r;
  }
  void add_space(float points) { cursor_.y += points; }

  // Interaction::interact clipped to the painter's clip rectangle; in a
  // disabled region every widget is disabled.
  Response interact(const Id& id, const Rect& rect, Sense sense, Widget widget = {}) const {
    widget.enabled = widget.enabled && enabled_;
    return ia_->interact(id, rect, sense, widget, painter_->clip_rect());
  }
  void record(const Id& id, const Rect& rect, Widget widget) const {
    widget.enabled = widget.enabled && enabled_;
    ia_->record(id, rect, widget);
  }

  // A nested region with its own id (the parent's id combined with `salt`).
  Ui child(const Rect& rect, std::string_view salt) const {
    Ui c(*ia_, *painter_, rect, id_.with(salt));
    c.enabled_ = enabled_;
    return c;
  }

 private:
  Interaction* ia_;
  Painter* painter_;
  Id id_;
  Rect max_rect_;
  Vec2 cursor_;
  bool enabled_ = true;
};

}  // namespace tolvane::ui
