/*
 * Checks the shortcuts overlay: which rows a filter leaves, how the card is sized and laid out at
 * different window sizes, what closes it, and when its rows are rebuilt. The filter and height
 * rules are tested directly through sections() and card_height(). The rest runs frames through the
 * Overlay fixture, whose overlay object persists between frames, and looks up the recorded widgets
 * by id or role. Tests that click run a frame first, because the target's rect comes from that
 * frame's records.
 */
#include "app/menus/shortcuts_overlay.h"

#include <gtest/gtest.h>

#include "tests/support/ui_harness.h"

namespace tolvane::shortcuts_overlay {
namespace {

using actions::Action;

// The longest column sets the height, at 32 a row plus 153: for "t" that is 5 rows, 313. With no
// match one row's height remains. A blank filter counts as empty, upper case matches too, and a
// section without rows keeps its place.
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
  explicit Overlay(ui::Vec2 size = {1200, 800}) : h(test::UiOptions{size}) {}
  test::UiHarness h;
  ShortcutsOverlay overlay;
  keymap::Overrides overrides;
  std::vector<Action> actions;
  std::optional<ui::Rect> content;  // the whole screen when absent
  // Returns what show() returns, true when the overlay is to close. The actions are cleared first,
  // so they always belong to the last frame.
  bool frame() {
    actions.clear();
    return h.frame([&](test::UiFrame& f) {
      return overlay.show(f.ui, content.value_or(f.screen), f.palette, overrides, actions);
    });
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
  // The width is capped at 960, as 1200 - 48 would be 1152, and centring leaves (1200 - 960) / 2 =
  // 120 at the left.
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
  // The filter belongs to the overlay object, so closing must leave it for the next opening.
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
    // The backdrop point is clear of the card, which starts at x 120 and, with 8 rows, ends at y
    // 72 + 409 = 481.
    o.h.click(backdrop ? ui::Vec2{10, 790} : close->rect.center());
    EXPECT_TRUE(o.frame());
    EXPECT_TRUE(o.actions.empty());
  }
}

bool inside(const ui::Rect& r, const ui::Rect& outer) {
  return r.min.x >= outer.min.x && r.min.y >= outer.min.y && r.max.x <= outer.max.x && r.max.y <= outer.max.y;
}

TEST(ShortcutsOverlay, FitsNarrowWindows) {
  // At 1000 the margins of 48 leave 952, exactly three columns of 280, two gaps of 32 and 24 at
  // each side; 999 is one point short of that.
  for (const float width : {620.0f, 700.0f, 820.0f, 900.0f, 999.0f, 1000.0f, 1400.0f}) {
    Overlay o({width, 700});
    o.frame();
    const ui::WidgetRecord* card = o.h.find(ui::Id("shortcuts-card"));
    ASSERT_NE(card, nullptr) << width;
    const ui::Rect window{{0, 0}, {width, 700}};
    EXPECT_TRUE(inside(card->rect, window)) << width;
    std::vector<ui::Rect> rows;
    std::size_t keycaps = 0;
    for (const ui::WidgetRecord& w : o.h.widgets()) {
      if (w.role != ui::Role::Row && w.role != ui::Role::Keycap) continue;
      EXPECT_TRUE(inside(w.rect, card->rect)) << width << " " << w.label;
      EXPECT_TRUE(inside(w.rect, window)) << width << " " << w.label;
      if (w.role == ui::Role::Row) rows.push_back(w.rect);
      else ++keycaps;
    }
    // All rows of the unfiltered sections, 5 + 6 + 8, so none may be dropped to make the card fit.
    // A chord can take several keycaps, hence only a lower bound for those.
    EXPECT_EQ(rows.size(), 19u) << width;
    EXPECT_GE(keycaps, 19u) << width;
    // Columns side by side or stacked, never over each other.
    for (std::size_t a = 0; a < rows.size(); ++a)
      for (std::size_t b = a + 1; b < rows.size(); ++b)
        EXPECT_FALSE(rows[a].intersection(rows[b]).is_positive()) << width << " rows " << a << " and " << b;
  }
}

TEST(ShortcutsOverlay, ColumnsScrolledInALowWindowComeBackWhenItGrows) {
  Overlay o({1200, 800});
  // Narrows only the area given to the overlay; the window itself stays 1200 by 800.
  o.content = ui::Rect{{0, 0}, {620, 420}};
  o.frame();
  o.h.move({300, 250});
  for (int i = 0; i < 10; ++i) {
    o.h.wheel({0, -3});
    o.frame();
  }
  const ui::WidgetRecord* jump = o.h.find(ui::Id("shortcuts-row").with("jump"));
  ASSERT_NE(jump, nullptr);
  // Unscrolled, the first row sits 101 below the card's top at 72. This makes sure there is an
  // offset to undo, or the rest would prove nothing.
  ASSERT_LT(jump->rect.min.y, 72 + 101) << "the columns scrolled";
  // Tall enough for every row: the offset goes back, and a frame is asked
  // for to show it.
  o.content.reset();
  o.frame();
  EXPECT_EQ(o.h.repaint_after(), 0.0);
  o.frame();
  jump = o.h.find(ui::Id("shortcuts-row").with("jump"));
  ASSERT_NE(jump, nullptr);
  EXPECT_EQ(jump->rect.min.y, 72 + 101);
}

TEST(ShortcutsOverlay, FullWidthKeepsThreeColumnsOf280) {
  Overlay o({1200, 800});
  o.frame();
  const ui::WidgetRecord* card = o.h.find(ui::Id("shortcuts-card"));
  ASSERT_NE(card, nullptr);
  const char* firsts[] = {"jump", "verse", "translation"};
  for (std::size_t i = 0; i < 3; ++i) {
    const ui::WidgetRecord* row = o.h.find(ui::Id("shortcuts-row").with(firsts[i]));
    ASSERT_NE(row, nullptr) << firsts[i];
    // The step of 312 is a column of 280 and a gap of 32, so with the card at 120 the columns
    // start at 144, 456 and 768.
    EXPECT_EQ(row->rect.min.x, card->rect.min.x + 24 + 312 * static_cast<float>(i)) << firsts[i];
    EXPECT_EQ(row->rect.min.y, card->rect.min.y + 101) << firsts[i];
    EXPECT_EQ(row->rect.width(), 280) << firsts[i];
  }
}

// The steps run in order on one overlay, each starting from the state the last one left. The steps
// that change nothing therefore also show that the rows built just before are reused, even with a
// filter or an override set.
TEST(ShortcutsOverlay, RowsAreBuiltAgainOnlyWhenWhatTheyShowChanges) {
  struct Step {
    const char* what;
    void (*change)(Overlay&);
    bool builds;
  };
  const Step steps[] = {
      {"nothing", [](Overlay&) {}, false},
      {"the filter", [](Overlay& o) { o.overlay.filter = "verse"; }, true},
      {"nothing again", [](Overlay&) {}, false},
      {"a chord", [](Overlay& o) { o.overrides["jump"] = "cmd+shift+J"; }, true},
      {"the width", [](Overlay& o) { o.content = ui::Rect{{0, 0}, {700, 800}}; }, true},
      {"nothing at last", [](Overlay&) {}, false},
  };
  Overlay o;
  o.frame();
  ASSERT_EQ(o.overlay.builds(), 1u);
  for (const Step& s : steps) {
    // Compared with the count just before the step, so a change must cause exactly one build, not
    // merely at least one.
    const std::size_t before = o.overlay.builds();
    s.change(o);
    o.frame();
    EXPECT_EQ(o.overlay.builds(), before + (s.builds ? 1 : 0)) << s.what;
  }
}

}  // namespace
}  // namespace tolvane::shortcuts_overlay
