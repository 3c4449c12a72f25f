/*
 * Turns window events into per-frame input and decides which widget each event belongs to. GLFW
 * callbacks fill the Input queue; Interaction::begin_frame swaps it in, and widgets then call
 * interact, which consumes presses and answers with hover, click, drag and focus. Where regions
 * overlap, the owner is looked up in the previous frame's list, the last one drawn winning,
 * because this frame's list is still being built. end_frame has to come after the widgets: it
 * drops a focus or press whose widget was not shown and forgets the state of ids that have gone.
 */
#include "app/ui/interact.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app/ui/pointer_scale.h"
#include "app/ui/shadow.h"
#include "app/ui/theme_fonts.h"
#include "core/unicode.h"

namespace tolvane::ui {

// --- time --------------------------------------------------------------------

double SteadyClock::now() const {
  using namespace std::chrono;
  // Seconds from an arbitrary origin: differences are what count, and setting the wall clock does
  // not move them.
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// --- ids ---------------------------------------------------------------------

namespace {

// 64-bit FNV-1a. The bytes are read as unsigned char, so text beyond ASCII hashes the same whether
// or not plain char is signed.
std::uint64_t fnv1a(std::string_view s) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : s) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h;
}

// splitmix64's finaliser.
std::uint64_t mix(std::uint64_t x) {
  // Without this addition 0 would come out as 0, since the shifts, xors and multiplications below
  // all keep it.
  x += 0x9e3779b97f4a7c15ull;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
  return x ^ (x >> 31);
}

// Texts and numbers are told apart, so ("a", 1) never equals ("a", "1").
constexpr std::uint64_t TEXT_PART = 0x51ed270b27a1f2c3ull;
constexpr std::uint64_t INDEX_PART = 0x2545f4914f6cdd1dull;
constexpr std::uint64_t ID_PART = 0x9b1d3c8f6e4a2b57ull;

// The part is mixed before the xor, so parent and part are not interchangeable: swapping them
// gives another hash. A plain xor would lose the order, and equal values would cancel to 0.
std::uint64_t combine(std::uint64_t parent, std::uint64_t part) {
  return mix(parent ^ mix(part));
}

// Builds the readable path: an empty parent adds no slash, so "list" and then 3 give "list/3".
// Different ids can share a path, as one salt "a/b" and the salts "a" then "b" do; their hashes
// differ.
std::string join(const std::string& parent, std::string_view part) {
  if (parent.empty()) return std::string(part);
  std::string out;
  out.reserve(parent.size() + 1 + part.size());
  out.append(parent).push_back('/');
  out.append(part);
  return out;
}

}  // namespace

Id Id::with(std::string_view salt) const {
  Id out;
  out.hash_ = combine(hash_, fnv1a(salt) ^ TEXT_PART);
  out.text_ = join(text_, salt);
  return out;
}

Id Id::with_index(std::uint64_t index) const {
  Id out;
  out.hash_ = combine(hash_, mix(index) ^ INDEX_PART);
  out.text_ = join(text_, std::to_string(index));
  return out;
}

// Appends a whole id as one part, under its own tag. The result is not the id reached by adding
// the other's salts one at a time, even where both read the same as text.
Id Id::with(const Id& other) const {
  Id out;
  out.hash_ = combine(hash_, other.hash_ ^ ID_PART);
  out.text_ = join(text_, other.text_);
  return out;
}

// --- input -----------------------------------------------------------------------

namespace {

bool is_modifier(int code) {
  switch (code) {
    case GLFW_KEY_LEFT_SHIFT: case GLFW_KEY_RIGHT_SHIFT:
    case GLFW_KEY_LEFT_CONTROL: case GLFW_KEY_RIGHT_CONTROL:
    case GLFW_KEY_LEFT_ALT: case GLFW_KEY_RIGHT_ALT:
    case GLFW_KEY_LEFT_SUPER: case GLFW_KEY_RIGHT_SUPER:
      return true;
    default:
      return false;
  }
}

// The code must be one that is_modifier accepts: anything not listed here comes back as Super.
int modifier_bit(int code) {
  switch (code) {
    case GLFW_KEY_LEFT_SHIFT: case GLFW_KEY_RIGHT_SHIFT: return GLFW_MOD_SHIFT;
    case GLFW_KEY_LEFT_CONTROL: case GLFW_KEY_RIGHT_CONTROL: return GLFW_MOD_CONTROL;
    case GLFW_KEY_LEFT_ALT: case GLFW_KEY_RIGHT_ALT: return GLFW_MOD_ALT;
    default: return GLFW_MOD_SUPER;
  }
}

// Keys whose meaning is the character the layout types on them.
bool types_character(int code) {
  // Space is left out, so its press goes out at once by its code. The keypad range covers digits,
  // point and operators up to plus and stops before keypad Enter, which types no character; equals
  // lies past Enter and is added by itself.
  return (code > GLFW_KEY_SPACE && code <= GLFW_KEY_WORLD_2) ||
         (code >= GLFW_KEY_KP_0 && code <= GLFW_KEY_KP_ADD) || code == GLFW_KEY_KP_EQUAL;
}

}  // namespace

// A character key's press waits for the character the layout makes of it,
// which GLFW reports right after the key; any other event settles it.
struct Input::Glfw {
  struct Pending {
    int code = 0, scancode = 0;
    Mods mods;
    bool repeat = false;
  };
  std::optional<Pending> pending;
  // The Key each physical key was reported as when pressed. Its release reports the same Key, even
  // if the layout or the modifiers changed in between.
  std::array<std::optional<Key>, GLFW_KEY_LAST + 1> down{};
  std::array<bool, GLFW_KEY_LAST + 1> modifier_down{};
  std::function<std::string(int, int)> names;

  // Works from the single keys, so both sides count: with both Shift keys down, letting one go
  // keeps the Shift bit.
  int held_modifiers() const {
    int bits = 0;
    for (int code = 0; code <= GLFW_KEY_LAST; ++code)
      if (modifier_down[code]) bits |= modifier_bit(code);
    return bits;
  }
  // The layout's name for the key counts when it is exactly one character, which is what i
  // reaching the end of the name shows. An empty name, a longer one or a character without a Key
  // falls back to the key code.
  std::optional<Key> by_layout(const Pending& p) const {
    if (names) {
      const std::string name = names(p.code, p.scancode);
      std::size_t i = 0;
      if (!name.empty()) {
        const char32_t c = unicode::next_char(name, i);
        if (i == name.size())
          if (auto k = key_from_char(c)) return k;
      }
    }
    return key_from_glfw(p.code);
  }
};

