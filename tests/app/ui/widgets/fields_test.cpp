#include "app/ui/widgets/fields.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/ui/icons.h"
#include "app/ui/widgets/editor_layout.h"
#include "tests/support/ui_harness.h"

namespace tolvane::widgets {
namespace {

using test::UiFrame;
using test::UiHarness;
using ui::Key;
using ui::Mods;
using ui::Rect;
using ui::Vec2;

const Rect FIELD{{20, 20}, {320, 52}};
const Vec2 FIELD_END{310, 36};  // right of any short text: the caret goes to the end

// The box around the solid shapes of one colour, glyphs left out.
Rect shapes_of(const UiHarness& h, Colour premultiplied) {
  Rect b = Rect::nothing();
  const ImU32 want = ui::to_imgui(premultiplied);
  for (const test::Triangle& t : h.triangles())
    if (t.uniform() && t.colour[0] == want && !test::FakeTextures::is_page(t.texture))
      for (Vec2 p : t.p) b = b.unite({p, p});
  return b;
}

// Whether a triangle with a vertex of this colour reaches into `r` (thin
// strokes are all fringe, without one-colour triangles).
bool touched(const UiHarness& h, const Rect& r, Colour premultiplied) {
  const ImU32 want = ui::to_imgui(premultiplied);
  for (const test::Triangle& t : h.triangles()) {
    if (t.colour[0] != want && t.colour[1] != want && t.colour[2] != want) continue;
    Rect b = Rect::nothing();
    for (Vec2 p : t.p) b = b.unite({p, p});
    if (b.intersects(r)) return true;
  }
  return false;
}

float width_of(UiHarness& h, std::string_view s, std::string_view family = "ui") {
  return h.fonts().layout_no_wrap(std::string(s), {std::string(family), 13}, text::PLACEHOLDER)->width();
}

// A text field over `text` that the tests type into.
struct Field {
  UiHarness h;
  std::string text;
  ui::Id id{"name"};
  bool invalid = false;
  bool monospace = false;
  EditResponse last;

