/*
 * Checks the layout, hit testing and painting of segmented controls and pill tabs by drawing them
 * through a test harness and reading back what a frame recorded. Tests that need positions draw a
 * frame first, take the widget rectangles from it, then send pointer input and draw again, because
 * the result of a click comes from the frame drawn after it. Expected widths are measured with the
 * harness's own fonts, so they follow the font metrics rather than fixed numbers.
 */
#include "app/ui/widgets/segmented.h"

#include <array>

#include <gtest/gtest.h>

#include "tests/support/ui_harness.h"

namespace tolvane::widgets {
namespace {

using test::UiFrame;
using test::UiHarness;
using ui::Rect;
using ui::Vec2;

constexpr std::array<std::string_view, 3> SHAPES = {"Square", "Portrait", "Wide"};

// Lays the text out unwrapped and returns its width; the colour passed has no bearing on the
// measurement.
float width_of(UiHarness& h, std::string_view s, std::string_view family, float size = 13) {
  return h.fonts().layout_no_wrap(std::string(s), {std::string(family), size}, text::PLACEHOLDER)->width();
}

// The tests index the result by label, so they rely on the records coming in the same order as
// SHAPES.
std::vector<Rect> segment_rects(const UiHarness& h) {
  std::vector<Rect> out;
  for (const ui::WidgetRecord* w : h.all(ui::Role::Segment)) out.push_back(w->rect);
  return out;
}

TEST(Segmented, EqualSegmentsOverTheAvailableWidth) {
  UiHarness h({.dark = true});  // light `raised` is the paper's white
  const Rect region{{50, 40}, {356, 400}};  // 306 wide
  std::size_t selected = 1;
  auto show = [&](UiFrame& f) {
    ui::Ui ui = f.ui.child(region, "share");
    auto choice = segmented(ui, f.palette, SHAPES, selected);
    return std::pair(choice, ui.cursor().y);
  };
  auto [choice, cursor] = h.frame(show);
  EXPECT_EQ(choice, std::nullopt);
  EXPECT_EQ(cursor, 72);
  const std::vector<Rect> rects = segment_rects(h);
  ASSERT_EQ(rects.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    // A 2-point inset on both sides leaves 306 - 4 = 302 points, and 302 / 3 = 100.667 for each
    // segment with no gap between them.
    EXPECT_NEAR(rects[i].min.x, 52 + 100.667f * i, 0.01f);
    EXPECT_NEAR(rects[i].width(), 100.667f, 0.01f);
    EXPECT_EQ(rects[i].min.y, 42);
    EXPECT_EQ(rects[i].max.y, 70);
  }
  // The id is built from the child's name, then "seg", then the label, so two equal labels in one
  // control would share an id.
  const ui::Id parent = ui::Id().with("share");
  for (std::string_view label : SHAPES) {
    const ui::WidgetRecord* w = h.find(parent.with("seg").with(label));
    ASSERT_NE(w, nullptr) << label;
    EXPECT_EQ(w->selected, label == "Portrait");
  }
  // The selected segment is the raised knob.
  EXPECT_TRUE(h.covers(rects[1].center() + Vec2{0, 12}, h.palette().raised));
  // Probes 12 points below the centre, at y 68: still inside the segment, which ends at 70, but
  // clear of the label's glyphs.
  EXPECT_FALSE(h.covers(rects[0].center() + Vec2{0, 12}, h.palette().raised));

  h.click(rects[1].center());
  EXPECT_EQ(h.frame(show).first, std::nullopt);  // already selected
  h.advance(1);
  h.click(rects[2].center());
  EXPECT_EQ(h.frame(show).first, 2u);
}

TEST(Segmented, FitKeepsItsWidthsTightFollowsTheSelection) {
  UiHarness h;
  const ui::Id id("copy");
  for (std::size_t selected = 0; selected < 3; ++selected) {
    h.frame([&](UiFrame& f) { segmented_fit(f.ui, f.palette, id, SHAPES, selected, 600, 100); });
    const std::vector<Rect> rects = segment_rects(h);
    ASSERT_EQ(rects.size(), 3u);
    float x = 600 - 2;
    // Walks from the right edge inwards, since the control is anchored at x 600. The decrement
    // sits in the condition because the index is unsigned and would wrap below zero.
    for (std::size_t i = 3; i-- > 0;) {
      // Semibold is expected for every segment, selected or not, so changing the selection never
      // shifts the others.
      EXPECT_NEAR(rects[i].width(), width_of(h, SHAPES[i], "ui-semibold") + 26, 0.01f) << selected;
      EXPECT_NEAR(rects[i].max.x, x, 0.01f);
      EXPECT_EQ(rects[i].min.y, 86);
      EXPECT_EQ(rects[i].max.y, 114);
      x = rects[i].min.x;
      // Here the ids come from the index, not from the label as in the full-width control.
      EXPECT_NE(h.find(id.with(i)), nullptr);
    }
  }

  for (std::size_t selected = 0; selected < 3; ++selected) {
    auto [track, choice] = h.frame([&](UiFrame& f) {
      return segmented_tight(f.ui, f.palette, id, SHAPES, 600, 100, selected);
    });
    const std::vector<Rect> rects = segment_rects(h);
    ASSERT_EQ(rects.size(), 3u);
    float sum = 0;
    for (std::size_t i = 0; i < 3; ++i) {
      // Only the selected label is measured in semibold, so the track's width changes with the
      // selection while its right edge stays at 600.
      const char* family = i == selected ? "ui-semibold" : "ui-medium";
      EXPECT_NEAR(rects[i].width(), width_of(h, SHAPES[i], family) + 20, 0.01f) << selected;
      if (i > 0) {
        EXPECT_NEAR(rects[i].min.x, rects[i - 1].max.x + 2, 0.01f);
      }
      sum += rects[i].width();
    }
    // Two gaps of 2 points between the three segments, plus an inset of 2 at either end.
    EXPECT_NEAR(track.width(), sum + 2 * 2 + 4, 0.01f);
    EXPECT_EQ(track.max, (Vec2{600, 116}));
    EXPECT_EQ(track.min.y, 84);
    EXPECT_NEAR(rects[0].min.x, track.min.x + 2, 0.01f);
  }
}

TEST(Segmented, TightWithoutLabels) {
  UiHarness h;
  auto [track, choice] = h.frame([&](UiFrame& f) {
    return segmented_tight(f.ui, f.palette, ui::Id("none"), {}, 300, 50, 0);
  });
  // The width rule still holds with no labels: no segments, minus one gap of 2, plus 4 of insets
  // gives 2 points, from 298 to 300.
  EXPECT_EQ(track, (Rect{{298, 34}, {300, 66}}));
  EXPECT_EQ(choice, std::nullopt);
  EXPECT_TRUE(h.painted_in(track));
}

TEST(Segmented, FitChoosesOnlyAnotherSegment) {
  UiHarness h;
  const ui::Id id("mode");
  // The selection is fixed at 0 and the returned choice is not stored, so segment 0 is still the
  // selected one at both clicks.
  auto show = [&](UiFrame& f) { return segmented_fit(f.ui, f.palette, id, SHAPES, 0, 600, 100); };
  h.frame(show);
  const std::vector<Rect> rects = segment_rects(h);
  h.click(rects[0].center());
  EXPECT_EQ(h.frame(show), std::nullopt);
  h.advance(1);
  h.click(rects[1].center());
  EXPECT_EQ(h.frame(show), 1u);
}

TEST(Segmented, UnselectedSegmentsWashWhenHovered) {
  UiHarness h;
  const ui::Id id("mode");
  auto show = [&](UiFrame& f) { segmented_fit(f.ui, f.palette, id, SHAPES, 0, 600, 100); };
  h.frame(show);
  const Rect other = segment_rects(h)[2];
  const Vec2 p = other.center() + Vec2{0, 11};  // below the label
  h.move(p);
  h.frame(show);
  // The colours are compared exactly below, so the wash needs time to reach its full colour before
  // the frame that is examined.
  h.advance(0.2);
  h.frame(show);
  // The track's `fill` and the wash's `fill` both lie under the pointer.
  int fills = 0;
  for (ImU32 c : h.colours_at(p)) fills += c == ui::to_imgui(h.palette().fill);
  EXPECT_EQ(fills, 2);
}

// --- pill tabs ------------------------------------------------------------------------

TEST(PillTab, SelectedIsAccentSoftWithCornersOfFourteen) {
  UiHarness h;
  // The probe at (5, 5) tells the radii apart: it lies 9 * 1.414 = 12.7 from the centre of a
  // 14-point corner, so inside, but 13 * 1.414 = 18.4 from that of an 18-point one, so outside.
  const Rect rect{{100, 100}, {220, 136}};  // 36 high
  const ui::Id id("tab");
  bool selected = true;
  auto show = [&](UiFrame& f) {
    return pill_tab(f.ui, f.palette, rect, "Notes", "12", std::nullopt, selected, id);
  };
  h.frame(show);
  const auto& p = h.palette();
  // Inside a 14-point corner, outside an 18-point (pill) one.
  EXPECT_TRUE(h.covers(rect.min + Vec2{5, 5}, p.accent_soft));
  EXPECT_TRUE(h.covers(rect.center(), p.accent_soft));
  EXPECT_TRUE(h.find(id)->selected);
  EXPECT_EQ(h.find(id)->role, ui::Role::Tab);

  selected = false;
  h.frame(show);
  EXPECT_FALSE(h.covers(rect.center(), p.accent_soft));
  h.move(rect.min + Vec2{5, 5});
  h.frame(show);
  h.advance(0.2);
  h.frame(show);
  EXPECT_TRUE(h.covers(rect.min + Vec2{5, 5}, p.fill));
  h.click(rect.center());
  EXPECT_TRUE(h.frame(show).clicked);
}

TEST(PillTab, WidthMatchesTheLayout) {
  struct Case {
    bool selected, dot;
    std::optional<std::string_view> count;
  };
  const Case cases[] = {
      {false, false, std::nullopt}, {true, false, std::nullopt}, {false, true, "3"}, {true, true, "120"},
  };
  for (const Case& c : cases) {
    UiHarness h;
    // The width is asked for before any frame is drawn, and must agree with what the tab then
    // paints into a rectangle of that width.
    const float w = pill_tab_width(ui::Painter(h.fonts(), 1), "Highlights", c.count, c.selected, c.dot);
    const Rect rect = Rect::from_min_size({40, 40}, {w, 32});
    const Colour dot{200, 40, 40, 255};
    h.frame([&](UiFrame& f) {
      pill_tab(f.ui, f.palette, rect, "Highlights", c.count,
               c.dot ? std::optional<Colour>(dot) : std::nullopt, c.selected, ui::Id("t"));
    });
    // The first quad belongs to the label and the last to the count, or to the label's last letter
    // when there is no count.
    const std::vector<test::Quad> quads = h.glyph_quads();
    ASSERT_FALSE(quads.empty());
    // Ink ends within a point or so of the 12 points of space.
    EXPECT_NEAR(quads.back().max.x, rect.max.x - 12, 1.5f) << c.selected << c.dot;
    const float label_x = rect.min.x + 12 + (c.dot ? 16 : 0);
    EXPECT_NEAR(quads.front().min.x, label_x, 1.5f);
    if (c.dot) {
      EXPECT_TRUE(h.covers({rect.min.x + 17, rect.center().y}, dot));
    }
    const std::string_view family = c.selected ? "ui-semibold" : "ui-medium";
    float want = width_of(h, "Highlights", family) + 24 + (c.dot ? 16 : 0);
    // The count stays medium at size 12 even on a selected tab, with 6 points before it.
    if (c.count) want += width_of(h, *c.count, "ui-medium", 12) + 6;
    EXPECT_FLOAT_EQ(w, want);
  }
}

}  // namespace
}  // namespace tolvane::widgets