Input::Input(const Clock& clock) : clock_(&clock), glfw_(std::make_unique<Glfw>()) {}
Input::~Input() = default;

void Input::push(Event e) {
  ++arrivals_;
  // A time of 0 means not stamped yet; an event that brings its own time keeps it.
  if (e.time == 0) e.time = clock_->now();
  queue_.push_back(e);
}

void Input::pointer_moved(Vec2 pos) {
  Event e;
  e.kind = EventKind::PointerMoved;
  e.pos = pos;
  push(e);
  // The queued_ values follow events as they arrive. What a frame reads is copied from them in
  // begin_frame, so pointer, buttons and modifiers hold still while the frame is drawn.
  queued_pointer_ = pos;
}

void Input::pointer_gone() {
  Event e;
  e.kind = EventKind::PointerGone;
  push(e);
  queued_pointer_.reset();
}

void Input::pointer_button(PointerButton button, bool pressed, Mods mods) {
  Event e;
  e.kind = EventKind::Button;
  e.button = button;
  e.pressed = pressed;
  // The press carries the place where it happened, not where the pointer is when the frame is
  // drawn, so a quick press followed by a move still hits the right region. With no known pointer
  // the place is a default Vec2, which is why on_mouse_button asks GLFW for the position first.
  e.pos = queued_pointer_.value_or(Vec2{});
  e.mods = mods;
  push(e);
  queued_buttons_[static_cast<std::size_t>(button)] = pressed;
  queued_mods_ = mods;
}

void Input::wheel(Vec2 lines, Mods mods) {
  Event e;
  e.kind = EventKind::Wheel;
  e.wheel = lines;
  e.mods = mods;
  push(e);
}

void Input::key(Key key, bool pressed, Mods mods, bool repeat) {
  Event e;
  e.kind = EventKind::Key;
  e.key = key;
  e.pressed = pressed;
  e.repeat = pressed && repeat;
  e.mods = mods;
  push(e);
  queued_mods_ = pressed ? mods : Mods{};
}

void Input::text(std::string_view utf8) {
  std::size_t i = 0;
  while (i < utf8.size()) {
    Event e;
    e.kind = EventKind::Text;
    e.character = unicode::next_char(utf8, i);
    push(e);
  }
}

// Sends a withheld press for which no character came, naming the key by layout or code. It runs
// before a new key, pointer or wheel event is queued and before a frame begins, so the press keeps
// its place in the order.
void Input::settle_pending() {
  if (!glfw_->pending) return;
  const Glfw::Pending p = *glfw_->pending;
  glfw_->pending.reset();
  if (auto k = glfw_->by_layout(p)) {
    glfw_->down[p.code] = k;
    key(*k, true, p.mods, p.repeat);
  }
}

void Input::glfw_key(int code, int scancode, int action, int glfw_mods) {
  // Counted even when no event results at once, as for a withheld press or a modifier. The counter
  // tells that something came in, not how many events there are.
  ++arrivals_;
  settle_pending();
  // GLFW reports keys it does not know as -1, and the code indexes the arrays below.
  if (code < 0 || code > GLFW_KEY_LAST) return;
  if (is_modifier(code)) {
    // Modifiers make no Key event of their own; they show in the mods of other events and in
    // queued_mods_. The set is worked out from the keys held, after this one has been updated.
    glfw_->modifier_down[code] = action != GLFW_RELEASE;
    queued_mods_ = mods_from_glfw(glfw_->held_modifiers());
    return;
  }
  const Mods mods = mods_from_glfw(glfw_mods);
  if (action == GLFW_RELEASE) {
    // Reports the Key its press was reported as, or the code's own Key when no press was recorded.
    std::optional<Key> k = glfw_->down[code] ? glfw_->down[code] : key_from_glfw(code);
    glfw_->down[code].reset();
    if (k) key(*k, false, mods);
    // key() has just cleared the held modifiers, as it does for a release. GLFW's are put back, or
    // a Ctrl still held would be missing from the next wheel event.
    queued_mods_ = mods;
    return;
  }
  const bool repeat = action == GLFW_REPEAT;
  if (types_character(code)) {
    glfw_->pending = Glfw::Pending{code, scancode, mods, repeat};
    return;
  }
  if (auto k = key_from_glfw(code)) {
    glfw_->down[code] = k;
    key(*k, true, mods, repeat);
  }
}

void Input::glfw_char(unsigned codepoint, int glfw_mods) {
  const char32_t c = static_cast<char32_t>(codepoint);
  if (glfw_->pending) {
    const Glfw::Pending p = *glfw_->pending;
    glfw_->pending.reset();
    // The typed character names the key first: where the layout types "a" on the key GLFW calls Q,
    // the press is reported as A. A character without a Key, such as an accented letter might be,
    // leaves the choice to by_layout.
    std::optional<Key> k = key_from_char(c);
    if (!k) k = glfw_->by_layout(p);
    if (k) {
      glfw_->down[p.code] = k;
      key(*k, true, p.mods, p.repeat);
    }
  }
  const Mods mods = mods_from_glfw(glfw_mods);
  // With one of these held the character belongs to a shortcut, and the Key event above is all
  // that goes out. Shift is not tested, so capitals arrive as text.
  if (!mods.cmd && !mods.ctrl && !mods.alt) {
    Event e;
    e.kind = EventKind::Text;
    e.character = c;
    push(e);
  }
}

void Input::glfw_cursor_pos(double x, double y) {
  settle_pending();
  pointer_moved({static_cast<float>(x), static_cast<float>(y)});
}

void Input::glfw_cursor_enter(bool entered, std::optional<Vec2> at) {
  settle_pending();
  if (!entered) {
    pointer_gone();
    return;
  }
  // Where it came in: a press before any move lands there.
  if (at) pointer_moved(*at);
}

void Input::glfw_mouse_button(int button, int action, int glfw_mods) {
  settle_pending();
  PointerButton b;
  switch (button) {
    case GLFW_MOUSE_BUTTON_LEFT: b = PointerButton::Primary; break;
    case GLFW_MOUSE_BUTTON_RIGHT: b = PointerButton::Secondary; break;
    case GLFW_MOUSE_BUTTON_MIDDLE: b = PointerButton::Middle; break;
    default: return;
  }
  pointer_button(b, action == GLFW_PRESS, mods_from_glfw(glfw_mods));
}

