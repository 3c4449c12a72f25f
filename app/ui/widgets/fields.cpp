#include "app/ui/widgets/fields.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <vector>

#include <imgui.h>

#include "app/ui/icons.h"
#include "app/ui/shadow.h"
#include "app/ui/widgets/capsules.h"
#include "app/ui/widgets/editor_layout.h"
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

// Several lines keep their line breaks (a CR LF or a lone CR becomes LF).
std::string lines_only(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const char32_t c = unicode::next_char(s, i);
    if (c == U'\r') {
      if (i < s.size() && s[i] == '\n') ++i;
      out += '\n';
    } else if (c == U'\n' || typeable(c)) {
      unicode::append_utf8(out, c);
    }
  }
  return out;
}

// Keys whose presses type a character (the character arrives as text).
bool types_text(ui::Key k) {
  return k == ui::Key::Space || (k >= ui::Key::Colon && k <= ui::Key::Z);
}

bool has_toolkit() { return ImGui::GetCurrentContext() != nullptr; }

// Undo and redo of a multi-line editor. The step being made keeps the
// whole text from before it (changes the caller makes to the text in the
// meantime join it); a finished step keeps only the bytes it changed, so a
// long note's history costs what was edited, not copies of the note.
// Typing in one run without moving the caret is one step.
struct Snapshot {
  std::string text;
  std::size_t caret = 0, anchor = 0;
};
struct Change {
  std::size_t at = 0;
  std::string before, after;  // the bytes at `at` before the step and after it
  std::size_t caret = 0, anchor = 0;  // before the step
};
struct UndoState {
  static constexpr std::size_t LIMIT = 100;
  static constexpr std::size_t BYTES = 32u << 20;
  std::optional<Snapshot> open;  // before the step being made
  std::vector<Change> done, undone;
  bool typing = false;  // the last edit typed a character
};

// Caret motions that need the laid-out rows.
enum class RowMotion : std::uint8_t { Up, Down, RowStart, RowEnd };
using RowMover = std::function<std::size_t(std::size_t caret, RowMotion motion)>;

class Editor {
 public:
  Editor(std::string& text, EditState& st, bool multiline = false, UndoState* undo = nullptr,
         RowMover rows = {})
      : text_(text), st_(st), multiline_(multiline), undo_(undo), rows_(std::move(rows)) {}

  bool changed() const { return changed_; }
  // Edits made so far: one more for each change of the text.
  std::size_t edits() const { return edits_; }
  // The bytes at the text's start and end that no edit so far changed.
  std::size_t kept_front() const { return kept_front_; }
  std::size_t kept_back() const { return kept_back_; }
  bool has_selection() const { return st_.caret != st_.anchor; }
  std::size_t lo() const { return std::min(st_.caret, st_.anchor); }
  std::size_t hi() const { return std::max(st_.caret, st_.anchor); }

  void move_to(std::size_t at, bool extend) {
    st_.caret = at;
    if (!extend) st_.anchor = at;
    if (undo_) undo_->typing = false;
  }
  void replace_selection(std::string_view with, bool typing = false) {
    remember(typing);
    const std::size_t a = lo();
    keep_outside(a, hi());
    text_.replace(a, hi() - a, with);
    st_.caret = st_.anchor = a + with.size();
    changed_ = true;
    ++edits_;
  }
  void erase(std::size_t a, std::size_t b) {
    if (a == b) return;
    remember(false);
    keep_outside(a, b);
    text_.erase(a, b - a);
    st_.caret = st_.anchor = a;
    changed_ = true;
    ++edits_;
  }
  void copy() const {
    if (has_selection() && has_toolkit())
      ImGui::SetClipboardText(text_.substr(lo(), hi() - lo()).c_str());
  }
  void paste() {
    if (!has_toolkit()) return;
    const char* clip = ImGui::GetClipboardText();
    if (clip == nullptr) return;
    const std::string clean = multiline_ ? lines_only(clip) : typeable_only(clip);
    if (!clean.empty() || has_selection()) replace_selection(clean);
  }
  void undo(bool redo) {
    if (!undo_) return;
    finish_step();
    auto& from = redo ? undo_->undone : undo_->done;
    auto& to = redo ? undo_->done : undo_->undone;
    if (from.empty()) return;
    Change c = std::move(from.back());
    from.pop_back();
    if (c.at > text_.size() || c.after.size() > text_.size() - c.at ||
        text_.compare(c.at, c.after.size(), c.after) != 0) {
      // The text was changed elsewhere since: the steps no longer fit it.
      undo_->done.clear();
      undo_->undone.clear();
      return;
    }
    keep_outside(c.at, c.at + c.after.size());
    text_.replace(c.at, c.after.size(), c.before);
    to.push_back({c.at, std::move(c.after), std::move(c.before), st_.caret, st_.anchor});
    st_.caret = std::min(c.caret, text_.size());
    st_.anchor = std::min(c.anchor, text_.size());
    undo_->typing = false;
    changed_ = true;
    ++edits_;
  }