  explicit Field(std::string initial = {}) : text(std::move(initial)) { show(); }
  EditResponse show() {
    last = h.frame([&](UiFrame& f) {
      return text_field(f.ui, f.palette, FIELD, text, "Name", nullptr, monospace, invalid, id);
    });
    return last;
  }
  void focus_at_end() {
    h.click(FIELD_END);
    show();
  }
};

struct Step {
  std::string_view typed;  // typed text, or else a key press
  Key key = Key::A;
  Mods mods = {};
};
Step typed(std::string_view s) { return {s}; }
Step key(Key k, Mods m = {}) { return {{}, k, m}; }

TEST(TextField, Editing) {
  const Mods cmd = Mods::command(), shift = Mods::shift_key();
  struct Case {
    const char* name;
    std::string initial;
    std::vector<Step> steps;
    std::string want;
  };
  const Case cases[] = {
      {"typing", "", {typed("abc")}, "abc"},
      {"arrows", "abc", {key(Key::ArrowLeft), key(Key::ArrowLeft), typed("X")}, "aXbc"},
      {"home", "abc", {key(Key::Home), typed("X")}, "Xabc"},
      {"end", "abc", {key(Key::Home), key(Key::End), typed("X")}, "abcX"},
      {"backspace", "abc", {key(Key::Backspace)}, "ab"},
      {"delete", "abc", {key(Key::Home), key(Key::Delete)}, "bc"},
      {"whole characters", "h\xC3\xA9llo",
       {key(Key::ArrowLeft), key(Key::ArrowLeft), key(Key::ArrowLeft), key(Key::Backspace)},
       "hllo"},
      {"shift selects", "abcd", {key(Key::ArrowLeft, shift), key(Key::ArrowLeft, shift), typed("Z")}, "abZ"},
      {"select all", "abc", {key(Key::A, cmd), typed("x")}, "x"},
      {"cut and paste", "abc", {key(Key::A, cmd), key(Key::X, cmd), key(Key::V, cmd), key(Key::V, cmd)}, "abcabc"},
      {"copy keys", "abc", {key(Key::Home, shift), key(Key::Copy), key(Key::End), key(Key::Paste)}, "abcabc"},
      {"cut key", "abc", {key(Key::ArrowLeft, shift), key(Key::Cut), key(Key::Home), key(Key::Paste)}, "cab"},
      {"arrow ends a selection", "ab", {key(Key::A, cmd), key(Key::ArrowLeft), typed("X")}, "Xab"},
      {"right end of a selection", "abc", {key(Key::ArrowLeft, shift), key(Key::ArrowRight), typed("X")}, "abcX"},
      {"word back", "one two three", {key(Key::Backspace, cmd)}, "one two "},
      {"word forward", "one two three",
       {key(Key::Home), key(Key::ArrowRight, cmd), key(Key::Delete, cmd)}, "one three"},
      {"word left", "one two", {key(Key::ArrowLeft, cmd), typed("X")}, "one Xtwo"},
      {"control characters", "abc", {typed("d\n\te")}, "abcde"},
      {"backspace at the start", "abc", {key(Key::Home), key(Key::Backspace)}, "abc"},
  };
  for (const Case& c : cases) {
    Field f(c.initial);
    f.focus_at_end();
    bool changed = false;
    for (const Step& s : c.steps) {
      if (!s.typed.empty())
        f.h.type(s.typed);
      else
        f.h.press_key(s.key, s.mods);
      changed = f.show().changed || changed;
    }
    EXPECT_EQ(f.text, c.want) << c.name;
    EXPECT_EQ(changed, c.want != c.initial) << c.name;
  }
}

TEST(TextField, PasteTakesOneLine) {
  Field f("a");
  ImGui::SetClipboardText("b\nc\td");  // the harness's toolkit context is current
  f.focus_at_end();
  f.h.press_key(Key::V, Mods::command());
  f.show();
  EXPECT_EQ(f.text, "abcd");
}

TEST(TextField, ConsumesWhatItHandlesOnly) {
  Field f("abc");
  auto left_over = [&](bool focus) {
    if (focus) f.focus_at_end();
    f.h.type("x");
    f.h.press_key(Key::X);
    f.h.press_key(Key::ArrowLeft);
    f.h.press_key(Key::Enter);
    return f.h.frame([&](UiFrame& fr) {
      text_field(fr.ui, fr.palette, FIELD, f.text, "Name", nullptr, false, false, f.id);
      return std::tuple(fr.input.text(), fr.input.key_pressed(Key::X),
                        fr.input.key_pressed(Key::ArrowLeft), fr.input.key_pressed(Key::Enter));
    });
  };
  // Without focus the field takes nothing.
  EXPECT_EQ(left_over(false), std::tuple(std::string("x"), true, true, true));
  EXPECT_EQ(f.text, "abc");
  // Return, typed after the edits of the same frame, is left to the owner
  // in the next frame, where it acts on the edited text.
  EXPECT_EQ(left_over(true), std::tuple(std::string(), false, false, false));
  EXPECT_EQ(f.text, "abcx");
  EXPECT_TRUE(f.h.frame([&](UiFrame& fr) {
    text_field(fr.ui, fr.palette, FIELD, f.text, "Name", nullptr, false, false, f.id);
    return fr.input.key_pressed(Key::Enter);
  }));
}

TEST(TextField, PointerPlacesAndSelects) {
  Field f("abcdef");
  const float at_d = 30 + width_of(f.h, "abc");
  f.h.click({at_d, 36});
  EXPECT_TRUE(f.show().gained_focus);
  EXPECT_EQ(f.h.cursor(), ui::CursorIcon::Text);
  f.h.type("X");
  f.show();
  EXPECT_EQ(f.text, "abcXdef");

  f.h.advance(1);  // no double click
  f.h.click(FIELD_END, ui::PointerButton::Primary, Mods::shift_key());
  f.show();
  f.h.type("Z");
  f.show();
  EXPECT_EQ(f.text, "abcXZ");

  // Dragging across the text selects it.
  f.h.advance(1);
  f.h.press({30, 36});
  f.show();
  f.h.move(FIELD_END);
  f.show();
  f.h.release(FIELD_END);
  f.show();
  f.h.type("Q");
  f.show();
  EXPECT_EQ(f.text, "Q");

  // A press elsewhere takes the focus away.
  f.h.click({600, 600});
  f.show();
  f.h.type("R");
  EXPECT_TRUE(f.show().lost_focus);
  EXPECT_EQ(f.text, "Q");
}

TEST(TextField, HaloAndBorderByState) {
  struct Case {
    bool invalid, focused, hovered;
    int halo;  // 0 none, 1 danger, 2 focus
    int border;  // 0 border, 1 ink_3, 2 accent, 3 danger
  };
  const Case cases[] = {
      {false, false, false, 0, 0}, {false, false, true, 0, 1}, {false, true, false, 2, 2},
      {true, false, false, 1, 3},  {true, true, true, 1, 3},
  };
  for (const Case& c : cases) {
    Field f;
    f.invalid = c.invalid;
    if (c.focused) f.focus_at_end();
    f.h.move(c.hovered ? Vec2{100, 36} : Vec2{700, 700});
    f.show();
    const auto& p = f.h.palette();
    const Colour danger_halo{static_cast<std::uint8_t>(p.danger.r * 0.25f + 0.5f),
                             static_cast<std::uint8_t>(p.danger.g * 0.25f + 0.5f),
                             static_cast<std::uint8_t>(p.danger.b * 0.25f + 0.5f),
                             static_cast<std::uint8_t>(p.danger.a * 0.25f + 0.5f)};
    const Vec2 in_halo{FIELD.min.x - 1.5f, 36};
    EXPECT_EQ(f.h.covers(in_halo, danger_halo), c.halo == 1) << c.invalid << c.focused << c.hovered;
    EXPECT_EQ(f.h.covers(in_halo, p.focus), c.halo == 2) << c.invalid << c.focused << c.hovered;
    const Colour borders[] = {p.border, p.ink_3, p.accent, p.danger};
    const Rect edge{{FIELD.min.x, 34}, {FIELD.min.x + 1, 38}};
    for (int b = 0; b < 4; ++b)
      EXPECT_EQ(touched(f.h, edge, borders[b]), b == c.border)
          << b << ": " << c.invalid << c.focused << c.hovered;
  }
}

TEST(TextField, MonospaceOnlyOnceTyped) {
  Field f;
  f.monospace = true;
  // The hint "Name" in "ui": glyph advances of the proportional face.
  f.show();
  auto quads = f.h.glyph_quads();
  ASSERT_EQ(quads.size(), 4u);
  f.focus_at_end();
  f.h.type("iiii");
  f.show();
  quads = f.h.glyph_quads();
  ASSERT_EQ(quads.size(), 4u);
  const float step = quads[3].min.x - quads[2].min.x;
  EXPECT_NEAR(step, width_of(f.h, "i", text::MONOSPACE), 0.5f);
  EXPECT_GT(std::abs(step - width_of(f.h, "i")), 1.0f);
}

TEST(TextField, IconMovesTheTextArea) {
  UiHarness h;
  std::string text = "abc";
  const ui::Id id("path");
  h.click(FIELD_END);
  h.frame([&](UiFrame& f) { text_field(f.ui, f.palette, FIELD, text, "", icons::folder, false, false, id); });
  h.frame([&](UiFrame& f) { text_field(f.ui, f.palette, FIELD, text, "", icons::folder, false, false, id); });
  const Rect caret = shapes_of(h, h.palette().ink);
  EXPECT_NEAR(caret.min.x, FIELD.min.x + 34 + width_of(h, "abc"), 0.01f);
  const Rect icon = shapes_of(h, h.palette().ink_3);
  EXPECT_GE(icon.min.x, FIELD.min.x + 10 - 0.1f);
  EXPECT_LE(icon.max.x, FIELD.min.x + 26 + 0.1f);
}

TEST(TextField, LongTextScrollsToKeepTheCaretInView) {
  Field f;
  f.focus_at_end();
  f.h.type(std::string(80, 'm'));
  f.show();
  const Rect caret = shapes_of(f.h, f.h.palette().ink);
  EXPECT_NEAR(caret.max.x, FIELD.max.x - 10, 0.01f);
  f.h.press_key(Key::Home);
  f.show();
  EXPECT_NEAR(shapes_of(f.h, f.h.palette().ink).min.x, FIELD.min.x + 10, 0.01f);
}

// --- search field -------------------------------------------------------------------

struct Search {
  UiHarness h;
  std::string text;
  ui::Id id{"search"};
  float cursor_y = 0;

