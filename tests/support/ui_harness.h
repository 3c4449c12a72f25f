#pragma once
// Headless frames of the painted interface: a toolkit context with a built
// (CPU) font atlas and no renderer, our fonts, a fake clock, a palette, and
// injected pointer, wheel, key and text input. Each frame runs the frame
// function inside one full-screen toolkit window and keeps what it left
// behind: the widget registry, the painted triangles, the cursor, the
// repaint request and the tooltip.
//
//   test::UiHarness h;
//   h.frame([](test::UiFrame& f) { widgets::plain_button(f.ui, f.palette, r, "Done", id); });
//   h.click({40, 20});
//   auto clicked = h.frame([&](test::UiFrame& f) { return plain_button(...).clicked; });
//
// Input injected between frames reaches the next frame. The clock stands
// still unless advanced (advance, or run with a frame interval). The
// toolkit's own widgets (its text editor) see held buttons and keys only:
// for them press in one frame and release in a later one; typed text and
// press_key taps reach them too.

#include <GLFW/glfw3.h>
#include <imgui.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/ui/colour.h"
#include "app/ui/interact.h"
#include "app/ui/keys.h"
#include "app/ui/painter.h"
#include "app/ui/text.h"
#include "app/ui/theme.h"
#include "app/ui/theme_fonts.h"
#include "tests/app/ui/headless.h"

namespace tolvane::test {

// The program's fonts, made once for every test.
inline text::Fonts& shared_fonts() {
  static text::Fonts fonts(theme::font_definitions());
  return fonts;
}

struct UiOptions {
  ui::Vec2 size{1200, 800};
  bool dark = false;
  std::uint8_t theme = 0;
  float pixels_per_point = 1;
};

// What a frame function gets.
struct UiFrame {
  ui::Ui& ui;  // the whole screen, root id
  ui::Painter& painter;
  const theme::Palette& palette;
  ui::Interaction& ia;
  ui::Input& input;
  ui::Rect screen;
};

// One painted triangle, colours as the toolkit got them (straight alpha).
struct Triangle {
  ui::Vec2 p[3];
  ImU32 colour[3];
  ImTextureID texture;
  ui::Rect clip;            // what of it the renderer shows
  bool background = false;  // the window's paper, under everything the frame paints
  bool visible() const {
    return ((colour[0] | colour[1] | colour[2]) & IM_COL32_A_MASK) != 0;
  }
  bool uniform() const { return colour[0] == colour[1] && colour[1] == colour[2]; }
};

class UiHarness {
 public:
  explicit UiHarness(UiOptions options = {})
      : options_(options), ia_(clock_) {
    ImGuiContext* before = ImGui::GetCurrentContext();
    context_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = {options.size.x, options.size.y};
    io.DisplayFramebufferScale = {options.pixels_per_point, options.pixels_per_point};
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsAlpha8(&pixels, &w, &h);
    map_keys(io);
    theme::apply(ImGui::GetStyle(), options.dark, options.theme);
    // One empty frame, so the toolkit knows its window when input comes.
    frame([](UiFrame&) {});
    if (before != nullptr) ImGui::SetCurrentContext(before);
  }
  ~UiHarness() { ImGui::DestroyContext(context_); }
  UiHarness(const UiHarness&) = delete;
  UiHarness& operator=(const UiHarness&) = delete;

  // --- frames

