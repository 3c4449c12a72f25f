/*
 * Checks the compare popover in two layers: its row list and card placement as plain functions,
 * then the drawn popover through the test harness. The drawn tests share a rhythm: one frame lays
 * out the widgets, a click or key is queued, and the next frame acts on it. That frame's result
 * tells whether the popover closes, and what it wants done is appended to a shared action list.
 */
#include "app/popups/compare_popover.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include "tests/core/study/study_support.h"
#include "tests/support/ui_harness.h"

namespace tolvane::compare_popover {
namespace {

using A = actions::Action;

// Book ids count from zero, so 42 is John, the 43rd book.
constexpr books::VerseRef JOHN_3_16{books::BookId{42}, 3, 16};
const ui::Rect CONTENT{{0, 0}, {1200, 800}};

TEST(ComparePopover, RowsStartWithTheCurrentTranslation) {
  test::TempFolder dir;
  const library::Library lib = library::Library::open(dir.path(), library::no_change());
  const std::vector<Row> r = rows(lib, "web", JOHN_3_16);
  ASSERT_EQ(r.size(), lib.entries().size());
  EXPECT_EQ(r[0].id, "web");
  EXPECT_EQ(r[0].abbrev, "WEB");
  for (std::size_t i = 1; i < r.size(); ++i) EXPECT_NE(r[i].id, "web");
  // A current translation that is not there has no row.
  EXPECT_EQ(rows(lib, "gone", JOHN_3_16).size(), lib.entries().size());
}

// The card takes 118 points plus its rows, 286 for three rows of 56. In the second case the room
// below is 800 - (730 + 12) - 16 = 42 and above it is 700 - 12 - 52 - 8 = 628, so the card goes
// above.
TEST(ComparePopover, PlacementBelowAboveAndCut) {
  const std::vector<float> three{56, 56, 56};
  struct Case {
    const char* name;
    ui::Rect anchor;
    bool below;
    std::size_t shown;
  };
  const Case cases[] = {
      {"room below", {{500, 100}, {700, 130}}, true, 3},
      {"near the bottom: above", {{500, 700}, {700, 730}}, false, 3},
      // Below: 800 - (412 + 12) - 16 = 360; above: 370 - 12 - 52 - 8 = 298;
      // 118 + 168 fits below.
      {"fits below", {{500, 370}, {700, 412}}, true, 3},
  };
  for (const Case& c : cases) {
    const Placement p = place(CONTENT, c.anchor, three);
    EXPECT_EQ(p.below, c.below) << c.name;
    EXPECT_EQ(p.shown, c.shown) << c.name;
    EXPECT_FLOAT_EQ(p.card.height(), 118 + 56.0f * static_cast<float>(p.shown)) << c.name;
  }
  // Too little room: only what fits, but always the first row.
  const ui::Rect small{{0, 0}, {1200, 300}};
  // Below leaves 300 - (160 + 12) - 16 = 112 and above 140 - 12 - 52 - 8 = 68, while a card of one
  // row needs 118 + 56 = 174.
  const Placement cut = place(small, {{500, 140}, {700, 160}}, three);
  EXPECT_EQ(cut.shown, 1u);
  const Placement one = place({{0, 0}, {1200, 100}}, {{500, 40}, {700, 60}}, three);
  EXPECT_EQ(one.shown, 1u);
  // Held 12 points inside at both sides.
  EXPECT_FLOAT_EQ(place(CONTENT, {{0, 100}, {10, 120}}, three).card.min.x, 12);
  EXPECT_FLOAT_EQ(place(CONTENT, {{1190, 100}, {1200, 120}}, three).card.max.x, 1200 - 12);
  EXPECT_EQ(place(CONTENT, {{500, 100}, {700, 130}}, {}).card.height(), 118);
  // A verse scrolled out of sight, above the window or below it: the card,
  // its title and close button stay inside, under the toolbar.
  for (const ui::Rect& gone : {ui::Rect{{500, -400}, {700, -370}}, ui::Rect{{500, 1400}, {700, 1430}}}) {
    const Placement p = place(CONTENT, gone, three);
    EXPECT_GE(p.card.min.y, CONTENT.min.y + 52) << gone.min.y;
    EXPECT_LE(p.card.max.y, CONTENT.max.y) << gone.min.y;
  }
}

// dir stands before lib because members are built in order and the library opens in that folder.
struct Shown {
  test::TempFolder dir;
  library::Library lib = library::Library::open(dir.path(), library::no_change());
  app::Settings settings;
  test::UiHarness h;
  ComparePopover pop{JOHN_3_16};
  std::vector<A> actions;
  const ui::Rect anchor{{400, 100}, {700, 130}};
  bool show() {
    return h.frame([&](test::UiFrame& f) { return pop.show(f.ui, f.palette, lib, settings, anchor, actions); });
  }
  // Looks the widget up as the last frame drew it, so a show() must come first; the next show()
  // handles the press. A failed ASSERT leaves this function, not the calling test.
  void click(const ui::Id& id) {
    const ui::WidgetRecord* w = h.find(id);
    ASSERT_NE(w, nullptr) << id.text();
    h.click(w->rect.center());
  }
};

TEST(ComparePopover, CopyPutsEveryRowOnTheClipboard) {
  Shown s;
  s.show();
  s.click(ui::Id("compare-copy"));
  EXPECT_FALSE(s.show());
  const std::string clip = ImGui::GetClipboardText();
  EXPECT_TRUE(clip.starts_with("John 3:16\nKJV: For God so loved")) << clip;
  // A heading and one line per translation, with no newline after the last, give as many newlines
  // as there are translations.
  EXPECT_EQ(std::count(clip.begin(), clip.end(), '\n'), static_cast<long>(s.lib.entries().size()));
  ASSERT_EQ(s.actions.size(), 1u);
  EXPECT_EQ(s.actions[0], A{A::Toast{"Copied John 3:16 in 7 translations"}});
}

TEST(ComparePopover, RowsSwitchAndParallelAddsTheShownOnes) {
  Shown s;
  s.show();
  s.click(ui::Id("compare-row", "kjv"));  // the current one: nothing
  EXPECT_FALSE(s.show());
  s.click(ui::Id("compare-row", "web"));
  EXPECT_FALSE(s.show());
  ASSERT_EQ(s.actions.size(), 1u);
  EXPECT_EQ(s.actions[0], A{A::SetTranslation{"web"}});
  s.actions.clear();
  s.click(ui::Id("compare-parallel"));
  EXPECT_TRUE(s.show());
  ASSERT_GE(s.actions.size(), 2u);
  EXPECT_EQ(s.actions[0], A{A::ToggleParallel{}});
  // The columns to add follow the toggle, and kjv, the current translation, is not among them.
  for (std::size_t i = 1; i < s.actions.size(); ++i) {
    ASSERT_TRUE(s.actions[i].is<A::AddColumn>());
    EXPECT_NE(s.actions[i].get_if<A::AddColumn>()->id, "kjv");
  }
}

TEST(ComparePopover, ClosesOnEscapeOrAPressOutsideButNotOnTheAnchor) {
  Shown s;
  s.show();
  s.h.click(s.anchor.center());
  EXPECT_FALSE(s.show());
  s.h.click({20, 780});
  EXPECT_TRUE(s.show());
  s.h.press_key(ui::Key::Escape);
  EXPECT_TRUE(s.show());
  // The popover consumes Escape, so code that asks for the key after it does not act on the same
  // press.
  EXPECT_FALSE(s.h.input().key_pressed(ui::Key::Escape));
}

}  // namespace
}  // namespace tolvane::compare_popover
