/*
 * Tests the application menu through a UI harness: its table of items, its shortcut labels, and
 * its handling of keys and pointer. Input is handed to the harness, a frame then lets the menu
 * react and draw, and the test reads the menu's state or finds widgets by id. A chosen item is not
 * carried out here; it waits in the menu until poll hands it over as an action or a window
 * command.
 */
#include "app/menus/app_menu.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "tests/support/ui_harness.h"

namespace tolvane::app_menu {
namespace {

using actions::Action;
using ui::Key;
using ui::Mods;

struct MenuHarness {
  test::UiHarness h;
  AppMenu menu;
  keymap::Overrides overrides;

  // Keys are handled before the menu is shown, so a frame already draws what its own key press
  // changed.
  void frame() {
    h.frame([&](test::UiFrame& f) {
      menu.keys(f.input);
      menu.show(f.ui, f.palette, button_rect(f.screen, 52), overrides);
    });
  }
  void key(Key k, Mods m = {}) {
    h.press_key(k, m);
    frame();
  }
  // Drops the window commands; a test that needs those polls the menu itself.
  std::vector<Action> poll() {
    std::vector<Action> actions;
    std::vector<WindowCommand> commands;
    menu.poll(actions, commands);
    return actions;
  }
};

TEST(AppMenu, EveryItemHasAnActionOrAWindowCommand) {
  std::size_t items = 0;
  for (const Menu& m : MENUS)
    for (const Item& it : m.items) {
      if (it.id.empty()) continue;
      ++items;
      // Comparing the two flags with != is an exclusive or: an item with neither target, or with
      // both, fails.
      EXPECT_TRUE(action_for(it.id).has_value() != window_command_for(it.id).has_value()) << it.id;
    }
  EXPECT_EQ(items, 32u);
  EXPECT_EQ(MENUS[0].title, "Tolvane");
  EXPECT_EQ(MENUS[5].title, "Help");
  EXPECT_EQ(action_for("about"), Action(Action::OpenSettings{6}));
  EXPECT_FALSE(action_for("services"));
}

TEST(AppMenu, KeyLabelsFollowTheUsersShortcuts) {
  keymap::Overrides overrides;
  const Item* jump = nullptr;
  const Item* back = nullptr;
  for (const Item& it : MENUS[3].items) {
    if (it.id == "jump") jump = &it;
    if (it.id == "back") back = &it;
  }
  ASSERT_TRUE(jump && back);
  EXPECT_EQ(key_label(*jump, overrides), "Ctrl+K");
  // The label has its own names and order: cmd is shown as Ctrl, and Ctrl comes first although the
  // override names shift first.
  overrides["jump"] = "shift+cmd+G";
  EXPECT_EQ(key_label(*jump, overrides), "Ctrl+Shift+G");
  // An empty override removes the shortcut; it does not bring back the default Ctrl+K.
  overrides["jump"] = "";
  EXPECT_EQ(key_label(*jump, overrides), "");
  EXPECT_EQ(key_label(*back, overrides), "Ctrl+[");
}

TEST(AppMenu, KeyboardWalk) {
  MenuHarness m;
  m.frame();
  m.key(Key::F10);
  ASSERT_TRUE(m.menu.is_open());
  EXPECT_EQ(m.menu.title_highlight, 0u);
  EXPECT_FALSE(m.menu.menu);
  // Up from title 0 wraps to 5, then three presses down go to 0, 1 and 2.
  m.key(Key::ArrowUp);
  EXPECT_EQ(m.menu.title_highlight, 5u);  // wraps
  m.key(Key::ArrowDown);
  m.key(Key::ArrowDown);
  m.key(Key::ArrowDown);
  EXPECT_EQ(m.menu.title_highlight, 2u);  // View
  m.key(Key::ArrowRight);
  EXPECT_EQ(m.menu.menu, 2u);
  EXPECT_EQ(m.menu.item_highlight, 0u);  // Match System
  m.key(Key::ArrowUp);
  EXPECT_EQ(m.menu.item_highlight, 15u);  // wraps to Full Screen
  m.key(Key::ArrowUp);
  EXPECT_EQ(m.menu.item_highlight, 13u);  // the separator is skipped
  m.key(Key::ArrowLeft);
  EXPECT_FALSE(m.menu.menu);
  EXPECT_EQ(m.menu.title_highlight, 2u);
  m.key(Key::Escape);
  EXPECT_FALSE(m.menu.is_open());
}

TEST(AppMenu, AltLetterOpensAMenuAndReturnChooses) {
  MenuHarness m;
  m.frame();
  m.key(Key::G, Mods::option());
  ASSERT_TRUE(m.menu.is_open());
  EXPECT_EQ(m.menu.menu, 3u);
  EXPECT_EQ(m.menu.item_highlight, 0u);
  EXPECT_NE(m.h.find(ui::Id("app-menu-item").with("jump")), nullptr);
  m.key(Key::Enter);
  EXPECT_FALSE(m.menu.is_open());
  EXPECT_EQ(m.poll(), std::vector<Action>{Action::Jump{}});
  m.key(Key::Escape);  // closed: not the menu's
}

TEST(AppMenu, QueuedChoicesAllArriveInOrder) {
  MenuHarness m;
  m.menu.queue("bigger");
  // The same choice twice gives two actions; duplicates are kept.
  m.menu.queue("bigger");
  m.menu.queue("quit");
  // An unknown id is dropped without an error.
  m.menu.queue("no-such-item");
  std::vector<Action> actions;
  std::vector<WindowCommand> commands;
  m.menu.poll(actions, commands);
  EXPECT_EQ(actions, (std::vector<Action>{Action::TextSize{1}, Action::TextSize{1}}));
  EXPECT_EQ(commands, std::vector<WindowCommand>{WindowCommand::Quit});
  EXPECT_TRUE(m.poll().empty());
}

TEST(AppMenu, PointerOpensAMenuAndClicksAnItem) {
  MenuHarness m;
  m.frame();
  const ui::WidgetRecord* button = m.h.find(ui::Id("app-menu-button"));
  ASSERT_NE(button, nullptr);
  // The lookup finds what a drawn frame recorded, so a frame comes first, and the click takes
  // effect in the next one.
  m.h.click(button->rect.center());
  m.frame();
  ASSERT_TRUE(m.menu.is_open());
  EXPECT_FALSE(m.menu.title_highlight);  // opened by the pointer
  m.frame();
  const ui::WidgetRecord* file = m.h.find(ui::Id("app-menu-title", 1));
  ASSERT_NE(file, nullptr);
  // Moving over a title is enough to open its menu once the bar is open.
  m.h.move(file->rect.center());
  m.frame();
  EXPECT_EQ(m.menu.menu, 1u);
  m.frame();
  const ui::WidgetRecord* item = m.h.find(ui::Id("app-menu-item").with("export_json"));
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->label, "Export Notes as JSON\u2026");
  m.h.click(item->rect.center());
  m.frame();
  EXPECT_FALSE(m.menu.is_open());
  EXPECT_EQ(m.poll(), std::vector<Action>{Action::Export{0}});