  // Runs one frame at the clock's time; returns what `fn` returns.
  template <class F>
  std::invoke_result_t<F, UiFrame&> frame(F&& fn) {
    begin();
    ImGui::Begin("root", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                     ImGuiWindowFlags_NoBackground);
    ImGui::PopStyleVar(3);
    // The window's paper, as the real window's style paints it; the
    // triangles remember which are it.
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->AddRectFilled({0, 0}, {options_.size.x, options_.size.y}, ui::to_imgui(palette().paper));
    root_list_ = list;
    background_elems_ = static_cast<unsigned>(list->IdxBuffer.Size);
    ui::Painter painter(list, shared_fonts(), &textures_, options_.pixels_per_point);
    const ui::Rect screen{{0, 0}, options_.size};
    ui::Ui ui(ia_, painter, screen);
    UiFrame f{ui, painter, palette(), ia_, ia_.input(), screen};
    if constexpr (std::is_void_v<std::invoke_result_t<F, UiFrame&>>) {
      std::forward<F>(fn)(f);
      finish();
    } else {
      auto result = std::forward<F>(fn)(f);
      finish();
      return result;
    }
  }
  // Runs `n` frames, the clock moving `dt` seconds before each.
  template <class F>
  void run(int n, F&& fn, double dt = 1.0 / 60) {
    for (int i = 0; i < n; ++i) {
      advance(dt);
      frame(fn);
    }
  }

  // --- pointer

  void move(ui::Vec2 pos) {
    ia_.input().pointer_moved(pos);
    pointer_ = pos;
  }
  void press(ui::Vec2 pos, ui::PointerButton b = ui::PointerButton::Primary, ui::Mods mods = {}) {
    move(pos);
    ia_.input().pointer_button(b, true, mods);
    held_[index(b)] = true;
  }
  void release(ui::Vec2 pos, ui::PointerButton b = ui::PointerButton::Primary, ui::Mods mods = {}) {
    move(pos);
    ia_.input().pointer_button(b, false, mods);
    held_[index(b)] = false;
  }
  void release(ui::PointerButton b = ui::PointerButton::Primary) {
    release(pointer_.value_or(ui::Vec2{}), b);
  }
  void click(ui::Vec2 pos, ui::PointerButton b = ui::PointerButton::Primary, ui::Mods mods = {}) {
    press(pos, b, mods);
    release(pos, b, mods);
  }
  void secondary_click(ui::Vec2 pos) { click(pos, ui::PointerButton::Secondary); }
  void double_click(ui::Vec2 pos) {
    click(pos);
    click(pos);
  }
  // Press at `from`, move to `to` in `steps` moves, all before the next frame.
  void drag(ui::Vec2 from, ui::Vec2 to, int steps = 4) {
    press(from);
    for (int i = 1; i <= steps; ++i) move(from + (to - from) * (static_cast<float>(i) / steps));
  }
  void wheel(ui::Vec2 lines, ui::Mods mods = {}) {
    ia_.input().wheel(lines, mods);
    wheel_ = wheel_ + lines;
  }
  void leave() {
    ia_.input().pointer_gone();
    pointer_.reset();
  }

  // --- keyboard

  // A press and release of a chord, as the window reports it.
  void press_key(ui::Key key, ui::Mods mods = {}) {
    key_down(key, mods);
    key_up(key, mods);
  }
  void key_down(ui::Key key, ui::Mods mods = {}, bool repeat = false) {
    ia_.input().key(key, true, mods, repeat);
    key_mods_ = mods;
    if (int code = ui::glfw_key(key); code >= 0 && code < 512) taps_.push_back(code);
  }
  void key_up(ui::Key key, ui::Mods mods = {}) { ia_.input().key(key, false, mods); }
  void type(std::string_view utf8) {
    ia_.input().text(utf8);
    text_.append(utf8);
  }

  // The window's size for the frames that follow, as a resize reports it.
  void resize(ui::Vec2 size) { options_.size = size; }

  // --- time and palette

  ui::FakeClock& clock() { return clock_; }
  void advance(double seconds) { clock_.advance(seconds); }
  const theme::Palette& palette() const { return theme::palette(options_.dark, options_.theme); }
  void set_palette(bool dark, std::uint8_t theme) {
    options_.dark = dark;
    options_.theme = theme;
    ImGuiContext* before = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(context_);
    theme::apply(ImGui::GetStyle(), dark, theme);
    ImGui::SetCurrentContext(before);
  }

