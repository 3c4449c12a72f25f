#pragma once
// The painted popup menus: one frame, one row look and one cell look for
// every menu the window opens from a button. The painters only paint; the
// owner of a menu lays it out, reads the pointer for each row, paints it and,
// on a click, pushes the row's action and closes the popup.
//
//   const ui::Response button = ...;
//   menu::Popup popup = menu::popup(ui, button, palette);
//   popup.show(ui, [&](menu::Menu& m) {
//     if (m.button("kjv", "KJV  King James Version", "Ctrl+1", true).clicked) m.close();
//   });

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "app/ui/geometry.h"
#include "app/ui/icons.h"
#include "app/ui/interact.h"
#include "app/ui/painter.h"
#include "app/ui/theme.h"

namespace tolvane::menu {

// The sizes of every popup menu, in points.
inline constexpr float RADIUS = 12;           // the frame's corners
inline constexpr float PADDING_X = 8;         // the frame's left and right margin
inline constexpr float PADDING_Y = 10;        // the frame's top and bottom margin
inline constexpr float ITEM_HEIGHT = 28;      // a row; the least height of an item
inline constexpr float ITEM_RADIUS = 6;       // row and cell backgrounds
inline constexpr float ITEM_PADDING = 10;     // icon and text inset from a row's edges
inline constexpr float ICON_GAP = 8;          // between a row's icon and its label
inline constexpr float HEADER_HEIGHT = 24;
inline constexpr float SEPARATOR_HEIGHT = 9;
inline constexpr float ICON_SIZE = 16;

// One command row. Texts are borrowed for the frame.
struct Row {
  std::string_view label;
  std::string_view shortcut;    // at the right edge; may be empty
  icons::Icon icon = nullptr;   // without one the label starts where the icon would
  bool enabled = true;          // false: greyed, no background
  bool highlighted = false;     // under the pointer or chosen by the keyboard
  bool pressed = false;         // the pointer button is held on the row
};

// One cell of a grid (book names, chapter numbers).
struct Cell {
  std::string_view label;
  icons::Icon icon = nullptr;  // optional
  bool centred = false;
  bool selected = false;  // the current choice
  bool highlighted = false;
  bool pressed = false;
};

void paint_row(const ui::Painter& painter, const theme::Palette& palette, const ui::Rect& rect,
               const Row& row);
// Where paint_row puts a row's label and shortcut in `rect` (an empty text
// has an empty rectangle at its place).
struct RowTexts {
  ui::Rect label, shortcut;
};
RowTexts row_texts(const ui::Painter& painter, const ui::Rect& rect, const Row& row);
// The least width of a row whose label and shortcut stand `gap` apart.
float row_width(const ui::Painter& painter, const Row& row, float gap);
void paint_cell(const ui::Painter& painter, const theme::Palette& palette, const ui::Rect& rect,
                const Cell& cell);
// A small semibold section label (text width + 20 by 24) at the layout cursor.
void header(ui::Ui& ui, const theme::Palette& palette, std::string_view text);
// A separator (the available width by 9) at the layout cursor.
void separator(ui::Ui& ui, const theme::Palette& palette);

// The owner's highlighted row: it follows the pointer only while the pointer
// moves, so a resting pointer does not take it from a row chosen by keys.
void follow_pointer(std::optional<std::size_t>& highlighted, std::size_t index,
                    const ui::Response& row, const ui::Input& input);

// The inside of an open popup: its layout region and the items every menu
// uses, each stretched to the menu's width and stacked without gaps.
class Menu {
 public:
  Menu(ui::Ui& ui, const theme::Palette& palette, float width);

  ui::Ui& ui() { return ui_; }
  const theme::Palette& palette() const { return *palette_; }
  // Every item's width; at least what the widest item needs.
  float width() const { return width_; }