void Input::glfw_scroll(double dx, double dy) {
  settle_pending();
  // GLFW's scroll callback carries no modifiers, so the last known ones are used.
  wheel({static_cast<float>(dx), static_cast<float>(dy)}, queued_mods_);
}

void Input::set_key_names(std::function<std::string(int, int)> names) {
  glfw_->names = std::move(names);
}

void Input::drop(std::vector<std::string> paths) {
  ++arrivals_;
  if (paths.empty()) return;
  queued_drops_.push_back(std::move(paths));
}

// Moves the unconsumed key and text events from `index` on to the front of the queue, ahead of
// what has arrived since, in their order and with their times. In a frame of "a", Enter, "b",
// deferring from 1 leaves "a" and sends Enter and "b" to the next frame. Pointer and wheel events
// stay. The originals are marked consumed, not removed, so indices into the frame's events remain
// valid.
void Input::defer(std::size_t index, bool to_field) {
  std::vector<Event> later;
  for (std::size_t i = index; i < frame_.size(); ++i) {
    Event& e = frame_[i];
    if (e.consumed || (e.kind != EventKind::Key && e.kind != EventKind::Text)) continue;
    Event copy = e;
    copy.to_field = copy.to_field || to_field;
    later.push_back(copy);
    e.consumed = true;
  }
  if (later.empty()) return;
  ++arrivals_;
  queue_.insert(queue_.begin(), later.begin(), later.end());
}

// Hands out the first drop of the frame and discards any others, so a second call in the same
// frame gets an empty list.
std::vector<std::string> Input::consume_drop() {
  std::vector<std::string> first;
  if (!drops_.empty()) first = std::move(drops_.front());
  drops_.clear();
  return first;
}

// Events nobody consumed in the last frame end here: the swap puts them in queue_, which is then
// cleared. Settling comes first so that a withheld press is part of this frame and does not wait
// for another.
void Input::begin_frame() {
  settle_pending();
  frame_.swap(queue_);
  queue_.clear();
  drops_.swap(queued_drops_);
  queued_drops_.clear();
  pointer_ = queued_pointer_;
  buttons_ = queued_buttons_;
  mods_ = queued_mods_;
}

bool Input::button_down(PointerButton button) const {
  return buttons_[static_cast<std::size_t>(button)];
}

// Looks without taking, so several callers can see the same press; consume_key takes it.
bool Input::key_pressed(Key key, Mods chord) const {
  for (const Event& e : frame_)
    if (e.kind == EventKind::Key && e.pressed && !e.consumed && e.key == key &&
        mods_match(chord, e.mods))
      return true;
  return false;
}

// Counts the presses it takes, repeats included: an arrow key that repeated twice since the last
// frame gives 2, and the caller can move two steps.
int Input::consume_key(Key key, Mods chord) {
  int n = 0;
  for (Event& e : frame_)
    if (e.kind == EventKind::Key && e.pressed && !e.consumed && e.key == key &&
        mods_match(chord, e.mods)) {
      e.consumed = true;
      ++n;
    }
  return n;
}

Vec2 Input::wheel_delta() const {
  Vec2 sum;
  for (const Event& e : frame_)
    if (e.kind == EventKind::Wheel && !e.consumed) sum = sum + e.wheel;
  return sum;
}

Vec2 Input::consume_wheel() {
  Vec2 sum;
  for (Event& e : frame_)
    if (e.kind == EventKind::Wheel && !e.consumed) {
      sum = sum + e.wheel;
      e.consumed = true;
    }
  return sum;
}

std::string Input::text() const {
  std::string out;
  for (const Event& e : frame_)
    if (e.kind == EventKind::Text && !e.consumed) unicode::append_utf8(out, e.character);
  return out;
}

std::string Input::consume_text() {
  std::string out;
  for (Event& e : frame_)
    if (e.kind == EventKind::Text && !e.consumed) {
      unicode::append_utf8(out, e.character);
      e.consumed = true;
    }
  return out;
}

// --- GLFW ------------------------------------------------------------------------------

namespace {

// The attached Input and the callbacks that were installed before ours. The handlers below call
// those first, and detaching puts them back. The Input is held by plain pointer and must stay
// alive until then.
struct Attached {
  GLFWwindow* window;
  Input* input;
  GLFWkeyfun key;
  GLFWcharmodsfun charmods;
  GLFWcursorposfun cursor_pos;
  GLFWcursorenterfun cursor_enter;
  GLFWmousebuttonfun mouse_button;
  GLFWscrollfun scroll;
  GLFWdropfun drop = nullptr;
  float points_per_unit = 1;
};

// One entry per window; touched only on the main thread.
std::vector<Attached>& attached() {
  static std::vector<Attached> list;
  return list;
}

// Each window's points per screen unit; 1 where none was set.
std::vector<std::pair<GLFWwindow*, float>>& pointer_scales() {
  static std::vector<std::pair<GLFWwindow*, float>> list;
  return list;
}

// Scales are kept apart from attached(), so one set before the window is attached, or kept across
// a detach, is found again when it is attached.
float pointer_scale(GLFWwindow* w) {
  for (const auto& [window, scale] : pointer_scales())
    if (window == w) return scale;
  return 1.0f;
}

// The pointer goes into the vector and lasts until the next attach or detach changes the list.
Attached* find_attached(GLFWwindow* w) {
  for (Attached& a : attached())
    if (a.window == w) return &a;
  return nullptr;
}

void on_key(GLFWwindow* w, int key, int scancode, int action, int mods) {
  Attached* a = find_attached(w);
  if (a == nullptr) return;
  if (a->key) a->key(w, key, scancode, action, mods);
  a->input->glfw_key(key, scancode, action, mods);
}
void on_char(GLFWwindow* w, unsigned c, int mods) {
  Attached* a = find_attached(w);
  if (a == nullptr) return;
  if (a->charmods) a->charmods(w, c, mods);
  a->input->glfw_char(c, mods);
}
void on_cursor_pos(GLFWwindow* w, double x, double y) {
  Attached* a = find_attached(w);
  if (a == nullptr) return;
  if (a->cursor_pos) a->cursor_pos(w, x, y);
  // GLFW reports screen units and the interface works in points. The earlier callback above still
  // gets GLFW's own numbers.
  const double scale = a->points_per_unit;
  a->input->glfw_cursor_pos(x * scale, y * scale);
}
std::optional<Vec2> cursor_in(GLFWwindow* w, float scale) {
  double x = 0, y = 0;
  glfwGetCursorPos(w, &x, &y);
  return Vec2{static_cast<float>(x * scale), static_cast<float>(y * scale)};
}

void on_cursor_enter(GLFWwindow* w, int entered) {
  Attached* a = find_attached(w);
  if (a == nullptr) return;
  if (a->cursor_enter) a->cursor_enter(w, entered);
  a->input->glfw_cursor_enter(entered != 0, entered != 0 ? cursor_in(w, a->points_per_unit) : std::nullopt);
}
void on_mouse_button(GLFWwindow* w, int button, int action, int mods) {
  Attached* a = find_attached(w);
  if (a == nullptr) return;
  if (a->mouse_button) a->mouse_button(w, button, action, mods);
  // A press with no move since the pointer came back lands where it is.
  if (!a->input->knows_pointer())
    if (const auto at = cursor_in(w, a->points_per_unit)) a->input->glfw_cursor_pos(at->x, at->y);
  a->input->glfw_mouse_button(button, action, mods);
}
void on_scroll(GLFWwindow* w, double dx, double dy) {
  Attached* a = find_attached(w);
  if (a == nullptr) return;
  if (a->scroll) a->scroll(w, dx, dy);
  a->input->glfw_scroll(dx, dy);
}

void on_drop(GLFWwindow* w, int count, const char** paths) {
  Attached* a = find_attached(w);
  if (a == nullptr) return;
  if (a->drop) a->drop(w, count, paths);
  // GLFW's path strings last only until the callback returns, so they are copied here.
  std::vector<std::string> list;
  for (int i = 0; i < count; ++i)
    if (paths[i] != nullptr) list.emplace_back(paths[i]);
  a->input->drop(std::move(list));
}

}  // namespace