  // --- what the last frame left

  ui::Interaction& interaction() { return ia_; }
  ui::Input& input() { return ia_.input(); }
  text::Fonts& fonts() { return shared_fonts(); }

  std::span<const ui::WidgetRecord> widgets() const { return ia_.widgets(); }
  const ui::WidgetRecord* find(const ui::Id& id) const {
    for (const auto& w : widgets())
      if (w.id == id) return &w;
    return nullptr;
  }
  const ui::WidgetRecord* find(ui::Role role, std::string_view label) const {
    for (const auto& w : widgets())
      if (w.role == role && w.label == label) return &w;
    return nullptr;
  }
  const ui::WidgetRecord* find_label(std::string_view label) const {
    for (const auto& w : widgets())
      if (w.label == label) return &w;
    return nullptr;
  }
  std::vector<const ui::WidgetRecord*> all(ui::Role role) const {
    std::vector<const ui::WidgetRecord*> out;
    for (const auto& w : widgets())
      if (w.role == role) out.push_back(&w);
    return out;
  }

  ui::CursorIcon cursor() const { return ia_.cursor(); }
  // When the next frame is wanted, for a repaint or an animation (one at
  // the display's next frame counts as at once).
  std::optional<double> repaint_after() const {
    std::optional<double> next = ia_.repaint_after();
    if (std::optional<double> a = ia_.animation_after()) {
      const double at = ia_.animation_soon() ? 0.0 : *a;
      if (!next || at < *next) next = at;
    }
    return next;
  }
  // The next frame an animation asked for, alone.
  std::optional<double> animation_after() const { return ia_.animation_after(); }
  const std::optional<ui::Tooltip>& tooltip() const { return ia_.shown_tooltip(); }

  // Every triangle of every draw list, in painting order.
  const std::vector<Triangle>& triangles() const { return triangles_; }
  // Whether a visible triangle the frame painted (the paper left out)
  // overlaps `r`.
  bool painted_in(const ui::Rect& r) const {
    for (const Triangle& t : triangles_)
      if (!t.background && t.visible() && overlaps(t, r)) return true;
    return false;
  }
  // Whether a triangle of this (premultiplied) colour overlaps `r`; the
  // paper left out.
  bool painted_colour_in(const ui::Rect& r, ui::Colour premultiplied) const {
    const ImU32 c = ui::to_imgui(premultiplied);
    for (const Triangle& t : triangles_)
      if (!t.background && t.uniform() && t.colour[0] == c && overlaps(t, r)) return true;
    return false;
  }
  // The colours of the solid (one-colour) shapes covering `p`, bottom first:
  // the window's paper, then what the frame painted; glyphs left out.
  // Whether a shape of this (premultiplied) colour was painted over `p`.
  bool covers(ui::Vec2 p, ui::Colour premultiplied) const {
    for (ImU32 c : colours_at(p))
      if (c == ui::to_imgui(premultiplied)) return true;
    return false;
  }
  std::vector<ImU32> colours_at(ui::Vec2 p) const {
    std::vector<ImU32> out;
    for (const Triangle& t : triangles_)
      if (t.visible() && t.uniform() && !FakeTextures::is_page(t.texture) && inside(t, p))
        out.push_back(t.colour[0]);
    return out;
  }
  // The bounds of the filled shapes of one (premultiplied) colour, their
  // anti-aliased fringes counted to the shape's edge; glyphs and the paper
  // left out.
  std::optional<ui::Rect> painted_bounds(ui::Colour premultiplied) const {
    const ImU32 c = ui::to_imgui(premultiplied), clear = c & ~IM_COL32_A_MASK;
    ui::Rect r = ui::Rect::nothing();
    bool any = false, fringe = false;
    for (const Triangle& t : triangles_) {
      if (t.background || FakeTextures::is_page(t.texture)) continue;
      bool ours = false, others = false;
      for (ImU32 v : t.colour) {
        ours = ours || v == c;
        others = others || (v != c && v != clear);
      }
      if (!ours || others) continue;
      any = true;
      fringe = fringe || !t.uniform();
      for (const ui::Vec2& p : t.p) r = r.unite({p, p});
    }
    if (!any) return std::nullopt;
    return fringe ? r.expand(-0.5f) : r;  // the toolkit's fringe is one point across the edge
  }
  // The glyph quads painted with our fonts, in painting order.
  std::vector<Quad> glyph_quads() const {
    std::vector<Quad> out;
    for (std::size_t i = 0; i + 1 < triangles_.size(); ++i) {
      const Triangle& t = triangles_[i];
      if (!FakeTextures::is_page(t.texture)) continue;
      out.push_back({t.p[0], t.p[2], t.colour[0]});
      ++i;  // the quad's second triangle
    }
    return out;
  }

