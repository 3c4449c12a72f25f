/*
 * Checks the block shown where a page has no content: an icon in a circle, a heading, a body text,
 * a row of buttons and lines of shortcut tips. heading_block only measures, so its heights and
 * line breaks are tested with a bare painter. show draws the block in a harness frame and returns
 * one response per button, in the order of the list. The placement tests read those responses
 * together with the recorded widgets, and the click test feeds the pointer between frames.
 */
#include "app/pages/empty.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/support/ui_harness.h"

namespace tolvane::pages {
namespace {

using widgets::Button;
using widgets::ButtonStyle;

// The horizontal middle and the top edge handed to show; the expected positions below are worked
// out from these two.
constexpr float CENTRE = 600;
constexpr float TOP = 100;

// The heading is short enough for one line of 28 at the widths used here, which the height sums
// rely on.
Empty block() {
  Empty e;
  e.icon = icons::cloud_slash;
  e.heading = "Nothing here yet";
  e.body = "Pick a chapter to start reading.";
  return e;
}

// Holds the responses of the latest frame only. A frame has to run before rect, which looks a
// label up among the recorded widgets.
struct Shown {
  test::UiHarness h;
  std::vector<ui::Response> responses;

  void frame(const Empty& e, float width = 600) {
    responses = h.frame([&](test::UiFrame& f) { return e.show(f.ui, f.palette, CENTRE, TOP, width); });
  }
  ui::Rect rect(std::string_view label) const {
    const ui::WidgetRecord* w = h.find_label(label);
    if (w == nullptr) {
      // A fatal assertion cannot be used in a function that returns a value, so a missing label is
      // recorded as a failure and an empty rectangle lets the test go on.
      ADD_FAILURE() << "nothing labelled " << label;
      return {};
    }
    return w->rect;
  }
};

TEST(EmptyState, HeightCountsHeadingBodyButtonsAndTipLines) {
  test::UiHarness h;
  ui::Painter measure(h.fonts(), 1);
  Empty plain = block();
  const HeadingBlock base = heading_block(plain, measure, 600);
  // The 72 are the 68 from the block's top to the heading and the 4 between heading and body, as
  // the placement test further down finds them.
  EXPECT_FLOAT_EQ(base.height, base.heading->height() + base.body->height() + 72);
  EXPECT_FLOAT_EQ(base.heading->height(), 28);

  Empty with_button = plain;
  with_button.buttons.push_back({.label = "Open John 1"});
  // A button row adds 48. Button centres lie 32 below the body, which leaves 16 from the centre to
  // the block's end.
  EXPECT_FLOAT_EQ(heading_block(with_button, measure, 600).height, base.height + 48);

  // Two tips that cannot share a line at this width.
  Empty with_tips = with_button;
  with_tips.tips = {{{"B"}, "Bookmark the selected verse"}, {{"1", "6"}, "Highlight the selected verse"}};
  const HeadingBlock narrow = heading_block(with_tips, measure, 250);
  ASSERT_EQ(narrow.tip_lines.size(), 2u);
  // Two tip lines of 28 and a gap of 16 add 72. The block without tips is measured at 250 as well,
  // because its body may wrap differently there than at 600.
  EXPECT_FLOAT_EQ(narrow.height, heading_block(with_button, measure, 250).height + 2 * 28 + 16);
  // Wide enough: one line, the tips 24 apart.
  const HeadingBlock wide = heading_block(with_tips, measure, 2000);
  ASSERT_EQ(wide.tip_lines.size(), 1u);
  EXPECT_FLOAT_EQ(wide.tip_lines[0].width, wide.tip_widths[0] + 24 + wide.tip_widths[1]);

  // A heading never takes more than two lines.
  Empty tall = plain;
  for (int i = 0; i < 40; ++i) tall.heading += " and more words";
  // Two lines of 28 make 56; the rest of the heading is cut and the layout marked as elided.
  EXPECT_FLOAT_EQ(heading_block(tall, measure, 300).heading->height(), 56);
  EXPECT_TRUE(heading_block(tall, measure, 300).heading->elided);
}

TEST(EmptyState, BodyWrapsAtTheNarrowerOfMaxWidthAndWidth) {
  test::UiHarness h;
  ui::Painter measure(h.fonts(), 1);
  Empty e = block();
  e.body.clear();
  for (int i = 0; i < 30; ++i) e.body += "word ";
  e.max_width = 200;
  EXPECT_LE(heading_block(e, measure, 600).body->width(), 200);
  // The lower bound shows that the lines fill most of the 200 allowed and do not break much
  // earlier.
  EXPECT_GT(heading_block(e, measure, 600).body->width(), 150);
  EXPECT_LE(heading_block(e, measure, 120).body->width(), 120);
}

TEST(EmptyState, PlacesHeadingBodyAndButtonRow) {
  Shown s;
  Empty e = block();
  e.buttons = {{.label = "Retry", .style = ButtonStyle::Secondary},
               {.label = "Read in KJV instead", .style = ButtonStyle::Link}};
  s.frame(e);
  const ui::Rect heading = s.rect(e.heading);
  const ui::Rect body = s.rect(e.body);
  EXPECT_NEAR(heading.center().x, CENTRE, 0.5f);
  // With a heading of 28 the body starts at 100 + 68 + 28 + 4 = 200.
  EXPECT_NEAR(body.min.y, TOP + 68 + heading.height() + 4, 0.01f);

  ASSERT_EQ(s.responses.size(), 2u);
  const ui::Rect retry = s.responses[0].rect, read = s.responses[1].rect;
  // Ids are made from the button's index, so they follow the order of the list and not the labels.
  EXPECT_EQ(s.responses[0].id, ui::Id("empty-button", 0));
  EXPECT_EQ(s.responses[1].id, ui::Id("empty-button", 1));
  EXPECT_FLOAT_EQ(retry.center().y, body.max.y + 32);
  EXPECT_FLOAT_EQ(read.min.x - retry.max.x, 8);
  // The text button's padding on the right is not counted: the row from
  // the raised button's edge to the link's text is what is centred.
  EXPECT_NEAR((retry.min.x + read.max.x - 14) / 2, CENTRE, 0.01f);

  // The circle behind the icon, tinted with the accent.
  const theme::Colour a = s.h.palette().accent;
  // All four channels, alpha included, are scaled to 12 percent and rounded, so a channel of 255
  // becomes 31. The circle is then found by this exact colour.
  auto tint = [](std::uint8_t v) { return static_cast<std::uint8_t>(std::lround(v * 0.12)); };
  const auto circle = s.h.painted_bounds({tint(a.r), tint(a.g), tint(a.b), tint(a.a)});
  ASSERT_TRUE(circle);
  EXPECT_NEAR(circle->min.y, TOP, 1);
  EXPECT_NEAR(circle->max.y, TOP + 56, 1);
  EXPECT_NEAR(circle->center().x, CENTRE, 1);
}

TEST(EmptyState, LoneTextButtonIsCentredOnItsText) {
  Shown s;
  Empty e = block();
  e.buttons = {{.label = "Clear search", .style = ButtonStyle::Link}};
  s.frame(e);
  ASSERT_EQ(s.responses.size(), 1u);
  // With no raised button beside it, the padding on both sides counts equally. Leaving out the
  // right-hand 14 here, as in the mixed row, would shift the button by 7.
  EXPECT_NEAR(s.responses[0].rect.center().x, CENTRE, 0.01f);
}

TEST(EmptyState, ButtonsAnswerClicksAndDisabledOnesDoNot) {
  Shown s;
  Empty e = block();
  e.buttons = {{.label = "Retrying\u2026", .style = ButtonStyle::Secondary, .enabled = false},
               {.label = "Go", .style = ButtonStyle::Primary}};
  s.frame(e);
  for (std::size_t i = 0; i < 2; ++i) {
    // The point is copied out first, because each following frame replaces the responses. The move
    // gets its own frame so that the button is hovered before the click arrives.
    const ui::Vec2 at = s.responses[i].rect.center();
    s.h.move(at);
    s.frame(e);
    s.h.click(at);
    s.frame(e);
    // Only the second button, the enabled one, may report the click.
    EXPECT_EQ(s.responses[i].clicked, i == 1) << i;
  }
}

}  // namespace
}  // namespace tolvane::pages