void attach_glfw_input(GLFWwindow* window, Input& input) {
  // A window already attached is released first. Otherwise our own handlers would be saved as the
  // earlier callbacks, and each would call itself without end.
  detach_glfw_input(window);
  Attached a{window, &input, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  a.points_per_unit = pointer_scale(window);
  a.key = glfwSetKeyCallback(window, on_key);
  a.charmods = glfwSetCharModsCallback(window, on_char);
  a.cursor_pos = glfwSetCursorPosCallback(window, on_cursor_pos);
  a.cursor_enter = glfwSetCursorEnterCallback(window, on_cursor_enter);
  a.mouse_button = glfwSetMouseButtonCallback(window, on_mouse_button);
  a.scroll = glfwSetScrollCallback(window, on_scroll);
  a.drop = glfwSetDropCallback(window, on_drop);
  attached().push_back(a);
  // GLFW returns null for a key without a printable name; it becomes an empty string, which
  // by_layout takes as no name.
  input.set_key_names([](int key, int scancode) {
    const char* name = glfwGetKeyName(key, scancode);
    return name != nullptr ? std::string(name) : std::string();
  });
  // The pointer may already be inside the window.
  double x = 0, y = 0;
  glfwGetCursorPos(window, &x, &y);
  if (glfwGetWindowAttrib(window, GLFW_HOVERED)) input.glfw_cursor_pos(x * a.points_per_unit, y * a.points_per_unit);
}

void set_glfw_pointer_scale(GLFWwindow* window, float points_per_unit) {
  // Written as a negation so that NaN, like 0 and negative scales, falls back to 1.
  if (!(points_per_unit > 0)) points_per_unit = 1;
  auto& scales = pointer_scales();
  auto known = std::find_if(scales.begin(), scales.end(), [&](const auto& e) { return e.first == window; });
  if (known != scales.end())
    known->second = points_per_unit;
  else
    scales.emplace_back(window, points_per_unit);
  // The list above serves later attachments; a window attached now keeps its own copy, which is
  // updated as well.
  if (Attached* a = find_attached(window)) a->points_per_unit = points_per_unit;
}

void detach_glfw_input(GLFWwindow* window) {
  auto& list = attached();
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i].window != window) continue;
    // A copy, since the entry is erased below. A window that was never attached matches nothing
    // and is left alone.
    const Attached a = list[i];
    glfwSetKeyCallback(window, a.key);
    glfwSetCharModsCallback(window, a.charmods);
    glfwSetCursorPosCallback(window, a.cursor_pos);
    glfwSetCursorEnterCallback(window, a.cursor_enter);
    glfwSetMouseButtonCallback(window, a.mouse_button);
    glfwSetScrollCallback(window, a.scroll);
    glfwSetDropCallback(window, a.drop);
    a.input->set_key_names({});
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
    return;
  }
}

// --- interaction -------------------------------------------------------------------------

namespace {

// A straight run from one value to another. With from 0, to 1, start 10 and duration 0.2, the
// value at 10.05 is 0.25.
struct Anim {
  bool set = false;
  float from = 0, to = 0;
  double start = 0, duration = 0;

  float value(double now) const {
    // Also keeps a duration of 0 from being divided by. Past the end it returns `to` itself, so
    // callers can compare exactly to learn whether the run is over.
    if (duration <= 0 || now >= start + duration) return to;
    const double k = std::max(0.0, (now - start) / duration);
    return static_cast<float>(from + (to - from) * k);
  }
};

float distance(Vec2 a, Vec2 b) { return std::hypot(a.x - b.x, a.y - b.y); }

// The layer is the ImGui window being drawn into. An item held down elsewhere does not make that
// window count as not hovered, so a drag keeps its layer. Outside an ImGui frame the answer is a
// default Layer.
Layer toolkit_layer() {
  ImGuiContext* g = ImGui::GetCurrentContext();
  if (g == nullptr || !g->WithinFrameScope || g->CurrentWindow == nullptr) return {};
  return {reinterpret_cast<std::uintptr_t>(g->CurrentWindow),
          ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem)};
}