  explicit Search(test::UiOptions options = {}) : h(options) {}

  std::pair<EditResponse, bool> show() {
    return h.frame([&](UiFrame& f) {
      auto out = search_field(f.ui, FIELD, f.palette, text, "Search", id);
      cursor_y = f.ui.cursor().y;
      return out;
    });
  }
};

TEST(SearchField, ClearButtonAndTextArea) {
  Search s;
  s.show();
  EXPECT_EQ(s.h.find(s.id.with("clear")), nullptr);
  EXPECT_EQ(s.cursor_y, FIELD.max.y);  // the layout moved past the editor

  s.h.click(FIELD_END);
  s.show();
  // Empty: the caret sits at the text area's left.
  EXPECT_NEAR(shapes_of(s.h, s.h.palette().ink).min.x, FIELD.min.x + 32, 0.01f);
  s.h.type(std::string(80, 'm'));
  s.show();
  const ui::WidgetRecord* clear = s.h.find(s.id.with("clear"));
  ASSERT_NE(clear, nullptr);  // shown in the frame the text arrived
  EXPECT_EQ(clear->rect, (Rect{{FIELD.max.x - 28, 26}, {FIELD.max.x - 8, 46}}));
  s.show();
  EXPECT_NEAR(shapes_of(s.h, s.h.palette().ink).max.x, FIELD.max.x - 34, 0.01f);

  s.h.click(clear->rect.center());
  auto [r, cleared] = s.show();
  EXPECT_TRUE(cleared);
  EXPECT_EQ(s.text, std::string(80, 'm'));  // clearing is the caller's
}

TEST(SearchField, FocusedLookAndCapsule) {
  Search s({.dark = true});  // light `field` is the paper's white
  s.show();
  const auto& p = s.h.palette();
  const Vec2 face{FIELD.min.x + 20, 24};
  EXPECT_TRUE(s.h.covers(face, p.glass));
  EXPECT_FALSE(s.h.covers({FIELD.min.x - 1.5f, 36}, p.focus));
  s.h.click(FIELD_END);
  EXPECT_TRUE(s.show().first.has_focus);
  EXPECT_TRUE(s.h.covers(face, p.field));
  EXPECT_FALSE(s.h.covers(face, p.glass));
  EXPECT_TRUE(s.h.covers({FIELD.min.x - 1.5f, 36}, p.focus));
  EXPECT_TRUE(touched(s.h, {{FIELD.min.x + 100, FIELD.min.y}, {FIELD.min.x + 101, FIELD.min.y + 1}}, p.accent));
}

// --- select field and picker -------------------------------------------------------------

TEST(SelectField, HoverRaisesTheFaceOnly) {
  UiHarness h({.dark = true});  // light `raised` and `field` are both white
  const ui::Id id("font");
  auto show = [&](UiFrame& f) { return select_field(f.ui, f.palette, FIELD, "Literata", nullptr, id); };
  const auto& p = h.palette();
  const Vec2 in{FIELD.min.x + 6, 36};
  const Rect edge{{FIELD.min.x - 0.5f, 34}, {FIELD.min.x, 38}};
  h.frame(show);
  EXPECT_TRUE(h.covers(in, p.field));
  EXPECT_TRUE(touched(h, edge, p.border));
  h.move(in);
  h.frame(show);
  EXPECT_TRUE(h.covers(in, p.raised));
  EXPECT_FALSE(h.covers(in, p.field));
  EXPECT_TRUE(touched(h, edge, p.border));
  h.click(in);
  EXPECT_TRUE(h.frame(show).clicked);
  EXPECT_EQ(h.find(id)->role, ui::Role::SelectField);
  EXPECT_EQ(h.find(id)->label, "Literata");
  // The chevrons sit in the 16-point box centred 16 points from the right.
  const Rect chevrons = shapes_of(h, p.ink_2);
  EXPECT_NEAR(chevrons.center().x, FIELD.max.x - 16, 0.2f);
  EXPECT_LE(chevrons.width(), 16);
}

TEST(Picker, ChevronClickAndDelayedTooltip) {
  UiHarness h;
  const Picker picker{h.fonts().layout_no_wrap("John 3", {"ui-semibold", 13}, text::PLACEHOLDER), 10};
  const Rect rect{{100, 10}, {220, 42}};
  auto show = [&](UiFrame& f) { return picker.show(f.ui, rect, f.palette, "book", "Jump to a book"); };
  h.frame(show);
  const ui::Id id = ui::Id().with("picker").with("book");
  ASSERT_NE(h.find(id), nullptr);
  EXPECT_EQ(h.find(id)->label, "John 3");

  const Rect chevron = shapes_of(h, h.palette().ink_2);
  const float x = rect.min.x + 10 + picker.galley->width() + 4;
  EXPECT_GE(chevron.min.x, x - 0.1f);
  EXPECT_LE(chevron.max.x, x + 12 + 0.1f);

  h.move(rect.center());
  h.frame(show);
  EXPECT_FALSE(h.tooltip());
  ASSERT_TRUE(h.repaint_after());
  EXPECT_LE(*h.repaint_after(), ui::TOOLTIP_DELAY);
  h.advance(ui::TOOLTIP_DELAY - 0.05);
  h.frame(show);
  EXPECT_FALSE(h.tooltip());
  h.advance(0.1);
  h.frame(show);
  ASSERT_TRUE(h.tooltip());
  EXPECT_EQ(h.tooltip()->text, "Jump to a book");

  h.click(rect.center());
  EXPECT_TRUE(h.frame(show).clicked);
}

}  // namespace
}  // namespace tolvane::widgets

