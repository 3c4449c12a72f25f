#pragma once
// The application menu inside the window, where this platform's window
// manager gives no menu bar: a button at the toolbar's left end opens the
// six menus by title, each opening its items beside it. F10 opens it from
// the keyboard, Alt with a menu's letter opens that menu at once. A choice
// queues the item's id; `poll` turns the queue into actions (and window
// commands) at the start of the next frame. Key texts are labels only: the
// keys themselves are the keyboard layer's.

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/actions/action.h"
#include "app/actions/keymap.h"
#include "app/ui/interact.h"
#include "app/ui/keys.h"
#include "app/ui/theme.h"

namespace tolvane::app_menu {

// What the window does for the items the action set has no value for.
enum class WindowCommand : std::uint8_t { Quit, Minimize, FullScreen };

struct Item {
  std::string_view id;     // empty for a separator
  std::string_view label;
  // The key text: a rebindable shortcut's id (its current chord is shown),
  // or a fixed chord.
  std::string_view shortcut;
  std::optional<std::pair<ui::Mods, ui::Key>> chord;
};

struct Menu {
  std::string_view title;
  ui::Key letter;  // with Alt
  std::span<const Item> items;
};

extern const std::array<Menu, 6> MENUS;

// The action of an item id; none for the window's own items and unknown ids.
std::optional<actions::Action> action_for(std::string_view id);
std::optional<WindowCommand> window_command_for(std::string_view id);
// The item's key label ("Ctrl+Shift+P"), following the user's shortcuts.
std::string key_label(const Item& item, const keymap::Overrides& overrides);

class AppMenu {
 public:
  // None when TOLVANE_OFFSCREEN is set.
  static std::optional<AppMenu> install();

  void queue(std::string id) { queued_.push_back(std::move(id)); }
  // Every queued id, in order, as actions and window commands.
  void poll(std::vector<actions::Action>& actions, std::vector<WindowCommand>& commands);

  bool is_open() const { return open_; }
  // F10, Alt+letter and, while open, the arrows, Return and Escape; the
  // keys it takes are consumed.
  void keys(ui::Input& input);
  // The button in `button`, and the menus while open.
  void show(ui::Ui& ui, const theme::Palette& palette, const ui::Rect& button, const keymap::Overrides& overrides);

  // The open menu (none: only the titles) and the highlighted row.
  std::optional<std::size_t> menu;
  std::optional<std::size_t> title_highlight;
  std::optional<std::size_t> item_highlight;

  void open(std::optional<std::size_t> which, bool from_keys);
  void close();

 private:
  std::deque<std::string> queued_;
  bool open_ = false;
};

// The rectangle of the menu button for a toolbar of `height` over `content`.
ui::Rect button_rect(const ui::Rect& content, float height);

}  // namespace tolvane::app_menu