ImGuiMouseCursor toolkit_cursor(CursorIcon icon) {
  switch (icon) {
    case CursorIcon::Default: return ImGuiMouseCursor_Arrow;
    case CursorIcon::PointingHand: return ImGuiMouseCursor_Hand;
    case CursorIcon::Text: return ImGuiMouseCursor_TextInput;
    case CursorIcon::ResizeHorizontal: return ImGuiMouseCursor_ResizeEW;
    case CursorIcon::ResizeVertical: return ImGuiMouseCursor_ResizeNS;
    case CursorIcon::Move: return ImGuiMouseCursor_ResizeAll;
    case CursorIcon::NotAllowed: return ImGuiMouseCursor_NotAllowed;
  }
  return ImGuiMouseCursor_Arrow;
}

// Far enough back that any press time minus it exceeds the double-click time, while the difference
// is still a finite number.
constexpr double NEVER = -1e300;

}  // namespace

struct Interaction::State {
  std::uint64_t seen = 0;  // the last frame that touched the id
  std::uint64_t hovered_frame = 0;
  double hover_since = 0;
  double last_click = NEVER;  // press time of the last single click
  Vec2 last_click_pos;
  // Focus as the id's last interact call found it; the gained and lost answers come from comparing
  // with it.
  bool had_focus = false;
  Anim toggle, value;
};

// The one press being held, from the button going down until its release. A single slot serves all
// widgets, so a region can tell that another has the pointer.
struct Interaction::Active {
  Id id;
  PointerButton button = PointerButton::Primary;
  Vec2 press_pos, last_pos;
  double press_time = 0;
  bool dragging = false;
  std::uint64_t seen = 0;
};

std::size_t Interaction::MemoryHash::operator()(const MemoryKey& k) const {
  return static_cast<std::size_t>(k.id ^ (k.type.hash_code() * 0x9e3779b97f4a7c15ull));
}

Interaction::Interaction(const Clock& clock) : clock_(&clock), input_(clock) {}
Interaction::~Interaction() = default;

void Interaction::set_layer_probe(std::function<Layer()> probe) { probe_ = std::move(probe); }

Layer Interaction::layer() const { return probe_ ? probe_() : toolkit_layer(); }

// Looking up a state also marks the id as shown this frame. That mark keeps its state, memory and
// focus alive through end_frame, so calling this has an effect even when the result is ignored.
Interaction::State& Interaction::state(const Id& id) {
  State& s = states_[id.hash()];
  s.seen = frame_;
  return s;
}

void Interaction::begin_frame(bool hold_time) {
  ++frame_;
  // With hold_time the frame runs at the previous frame's time, so animations and delays stand
  // still. The first frame has no earlier time and reads the clock anyway.
  if (!hold_time || frame_ == 1) time_ = clock_->now();
  input_.begin_frame();
  // Widgets and hit areas change over together: entry i of one describes entry i of the other,
  // which top_at and hover_is_stale rely on.
  previous_.swap(widgets_);
  widgets_.clear();
  previous_hits_.swap(hits_);
  hits_.clear();
  previous_wheel_areas_.swap(wheel_areas_);
  wheel_areas_.clear();
  tooltip_.reset();
  cursor_ = CursorIcon::Default;
  repaint_after_.reset();
  animation_after_.reset();
  awaited_ = nullptr;
  focus_requested_ = false;
  previous_layers_.swap(layers_);
  layers_.clear();
  layers_declared_ = false;
  deferred_ = false;
  refusals_.clear();

  // The topmost layer under the pointer holds the wheel back.
  previous_catchers_.swap(catchers_);
  catchers_.clear();
  wheel_holder_.reset();
  held_wheel_.clear();
  if (const std::optional<Vec2> at = input_.pointer()) {
    for (std::size_t i = previous_catchers_.size(); i-- > 0;) {
      if (!previous_catchers_[i].rect.contains(*at)) continue;
      wheel_holder_ = previous_catchers_[i].id;
      std::span<Event> events = input_.events();
      for (std::size_t e = 0; e < events.size(); ++e)
        if (events[e].kind == EventKind::Wheel && !events[e].consumed) {
          events[e].consumed = true;
          // The wheel events look consumed to everyone until release_wheel clears the marks at
          // these indices. The frame's event list does not change length meanwhile.
          held_wheel_.push_back(e);
        }
      break;
    }
  }

  // A field's edits (text, a paste, a deletion) and a key that acts on its
  // text (Return, the arrows that walk its results), typed together: the
  // key and what follows it wait for the next frame, so the key acts on the
  // text the edits leave. Acting keys among themselves stay together.
  if (field_focused()) {
    const std::span<Event> events = input_.events();
    bool edited = false;
    for (std::size_t i = 0; i < events.size(); ++i) {
      const Event& e = events[i];
      if (e.consumed) continue;
      if (e.kind == EventKind::Text) {
        edited = true;
      } else if (e.kind == EventKind::Key && e.pressed) {
        // With "ab" and Enter in one frame, the letters set `edited` and Enter is put off. Two
        // arrow presses alone set nothing, so both act now.
        const bool acts = e.key == Key::Enter || e.key == Key::ArrowUp || e.key == Key::ArrowDown ||
                          e.key == Key::Tab || e.key == Key::Escape;
        if (acts && edited) {
          defer_input(i);
          break;
        }
        // Any other pressed key counts as an edit, whether or not it changes the text, since that
        // cannot be told here.
        if (!acts) edited = true;
      }
    }
  }
}

// The role comes from the widgets of the frame before, because begin_frame asks when this frame
// has none yet. A focused id that was not drawn then counts as no field.
bool Interaction::field_focused() const {
  if (!focus_) return false;
  for (const WidgetRecord& w : previous_)
    if (w.id == *focus_) return w.role == Role::TextField || w.role == Role::SearchField;
  return false;
}

void Interaction::set_layers(std::vector<OpenLayer> layers) {
  layers_ = std::move(layers);
  layers_declared_ = true;
  if (layers_.empty()) return;
  const Id& top = layers_.back().id;
  // Layers run from bottom to top. When the top one closes, the layer uncovered was already open
  // last frame and the focus stays. For a newly opened layer the focus is cleared at this point,
  // so a focus given earlier in the frame is lost.
  const bool was_open = std::any_of(previous_layers_.begin(), previous_layers_.end(),
                                    [&](const OpenLayer& l) { return l.id == top; });
  // The field under a layer that just opened keeps no keys.
  if (!was_open) focus_.reset();
}