  // Handles one key press; false for keys the editor leaves to others.
  bool key(ui::Key k, ui::Mods m) {
    using ui::Key;
    const std::string_view s = text_;
    if (m.ctrl || m.alt) return false;
    const bool word = m.cmd, extend = m.shift;
    if (rows_) {
      switch (k) {
        case Key::ArrowUp:
        case Key::ArrowDown:
          if (word) {
            move_to(k == Key::ArrowUp ? 0 : s.size(), extend);
          } else {
            move_to(rows_(st_.caret, k == Key::ArrowUp ? RowMotion::Up : RowMotion::Down), extend);
          }
          return true;
        case Key::Home:
          move_to(word ? 0 : rows_(st_.caret, RowMotion::RowStart), extend);
          return true;
        case Key::End:
          move_to(word ? s.size() : rows_(st_.caret, RowMotion::RowEnd), extend);
          return true;
        default: break;
      }
    }
    if (multiline_ && k == Key::Enter && !word) {
      replace_selection("\n");
      return true;
    }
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
        case Key::Z:
          if (!undo_) return false;
          undo(extend);
          return true;
        default: return false;
      }
    }
    return types_text(k);
  }

  void type(char32_t c) {
    std::string s;
    unicode::append_utf8(s, c);
    replace_selection(s, true);
  }

 private:
  // Before bytes [a, b) of the text change.
  void keep_outside(std::size_t a, std::size_t b) {
    kept_front_ = std::min(kept_front_, a);
    kept_back_ = std::min(kept_back_, text_.size() - b);
  }

  // Keeps the state before an edit, unless it continues a typing run.
  void remember(bool typing) {
    if (!undo_) return;
    if (!(typing && undo_->typing && !has_selection() && undo_->open)) {
      finish_step();
      undo_->open = Snapshot{text_, st_.caret, st_.anchor};
    }
    undo_->undone.clear();
    undo_->typing = typing;
  }

  // Keeps the step being made as the bytes it changed.
  void finish_step() {
    if (!undo_->open) return;
    const Snapshot before = std::move(*undo_->open);
    undo_->open.reset();
    const auto [prefix, suffix] = common_ends(before.text, text_);
    if (prefix + suffix == before.text.size() && prefix + suffix == text_.size()) return;  // nothing changed
    auto& done = undo_->done;
    done.push_back({prefix, before.text.substr(prefix, before.text.size() - suffix - prefix),
                    text_.substr(prefix, text_.size() - suffix - prefix), before.caret, before.anchor});
    if (done.size() > UndoState::LIMIT) done.erase(done.begin());
    std::size_t bytes = 0;
    for (const Change& c : done) bytes += c.before.size() + c.after.size();
    while (done.size() > 1 && bytes > UndoState::BYTES) {
      bytes -= done.front().before.size() + done.front().after.size();
      done.erase(done.begin());
    }
  }

  std::string& text_;
  EditState& st_;
  bool multiline_;
  UndoState* undo_;
  RowMover rows_;
  bool changed_ = false;
  std::size_t edits_ = 0;
  std::size_t kept_front_ = SIZE_MAX, kept_back_ = SIZE_MAX;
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
  if (ed.changed()) {
    out.response.kept_front = ed.kept_front();
    out.response.kept_back = ed.kept_back();
  }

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

