#include "app/menus/shortcuts_overlay.h"

#include <gtest/gtest.h>

#include "tests/support/ui_harness.h"

namespace tolvane::shortcuts_overlay {
namespace {

using actions::Action;

TEST(ShortcutsOverlay, SectionsAndHeightFollowTheFilter) {
  struct Case {
    std::string filter;
    std::array<std::size_t, 3> rows;
    float height;
  };
  const Case cases[] = {
      {"", {5, 6, 8}, 8 * 32 + 153},
      {"   ", {5, 6, 8}, 8 * 32 + 153},
      {"BOOKMARK", {0, 1, 0}, 32 + 153},
      {"t", {3, 5, 5}, 5 * 32 + 153},
      {"nothing like it", {0, 0, 0}, 32 + 153},
  };
  for (const Case& c : cases) {
    const auto s = sections(c.filter);
    EXPECT_EQ(s[0].name, "Navigate");
    EXPECT_EQ(s[2].name, "View");
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(s[i].rows.size(), c.rows[i]) << c.filter << " " << i;
    EXPECT_EQ(card_height(s), c.height) << c.filter;
  }
}

struct Overlay {
  test::UiHarness h;
  ShortcutsOverlay overlay;
  keymap::Overrides overrides;
  std::vector<Action> actions;
  bool frame() {
    actions.clear();
    return h.frame([&](test::UiFrame& f) { return overlay.show(f.ui, f.screen, f.palette, overrides, actions); });
  }
};

TEST(ShortcutsOverlay, DrawsEveryHeadingAndTheUsersChords) {
  Overlay o;
  o.overrides["jump"] = "cmd+shift+J";
  o.overlay.filter = "jump";
  EXPECT_FALSE(o.frame());
  for (int i = 0; i < 3; ++i) EXPECT_NE(o.h.find(ui::Id("shortcuts-heading", i)), nullptr);
  const ui::WidgetRecord* card = o.h.find(ui::Id("shortcuts-card"));
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->rect.height(), 32 + 153);
  EXPECT_EQ(card->rect.min.y, 72);
  EXPECT_EQ(card->rect.width(), std::min(1200.0f - 48, 960.0f));
  EXPECT_EQ(card->rect.min.x, 120);
  EXPECT_NE(o.h.find(ui::Id("shortcuts-row").with("jump")), nullptr);
  // The user's chord, not the default's.
  EXPECT_NE(o.h.find(ui::Role::Keycap, "J"), nullptr);
  EXPECT_EQ(o.h.find(ui::Role::Keycap, "K"), nullptr);
}

TEST(ShortcutsOverlay, ClosesOnEscapeAndKeepsTheFilter) {
  Overlay o;
  o.overlay.filter = "zzz";
  o.frame();
  EXPECT_NE(o.h.find(ui::Id("shortcuts-empty")), nullptr);
  o.h.press_key(ui::Key::Escape);
  EXPECT_TRUE(o.frame());
  EXPECT_EQ(o.overlay.filter, "zzz");
}

TEST(ShortcutsOverlay, CustomizeOpensTheShortcutsPageAndCloses) {
  Overlay o;
  o.frame();
  const ui::WidgetRecord* b = o.h.find(ui::Id("customize-shortcuts"));
  ASSERT_NE(b, nullptr);
  o.h.click(b->rect.center());
  EXPECT_TRUE(o.frame());
  EXPECT_EQ(o.actions, std::vector<Action>{Action::OpenSettings{3}});
}

TEST(ShortcutsOverlay, BackdropAndCloseButtonClose) {
  for (const bool backdrop : {true, false}) {
    Overlay o;
    o.frame();
    const ui::WidgetRecord* close = o.h.find(ui::Id("close-shortcuts"));
    ASSERT_NE(close, nullptr);
    o.h.click(backdrop ? ui::Vec2{10, 790} : close->rect.center());
    EXPECT_TRUE(o.frame());
    EXPECT_TRUE(o.actions.empty());
  }
}

}  // namespace
}  // namespace tolvane::shortcuts_overlay