  // The menu is at least this wide (its content, the frame's margins aside).
  void set_min_width(float width);
  // An item laid out by the owner needs this width.
  void need_width(float width);
  // The height left below the layout cursor before the popup, on its
  // roomier side of the button, would have to scroll; unbounded in a menu
  // that is not a popup's.
  float room_left() const;
  void set_room(float top, float height) {
    room_top_ = top;
    room_ = height;
  }

  // A menu button under the menu's id combined with ("menu-item", key): the
  // label at the left, the shortcut in `ink_3` at the right, a `selection`
  // background when selected. Closing on a click is the owner's.
  ui::Response button(std::string_view key, std::string_view label, std::string_view shortcut,
                      bool selected);
  // A check box row under ("menu-check", key). Clicking it leaves the popup
  // open; flipping the owner's value is the owner's.
  ui::Response checkbox(std::string_view key, std::string_view label, bool checked);
  void header(std::string_view text);
  void separator();

  // Closes the enclosing popup at the end of this frame.
  void close() { close_ = true; }
  bool closing() const { return close_; }
  bool keeps_open() const { return keep_open_; }
  float content_width() const { return natural_; }

 private:
  ui::Ui ui_;
  const theme::Palette* palette_;
  float width_;
  float natural_ = 0;
  float room_top_ = 0, room_ = 1e9f;
  bool close_ = false;
  bool keep_open_ = false;
};

// What a click inside an open popup does.
enum class Inside : std::uint8_t {
  Closes,     // a menu of commands: any click not on its button closes it
  KeepsOpen,  // a popup of controls changed a click at a time: only a press outside closes it
};

// The popup of one button: it toggles on the button, lies right below it
// (see `place`), scrolls inside itself when it is taller than its room and
// takes the wheel while the pointer is over it. It closes on an Escape that
// reaches it, when its owner closes it, and on the clicks its `Inside` mode
// names (a check box row of a menu keeps it open too). Its open state lives
// in the interaction memory under the button's id.
class Popup {
 public:
  Popup(ui::Interaction& ia, const ui::Response& anchor, const theme::Palette& palette,
        Inside inside = Inside::Closes);

  bool is_open() const;
  // Opens it from code (a script step, a key) as a click on its button
  // would; an open popup stays as it is. Like any freshly opened popup it is
  // laid out unseen once and shows from the next frame.
  void open();
  // Shows the open popup, filled by `fill`; returns whether it was shown.
  bool show(ui::Ui& parent, const std::function<void(Menu&)>& fill);
  void close();
  // The frame as it was last shown (empty before).
  ui::Rect rect() const;

 private:
  struct State;
  State& state() const;
  friend bool popup_open(ui::Interaction& ia, const ui::Id& anchor);
  friend void close_popup(ui::Interaction& ia, const ui::Id& anchor);
  friend bool take_shown(ui::Interaction& ia);

  ui::Interaction* ia_;
  ui::Response anchor_;
  const theme::Palette* palette_;
  ui::Id id_;
  Inside inside_;
};

// Where the frame of a popup of natural `size` lies for a button at
// `anchor` in a window of `display`: right below the button, moved left to
// stay in the window; above it when only there it fits; taller than both,
// on the roomier side and cut to it (8 points from the window's edge), its
// content then scrolling inside.
ui::Rect place(const ui::Rect& anchor, ui::Vec2 size, ui::Vec2 display);

// The popup for `anchor`; a click on the anchor this frame toggles it.
Popup popup(ui::Ui& ui, const ui::Response& anchor, const theme::Palette& palette,
            Inside inside = Inside::Closes);

// The popup of the control with id `anchor`, for frames in which that
// control is not at hand (not drawn yet, or not drawn at all).
bool popup_open(ui::Interaction& ia, const ui::Id& anchor);
void close_popup(ui::Interaction& ia, const ui::Id& anchor);

// Whether a popup shown since the last call is still open: it is the top
// layer, and Esc and the plain keys are its own. The frame loop asks once a
// frame, before it reads the keyboard.
bool take_shown(ui::Interaction& ia);

}  // namespace tolvane::menu