// --- the multi-line editor ---------------------------------------------------------------

namespace tolvane::widgets {
namespace {

const Rect EDITOR{{20, 20}, {220, 120}};

struct Editor {
  UiHarness h;
  std::string text;
  ui::Id id{"note-editor"};
  Layouter layouter;
  std::vector<std::optional<std::size_t>> cursors;  // what the layouter was asked with
  EditResponse last;

  explicit Editor(std::string initial = {}) : text(std::move(initial)) {
    const Layouter plain = plain_layouter({"ui", 14}, 20, h.palette().ink);
    layouter = [this, plain](std::string_view t, std::optional<std::size_t> cursor, float wrap) {
      cursors.push_back(cursor);
      return plain(t, cursor, wrap);
    };
    show();
  }
  EditResponse show() {
    last = h.frame([&](UiFrame& f) {
      const TextEditorLook look{"Write a note\u2026", {"ui", 14}, f.palette.ink_3, f.palette.selection,
                                f.palette.accent, 1.5f, 20};
      return text_editor(f.ui, EDITOR, text, layouter, look, id);
    });
    return last;
  }
  void focus() {
    h.click({210, 110});  // below and right of short texts: the caret goes to the end
    show();
  }
};

TEST(TextEditor, Editing) {
  const Mods cmd = Mods::command(), cmd_shift = Mods::command() | Mods::shift_key();
  struct Case {
    const char* name;
    std::string initial;
    std::vector<Step> steps;
    std::string want;
  };
  const Case cases[] = {
      {"return breaks the line", "ab", {key(Key::Enter), typed("c")}, "ab\nc"},
      {"up keeps the column", "ab\ncd", {key(Key::ArrowUp), typed("X")}, "abX\ncd"},
      {"down", "ab\ncd", {key(Key::Home, cmd), key(Key::ArrowDown), typed("X")}, "ab\nXcd"},
      {"up on the first row goes to the start", "abc", {key(Key::ArrowUp), typed("X")}, "Xabc"},
      {"down on the last row goes to the end", "abc", {key(Key::Home, cmd), key(Key::ArrowDown), typed("X")}, "abcX"},
      {"home goes to the row's start", "ab\ncd", {key(Key::Home), typed("X")}, "ab\nXcd"},
      {"end goes to the row's end", "ab\ncd", {key(Key::Home, cmd), key(Key::End), typed("X")}, "abX\ncd"},
      {"down onto the row after a final break", "ab\n", {key(Key::Home, cmd), key(Key::ArrowDown), typed("X")},
       "ab\nX"},
      {"shared word motion", "one two", {key(Key::Backspace, cmd)}, "one "},
      {"a typing run undoes as one step", "", {typed("abc"), key(Key::Z, cmd)}, ""},
      {"undo step by step", "", {typed("abc"), key(Key::Enter), typed("d"), key(Key::Z, cmd), key(Key::Z, cmd)}, "abc"},
      {"redo", "", {typed("abc"), key(Key::Enter), key(Key::Z, cmd), key(Key::Z, cmd_shift)}, "abc\n"},
      {"an edit after undo drops the redo", "x", {typed("y"), key(Key::Z, cmd), typed("z"), key(Key::Z, cmd_shift)}, "xz"},
  };
  for (const Case& c : cases) {
    Editor e(c.initial);
    e.focus();
    for (const Step& s : c.steps) {
      if (!s.typed.empty())
        e.h.type(s.typed);
      else
        e.h.press_key(s.key, s.mods);
      e.show();
    }
    EXPECT_EQ(e.text, c.want) << c.name;
  }
}

TEST(TextEditor, PasteKeepsLineBreaks) {
  Editor e;
  ImGui::SetClipboardText("a\r\nb\rc\td");
  e.focus();
  e.h.press_key(Key::V, Mods::command());
  EXPECT_TRUE(e.show().changed);
  EXPECT_EQ(e.text, "a\nb\ncd");
}

TEST(TextEditor, DownFollowsWrappedRows) {
  // Wrapped at the editor's 200 points: Down from the start lands inside
  // the text on the second row, not at its end.
  Editor e("alpha beta gamma delta epsilon zeta eta theta iota kappa lambda");
  e.focus();
  e.h.press_key(Key::Home, Mods::command());
  e.show();
  e.h.press_key(Key::ArrowDown);
  e.show();
  e.h.type("|");
  e.show();
  const std::size_t at = e.text.find('|');
  ASSERT_NE(at, std::string::npos);
  EXPECT_GT(at, 5u);
  EXPECT_LT(at, e.text.size() - 1);
}

TEST(TextEditor, LayouterSeesTheCaretOnlyWhileFocused) {
  Editor e("abc");
  ASSERT_FALSE(e.cursors.empty());
  EXPECT_FALSE(e.cursors.back().has_value());
  e.focus();
  e.h.press_key(Key::ArrowLeft);
  e.cursors.clear();
  e.show();
  ASSERT_FALSE(e.cursors.empty());
  EXPECT_EQ(e.cursors.back(), std::optional<std::size_t>(2));
}

// Told its text's revision, the editor asks for a job only when the text,
// the width, the layouter's look or (for a layouter that follows it) the
// caret changed, gives its own edits new revisions, and tells what an edit
// left as it was.
TEST(TextEditor, WithARevisionLaysOutOnlyWhatChanged) {
  UiHarness h;
  std::string text = "alpha beta\ngamma";
  std::uint64_t revision = next_text_revision();
  int asked = 0;
  Colour ink = h.palette().ink;
  bool follows = false;
  EditResponse last;
  const auto show = [&] {
    const Layouter plain = plain_layouter({"ui", 14}, 20, ink);
    const Layouter counted(
        [&](std::string_view t, std::optional<std::size_t> cursor, float wrap) {
          ++asked;
          return plain(t, cursor, wrap);
        },
        plain.look, follows);
    last = h.frame([&](UiFrame& f) {
      const TextEditorLook look{"Write a note\u2026", {"ui", 14}, f.palette.ink_3, f.palette.selection,
                                f.palette.accent, 1.5f, 20};
      return text_editor(f.ui, EDITOR, text, counted, look, ui::Id("counted"), &revision);
    });
  };
  show();
  EXPECT_EQ(asked, 1);
  show();
  show();
  EXPECT_EQ(asked, 1) << "frames that change nothing";

  h.click({210, 110});
  show();
  h.press_key(Key::ArrowLeft);
  show();
  EXPECT_EQ(asked, 1) << "the caret moved, which the plain layouter does not show";

  const std::uint64_t before = revision;
  h.type("x");
  show();
  EXPECT_EQ(text, "alpha beta\ngammxa");
  EXPECT_NE(revision, before);
  EXPECT_EQ(asked, 2);
  ASSERT_TRUE(last.changed);
  EXPECT_EQ(last.kept_front, 15u);
  EXPECT_EQ(last.kept_back, 1u);
  show();
  EXPECT_EQ(asked, 2);

  // The owner's change, with a new revision, is laid out: a third row.
  text += "\ndelta";
  revision = next_text_revision();
  const float two_rows = *text_editor_height(h.interaction(), ui::Id("counted"));
  show();
  EXPECT_EQ(asked, 3);
  EXPECT_GT(*text_editor_height(h.interaction(), ui::Id("counted")), two_rows);

  ink = h.palette().accent;
  show();
  EXPECT_EQ(asked, 4) << "another colour";
  follows = true;
  show();  // a layouter that follows the caret is asked again when it moves
  const int following = asked;
  h.press_key(Key::ArrowLeft);
  show();
  EXPECT_EQ(asked, following + 1);
}

TEST(TextEditor, PlaceholderOnlyWhileEmpty) {
  Editor e;
  auto glyphs_in_hint_colour = [&] {
    int n = 0;
    for (const auto& q : e.h.glyph_quads())
      if (q.colour == ui::to_imgui(e.h.palette().ink_3)) ++n;
    return n;
  };
  EXPECT_GT(glyphs_in_hint_colour(), 0);
  e.focus();
  e.h.type("x");
  e.show();
  EXPECT_EQ(glyphs_in_hint_colour(), 0);
}

TEST(TextEditor, KeepsTheCaretInViewAndClipsToItsRectangle) {
  // Twelve lines of 20 points in a 100-point editor: typing at the end
  // scrolls the first lines out, which are no longer painted.
  std::string text;
  for (int i = 0; i < 12; ++i) text += "line\n";
  Editor e(text);
  e.focus();
  e.h.type("end");
  e.show();
  // (Rows within one and a half rows of the edge are left to the clip.)
  EXPECT_FALSE(e.h.painted_in({{0, -400}, {400, EDITOR.min.y - 30}}));
  EXPECT_FALSE(e.h.painted_in({{0, EDITOR.max.y + 30}, {400, 400}}));
  // The caret (accent) is inside the rectangle, near its foot.
  const auto caret = e.h.painted_bounds(e.h.palette().accent);
  ASSERT_TRUE(caret.has_value());
  EXPECT_GE(caret->min.y, EDITOR.min.y + 40);
  EXPECT_LE(caret->max.y, EDITOR.max.y + 0.5f);
}

// A styled layouter as the notes page's: headings taller, the line break
// before a blank line in a small format (the blank row takes its height),
// and the caret's line in another colour.
text::LayoutJob styled(std::string_view t, std::optional<std::size_t> cursor, float wrap) {
  const text::TextFormat base{{"ui", 14}, 0, 20, {0, 0, 0, 255}, text::Align::Max};
  text::TextFormat heading = base, blank = base, near = base;
  heading.font = {"ui-semibold", 18};
  heading.line_height = 30;
  blank.font.size = 0.5f;
  blank.line_height = 8;
  near.colour = {90, 90, 90, 255};
  text::LayoutJob job;
  job.wrap.max_width = wrap;
  std::size_t at = 0;
  while (at < t.size()) {
    const std::size_t nl = t.find('\n', at);
    const std::size_t end = nl == std::string_view::npos ? t.size() : nl;
    const bool caret = cursor && *cursor >= at && *cursor <= end;
    const text::TextFormat& f = caret ? near : t.substr(at).starts_with('#') ? heading : base;
    if (end > at) job.append(t.substr(at, end - at), 0, f);
    if (nl == std::string_view::npos) break;
    job.append("\n", 0, nl + 1 < t.size() && t[nl + 1] == '\n' ? blank : f);
    at = nl + 1;
  }
  return job;
}

// A long note laid out in pieces answers as one galley of the whole text
// does: the same rows in the same places, carets, rows and characters
// under points, before and after edits; an edit lays out only the pieces
// it touched, and a trimmed layout holds the glyphs of what was used only.
TEST(EditorLayout, PiecesAnswerAsTheWholeText) {
  text::Fonts& fonts = test::shared_fonts();
  const Layouter plain = plain_layouter({"ui", 14}, 20, {0, 0, 0, 255});
  std::string note;
  for (int i = 0; i < 600; ++i) {
    if (i % 50 == 0) note += "# Heading " + std::to_string(i) + "\n";
    note += "Line " + std::to_string(i) + " of a note long enough to wrap at the editor\u2019s width, more or less.\n";
    if (i % 7 == 0) note += i % 21 == 0 ? "\n\n" : "\n";
  }
  note += "The last line, without a break";
  const std::size_t line = note.find('\n', 20000) + 1;  // the start of a line in the middle
  struct Case {
    const char* name;
    std::function<void(std::string&)> edit;
    std::optional<std::size_t> caret_before, caret_after;
  };
  const Case cases[] = {
      {"nothing changed", [](std::string&) {}, {}, {}},
      {"a letter typed in a paragraph", [&](std::string& t) { t.insert(line + 7, "x"); }, {}, {}},
      {"a line break typed", [&](std::string& t) { t.insert(line + 7, "\n"); }, {}, {}},
      {"two paragraphs joined", [&](std::string& t) { t.erase(line - 1, 1); }, {}, {}},
      {"a line deleted", [&](std::string& t) { t.erase(line, t.find('\n', line) + 1 - line); }, {}, {}},
      {"a line emptied", [&](std::string& t) { t.erase(line, t.find('\n', line) - line); }, {}, {}},
      {"lines pasted", [&](std::string& t) { t.insert(line, "one\n\ntwo and a longer line that wraps around the editor's width\n"); }, {}, {}},
      {"a span across many lines replaced", [&](std::string& t) { t.replace(line - 10, 9000, "joined"); }, {}, {}},
      {"typed at the end", [&](std::string& t) { t += " and more"; }, {}, {}},
      {"a line break at the end", [&](std::string& t) { t += "\n"; }, {}, {}},
      {"the last lines deleted", [&](std::string& t) { t.erase(t.rfind('\n', t.size() - 9000)); }, {}, {}},
      {"the first letter deleted", [&](std::string& t) { t.erase(0, 1); }, {}, {}},
      {"a line break first", [&](std::string& t) { t.insert(0, "\n"); }, {}, {}},
      {"the caret moved far", [](std::string&) {}, 100, 40000},
      {"typed where the caret moved", [&](std::string& t) { t.insert(line + 7, "x"); }, 100, line + 8},
  };
  for (const bool with_styles : {false, true})
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (with_styles ? ", styled" : ", plain"));
    const auto lay = [&](const std::string& t, std::optional<std::size_t> caret) {
      return with_styles ? styled(t, caret, 300) : *plain(t, caret, 300);
    };
    std::string after = note;
    c.edit(after);
    EditorLayout l;
    l.update(fonts, lay(note, c.caret_before));
    l.trim();
    ASSERT_TRUE(l.in_pieces());
    l.update(fonts, lay(after, c.caret_after));
    EXPECT_LE(l.held_chars(), 20'000u) << "laid out anew";
    const text::Galley whole = fonts.layout(lay(after, c.caret_after));

    std::vector<std::pair<float, const text::Row*>> rows;
    l.each_in(-1e9f, 1e9f, [&](const EditorLayout::Slice& s) {
      for (const text::Row& row : s.galley->rows) rows.emplace_back(s.top + row.pos.y, &row);
    });
    ASSERT_EQ(rows.size(), whole.rows.size());
    EXPECT_EQ(l.bottom(), whole.rect.max.y);
    EXPECT_EQ(l.char_count(), whole.char_count());
    for (std::size_t r = 0; r < whole.rows.size(); ++r) {
      const text::Row &m = *rows[r].second, &w = whole.rows[r];
      ASSERT_EQ(rows[r].first, w.pos.y) << "row " << r;
      ASSERT_EQ(m.height, w.height) << "row " << r;
      ASSERT_EQ(m.ends_with_newline, w.ends_with_newline) << "row " << r;
      ASSERT_EQ(m.glyphs.size(), w.glyphs.size()) << "row " << r;
      ASSERT_EQ(m.paint.size(), w.paint.size()) << "row " << r;
      for (std::size_t k = 0; k < w.glyphs.size(); ++k) {
        ASSERT_EQ(m.glyphs[k].chr, w.glyphs[k].chr) << "row " << r;
        ASSERT_EQ(m.glyphs[k].x, w.glyphs[k].x) << "row " << r;
      }
    }

    // Every character's caret and row, every byte's character, and points
    // on every row (and above and below the text).
    const std::size_t n = whole.char_count();
    for (std::size_t ch = 0; ch <= n + 1; ch += (ch % 997 < 3 ? 1 : 13)) {
      ASSERT_EQ(l.cursor_rect(ch), whole.cursor_rect(ch)) << "char " << ch;
    }
    std::size_t start = 0;
    for (const text::Row& w : whole.rows) {
      const std::pair<std::size_t, std::size_t> span{start, start + w.glyphs.size()};
      ASSERT_EQ(l.row_span(start), span);
      ASSERT_EQ(l.row_span(start + w.glyphs.size() / 2), span);
      for (const float x : {-5.0f, 40.0f, 500.0f})
        ASSERT_EQ(l.char_at({x, w.pos.y + w.height / 2}), whole.char_at({x, w.pos.y + w.height / 2})) << "row at " << w.pos.y;
      start += w.char_count();
    }
    EXPECT_EQ(l.char_at({10, -50}), whole.char_at({10, -50}));
    EXPECT_EQ(l.char_at({10, whole.rect.max.y + 50}), whole.char_at({10, whole.rect.max.y + 50}));
    std::size_t chars = 0;
    for (std::size_t byte = 0; byte <= after.size(); ++byte) {
      if (byte == after.size() || (static_cast<unsigned char>(after[byte]) & 0xC0) != 0x80) {
        if (chars % 11 == 0 || byte == after.size()) {
          ASSERT_EQ(l.char_of_byte(byte), chars) << "byte " << byte;
          ASSERT_EQ(l.byte_of_char(chars), byte) << "char " << chars;
        }
        ++chars;
      }
    }

    // Trimmed after a frame that showed one screen, it holds about that.
    l.trim();
    l.each_in(3000, 3400, [](const EditorLayout::Slice&) {});
    (void)l.cursor_rect(n / 2);
    l.trim();
    EXPECT_GT(l.held_chars(), 0u);
    EXPECT_LE(l.held_chars(), 16'000u);
    l.trim();
    EXPECT_EQ(l.held_chars(), 0u);
  }
}

// Each step of a long note's history is kept, however long the note: fifty
// steps in a 700 KB note undo back to it and redo forward again. A text
// changed elsewhere since leaves nothing to undo rather than a wrong text.
TEST(TextEditor, UndoesEveryStepOfALongNote) {
  std::string text;
  while (text.size() < 700'000) text += "In the beginning was the Word, and the Word was with God.\n";
  Editor e(text);
  e.focus();
  for (int i = 0; i < 50; ++i) {
    e.h.press_key(Key::ArrowLeft);
    e.h.type("x");
    e.show();
  }
  const std::string edited = e.text;
  ASSERT_NE(edited, text);
  for (int i = 0; i < 50; ++i) {
    e.h.press_key(Key::Z, Mods::command());
    e.show();
  }
  EXPECT_TRUE(e.text == text);
  for (int i = 0; i < 50; ++i) {
    e.h.press_key(Key::Z, Mods::command() | Mods::shift_key());
    e.show();
  }
  EXPECT_TRUE(e.text == edited);

  e.h.press_key(Key::Z, Mods::command());
  e.show();
  e.text = "Replaced from elsewhere";
  e.show();
  e.h.press_key(Key::Z, Mods::command());
  e.show();
  EXPECT_EQ(e.text, "Replaced from elsewhere");
}

// In a note long enough to be laid out in pieces, the caret moves by rows
// across them and a click lands on the row under the pointer.
TEST(TextEditor, MovesAndClicksAcrossALongNote) {
  std::string text;
  for (int i = 0; i < 3000; ++i) text += fmt::format("line {:04}\n", i);
  Editor e(text);
  e.focus();
  e.h.press_key(Key::Home, Mods::command());
  e.show();
  for (int i = 0; i < 500; ++i) e.h.press_key(Key::ArrowDown);
  e.show();
  e.h.type("X");
  e.show();
  EXPECT_EQ(e.text.substr(e.text.find('X'), 10), "Xline 0500");
  // Line 500 is the editor's last row in view: its first is line 496.
  e.h.click({EDITOR.min.x + 1, EDITOR.min.y + 5});
  e.show();
  e.h.type("Y");
  e.show();
  EXPECT_EQ(e.text.substr(e.text.find('Y'), 10), "Yline 0496");
}

}  // namespace
}  // namespace tolvane::widgets