 private:
  static std::size_t index(ui::PointerButton b) { return static_cast<std::size_t>(b); }

  static void map_keys(ImGuiIO& io) {
    const std::pair<ImGuiKey, int> keys[] = {
        {ImGuiKey_Tab, GLFW_KEY_TAB},         {ImGuiKey_LeftArrow, GLFW_KEY_LEFT},
        {ImGuiKey_RightArrow, GLFW_KEY_RIGHT}, {ImGuiKey_UpArrow, GLFW_KEY_UP},
        {ImGuiKey_DownArrow, GLFW_KEY_DOWN},  {ImGuiKey_PageUp, GLFW_KEY_PAGE_UP},
        {ImGuiKey_PageDown, GLFW_KEY_PAGE_DOWN}, {ImGuiKey_Home, GLFW_KEY_HOME},
        {ImGuiKey_End, GLFW_KEY_END},         {ImGuiKey_Insert, GLFW_KEY_INSERT},
        {ImGuiKey_Delete, GLFW_KEY_DELETE},   {ImGuiKey_Backspace, GLFW_KEY_BACKSPACE},
        {ImGuiKey_Space, GLFW_KEY_SPACE},     {ImGuiKey_Enter, GLFW_KEY_ENTER},
        {ImGuiKey_Escape, GLFW_KEY_ESCAPE},   {ImGuiKey_KeyPadEnter, GLFW_KEY_KP_ENTER},
        {ImGuiKey_A, GLFW_KEY_A},             {ImGuiKey_C, GLFW_KEY_C},
        {ImGuiKey_V, GLFW_KEY_V},             {ImGuiKey_X, GLFW_KEY_X},
        {ImGuiKey_Y, GLFW_KEY_Y},             {ImGuiKey_Z, GLFW_KEY_Z},
    };
    for (auto [k, code] : keys) io.KeyMap[k] = code;
  }

  void begin() {
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = {options_.size.x, options_.size.y};
    const double now = clock_.now();
    io.DeltaTime = last_time_ && now > *last_time_ ? static_cast<float>(now - *last_time_) : 1.0f / 60;
    last_time_ = now;
    io.MousePos = pointer_ ? ImVec2{pointer_->x, pointer_->y} : ImVec2{-FLT_MAX, -FLT_MAX};
    for (std::size_t b = 0; b < held_.size(); ++b) io.MouseDown[b] = held_[b];
    io.MouseWheel = wheel_.y;
    io.MouseWheelH = wheel_.x;
    wheel_ = {};
    io.KeyCtrl = key_mods_.cmd;
    io.KeySuper = key_mods_.ctrl;
    io.KeyAlt = key_mods_.alt;
    io.KeyShift = key_mods_.shift;
    for (int code : taps_) io.KeysDown[code] = true;
    if (!text_.empty()) io.AddInputCharactersUTF8(text_.c_str());
    text_.clear();

    ImGui::NewFrame();
    ia_.begin_frame();
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
  }

