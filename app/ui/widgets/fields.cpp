#include "app/ui/widgets/fields.h"

#include <algorithm>
#include <cmath>

#include <imgui.h>

#include "app/ui/icons.h"
#include "app/ui/shadow.h"
#include "app/ui/widgets/capsules.h"
#include "core/unicode.h"

namespace tolvane::widgets {

namespace {

// --- the one-line editor ---------------------------------------------------------------

// Byte offsets into the buffer, always on character boundaries.
struct EditState {
  std::size_t caret = 0, anchor = 0;
  float scroll = 0;   // points of text scrolled out at the left
  bool held = false;  // the pointer button went down on the editor earlier
};

struct EditorLook {
  text::FontId font;  // of typed text
  text::FontId hint_font;
  Colour ink, hint_colour, selection;
  std::string_view hint;
  ui::Role role;
};

std::size_t char_index(std::string_view s, std::size_t byte) {
  return unicode::char_count(s.substr(0, byte));
}

std::size_t byte_of_char(std::string_view s, std::size_t chars) {
  std::size_t i = 0;
  for (std::size_t n = 0; n < chars && i < s.size(); ++n) unicode::next_char(s, i);
  return i;
}

std::size_t prev_boundary(std::string_view s, std::size_t i) {
  if (i == 0) return 0;
  unicode::prev_char(s, i);
  return i;
}

std::size_t next_boundary(std::string_view s, std::size_t i) {
  if (i >= s.size()) return s.size();
  unicode::next_char(s, i);
  return i;
}

// Back over spaces, then over the word before them.
std::size_t prev_word(std::string_view s, std::size_t i) {
  while (i > 0) {
    std::size_t j = i;
    if (!unicode::is_white_space(unicode::prev_char(s, j))) break;
    i = j;
  }
  while (i > 0) {
    std::size_t j = i;
    if (unicode::is_white_space(unicode::prev_char(s, j))) break;
    i = j;
  }
  return i;
}

// Over spaces, then to the end of the word after them.
std::size_t next_word(std::string_view s, std::size_t i) {
  while (i < s.size()) {
    std::size_t j = i;
    if (!unicode::is_white_space(unicode::next_char(s, j))) break;
    i = j;
  }
  while (i < s.size()) {
    std::size_t j = i;
    if (unicode::is_white_space(unicode::next_char(s, j))) break;
    i = j;
  }
  return i;
}

// One line takes no line breaks, tabs or other control characters.
bool typeable(char32_t c) { return c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0); }

std::string typeable_only(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const char32_t c = unicode::next_char(s, i);
    if (typeable(c)) unicode::append_utf8(out, c);
  }
  return out;
}

// Keys whose presses type a character (the character arrives as text).
bool types_text(ui::Key k) {
  return k == ui::Key::Space || (k >= ui::Key::Colon && k <= ui::Key::Z);
}

bool has_toolkit() { return ImGui::GetCurrentContext() != nullptr; }

class Editor {
 public:
  Editor(std::string& text, EditState& st) : text_(text), st_(st) {}

  bool changed() const { return changed_; }
  bool has_selection() const { return st_.caret != st_.anchor; }
  std::size_t lo() const { return std::min(st_.caret, st_.anchor); }
  std::size_t hi() const { return std::max(st_.caret, st_.anchor); }

  void move_to(std::size_t at, bool extend) {
    st_.caret = at;
    if (!extend) st_.anchor = at;
  }
  void replace_selection(std::string_view with) {
    const std::size_t a = lo();
    text_.replace(a, hi() - a, with);
    st_.caret = st_.anchor = a + with.size();
    changed_ = true;
  }
  void erase(std::size_t a, std::size_t b) {
    if (a == b) return;
    text_.erase(a, b - a);
    st_.caret = st_.anchor = a;
    changed_ = true;
  }
  void copy() const {
    if (has_selection() && has_toolkit())
      ImGui::SetClipboardText(text_.substr(lo(), hi() - lo()).c_str());
  }
  void paste() {
    if (!has_toolkit()) return;
    const char* clip = ImGui::GetClipboardText();
    if (clip == nullptr) return;
    const std::string clean = typeable_only(clip);
    if (!clean.empty() || has_selection()) replace_selection(clean);
  }