// --- the multi-line editor -----------------------------------------------------------

struct TextEditorState {
  EditState edit;
  UndoState undo;
  float scroll_y = 0;  // points of text scrolled out at the top
  std::optional<float> goal_x;  // the column Up and Down keep to
  bool keep_caret = false;      // a caret set from code survives the focus it comes with
  bool stored = false;          // the caret was placed: the editor had the focus, or code set it
  EditorLayout layout;  // the last layout, kept while the job stays the same
  // What the layout was made from, for a text with a revision.
  struct Laid {
    std::uint64_t revision = 0;
    std::size_t size = 0;  // a change its owner forgot to tell still shows, mostly
    std::optional<std::size_t> cursor;
    float wrap = 0;
    std::uint64_t look = 0;
    bool operator==(const Laid&) const = default;
  };
  std::optional<Laid> laid;
};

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

Layouter plain_layouter(text::FontId font, float line_height, Colour colour) {
  // The look: what the job takes besides the text and the width.
  std::uint64_t look = std::hash<std::string>{}(font.family);
  for (const std::uint64_t v : {std::uint64_t{std::bit_cast<std::uint32_t>(font.size)},
                                std::uint64_t{std::bit_cast<std::uint32_t>(line_height)},
                                std::uint64_t{colour.r} << 24 | std::uint64_t{colour.g} << 16 |
                                    std::uint64_t{colour.b} << 8 | colour.a})
    look = (look ^ v) * 0x100000001b3ull;
  return Layouter(
      [font = std::move(font), line_height, colour](std::string_view text, std::optional<std::size_t>,
                                                   float wrap_width) {
        auto job = std::make_shared<text::LayoutJob>();
        job->append(text, 0, {font, 0, line_height, colour, text::Align::Max});
        job->wrap.max_width = wrap_width;
        return std::shared_ptr<const text::LayoutJob>(std::move(job));
      },
      look, false);
}

std::uint64_t next_text_revision() {
  static std::atomic<std::uint64_t> last{0};
  return ++last;
}