  void finish() {
    ImGui::End();
    ui::Painter overlay(ImGui::GetForegroundDrawList(), shared_fonts(), &textures_,
                        options_.pixels_per_point);
    ia_.paint_tooltip(overlay, palette(), ui::Rect{{0, 0}, options_.size});
    ia_.end_frame();
    ImGui::Render();
    capture(ImGui::GetDrawData());
    ImGuiIO& io = ImGui::GetIO();
    for (int code : taps_) io.KeysDown[code] = false;
    taps_.clear();
    key_mods_ = {};
  }

  void capture(const ImDrawData* data) {
    triangles_.clear();
    if (data == nullptr) return;
    for (int l = 0; l < data->CmdListsCount; ++l) {
      const ImDrawList* list = data->CmdLists[l];
      for (const ImDrawCmd& cmd : list->CmdBuffer) {
        if (cmd.UserCallback != nullptr) continue;
        for (unsigned e = 0; e + 2 < cmd.ElemCount; e += 3) {
          Triangle t{};
          t.texture = cmd.TextureId;
          t.clip = {{cmd.ClipRect.x, cmd.ClipRect.y}, {cmd.ClipRect.z, cmd.ClipRect.w}};
          t.background = list == root_list_ && cmd.IdxOffset + e < background_elems_;
          for (int k = 0; k < 3; ++k) {
            const ImDrawVert& v = list->VtxBuffer[cmd.VtxOffset + list->IdxBuffer[cmd.IdxOffset + e + k]];
            t.p[k] = {v.pos.x, v.pos.y};
            t.colour[k] = v.col;
          }
          triangles_.push_back(t);
        }
      }
    }
  }

  static float cross(ui::Vec2 a, ui::Vec2 b, ui::Vec2 p) {
    return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
  }
  static bool inside(const Triangle& t, ui::Vec2 p) {
    const float d0 = cross(t.p[0], t.p[1], p), d1 = cross(t.p[1], t.p[2], p),
                d2 = cross(t.p[2], t.p[0], p);
    const bool neg = d0 < 0 || d1 < 0 || d2 < 0, pos = d0 > 0 || d1 > 0 || d2 > 0;
    return !(neg && pos);
  }
  // Separating axes: the rectangle's two and the triangle's three edges.
  static bool overlaps(const Triangle& t, const ui::Rect& r) {
    float x0 = std::min({t.p[0].x, t.p[1].x, t.p[2].x}), x1 = std::max({t.p[0].x, t.p[1].x, t.p[2].x});
    float y0 = std::min({t.p[0].y, t.p[1].y, t.p[2].y}), y1 = std::max({t.p[0].y, t.p[1].y, t.p[2].y});
    if (x1 < r.min.x || x0 > r.max.x || y1 < r.min.y || y0 > r.max.y) return false;
    const ui::Vec2 corners[4] = {r.min, {r.max.x, r.min.y}, r.max, {r.min.x, r.max.y}};
    for (int e = 0; e < 3; ++e) {
      const ui::Vec2 a = t.p[e], b = t.p[(e + 1) % 3], c = t.p[(e + 2) % 3];
      const float side = cross(a, b, c);
      if (side == 0) continue;
      bool all_out = true;
      for (const ui::Vec2& q : corners)
        if (cross(a, b, q) * side >= 0) all_out = false;
      if (all_out) return false;
    }
    return true;
  }

  UiOptions options_;
  ui::FakeClock clock_;
  ui::Interaction ia_;
  ImGuiContext* context_ = nullptr;
  FakeTextures textures_;
  std::optional<double> last_time_;
  std::optional<ui::Vec2> pointer_;
  std::array<bool, 3> held_{};
  ui::Vec2 wheel_;
  ui::Mods key_mods_;
  std::vector<int> taps_;
  std::string text_;
  std::vector<Triangle> triangles_;
  const ImDrawList* root_list_ = nullptr;
  unsigned background_elems_ = 0;
};

}  // namespace tolvane::test