  // Handles one key press; false for keys the editor leaves to others.
  bool key(ui::Key k, ui::Mods m) {
    using ui::Key;
    const std::string_view s = text_;
    if (m.ctrl || m.alt) return false;
    const bool word = m.cmd, extend = m.shift;
    switch (k) {
      case Key::ArrowLeft:
        if (has_selection() && !extend)
          move_to(lo(), false);
        else
          move_to(word ? prev_word(s, st_.caret) : prev_boundary(s, st_.caret), extend);
        return true;
      case Key::ArrowRight:
        if (has_selection() && !extend)
          move_to(hi(), false);
        else
          move_to(word ? next_word(s, st_.caret) : next_boundary(s, st_.caret), extend);
        return true;
      case Key::Home: move_to(0, extend); return true;
      case Key::End: move_to(s.size(), extend); return true;
      case Key::Backspace:
        if (has_selection())
          replace_selection({});
        else
          erase(word ? prev_word(s, st_.caret) : prev_boundary(s, st_.caret), st_.caret);
        return true;
      case Key::Delete:
        if (has_selection())
          replace_selection({});
        else
          erase(st_.caret, word ? next_word(s, st_.caret) : next_boundary(s, st_.caret));
        return true;
      case Key::Copy: copy(); return true;
      case Key::Cut:
        copy();
        if (has_selection()) replace_selection({});
        return true;
      case Key::Paste: paste(); return true;
      default: break;
    }
    if (word) {
      switch (k) {
        case Key::A:
          st_.anchor = 0;
          st_.caret = s.size();
          return true;
        case Key::C: return key(Key::Copy, {});
        case Key::X: return key(Key::Cut, {});
        case Key::V: return key(Key::Paste, {});
        default: return false;
      }
    }
    return types_text(k);
  }

  void type(char32_t c) {
    std::string s;
    unicode::append_utf8(s, c);
    replace_selection(s);
  }

 private:
  std::string& text_;
  EditState& st_;
  bool changed_ = false;
};

// What the editor left for painting.
struct Edited {
  EditResponse response;
  text::GalleyRef galley;  // of the text (empty when the text is)
  std::size_t caret = 0, lo = 0, hi = 0;  // char indices
  float origin_x = 0, top = 0, row_height = 0;
};

// Registers `hit` under `id` and edits `text`, which is shown in `area`
// (its row centred on the area's middle).
Edited edit_line(ui::Ui& ui, const ui::Id& id, const ui::Rect& hit, const ui::Rect& area,
                 std::string& text, const EditorLook& look) {
  ui::Interaction& ia = ui.interaction();
  const ui::Response r = ui.interact(id, hit, ui::Sense::Click, {look.role, look.hint, true, false});
  Edited out;
  static_cast<ui::Response&>(out.response) = r;

  EditState& st = ia.memory<EditState>(id, EditState{text.size(), text.size(), 0, false});
  // The caller may have changed the buffer since the last frame.
  st.caret = unicode::floor_char_boundary(text, std::min(st.caret, text.size()));
  st.anchor = unicode::floor_char_boundary(text, std::min(st.anchor, text.size()));

  if (r.hovered || r.pressed) ia.set_cursor(ui::CursorIcon::Text);
  text::Fonts& fonts = ui.painter().fonts();
  auto font_now = [&] { return text.empty() ? look.hint_font : look.font; };
  text::FontId font = font_now();
  text::GalleyRef g = fonts.layout_no_wrap(text, font, look.ink);

  Editor ed(text, st);
  bool placed = false;
  if (r.pointer && (r.pressed || r.clicked)) {
    const float x = r.pointer->x - (area.min.x - st.scroll);
    const std::size_t at = byte_of_char(text, g->char_at({x, 0}));
    ed.move_to(at, st.held || r.mods.shift);  // a held press drags the selection
    placed = true;
  }
  st.held = r.pressed;
  if (r.gained_focus && !placed) ed.move_to(text.size(), false);

  if (r.has_focus) {
    for (ui::Event& e : ui.input().events()) {
      if (e.consumed) continue;
      if (e.kind == ui::EventKind::Text) {
        if (!typeable(e.character)) continue;
        ed.type(e.character);
        e.consumed = true;
      } else if (e.kind == ui::EventKind::Key && e.pressed) {
        if (ed.key(e.key, e.mods)) e.consumed = true;
      }
    }
  }
  out.response.changed = ed.changed();

  if (ed.changed() || !(font_now() == font)) {
    font = font_now();
    g = fonts.layout_no_wrap(text, font, look.ink);
  }
  out.caret = char_index(text, st.caret);
  out.lo = char_index(text, ed.lo());
  out.hi = char_index(text, ed.hi());

  // Keep the caret in view while editing; show the start otherwise.
  if (r.has_focus && !text.empty()) {
    const float caret_x = g->cursor_rect(out.caret).min.x;
    const float w = area.width();
    if (caret_x + 1 - st.scroll > w) st.scroll = caret_x + 1 - w;
    if (caret_x < st.scroll) st.scroll = caret_x;
    st.scroll = std::clamp(st.scroll, 0.0f, std::max(0.0f, g->width() + 1 - w));
  } else {
    st.scroll = 0;
  }
  out.row_height = fonts.row_height(font);
  out.top = area.center().y - out.row_height / 2;
  out.origin_x = area.min.x - st.scroll;
  if (!text.empty()) out.galley = std::move(g);
  return out;
}

