/*
 * Defines the menus as constant tables and runs them from two sides, keyboard and pointer, over
 * one shared state: whether the menus are open, which menu, and which title and row are lit. Both
 * `keys` and `show` change that state, and a choice from either puts the item's id on the queue
 * and closes the menus. `poll` later looks the id up, first as an action and then as a window
 * command. The indexes held in the state count positions in MENUS and in a menu's items,
 * separators included, so the order of the tables matters.
 */
#include "app/menus/app_menu.h"

#include <algorithm>
#include <cstdlib>

#include "app/menus/popup.h"
#include "app/ui/icons.h"
#include "app/ui/widgets/badges.h"
#include "app/ui/widgets/buttons.h"

namespace tolvane::app_menu {
namespace {

using actions::Action;
using ui::Key;
using ui::Mods;
using ui::Rect;
using ui::Vec2;

constexpr Mods CMD = Mods::command();
constexpr Mods SHIFT_CMD = Mods::command() | Mods::shift_key();
using Chord = std::pair<Mods, Key>;

// The ids are matched as text in `action_for` and `window_command_for`. An id that neither knows
// still shows as a row, but `poll` drops it without a word, so a new row needs an entry in one of
// them.
constexpr Item APP_ITEMS[] = {
    {"about", "About Tolvane", {}, {}},
    {},
    {"settings", "Settings\u2026", {}, Chord{CMD, Key::Comma}},
    {},
    {"quit", "Quit Tolvane", {}, Chord{CMD, Key::Q}},
};
constexpr Item FILE_ITEMS[] = {
    {"import_translation", "Import Translation\u2026", {}, Chord{CMD, Key::I}},
    {"translations", "Manage Translations & API Keys\u2026", {}, {}},
    {},
    {"import_photos", "Add Photos to Library\u2026", {}, {}},
    {"export_md", "Export Notes as Markdown\u2026", {}, Chord{CMD, Key::E}},
    {"export_json", "Export Notes as JSON\u2026", {}, Chord{SHIFT_CMD, Key::E}},
    {"import_notes", "Import Notes from JSON\u2026", {}, {}},
};
constexpr Item VIEW_ITEMS[] = {
    {"scheme_system", "Match System", {}, {}},
    {"scheme_light", "Light", {}, {}},
    {"scheme_dark", "Dark", {}, {}},
    {"theme_cycle", "Toggle Light and Dark", "theme", {}},
    {},
    {"bigger", "Bigger Text", {}, Chord{CMD, Key::Equals}},
    {"smaller", "Smaller Text", {}, Chord{CMD, Key::Minus}},
    {"actual", "Actual Size", {}, Chord{CMD, Key::Num0}},
    {"text", "Text & Layout\u2026", {}, Chord{CMD, Key::T}},
    {},
    {"mode", "Verse per Line / Paragraphs", "mode", {}},
    {"red", "Red Letters", "red", {}},
    {"parallel", "Parallel Translations", "parallel", {}},
    {"sidebar", "Sidebar", "sidebar", {}},
    {},
    {"fullscreen", "Full Screen", {}, Chord{{}, Key::F11}},
};
// The third field names a row of the keymap, so its label follows the user's rebinding; the fourth
// is a fixed chord that no override changes. A row with neither, such as "prev", shows no key
// text.
constexpr Item GO_ITEMS[] = {
    {"jump", "Jump to Reference\u2026", "jump", {}},
    {"search", "Search\u2026", "search", {}},
    {},
    {"back", "Back", {}, Chord{CMD, Key::OpenBracket}},
    {"forward", "Forward", {}, Chord{CMD, Key::CloseBracket}},
    {"prev", "Previous Chapter", {}, {}},
    {"next", "Next Chapter", {}, {}},
    {},
    {"bookmark", "Bookmark", {}, Chord{CMD, Key::D}},
    {"compare", "Compare Translations", {}, {}},
};
constexpr Item WINDOW_ITEMS[] = {{"minimize", "Minimize", {}, {}}};
constexpr Item HELP_ITEMS[] = {{"shortcuts", "Keyboard Shortcuts", {}, Chord{CMD, Key::Slash}}};

constexpr float TITLES_WIDTH = 180;
constexpr float ITEMS_WIDTH = 320;

// Used both for the panel's total height and for placing its rows; the two sums must agree or the
// last rows leave the panel.
float item_height(const Item& item) { return item.id.empty() ? menu::SEPARATOR_HEIGHT : menu::ITEM_HEIGHT; }

// Gives 0 for a menu without a real row, so callers must not take the result as proof that the row
// can be chosen.
std::size_t first_item(const Menu& m) {
  for (std::size_t i = 0; i < m.items.size(); ++i)
    if (!m.items[i].id.empty()) return i;
  return 0;
}

// The next row that is not a separator, wrapping.
std::size_t step(const Menu& m, std::size_t from, bool down) {
  // In the first menu (five rows, separators at 1 and 3) a step down from 0 skips 1 and gives 2,
  // and a step up from 0 gives (0 + 5 - 1) % 5 = 4. Adding n before taking 1 away keeps the
  // unsigned index from wrapping below zero. At most n rows are tried, so a menu of nothing but
  // separators gives back `from`.
  const std::size_t n = m.items.size();
  std::size_t i = from;
  for (std::size_t k = 0; k < n; ++k) {
    i = down ? (i + 1) % n : (i + n - 1) % n;
    if (!m.items[i].id.empty()) return i;
  }
  return from;
}

void paint_frame(const ui::Painter& p, const theme::Palette& palette, const Rect& r) {
  widgets::shadowed_face(p, r, menu::RADIUS, palette.popover, palette.raised);
}

}  // namespace

// The position here is the index that `menu` and `title_highlight` hold and the order of the
// titles on screen. The letters must differ, since `keys` opens the first menu whose letter was
// pressed.
const std::array<Menu, 6> MENUS = {{
    {"Tolvane", Key::T, APP_ITEMS},
    {"File", Key::F, FILE_ITEMS},
    {"View", Key::V, VIEW_ITEMS},
    {"Go", Key::G, GO_ITEMS},
    {"Window", Key::W, WINDOW_ITEMS},
    {"Help", Key::H, HELP_ITEMS},
}};

std::optional<Action> action_for(std::string_view id) {
  struct Entry {
    std::string_view id;
    Action action;
  };
  static const Entry TABLE[] = {
      {"about", Action::OpenSettings{6}},
      {"settings", Action::OpenSettings{0}},
      {"translations", Action::OpenSettings{2}},
      {"import_translation", Action::ImportTranslation{}},
      {"import_photos", Action::ImportPhotos{}},
      {"export_md", Action::Export{1}},
      {"export_json", Action::Export{0}},
      {"import_notes", Action::ImportNotes{}},
      {"scheme_system", Action::SetScheme{0}},
      {"scheme_light", Action::SetScheme{1}},
      {"scheme_dark", Action::SetScheme{2}},
      {"theme_cycle", Action::ToggleLightDark{}},
      {"bigger", Action::TextSize{1.0f}},
      {"smaller", Action::TextSize{-1.0f}},
      {"actual", Action::ActualSize{}},
      {"text", Action::ShowTextSettings{}},
      {"mode", Action::ToggleMode{}},
      {"red", Action::ToggleRedLetters{}},
      {"parallel", Action::ToggleParallel{}},
      {"sidebar", Action::ToggleSidebar{}},
      {"jump", Action::Jump{}},
      {"search", Action::Search{}},
      {"back", Action::Back{}},
      {"forward", Action::Forward{}},
      {"prev", Action::PreviousChapter{}},
      {"next", Action::NextChapter{}},
      {"bookmark", Action::ToggleBookmark{}},
      {"compare", Action::Compare{}},
      {"shortcuts", Action::ToggleShortcuts{}},
  };
  for (const Entry& e : TABLE)
    if (e.id == id) return e.action;
  return std::nullopt;
}

std::optional<WindowCommand> window_command_for(std::string_view id) {
  if (id == "quit") return WindowCommand::Quit;
  if (id == "minimize") return WindowCommand::Minimize;
  if (id == "fullscreen") return WindowCommand::FullScreen;
  return std::nullopt;
}

std::string key_label(const Item& item, const keymap::Overrides& overrides) {
  // The shortcut wins over the fixed chord when an item has both. A shortcut left without a chord
  // gives an empty label, and so does an id that no keymap row has.
  if (!item.shortcut.empty()) {
    for (const keymap::Shortcut& row : keymap::SHORTCUTS)
      if (row.id == item.shortcut) {
        const auto chord = keymap::chord(row, overrides);
        return chord ? ui::chord_label(chord->mods(), chord->key) : std::string();
      }
    return {};
  }
  return item.chord ? ui::chord_label(item.chord->first, item.chord->second) : std::string();
}

std::optional<AppMenu> AppMenu::install() {
  // Only the variable's presence counts: set to an empty value it still turns the menu off.
  if (std::getenv("TOLVANE_OFFSCREEN") != nullptr) return std::nullopt;
  return AppMenu();
}

void AppMenu::poll(std::vector<Action>& actions, std::vector<WindowCommand>& commands) {
  while (!queued_.empty()) {
    // The id is moved out before the pop, which destroys the string in the queue.
    const std::string id = std::move(queued_.front());
    queued_.pop_front();
    if (auto a = action_for(id)) actions.push_back(std::move(*a));
    else if (auto c = window_command_for(id)) commands.push_back(*c);
  }
}

void AppMenu::open(std::optional<std::size_t> which, bool from_keys) {
  open_ = true;
  menu = which;
  // F10 opens the titles with the first one lit, so the arrows have a place to start. The button
  // opens them with none lit. A letter or a chosen title opens that menu and, from the keys,
  // lights its first real row.
  title_highlight = which ? which : (from_keys ? std::optional<std::size_t>(0) : std::nullopt);
  item_highlight = which && from_keys ? std::optional<std::size_t>(first_item(MENUS[*which])) : std::nullopt;
}

// Leaves the queue alone, so a choice queued just before closing still reaches `poll`.
void AppMenu::close() {
  open_ = false;
  menu.reset();
  title_highlight.reset();
  item_highlight.reset();
}

void AppMenu::keys(ui::Input& input) {
  if (input.consume_key(Key::F10) > 0) {
    if (open_)
      close();
    else
      open(std::nullopt, true);
    return;
  }
  // The letters are looked at even while the menus are closed, and before the arrows, so Alt with
  // a letter also switches from one open menu to another.
  for (std::size_t i = 0; i < MENUS.size(); ++i)
    if (input.consume_key(MENUS[i].letter, Mods::option()) > 0) {
      open(i, true);
      return;
    }
  if (!open_) return;
  // These are taken only while the menus are open; closed, they stay in the input for others. All
  // six are consumed before it is known which of them matter, so a Right pressed inside an item
  // list does nothing here and goes no further.
  const int downs = input.consume_key(Key::ArrowDown), ups = input.consume_key(Key::ArrowUp);
  const bool right = input.consume_key(Key::ArrowRight) > 0, left = input.consume_key(Key::ArrowLeft) > 0;
  const bool enter = input.consume_key(Key::Enter) > 0, escape = input.consume_key(Key::Escape) > 0;
  if (escape) {
    // Escape backs out one level at a time: from the items to the titles, with the menu just left
    // still lit, and from the titles to closed.
    if (menu) {
      title_highlight = menu;
      menu.reset();
      item_highlight.reset();
    } else {
      close();
    }
    return;
  }
  if (menu) {
    const Menu& m = MENUS[*menu];
    std::size_t at = item_highlight.value_or(first_item(m));
    // With no row lit yet, as after a menu was opened by the pointer, the first arrow press lights
    // the first real row and does not step past it. Up does the same as Down here.
    if (!item_highlight && (downs > 0 || ups > 0)) {
      item_highlight = at;
    } else {
      // The counts carry several presses in one frame, downs applied before ups: two downs and one
      // up from the first row end one row further on.
      for (int i = 0; i < downs; ++i) at = step(m, at, true);
      for (int i = 0; i < ups; ++i) at = step(m, at, false);
      if (downs > 0 || ups > 0) item_highlight = at;
    }
    if (left) {
      title_highlight = menu;
      menu.reset();
      item_highlight.reset();
    } else if (enter && item_highlight) {
      queue(std::string(m.items[*item_highlight].id));
      close();
    }
    return;
  }
  const std::size_t n = MENUS.size();
  std::size_t at = title_highlight.value_or(0);
  // With no title lit, `at` stays 0 and the first arrow press lights the first title, like the
  // first press among the items.
  if (title_highlight) {
    for (int i = 0; i < downs; ++i) at = (at + 1) % n;
    for (int i = 0; i < ups; ++i) at = (at + n - 1) % n;
  }
  if (downs > 0 || ups > 0) title_highlight = at;
  // Tested after the arrows have been applied, so an arrow and Return in the same frame open the
  // title the arrow reached.
  if ((right || enter) && title_highlight) open(*title_highlight, true);
}

Rect button_rect(const Rect& content, float height) {
  // A square of 32 placed 12 from the left edge and centred in the toolbar: a height of 52 with
  // the content starting at 0 puts it from 10 to 42.
  const float cy = content.min.y + height / 2;
  return {{content.min.x + 12, cy - 16}, {content.min.x + 44, cy + 16}};
}

void AppMenu::show(ui::Ui& ui, const theme::Palette& palette, const Rect& button, const keymap::Overrides& overrides) {
  const ui::Painter& p = ui.painter();
  const ui::Response b =
      ui.interact(ui::Id("app-menu-button"), button, ui::Sense::Click, {ui::Role::Button, "Menu", true, open_});
  if (open_)
    p.rect_filled(button, 16, palette.fill);
  else if (auto wash = widgets::hover_fill(ui, b, palette, false))
    p.rect_filled(button, 16, *wash);
  {
    // Three lines: the menu's mark.
    const icons::Pen pen = icons::pen_for(p, Rect::from_min_size(button.center() - Vec2{10, 10}, {20, 20}), palette.ink);
    for (float y : {5.5f, 10.0f, 14.5f}) {
      const Vec2 line[] = {pen.at({4, y}), pen.at({16, y})};
      icons::stroke_polyline(pen, line, false);
    }
  }
  if (!open_) ui.interaction().tooltip(b, "Menu (F10)");
  if (b.clicked) {
    if (open_)
      close();
    else
      open(std::nullopt, false);
    // The menus are first laid out on the next call, so the click that opens them is not also
    // tested against their rows or as a press outside.
    return;
  }
  if (!open_) return;

  ui::Input& input = ui.input();
  // Hover lights a row only in a frame where the pointer moved. Without this a pointer resting
  // over the menus would take the highlight back after each arrow key.
  const bool moved = std::any_of(input.events().begin(), input.events().end(),
                                 [](const ui::Event& e) { return e.kind == ui::EventKind::PointerMoved; });
  const float titles_h = 2 * menu::PADDING_Y + menu::ITEM_HEIGHT * MENUS.size();
  const Rect titles = Rect::from_min_size({button.min.x, button.max.y + 6}, {TITLES_WIDTH, titles_h});
  std::optional<Rect> items_rect;
  bool chose = false;
  {
    widgets::Area area(ui, "app-menu", titles);
    ui::Ui& aui = area.ui();
    aui.record(ui::Id("app-menu"), titles, {ui::Role::Popup, "Menu"});
    paint_frame(aui.painter(), palette, titles);
    for (std::size_t i = 0; i < MENUS.size(); ++i) {
      const Rect row = Rect::from_min_size(
          {titles.min.x + menu::PADDING_X, titles.min.y + menu::PADDING_Y + menu::ITEM_HEIGHT * i},
          {TITLES_WIDTH - 2 * menu::PADDING_X, menu::ITEM_HEIGHT});
      const ui::Response r = aui.interact(ui::Id("app-menu-title", i), row, ui::Sense::Click,
                                          {ui::Role::MenuItem, MENUS[i].title, true, menu == i});
      if (r.hovered && moved) {
        title_highlight = i;
        if (menu != i) {
          menu = i;
          // The lit row was an index into the menu shown before and means nothing in the new one.
          item_highlight.reset();
        }
      }
      if (r.clicked) {
        menu = i;
        title_highlight = i;
      }
      const bool lit = title_highlight == i || menu == i;
      menu::paint_row(aui.painter(), palette, row, {MENUS[i].title, "\u203a", nullptr, true, lit, r.pressed});
    }
  }
  if (menu) {
    const Menu& m = MENUS[*menu];
    float h = 2 * menu::PADDING_Y;
    for (const Item& it : m.items) h += item_height(it);
    // Leaves out the padding on purpose of alignment: the item rows add the same PADDING_Y as the
    // titles do, so the first item is level with its title. For menu 2 both start at the titles'
    // top plus PADDING_Y plus two item heights.
    const float top = titles.min.y + menu::ITEM_HEIGHT * static_cast<float>(*menu);
    items_rect = Rect::from_min_size({titles.max.x + 4, top}, {ITEMS_WIDTH, h});
    widgets::Area area(ui, "app-menu-items", *items_rect);
    ui::Ui& aui = area.ui();
    aui.record(ui::Id("app-menu-items"), *items_rect, {ui::Role::Menu, m.title});
    paint_frame(aui.painter(), palette, *items_rect);
    float y = items_rect->min.y + menu::PADDING_Y;
    for (std::size_t i = 0; i < m.items.size(); ++i) {
      const Item& it = m.items[i];
      const Rect row = Rect::from_min_size({items_rect->min.x + menu::PADDING_X, y},
                                           {ITEMS_WIDTH - 2 * menu::PADDING_X, item_height(it)});
      y += item_height(it);
      if (it.id.empty()) {
        aui.painter().line_segment({row.min.x + 4, row.center().y}, {row.max.x - 4, row.center().y}, 1,
                                   palette.separator);
        continue;
      }
      // The widget id is built from the item's id, so it does not depend on the row's position.
      // Separators have left the loop by now and take no pointer input.
      const ui::Response r = aui.interact(ui::Id("app-menu-item").with(it.id), row, ui::Sense::Click,
                                          {ui::Role::MenuItem, it.label, true, item_highlight == i});
      if (r.hovered && moved) item_highlight = i;
      const std::string keys = key_label(it, overrides);
      menu::paint_row(aui.painter(), palette, row, {it.label, keys, nullptr, true, item_highlight == i, r.pressed});
      if (r.clicked) {
        queue(std::string(it.id));
        // Closing waits until the rows are drawn, so the panel is complete in the frame of the
        // click.
        chose = true;
      }
    }
  }
  if (chose) {
    close();
    // The queued id is acted on at the start of the next frame, so one has to be asked for.
    ui.interaction().request_repaint();
    return;
  }
  // A press anywhere else closes the menus.
  for (const ui::Event& e : input.events())
    if (e.kind == ui::EventKind::Button && e.pressed && !button.contains(e.pos) && !titles.contains(e.pos) &&
        !(items_rect && items_rect->contains(e.pos))) {
      // The button is left out of the test because its own click closes the menus. If the press
      // closed them first, a click completed afterwards would find them closed and open them
      // again.
      close();
      break;
    }
}

}  // namespace tolvane::app_menu
