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

#include <string>
#include <string_view>
#include <utility>

#include "app/ui/interact.h"
#include "app/ui/text.h"
#include "app/ui/theme.h"
#include "app/ui/widgets/buttons.h"

namespace tolvane::widgets {

// The response of an editing field.
struct EditResponse : ui::Response {
  bool changed = false;  // the buffer was edited this frame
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