// Paints the edited line (the hint while it is empty), clipped to `area`.
void paint_line(const ui::Painter& painter, const Edited& e, const ui::Rect& area,
                const EditorLook& look) {
  const ui::ClipScope clip(painter, area);
  const bool focused = e.response.has_focus;
  const float top = e.top, bottom = e.top + e.row_height;
  float caret_x = area.min.x;
  if (e.galley) {
    auto x_of = [&](std::size_t c) { return e.origin_x + e.galley->cursor_rect(c).min.x; };
    if (focused && e.lo != e.hi)
      painter.rect_filled({{x_of(e.lo), top}, {x_of(e.hi), bottom}}, 0, look.selection);
    painter.galley({e.origin_x, top}, *e.galley, look.ink);
    caret_x = x_of(e.caret);
  } else if (!look.hint.empty()) {
    const text::GalleyRef hint =
        painter.fonts().layout_no_wrap(std::string(look.hint), look.hint_font, look.hint_colour);
    painter.galley({area.min.x, top}, *hint, look.hint_colour);
  }
  if (focused) painter.rect_filled({{caret_x, top}, {caret_x + 1, bottom}}, 0, look.ink);
}

constexpr float FIELD_RADIUS = 8;


}  // namespace

// --- fields --------------------------------------------------------------------------------

EditResponse text_field(ui::Ui& ui, const theme::Palette& palette, const ui::Rect& rect,
                        std::string& text, std::string_view hint, Icon icon, bool monospace,
                        bool invalid, const ui::Id& id) {
  const float left = rect.min.x + (icon != nullptr ? 34.0f : 10.0f);
  const ui::Rect area{{left, rect.min.y}, {std::max(left, rect.max.x - 10), rect.max.y}};
  const EditorLook look{
      {std::string(monospace ? text::MONOSPACE : "ui"), 13}, {"ui", 13}, palette.ink,
      palette.ink_3, palette.selection, hint, ui::Role::TextField};
  const Edited e = edit_line(ui, id, rect, area, text, look);
  const ui::Painter& painter = ui.painter();

  const bool focused = e.response.has_focus;
  if (invalid)
    painter.rect_filled(rect.expand(3), 11, ui::fade(palette.danger, 0.25f));
  else if (focused)
    painter.rect_filled(rect.expand(3), 11, palette.focus);
  painter.rect_filled(rect, FIELD_RADIUS, palette.field);
  const Colour border = invalid                     ? palette.danger
                        : focused                   ? palette.accent
                        : e.response.contains_pointer ? palette.ink_3
                                                      : palette.border;
  stroke_inside(painter, rect, FIELD_RADIUS, 1, border);
  if (icon != nullptr) {
    const icons::WeightScope weight;
    icon(painter, ui::Rect::from_min_size({rect.min.x + 10, rect.center().y - 8}, {16, 16}),
         palette.ink_3);
  }
  paint_line(painter, e, area, look);
  return e.response;
}