EditResponse text_editor(ui::Ui& ui, const ui::Rect& rect, std::string& text, const Layouter& layouter,
                         const TextEditorLook& look, const ui::Id& id, std::uint64_t* revision) {
  ui::Interaction& ia = ui.interaction();
  const ui::Response r =
      ui.interact(id, rect, ui::Sense::Click, {ui::Role::TextField, look.placeholder, true, false});
  EditResponse out;
  static_cast<ui::Response&>(out) = r;

  TextEditorState& ts = ia.memory<TextEditorState>(id, TextEditorState{{text.size(), text.size(), 0, false}, {}, 0, {}, false, false, {}, {}});
  EditState& st = ts.edit;
  st.caret = unicode::floor_char_boundary(text, std::min(st.caret, text.size()));
  st.anchor = unicode::floor_char_boundary(text, std::min(st.anchor, text.size()));
  if (r.hovered || r.pressed) ia.set_cursor(ui::CursorIcon::Text);

  text::Fonts& fonts = ui.painter().fonts();
  const float wrap = std::max(1.0f, rect.width());
  const bool focused = r.has_focus;
  EditorLayout& layout = ts.layout;
  std::optional<std::size_t> laid_cursor;
  auto lay_out = [&] {
    laid_cursor = focused ? std::optional(st.caret) : std::nullopt;
    const TextEditorState::Laid key{revision ? *revision : 0, text.size(),
                                    layouter.follows_caret ? laid_cursor : std::nullopt, wrap, layouter.look};
    // The same text, caret and width: the layout stands, uncompared.
    if (revision && ts.laid == key) return;
    layout.update(fonts, layouter(text, laid_cursor, wrap));
    ts.laid = revision ? std::optional(key) : std::nullopt;
  };
  lay_out();
  bool stale = false;
  // The layout of the text as it is now.
  auto fresh = [&]() -> EditorLayout& {
    if (stale) {
      lay_out();
      stale = false;
    }
    return layout;
  };
  auto origin = [&] { return ui::Vec2{rect.min.x, rect.min.y - ts.scroll_y}; };

  bool placed = false, keyed = false;
  if (r.pointer && (r.pressed || r.clicked)) {
    const std::size_t at = layout.byte_of_char(layout.char_at(*r.pointer - origin()));
    Editor(text, st).move_to(at, st.held || r.mods.shift);
    ts.goal_x.reset();
    placed = true;
  }
  st.held = r.pressed;
  if (r.gained_focus && !placed && !ts.keep_caret) {
    st.caret = st.anchor = text.size();
    ts.goal_x.reset();
  }
  if (r.has_focus || placed) ts.keep_caret = false;
  if (r.has_focus || placed) ts.stored = true;

  if (r.has_focus) {
    bool vertical = false;
    RowMover rows = [&](std::size_t caret, RowMotion motion) -> std::size_t {
      EditorLayout& gl = fresh();
      const std::size_t c = gl.char_of_byte(caret);
      const ui::Rect at = gl.caret_rect(c, look.line_height);
      if (motion == RowMotion::RowStart || motion == RowMotion::RowEnd) {
        if (at.min.y >= gl.bottom() && !gl.empty()) return caret;  // the empty row after a break
        const auto [a, b] = gl.row_span(c);
        return gl.byte_of_char(motion == RowMotion::RowStart ? a : b);
      }
      vertical = true;
      const float x = ts.goal_x.value_or(at.min.x);
      ts.goal_x = x;
      if (motion == RowMotion::Up) {
        if (gl.empty() || at.min.y <= gl.top() + 0.5f) return 0;
        return gl.byte_of_char(gl.char_at({x, at.min.y - 1}));
      }
      if (gl.empty() || at.max.y >= gl.bottom() - 0.5f) {
        // The last row: Down goes to the end, or to the row a final break opens.
        return text.size();
      }
      return gl.byte_of_char(gl.char_at({x, at.max.y + 1}));
    };
    Editor ed(text, st, true, &ts.undo, rows);
    std::size_t edits = 0;
    for (ui::Event& e : ui.input().events()) {
      if (e.consumed) continue;
      vertical = false;
      bool handled = false;
      if (e.kind == ui::EventKind::Text) {
        if (!typeable(e.character)) continue;
        ed.type(e.character);
        handled = true;
      } else if (e.kind == ui::EventKind::Key && e.pressed) {
        handled = ed.key(e.key, e.mods);
      } else {
        continue;
      }
      if (!handled) continue;
      e.consumed = true;
      keyed = true;
      if (!vertical) ts.goal_x.reset();
      if (ed.edits() != edits) {
        // The next key may move by rows: they are of this text.
        edits = ed.edits();
        stale = true;
        if (revision) *revision = next_text_revision();
      }
    }
    out.changed = ed.changed();
    if (out.changed) {
      out.kept_front = ed.kept_front();
      out.kept_back = ed.kept_back();
    }
  }
  // A styled layouter shows the text around the caret: a moved caret is
  // laid out again too.
  if (out.changed || (focused && laid_cursor != st.caret)) stale = true;
  fresh();

  // Scrolling: the wheel over a taller text, and the caret kept in view.
  const float content_h = layout.empty() ? 0 : layout.bottom();
  const std::size_t caret_c = layout.char_of_byte(st.caret);
  const ui::Rect caret = layout.caret_rect(caret_c, look.line_height);
  const float total_h = std::max(content_h, caret.max.y);
  const float max_scroll = std::max(0.0f, total_h - rect.height());
  if (r.contains_pointer && max_scroll > 0) {
    const ui::Vec2 wheel = ui.input().wheel_delta();
    if (wheel.y != 0) {
      ts.scroll_y -= ui.input().consume_wheel().y * look.line_height;
    }
  }
  // The caret is kept in view when it moved, not when the wheel scrolled.
  if (r.has_focus && (keyed || placed || r.gained_focus)) {
    if (caret.max.y - ts.scroll_y > rect.height()) ts.scroll_y = caret.max.y - rect.height();
    if (caret.min.y < ts.scroll_y) ts.scroll_y = caret.min.y;
  }
  ts.scroll_y = std::clamp(ts.scroll_y, 0.0f, max_scroll);

  // Painting, clipped to the rectangle: the rows in view, with two rows'
  // room above and below for ink that reaches past its row.
  const ui::Painter& painter = ui.painter();
  const ui::ClipScope clip(painter, rect);
  const ui::Vec2 o = origin();
  if (text.empty()) {
    if (!look.placeholder.empty()) {
      const text::GalleyRef hint =
          fonts.layout_no_wrap(std::string(look.placeholder), look.placeholder_font, look.placeholder_colour);
      painter.galley(o, *hint, look.placeholder_colour);
    }
  } else {
    const bool selection = r.has_focus && st.caret != st.anchor;
    const std::size_t lo = selection ? layout.char_of_byte(std::min(st.caret, st.anchor)) : 0;
    const std::size_t hi = selection ? layout.char_of_byte(std::max(st.caret, st.anchor)) : 0;
    // Of the rectangle, what the clip shows: an editor as tall as its text
    // in a scrolled page shows a screenful.
    const ui::Rect shown = painter.clip_rect();
    const float margin = 2 * look.line_height;
    const float y0 = std::max(shown.min.y, rect.min.y) - o.y - margin, y1 = std::min(shown.max.y, rect.max.y) - o.y + margin;
    layout.each_in(y0, y1, [&](const EditorLayout::Slice& s) {
      const text::Galley& g = *s.galley;
      const ui::Vec2 at{o.x, o.y + s.top};
      if (selection) {
        std::size_t start = s.first_char;
        for (const text::Row& row : g.rows) {
          const std::size_t end = start + row.char_count();
          if (end > lo && start < hi) {
            const float x0 = lo > start ? g.cursor_rect(lo - s.first_char).min.x : row.pos.x + row.min_x;
            float x1 = hi < start + row.glyphs.size() ? g.cursor_rect(hi - s.first_char).min.x : row.pos.x + row.max_x;
            if (row.ends_with_newline && hi >= end) x1 += 4;  // the selected line break
            painter.rect_filled({{at.x + x0, at.y + row.pos.y}, {at.x + std::max(x0, x1), at.y + row.pos.y + row.height}},
                                0, look.selection);
          }
          start = end;
        }
      }
      painter.galley(at, g, look.placeholder_colour);
    });
  }
  if (r.has_focus) {
    const float h = caret.height() > 0 ? caret.height() : look.line_height;
    painter.rect_filled({{o.x + caret.min.x, o.y + caret.min.y}, {o.x + caret.min.x + look.caret_width, o.y + caret.min.y + h}},
                        0, look.caret);
  }
  layout.trim();
  return out;
}

std::optional<EditorCursor> text_editor_cursor(ui::Interaction& ia, const ui::Id& id) {
  const TextEditorState* ts = ia.find_memory<TextEditorState>(id);
  if (ts == nullptr || !ts->stored) return std::nullopt;
  return EditorCursor{ts->edit.caret, ts->edit.anchor};
}

std::optional<float> text_editor_height(ui::Interaction& ia, const ui::Id& id) {
  TextEditorState* ts = ia.find_memory<TextEditorState>(id);
  if (ts == nullptr) return std::nullopt;
  return ts->layout.empty() ? 0.0f : ts->layout.bottom();
}

void set_text_editor_cursor(ui::Interaction& ia, const ui::Id& id, EditorCursor cursor) {
  TextEditorState& ts = ia.memory<TextEditorState>(id);
  ts.edit.caret = cursor.caret;
  ts.edit.anchor = cursor.anchor;
  ts.edit.held = false;
  ts.goal_x.reset();
  ts.keep_caret = true;
  ts.stored = true;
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
