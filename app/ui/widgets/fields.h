#pragma once
// Fields that show or edit one line of text: the framed text field, the
// pill-shaped search field with its clear button, the select field that
// shows a menu's current choice, and the toolbar picker with its chevron.
//
// The editing fields edit the caller's buffer in place while they have
// keyboard focus: a caret and a selection (pointer press, drag and
// Shift-click; Shift with the arrows, Home and End), typing, Backspace and
// Delete, Command (Ctrl) with the arrows, Backspace and Delete by words, and
// Command+A, C, X and V with the toolkit's clipboard. The keys and characters
// they handle are consumed from the frame's input.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "app/ui/interact.h"
#include "app/ui/text.h"
#include "app/ui/theme.h"
#include "app/ui/widgets/buttons.h"

namespace tolvane::widgets {

// The response of an editing field.
struct EditResponse : ui::Response {
  bool changed = false;  // the buffer was edited this frame
  // While changed: the bytes at the buffer's start and at its end that the
  // frame's edits left as they were (what lies between is what changed).
  std::size_t kept_front = 0, kept_back = 0;
};

// A framed one-line editor in `rect`: its halo and border tell invalid,
// focused and hovered apart; `icon` (when given) sits at the left; with
// `monospace` typed text is set in the monospace family.
EditResponse text_field(ui::Ui& ui, const theme::Palette& palette, const ui::Rect& rect,
                        std::string& text, std::string_view hint, Icon icon, bool monospace,
                        bool invalid, const ui::Id& id);

// A pill-shaped editor with a magnifier and, while the buffer is not empty,
// a clear button under `id` combined with "clear". Returns the editor's
// response and whether the clear button was clicked (the buffer is left as
// it is: clearing is the caller's). Moves the layout cursor below the editor.
std::pair<EditResponse, bool> search_field(ui::Ui& ui, const ui::Rect& rect,
                                           const theme::Palette& palette, std::string& text,
                                           std::string_view hint, const ui::Id& id);

// Lays out a multi-line editor's text: `job` gets the text, the caret's
// byte offset while the editor has focus, and the width to wrap at. A styled
// layouter may show markup near the caret differently; the job's text must
// be the editor's text unchanged (the caret maps characters one to one).
// `look` stands for what else the job depends on (fonts, colours), and
// `follows_caret` says whether the caret is one of its inputs: an editor
// told its text's revision asks for a job only when one of them changed.
struct Layouter {
  using Job = std::function<std::shared_ptr<const text::LayoutJob>(std::string_view text,
                                                                   std::optional<std::size_t> cursor,
                                                                   float wrap_width)>;
  Job job;
  std::uint64_t look = 0;
  bool follows_caret = true;

  Layouter() = default;
  template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, Layouter> && std::is_constructible_v<Job, F>)
  Layouter(F f, std::uint64_t look_ = 0, bool follows_caret_ = true)  // NOLINT: implicit on purpose
      : job(std::move(f)), look(look_), follows_caret(follows_caret_) {}
  std::shared_ptr<const text::LayoutJob> operator()(std::string_view text, std::optional<std::size_t> cursor,
                                                    float wrap_width) const {
    return job(text, cursor, wrap_width);
  }
};
// The whole text in one format, wrapped.
Layouter plain_layouter(text::FontId font, float line_height, Colour colour);

// A new revision of an edited text, never handed out before: the owner of
// a text given to text_editor with its revision sets one whenever it
// changes the text; the editor does so for its own edits.
std::uint64_t next_text_revision();

struct TextEditorLook {
  std::string_view placeholder;  // shown while the text is empty
  text::FontId placeholder_font{"ui", 14};
  Colour placeholder_colour;     // also the colour of text sections without one
  Colour selection;
  Colour caret;
  float caret_width = 1.5f;
  float line_height = 20;        // of the caret on an empty row
};

// The multi-line editor in `rect`: the one-line editor's caret, selection,
// word motion and clipboard, with Return as a line break, Up and Down by
// laid-out row, Home and End to the row's ends (with Command: the text's),
// Command+Z and Command+Shift+Z to undo and redo, and the text scrolled
// inside the rectangle (by the wheel, and to keep the caret in view). It
// paints the text, selection, caret and placeholder; the frame is the
// caller's. Give it focus with Interaction::request_focus(id).
//
// With `revision` (next_text_revision()), a frame whose text, caret, width
// and look are those last laid out neither asks for a job nor compares the
// text: a long text then costs a frame only what it shows.
EditResponse text_editor(ui::Ui& ui, const ui::Rect& rect, std::string& text, const Layouter& layouter,
                         const TextEditorLook& look, const ui::Id& id, std::uint64_t* revision = nullptr);

// The multi-line editor's caret and the other end of its selection, byte
// offsets into its text, kept under the editor's id between frames.
struct EditorCursor {
  std::size_t caret = 0, anchor = 0;
};
// The cursor the editor under `id` keeps; none before it first had the
// focus or was given a cursor by code.
std::optional<EditorCursor> text_editor_cursor(ui::Interaction& ia, const ui::Id& id);
// Moves it, for an edit made from outside the editor (the editor keeps it to
// its text's characters); it also stays when the editor next takes the focus.
void set_text_editor_cursor(ui::Interaction& ia, const ui::Id& id, EditorCursor cursor);

// The height of the text as the editor under `id` last laid it out; none
// before it was first shown.
std::optional<float> text_editor_height(ui::Interaction& ia, const ui::Id& id);

// Shows a menu's current choice with up-down chevrons; clicks are the caller's.
ui::Response select_field(ui::Ui& ui, const theme::Palette& palette, const ui::Rect& rect,
                          std::string_view label, Icon icon, const ui::Id& id);

// A toolbar picker: a current value laid out by the caller and a chevron.
struct Picker {
  text::GalleyRef galley;  // the value; text without a colour is painted in `ink`
  float inset = 0;         // from the left edge to the text

  // Under the Ui's id combined with ("picker", key), with `tooltip` after the
  // hover delay.
  ui::Response show(ui::Ui& ui, const ui::Rect& rect, const theme::Palette& palette,
                    std::string_view key, std::string_view tooltip) const;
};

}  // namespace tolvane::widgets