std::pair<EditResponse, bool> search_field(ui::Ui& ui, const ui::Rect& rect,
                                           const theme::Palette& palette, std::string& text,
                                           std::string_view hint, const ui::Id& id) {
  const float cy = rect.center().y;
  const float left = rect.min.x + 32;
  // Room for the clear button while there is text.
  const float right = rect.max.x - 12 - (text.empty() ? 0.0f : 22.0f);
  const ui::Rect area{{left, rect.min.y}, {std::max(left, right), rect.max.y}};
  const EditorLook look{{"ui", 13}, {"ui", 13}, palette.ink, palette.ink_3,
                        palette.selection, hint, ui::Role::SearchField};
  const Edited e = edit_line(ui, id, rect, area, text, look);
  const ui::Painter& painter = ui.painter();

  const float pill = pill_radius(rect.height());
  if (e.response.has_focus) {
    painter.rect_filled(rect.expand(3), corner_radius(3 + rect.height() / 2), palette.focus);
    painter.rect_filled(rect, pill, palette.field);
    stroke_inside(painter, rect, pill, 1, palette.accent);
  } else {
    capsule(painter, rect, palette);
  }
  icons::search(painter, ui::Rect::from_min_size({rect.min.x + 10, cy - 8}, {16, 16}),
                palette.ink_2);
  paint_line(painter, e, area, look);

  bool cleared = false;
  if (!text.empty()) {
    const ui::Rect square{{rect.max.x - 26, cy - 8}, {rect.max.x - 10, cy + 8}};
    const ui::Response c = ui.interact(id.with("clear"), square.expand(2), ui::Sense::Click,
                                       {ui::Role::Button, "Clear", true, false});
    icons::clear(painter, square, palette.ink_3, palette.paper);
    cleared = c.clicked;
  }
  if (ui.cursor().y < area.max.y) ui.set_cursor({ui.cursor().x, area.max.y});
  return {e.response, cleared};
}

ui::Response select_field(ui::Ui& ui, const theme::Palette& palette, const ui::Rect& rect,
                          std::string_view label, Icon icon, const ui::Id& id) {
  const ui::Response r =
      ui.interact(id, rect, ui::Sense::Click, {ui::Role::SelectField, label, true, false});
  const ui::Painter& painter = ui.painter();
  // A one-point drop blurred over two points, without a ring.
  const theme::Shadow drop{{0, 0, 0, 0}, 0, 1, 1, {0, 0, 0, 15}};
  ui::paint_shadow(painter, rect, FIELD_RADIUS, drop);
  painter.rect_filled(rect, FIELD_RADIUS, r.hovered ? palette.raised : palette.field);
  stroke_outside(painter, rect, FIELD_RADIUS, 0.5f, palette.border);

  const float cy = rect.center().y;
  float x = rect.min.x + 12;
  if (icon != nullptr) {
    const icons::WeightScope weight;
    icon(painter, ui::Rect::from_min_size({x, cy - 8}, {16, 16}), palette.ink_2);
    x += 24;
  }
  if (!label.empty()) {
    const text::GalleyRef g =
        painter.fonts().layout_no_wrap(std::string(label), {"ui", 13}, palette.ink);
    painter.galley(ui::Vec2{x, cy - g->height() / 2} - g->rect.min, *g, palette.ink);
  }

  icons::up_down_chevrons(painter, rect.max.x, cy, palette);
  return r;
}

ui::Response Picker::show(ui::Ui& ui, const ui::Rect& rect, const theme::Palette& palette,
                          std::string_view key, std::string_view tooltip) const {
  const ui::Id id = ui.id().with("picker").with(key);
  const std::string_view value = galley && galley->job ? std::string_view(galley->job->text) : "";
  const ui::Response r =
      ui.interact(id, rect, ui::Sense::Click, {ui::Role::Picker, value, true, false});
  const ui::Painter& painter = ui.painter();
  if (auto wash = hover_fill(ui, r, palette, false))
    painter.rect_filled(rect, pill_radius(rect.height()), *wash);
  const float cy = rect.center().y;
  const float gw = galley ? galley->width() : 0;
  if (galley) {
    const float top = std::round(cy - galley->height() / 2);
    painter.galley(ui::Vec2{rect.min.x + inset, top} - galley->rect.min, *galley, palette.ink);
  }
  const float x = rect.min.x + inset + gw + 4;
  icons::chevron_down(painter, {{x, cy - 6}, {x + 12, cy + 6}}, palette.ink_2);
  ui.interaction().tooltip(r, tooltip);
  return r;
}

}  // namespace tolvane::widgets