// If no layers were declared this frame, everyone has the keys. If an empty list was declared, the
// root has them; otherwise the topmost layer alone.
bool Interaction::owns_keys(const Id& layer) const {
  if (!layers_declared_) return true;
  if (layers_.empty()) return layer.is_root();
  return layers_.back().id == layer;
}

void Interaction::defer_input(std::size_t index, bool to_field) {
  input_.defer(index, to_field);
  // Without a repaint the deferred keys would lie in the queue until something else caused a
  // frame.
  if (input_.pending()) {
    deferred_ = true;
    request_repaint();
  }
}

// Takes effect in the next frame, where begin_frame searches these areas from the last to the
// first: of two that overlap under the pointer, the later one holds the wheel.
void Interaction::catch_wheel(const Id& id, const Rect& rect) { catchers_.push_back({id, rect}); }

// The holding layer calls this before drawing its own scrolling content, which then finds the
// wheel events unconsumed. It succeeds once a frame; any other id gets false and changes nothing.
bool Interaction::release_wheel(const Id& id) {
  if (!wheel_holder_ || !(*wheel_holder_ == id)) return false;
  std::span<Event> events = input_.events();
  for (const std::size_t e : held_wheel_)
    if (e < events.size()) events[e].consumed = false;
  held_wheel_.clear();
  wheel_holder_.reset();
  return true;
}

bool Interaction::wheel_target(const Id& id, const Rect& rect) {
  const Layer L = layer();
  wheel_areas_.push_back({L.key, id.hash(), rect});
  const std::optional<Vec2> pointer = input_.pointer();
  if (!pointer || !L.hovered || !rect.contains(*pointer)) return false;
  // The last area of the frame before that holds the pointer wins, so a list drawn inside a
  // scrolling page takes the wheel from the page. If no area was there last frame, this one
  // answers yes at once.
  for (std::size_t i = previous_wheel_areas_.size(); i-- > 0;) {
    const WheelArea& w = previous_wheel_areas_[i];
    if (w.layer == L.key && w.rect.contains(*pointer)) return w.id == id.hash();
  }
  return true;
}

// Only interactive regions of the given layer count, and the one drawn last is on top. No answer
// means nothing was there last frame, and callers then let the asking region go ahead, so a new
// widget can be pressed in its first frame.
std::optional<Id> Interaction::top_at(Vec2 pos, std::uintptr_t layer) const {
  for (std::size_t i = previous_.size(); i-- > 0;) {
    const HitArea& h = previous_hits_[i];  // beside previous_[i]
    if (h.interactive && h.layer == layer && h.rect.contains(pos)) return previous_[i].id;
  }
  return std::nullopt;
}

Response Interaction::interact(const Id& id, const Rect& rect, Sense sense, const Widget& widget,
                               const Rect& clip) {
  State& s = state(id);
  // A disabled widget is cut down to Hover: it takes no press and does not cover the regions
  // beneath it, yet it can still report hover.
  Sense eff = widget.enabled ? sense : Sense::Hover;
  if (senses(eff, Sense::Click)) eff = eff | Sense::Focus;
  const bool interactive = eff != Sense::Hover;
  const Layer L = layer();
  // The part cut off by the clip cannot be hit, while the record and the response keep the whole
  // rect.
  const Rect hit = rect.intersection(clip);

  widgets_.push_back({id, widget.role, std::string(widget.label), rect, widget.enabled,
                      widget.selected, eff});
  // Whether the region is hovered is known only further down; an index still finds the entry then.
  const std::size_t hit_index = hits_.size();
  hits_.push_back({L.key, hit, interactive, L.hovered, false});

  Response r;
  r.id = id;
  r.rect = rect;
  r.sense = eff;
  r.enabled = widget.enabled;
  const std::optional<Vec2> pointer = input_.pointer();
  r.contains_pointer = pointer && L.hovered && hit.contains(*pointer);

  if (interactive) {
    for (Event& e : input_.events()) {
      // Worked out anew for each event, because a press earlier in this loop may have made the
      // region active. Press and release in one frame thus still make a click.
      const bool mine = active_ && active_->id == id;
      if (e.kind == EventKind::Button && e.pressed) {
        if (e.consumed || !L.hovered || !hit.contains(e.pos)) continue;
        // Regions drawn earlier are asked earlier, so each has to give way to the one that lay on
        // top at this point last frame.
        if (auto top = top_at(e.pos, L.key); top && !(*top == id)) continue;
        // Consumed before the refusals are looked at, so a refused press starts nothing, yet
        // neither reaches another region nor drops the focus in end_frame.
        e.consumed = true;
        if (std::any_of(refusals_.begin(), refusals_.end(),
                        [&](const auto& r) { return r.first == id.hash() && e.time < r.second; }))
          continue;
        last_press_ = {last_press_.count + 1, widget.role, std::string(widget.label), rect};
        active_ = std::make_unique<Active>();
        active_->id = id;
        active_->button = e.button;
        active_->press_pos = active_->last_pos = e.pos;
        active_->press_time = e.time;
        // A region that only drags starts dragging at once.
        active_->dragging = senses(eff, Sense::Drag) && !senses(eff, Sense::Click);
        if (active_->dragging) r.drag_started = true;
        r.mods = e.mods;
        // Other buttons leave the focus alone. A primary press on a region that takes no focus
        // still removes it from any other id.
        if (e.button == PointerButton::Primary) {
          if (senses(eff, Sense::Focus))
            focus_ = id;
          else if (focus_ && !(*focus_ == id))
            focus_.reset();
        }
      } else if (e.kind == EventKind::Button && mine && e.button == active_->button) {
        // The release of the button that began the press ends it wherever the pointer is. After a
        // drag it is no click, and without one it must fall inside the region to count.
        if (active_->dragging) {
          r.drag_stopped = true;
        } else if (senses(eff, Sense::Click) && hit.contains(e.pos)) {
          if (e.button == PointerButton::Primary) {
            r.clicked = true;
            // Both the time and the distance are measured between presses, not releases. A double
            // click reports `clicked` as well.
            if (active_->press_time - s.last_click <= DOUBLE_CLICK_TIME &&
                distance(active_->press_pos, s.last_click_pos) <= DOUBLE_CLICK_DISTANCE) {
              r.double_clicked = true;
              // The pair is used up, so three quick clicks give a single, a double and a single,
              // not two doubles.
              s.last_click = NEVER;
            } else {
              s.last_click = active_->press_time;
              s.last_click_pos = active_->press_pos;
            }
          } else if (e.button == PointerButton::Secondary) {
            r.secondary_clicked = true;
          }
        }
        r.pointer = e.pos;
        r.mods = e.mods;
        active_.reset();
      } else if (e.kind == EventKind::PointerMoved && mine) {
        if (!active_->dragging && senses(eff, Sense::Drag) &&
            distance(e.pos, active_->press_pos) > DRAG_THRESHOLD) {
          active_->dragging = true;
          r.drag_started = true;
        }
        // last_pos follows every move, also before the threshold is passed, so the way covered
        // until then is not reported. Pressed at x 0, moved to 2 and then to 10 with a threshold
        // between those, the first delta is 8, not 10.
        if (active_->dragging) r.drag_delta = r.drag_delta + (e.pos - active_->last_pos);
        active_->last_pos = e.pos;
      }
    }
  }

  const bool mine = active_ && active_->id == id;
  // Says the pressed region is still being drawn; without it end_frame would cancel the press.
  if (mine) active_->seen = frame_;
  r.pressed = mine && active_->button == PointerButton::Primary &&
              input_.button_down(PointerButton::Primary);
  r.dragged = mine && active_->dragging;

  bool owner = true;
  // A region that only hovers is not tested for an owner, so a label can report hover together
  // with a button that overlaps it.
  if (interactive && r.contains_pointer) {
    auto top = top_at(*pointer, L.key);
    owner = !top || *top == id;
  }
  // While one region holds a press, no other shows hover.
  const bool blocked = active_ && !mine;
  r.hovered = r.contains_pointer && owner && !blocked;
  hits_[hit_index].hovered = r.hovered;
  if ((r.hovered || mine) && pointer) r.pointer = pointer;

  if (r.hovered) {
    // A gap of at least one frame starts the hover time again. Last hovered in frame 7, it goes on
    // in frame 8 (7 + 1 < 8 is false) and starts over in frame 9.
    if (s.hovered_frame + 1 < frame_) s.hover_since = time_;
    s.hovered_frame = frame_;
    // Using the widget starts the tooltip's delay again.
    if (r.pressed || r.clicked || r.secondary_clicked) s.hover_since = time_;
  }

  r.has_focus = has_focus(id);
  // Told by comparison with the id's own last call. A widget drawn before the one that takes the
  // focus therefore reports its loss in the next frame.
  r.gained_focus = r.has_focus && !s.had_focus;
  r.lost_focus = !r.has_focus && s.had_focus;
  s.had_focus = r.has_focus;
  return r;
}