  // A press elsewhere closes it.
  m.key(Key::F10);
  m.h.click({900, 700});
  m.frame();
  EXPECT_FALSE(m.menu.is_open());
}

// Its rows carry no icons, so their labels start at the rows' inset.
TEST(AppMenu, LabelsStartAtTheRowsInsetWithoutAnIconGap) {
  MenuHarness m;
  m.frame();
  m.h.click(m.h.find(ui::Id("app-menu-button"))->rect.center());
  m.frame();
  m.frame();
  const ui::WidgetRecord* file = m.h.find(ui::Id("app-menu-title", 1));
  ASSERT_NE(file, nullptr);
  m.h.move(file->rect.center());
  m.frame();
  m.frame();
  for (const ui::Id& id : {ui::Id("app-menu-title", 1), ui::Id("app-menu-item").with("export_json")}) {
    const ui::WidgetRecord* row = m.h.find(id);
    ASSERT_NE(row, nullptr) << id.text();
    // Starts far to the right, so a row without any glyph fails the check below instead of passing
    // by chance.
    float left = 1e9f;
    for (const test::Quad& q : m.h.glyph_quads())
      if (row->rect.contains(q.min) && row->rect.contains(q.max)) left = std::min(left, q.min.x);
    EXPECT_NEAR(left, row->rect.min.x + 10, 2) << id.text();
  }
}

}  // namespace
}  // namespace tolvane::app_menu
