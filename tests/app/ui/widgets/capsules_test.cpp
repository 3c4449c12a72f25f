/*
 * Checks toolbar buttons, the capsule that groups them and the divider between them, by drawing
 * them in a UiHarness and reading back rects, colours, clicks and tooltips. A capsule places its
 * buttons from left to right and returns one response for each, in the same order. The expected
 * positions are built up by the same walk, adding a button width and, where asked for, one point
 * of divider. Hover washes and tooltips depend on the harness's clock, so those tests draw a
 * frame, advance the time and draw again.
 */
#include "app/ui/widgets/capsules.h"

#include <vector>

#include <gtest/gtest.h>

#include "app/ui/icons.h"
#include "tests/support/ui_harness.h"

namespace tolvane::widgets {
namespace {

using test::UiFrame;
using test::UiHarness;
using ui::Rect;
using ui::Vec2;

// Rebuilds the id a toolbar button gives itself. The label is part of it, so changing a label also
// changes the id.
ui::Id button_id(std::string_view label) { return ui::Id().with("toolbar-button").with(label); }

TEST(Capsules, ButtonCapsuleLaysOutItsButtonsAndDividers) {
  struct Case {
    std::size_t items;
    bool dividers;
    float button_width;
    float capsule_width;
  };
  // Dividers stand only between buttons: three of 36 with two dividers make 110, and a single
  // button has none. With no items the width must be 0, where an unsigned count minus one would
  // wrap round.
  const Case cases[] = {
      {3, true, 36, 110}, {3, false, 36, 108}, {1, true, 40, 40}, {0, true, 36, 0}, {0, false, 36, 0},
  };
  const char* const labels[] = {"Back", "Forward", "Search"};
  for (const Case& c : cases) {
    UiHarness h;
    std::vector<CapsuleItem> items;
    for (std::size_t i = 0; i < c.items; ++i) items.push_back({labels[i], icons::search, true, false});
    auto [rect, responses] = h.frame([&](UiFrame& f) {
      return button_capsule(f.ui, f.palette, c.dividers, items, 100, 50, c.button_width);
    });
    SCOPED_TRACE(testing::Message() << c.items << " items, dividers " << c.dividers);
    // The arguments 100 and 50 are the left edge and the vertical centre. The height stays 32 even
    // when the capsule is empty.
    EXPECT_EQ(rect, (Rect{{100, 34}, {100 + c.capsule_width, 66}}));
    ASSERT_EQ(responses.size(), c.items);
    float x = 100;
    for (std::size_t i = 0; i < c.items; ++i) {
      const Rect want{{x, 34}, {x + c.button_width, 66}};
      EXPECT_EQ(responses[i].rect, want);
      const ui::WidgetRecord* w = h.find(button_id(labels[i]));
      ASSERT_NE(w, nullptr);
      EXPECT_EQ(w->role, ui::Role::Button);
      EXPECT_EQ(w->label, labels[i]);
      EXPECT_EQ(w->rect, want);
      if (c.dividers && i > 0) {
        // The divider takes the point just before the button. The second button starts at 100 + 36
        // + 1 = 137, so its divider is sampled at 136.5.
        EXPECT_TRUE(h.covers({x - 0.5f, 50}, h.palette().separator)) << "divider before " << i;
      }
      x += c.button_width + (c.dividers ? 1 : 0);
    }
    // The glass face.
    if (c.items > 0) {
      // Two points below the top edge, where the face shows above the icon.
      EXPECT_TRUE(h.covers({101 + c.button_width / 2, 36}, h.palette().glass));
    }
    // Neither the capsule nor its dividers may be recorded as buttons.
    EXPECT_EQ(h.all(ui::Role::Button).size(), c.items);
  }
}

TEST(Capsules, DividerIsOnePointBySixteen) {
  UiHarness h;
  h.frame([](UiFrame& f) { capsule_divider(f.painter, f.palette, 40, 100); });
  const Colour sep = h.palette().separator;
  // Samples lie half a point inside or outside the edges, as a point exactly on an edge would be
  // ambiguous. Centred on 100 and 16 high, the divider runs from 92 to 108.
  EXPECT_TRUE(h.covers({40.5f, 92.5f}, sep));
  EXPECT_TRUE(h.covers({40.5f, 107.5f}, sep));
  EXPECT_FALSE(h.covers({40.5f, 108.5f}, sep));
  EXPECT_FALSE(h.covers({41.5f, 100}, sep));
}

// Active wins over hovered for the face, even when the button is disabled, while disabled wins
// over active for the icon. Hover alone shows only on an enabled button.
TEST(Capsules, ToolbarButtonLooksByState) {
  const Rect rect{{100, 100}, {136, 132}};
  const Vec2 inside{118, 104};  // on the face, off the icon
  struct Case {
    bool enabled, active, hovered;
    // Pointers to members, as the palette belongs to the harness, which is created later for each
    // case.
    Colour theme::Palette::*face;  // none: no background
    Colour theme::Palette::*icon;
  };
  using P = theme::Palette;
  const Case cases[] = {
      {true, true, false, &P::accent_soft, &P::accent},
      {false, true, true, &P::accent_soft, &P::ink_3},
      {false, false, true, nullptr, &P::ink_3},
      {true, false, false, nullptr, &P::ink},
      {true, false, true, &P::fill, &P::ink},
  };
  for (const Case& c : cases) {
    UiHarness h;
    const P& p = h.palette();
    if (c.hovered) h.move(inside);
    auto show = [&](UiFrame& f) {
      return toolbar_button(f.ui, rect, f.palette, "Sidebar", c.enabled, c.active, icons::sidebar);
    };
    h.frame(show);
    h.advance(0.1);  // the hover wash is in
    h.frame(show);
    SCOPED_TRACE(testing::Message() << "enabled " << c.enabled << " active " << c.active
                                    << " hovered " << c.hovered);
    if (c.face != nullptr) {
      EXPECT_TRUE(h.covers(inside, p.*c.face));
    }
    // The other faces must be absent, so that a wash laid over the active face would be noticed.
    for (auto other : {&P::accent_soft, &P::fill, &P::fill_strong})
      if (other != c.face) {
        EXPECT_FALSE(h.covers(inside, p.*other));
      }
    EXPECT_TRUE(h.painted_colour_in(rect, p.*c.icon));
    for (auto other : {&P::accent, &P::ink, &P::ink_3})
      if (other != c.icon) {
        EXPECT_FALSE(h.painted_colour_in(rect, p.*other));
      }

    // Only an enabled button takes the click.
    h.click(inside);
    EXPECT_EQ(h.frame(show).clicked, c.enabled);
    // Still the state passed in, although a click has just been handled: the button does not
    // toggle itself, so the caller has to.
    EXPECT_EQ(h.find(button_id("Sidebar"))->selected, c.active);
  }
}

TEST(Capsules, TooltipAfterTheDelayOnlyWhileEnabled) {
  for (bool enabled : {true, false}) {
    UiHarness h;
    const Rect rect{{10, 10}, {46, 42}};
    auto show = [&](UiFrame& f) {
      toolbar_button(f.ui, rect, f.palette, "Search", enabled, false, icons::search);
    };
    h.move({20, 20});
    h.frame(show);
    // The first frame starts the hover time. Nothing may show at 0.3 seconds, but the tooltip must
    // be there at 0.36, so the delay lies between the two.
    h.advance(0.3);
    h.frame(show);
    EXPECT_FALSE(h.tooltip());
    h.advance(0.06);
    h.frame(show);
    if (enabled) {
      ASSERT_TRUE(h.tooltip());
      EXPECT_EQ(h.tooltip()->text, "Search");
    } else {
      EXPECT_FALSE(h.tooltip());
    }
  }
}

}  // namespace
}  // namespace tolvane::widgets