// For things that are shown but take no input. Both lists get an entry, so their indices stay in
// step, and the id counts as shown.
void Interaction::record(const Id& id, const Rect& rect, const Widget& widget) {
  state(id);
  widgets_.push_back({id, widget.role, std::string(widget.label), rect, widget.enabled,
                      widget.selected, Sense::Hover});
  const Layer L = layer();
  hits_.push_back({L.key, rect, false, L.hovered, false});
}

bool Interaction::hover_is_stale(Vec2 at) const {
  // The layers the pointer was over in the frame before.
  std::vector<std::uintptr_t> before;
  // The region that will own each layer, found as the first interactive one met from the top.
  std::vector<std::pair<std::uintptr_t, Id>> tops;
  for (const HitArea& h : previous_hits_)
    if (h.rect.contains(at) && std::find(before.begin(), before.end(), h.layer) == before.end()) before.push_back(h.layer);
  // From the top down: in each layer the last interactive region under the
  // pointer owns it next frame, and no other.
  for (std::size_t i = hits_.size(); i-- > 0;) {
    const HitArea& h = hits_[i];
    if (!h.rect.contains(at)) continue;
    if (!h.layer_hovered) {
      // A toolkit window new under the pointer may take the hover next frame.
      if (std::find(before.begin(), before.end(), h.layer) == before.end()) return true;
      continue;
    }
    // A held button keeps the hover where it is.
    if (!h.interactive || active_) continue;
    // If the owner is not the region that showed hover, the next frame will look different. A
    // button newly drawn over a hovered one is met first, is not hovered itself, and so asks for
    // that frame.
    const auto owner = std::find_if(tops.begin(), tops.end(), [&](const auto& t) { return t.first == h.layer; });
    if (owner == tops.end()) {
      tops.emplace_back(h.layer, widgets_[i].id);
      if (!h.hovered) return true;
    } else if (h.hovered && !(owner->second == widgets_[i].id)) {
      return true;
    }
  }
  return false;
}

void Interaction::surrender_focus(const Id& id) {
  if (focus_ && *focus_ == id) focus_.reset();
}

void Interaction::end_frame() {
  // A press that no region took is a click elsewhere: it drops the focus,
  // unless someone (a toolkit text editor) asked for focus this frame.
  if (!focus_requested_)
    for (const Event& e : input_.events())
      if (e.kind == EventKind::Button && e.pressed && !e.consumed &&
          e.button == PointerButton::Primary)
        focus_.reset();
  if (focus_) {
    // An id that no call touched this frame is not on screen and cannot keep the keys.
    auto it = states_.find(focus_->hash());
    if (it == states_.end() || it->second.seen != frame_) focus_.reset();
  }
  // Ends a press without a click when its region was not drawn, or when the button is no longer
  // down and no release reached the region.
  if (active_ && (active_->seen != frame_ || !input_.button_down(active_->button))) active_.reset();

  // Hover is decided on the regions and toolkit windows of the frame
  // before; when that differed under a still pointer (a sheet drawn again
  // after a frame without it, a menu opened under the pointer), the next
  // frame, asked for here, shows the hover right.
  if (const std::optional<Vec2> at = input_.pointer(); at && hover_is_stale(*at)) request_repaint();

  // Ids neither shown this frame nor the last are forgotten.
  for (auto it = states_.begin(); it != states_.end();)
    it = it->second.seen + 1 < frame_ ? states_.erase(it) : std::next(it);
  // Runs after the states are cleared out, since a slot lives as long as its id's state: an id
  // last seen in frame 8 survives frame 9 and is gone at the end of frame 10.
  for (auto it = memory_.begin(); it != memory_.end();)
    it = states_.contains(it->first.id) ? std::next(it) : memory_.erase(it);

  ImGuiContext* g = ImGui::GetCurrentContext();
  // A default cursor is not set, which leaves the choice ImGui's own widgets made.
  if (g != nullptr && g->WithinFrameScope && cursor_ != CursorIcon::Default)
    ImGui::SetMouseCursor(toolkit_cursor(cursor_));
}

