/*
 * Checks what the painter leaves in a headless frame's draw list: colours, pixel alignment and
 * what gets skipped. Each test lays out text or passes a shape, paints it, and reads back glyph
 * quads or raw vertices. Those accumulate within a frame, so a test either takes a new frame or
 * compares counts before and after. The fonts are shared by the tests.
 */
#include "app/ui/painter.h"

#include <cmath>

#include <gtest/gtest.h>

#include "app/ui/theme_fonts.h"
#include "tests/app/ui/headless.h"

namespace tolvane::ui {
namespace {

// Built on the first call and kept for the whole run, so the font definitions are loaded once.
text::Fonts& fonts() {
  static text::Fonts f(theme::font_definitions());
  return f;
}

// Gives four glyphs: quads 0 and 1 take the painter's fallback colour, while 2 and 3 carry the
// colour passed in.
text::Galley two_sections(Colour second) {
  text::LayoutJob job;
  text::TextFormat a;
  a.font = {"serif", 20};
  job.append("Ab", 0, a);  // placeholder colour
  a.colour = second;
  job.append("Cd", 0, a);
  return fonts().layout(std::move(job));
}

TEST(Painter, TextColoursAndOpacity) {
  const Colour fallback{200, 10, 10, 255};
  const Colour selection{6, 10, 22, 36};  // premultiplied
  {
    test::HeadlessFrame frame;
    Painter p = frame.painter(fonts());
    p.galley({10, 10}, two_sections(selection), fallback);
    auto quads = frame.glyph_quads();
    ASSERT_EQ(quads.size(), 4u);
    EXPECT_EQ(quads[0].colour, to_imgui(fallback));
    EXPECT_EQ(quads[2].colour, to_imgui(selection));
    // Each channel is divided by alpha: 6 * 255 / 36 = 42.5 becomes 43, 10 gives 71 and 22 gives
    // 156.
    EXPECT_EQ(quads[2].colour, IM_COL32(43, 71, 156, 36));  // straight alpha for the toolkit
  }
  test::HeadlessFrame faded;
  Painter q = faded.painter(fonts());
  q.set_opacity(0.5f);
  q.galley({10, 10}, two_sections(selection), fallback);
  EXPECT_EQ(faded.glyph_quads()[0].colour, to_imgui(fade(fallback, 0.5f)));
}

TEST(Painter, GlyphsLandOnDevicePixels) {
  for (float ppp : {1.0f, 1.5f, 2.0f}) {
    test::HeadlessFrame frame;
    Painter p = frame.painter(fonts(), ppp);
    // The origin is off the pixel grid on purpose: at 1.5 pixels a point it falls on 15.45, 31.05.
    // The space makes no quad, so ten characters give nine.
    p.galley({10.3f, 20.7f}, fonts().layout(text::LayoutJob::simple("Sharp text", {"serif", 17}, text::PLACEHOLDER)),
             {0, 0, 0, 255});
    auto quads = frame.glyph_quads();
    ASSERT_EQ(quads.size(), 9u);
    for (const auto& q : quads) {
      EXPECT_NEAR(q.min.x * ppp, std::round(q.min.x * ppp), 1e-3) << ppp;
      EXPECT_NEAR(q.min.y * ppp, std::round(q.min.y * ppp), 1e-3) << ppp;
      EXPECT_NEAR(q.max.y * ppp, std::round(q.max.y * ppp), 1e-3) << ppp;
    }
  }
}

TEST(Painter, RowsOutsideTheClipAreSkipped) {
  test::HeadlessFrame frame;
  Painter p = frame.painter(fonts());
  auto g = fonts().layout(text::LayoutJob::simple("one\ntwo\nthree", {"serif", 20}, text::PLACEHOLDER));
  p.galley({0, -60}, g, {0, 0, 0, 255});  // the first row lies above the window
  // "two" and "three" make 3 + 5 quads; the three of "one" are left out.
  EXPECT_EQ(frame.glyph_quads().size(), 8u);
  p.galley({0, 5000}, g, {0, 0, 0, 255});
  EXPECT_EQ(frame.glyph_quads().size(), 8u);
}

TEST(Painter, ShapesUseStraightAlpha) {
  test::HeadlessFrame frame;
  Painter p = frame.painter(fonts());
  // Also the index of the first vertex the rectangle will add.
  const int before = frame.list()->VtxBuffer.Size;
  p.rect_filled({{0, 0}, {10, 10}}, 0, {1, 1, 2, 13});
  ASSERT_GT(frame.list()->VtxBuffer.Size, before);
  EXPECT_EQ(frame.list()->VtxBuffer[before].col, to_imgui({1, 1, 2, 13}));
  const int after = frame.list()->VtxBuffer.Size;
  p.rect_filled({{0, 0}, {10, 10}}, 0, {0, 0, 0, 0});  // nothing to see, nothing drawn
  EXPECT_EQ(frame.list()->VtxBuffer.Size, after);

  Painter measuring(fonts(), 1);  // no draw list: paints nothing
  measuring.rect_filled({{0, 0}, {10, 10}}, 4, {0, 0, 0, 255});
  measuring.galley({0, 0}, two_sections({0, 0, 0, 255}), {0, 0, 0, 255});
}

}  // namespace
}  // namespace tolvane::ui
