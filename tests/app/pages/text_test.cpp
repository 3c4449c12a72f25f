/*
 * Draws text through the real painter and measures the glyph quads that come out, to check where
 * its edges land and which width is returned. A second test checks the baseline offset, a share of
 * the font size that depends on the family.
 */
#include "app/pages/text.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/ui_harness.h"

namespace tolvane::pages {
namespace {

struct Painted {
  float width = 0;
  // Start values beyond any real position, so the first glyph replaces both.
  float min_x = 1e9f, max_x = -1e9f;
};

Painted paint(std::string_view s, const text::FontId& font, bool right, float x) {
  test::UiHarness h;
  Painted out;
  out.width = h.frame([&](test::UiFrame& f) {
    return text(f.painter, s, font, f.palette.ink, right, x, 100, 20);
  });
  for (const auto& q : h.glyph_quads()) {
    out.min_x = std::min(out.min_x, q.min.x);
    out.max_x = std::max(out.max_x, q.max.x);
  }
  return out;
}

TEST(PageText, PlacesTheLeftOrRightEdgeAndReturnsOneWidth) {
  const text::FontId font{"ui-semibold", 15};
  const float want = test::shared_fonts().layout_no_wrap("John 3:16", font, text::PLACEHOLDER)->width();
  const Painted left = paint("John 3:16", font, false, 100);
  const Painted right = paint("John 3:16", font, true, 400);
  EXPECT_FLOAT_EQ(left.width, want);
  EXPECT_FLOAT_EQ(right.width, want);
  // Glyph shapes don't quite fill their layout box, hence the tolerance of 2.
  EXPECT_NEAR(left.min_x, 100, 2);
  EXPECT_NEAR(right.max_x, 400, 2);
}

TEST(PageText, BaselineByFamily) {
  // Both serif families share one factor and the interface fonts another: serif at 14 gives 14 ×
  // 0.4345 = 6.083.
  const struct {
    text::FontId font;
    float k;
  } cases[] = {{{"serif", 14}, 0.4345f}, {{"serif-italic", 20}, 0.4345f}, {{"ui", 13}, 0.36376953125f},
               {{std::string(text::PROPORTIONAL), 12}, 0.36376953125f}};
  for (const auto& c : cases) EXPECT_FLOAT_EQ(baseline_offset(c.font), c.font.size * c.k) << c.font.family;
}

}  // namespace
}  // namespace tolvane::pages