float Interaction::animate_bool(const Id& id, bool value, float duration, bool animate_first) {
  if (reduce_motion_) duration = 0, animate_first = false;
  Anim& a = state(id).toggle;
  const float target = value ? 1.0f : 0.0f;
  // The first call for an id shows its target at once, unless animate_first asks for a run from
  // the opposite end.
  if (!a.set) {
    a = {true, animate_first ? 1.0f - target : target, target, time_, duration};
  } else if (a.to != target) {
    // Starting from the present value avoids a jump. With a duration of 0.2 and the value at 0.25
    // on its way up, going back to 0 takes 0.05.
    const float now = a.value(time_);
    // Turning back halfway takes half the time.
    a = {true, now, target, time_, duration * std::abs(target - now)};
  }
  if (reduce_motion_) a.duration = 0;  // one already running ends too
  const float v = a.value(time_);
  if (v != a.to) request_animation_frame();
  return v;
}

// Like animate_bool for any number, but a new target always gets the full duration, however near
// it is. The first call shows the target without a run.
float Interaction::animate_value(const Id& id, float target, float duration) {
  if (reduce_motion_) duration = 0;
  Anim& a = state(id).value;
  if (!a.set)
    a = {true, target, target, time_, 0};
  else if (a.to != target)
    a = {true, a.value(time_), target, time_, duration};
  if (reduce_motion_) a.duration = 0;
  const float v = a.value(time_);
  if (v != a.to) request_animation_frame();
  return v;
}

// One slot for each pair of id and type, empty when first asked for. The state call keeps the slot
// from being cleared at the end of the frame.
std::any& Interaction::memory_slot(const Id& id, std::type_index type) {
  state(id);
  return memory_[MemoryKey{id.hash(), type}];
}

std::any* Interaction::find_memory_slot(const Id& id, std::type_index type) {
  auto it = memory_.find(MemoryKey{id.hash(), type});
  if (it == memory_.end()) return nullptr;
  // Touched only when the slot exists, so a search that finds nothing does not bring a state for
  // the id into being.
  state(id);
  return &it->second;
}

void Interaction::forget(const Id& id) {
  states_.erase(id.hash());
  // The key includes the type, so the whole map is walked to find the id's slots.
  for (auto it = memory_.begin(); it != memory_.end();)
    it = it->first.id == id.hash() ? memory_.erase(it) : std::next(it);
  if (focus_ && *focus_ == id) focus_.reset();
}

void Interaction::tooltip(const Response& r, std::string_view text, TooltipPlace place) {
  if (!r.enabled || !r.hovered || r.pressed || text.empty()) return;
  const State& s = state(r.id);
  const double show_at = s.hover_since + TOOLTIP_DELAY;
  // Asks for a frame when the rest of the delay has passed. With a delay of 0.5, say, hovered
  // since 10.0 and now at 10.2, that is 0.3 from now; the pointer may lie still and cause no frame
  // itself.
  if (time_ + 1e-6 < show_at) {  // sums of clock steps are not exact
    request_repaint_after(show_at - time_);
    return;
  }
  // begin_frame clears this, so a widget has to ask in each frame it wants the tooltip, and
  // paint_tooltip has to run after the widgets.
  tooltip_ = Tooltip{r.id, std::string(text), r.rect, {}, place};
}

void Interaction::paint_tooltip(Painter& painter, const theme::Palette& palette,
                                const Rect& viewport) {
  if (!tooltip_) return;
  constexpr float PAD_X = 8, PAD_Y = 5, GAP = 6, MAX_WIDTH = 280, RADIUS = 8;
  // Outside text goes through our text engine, never to the toolkit.
  text::GalleyRef g = painter.fonts().layout_shared(
      text::LayoutJob::simple(tooltip_->text, theme::SMALL.font(), palette.ink, MAX_WIDTH));
  const Vec2 size{g->width() + 2 * PAD_X, g->height() + 2 * PAD_Y};
  const Rect& anchor = tooltip_->anchor;
  const std::optional<Vec2> at = input_.pointer();
  float x, y;
  if (tooltip_->place == TooltipPlace::Beside) {
    y = (at ? at->y : anchor.center().y) - size.y / 2;
    x = anchor.max.x + GAP;
    // In a viewport 800 wide, a 100-wide box beside an anchor from 700 to 780 would end at 886, so
    // it starts at 594 instead, 6 left of the anchor.
    if (x + size.x > viewport.max.x) x = anchor.min.x - GAP - size.x;  // left when no room right
  } else {
    x = (at ? at->x : anchor.center().x) - size.x / 2;
    y = anchor.max.y + GAP;
    if (y + size.y > viewport.max.y) y = anchor.min.y - GAP - size.y;  // above when no room below
  }
  // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
  // not allow. A box larger than the viewport then starts at its left or top edge.
  x = std::clamp(x, viewport.min.x, std::max(viewport.min.x, viewport.max.x - size.x));
  y = std::clamp(y, viewport.min.y, std::max(viewport.min.y, viewport.max.y - size.y));
  const Rect box = Rect::from_min_size({std::round(x), std::round(y)}, size);
  paint_shadow(painter, box, RADIUS, palette.control);
  painter.rect_filled(box, RADIUS, palette.surface);
  // The galley's own rect need not start at 0, so its corner is subtracted to put the text exactly
  // inside the padding.
  painter.galley(box.min + Vec2{PAD_X, PAD_Y} - g->rect.min, *g, palette.ink);
  tooltip_->rect = box;
}

// The earliest request of the frame wins: 0.5, 0.2 and 0.3 leave 0.2. Negative times count as at
// once.
void Interaction::request_repaint_after(double seconds) {
  seconds = std::max(0.0, seconds);
  if (!repaint_after_ || seconds < *repaint_after_) repaint_after_ = seconds;
}

// The same rule with a slot of its own, so frames wanted for animation can be told from other
// repaints.
void Interaction::request_animation_frame(double seconds) {
  seconds = std::max(0.0, seconds);
  if (!animation_after_ || seconds < *animation_after_) animation_after_ = seconds;
}

}  // namespace tolvane::ui
