/*
 * Checks the path from plain text to painted small capitals. split_words finds the words in
 * capitals, word_runs cuts text into runs around them, flow_indented breaks text into lines of
 * runs, and paint_runs draws one such line. Expected widths are measured with the same fonts
 * instead of being written as numbers, so the tests hold if the font's metrics change.
 */
#include "app/ui/runs.h"

#include <gtest/gtest.h>

#include "app/ui/theme_fonts.h"
#include "tests/app/ui/headless.h"

namespace tolvane::widgets {
namespace {

using text::FontId;

const FontId SERIF{"serif", 20};

text::Fonts& fonts() {
  static text::Fonts f(theme::font_definitions());
  return f;
}

// A painter without a draw list, at one pixel a point: enough to lay out and measure text.
ui::Painter measuring() { return ui::Painter(fonts(), 1); }

float width(std::string_view s, const FontId& font = SERIF, float tracking = 0) {
  return line(measuring(), s, font, text::PLACEHOLDER, tracking)->width();
}

// Drops fonts and tracking, so a comparison sees just the characters.
std::string text_of(const std::vector<widgets::Run>& runs) {
  std::string s;
  for (const widgets::Run& r : runs) s += r.text;
  return s;
}

// A word needs at least two capitals in a row, so the lone "O" and "I" are passed over. An
// apostrophe, hyphen or digit ends it.
TEST(Runs, SplitWords) {
  struct Case {
    std::string_view text;
    std::vector<std::string_view> words;
  };
  const Case cases[] = {
      {"LORD GOD of Israel; the O LORD", {"LORD", "GOD", "LORD"}},
      {"the Lord said", {}},
      {"the LORD's house", {"LORD"}},
      {"JEHOVAH-JIREH", {"JEHOVAH", "JIREH"}},
      {"GOD2 and I AM", {"GOD", "AM"}},
      {"\xC3\x89LOHIM \xC3\x89lohim", {"\xC3\x89LOHIM"}},  // ÉLOHIM counts, Élohim does not
      {"", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string_view> got;
    // The ranges are byte offsets with the end excluded, so the two-byte É must be kept whole.
    for (ByteRange r : split_words(c.text)) got.push_back(c.text.substr(r.start, r.end - r.start));
    EXPECT_EQ(got, c.words) << c.text;
  }
}

TEST(Runs, WordRuns) {
  // The first capital keeps the full size; the rest take the small size and a tracking of 0.04.
  const std::vector<widgets::Run> want = {
      {SERIF, "the ", 0},
      {SERIF, "L", 0},
      {{"serif", 15}, "ORD", 0.04f},
      {SERIF, " said", 0},
  };
  EXPECT_EQ(word_runs("the LORD said", SERIF, 15), want);
  EXPECT_EQ(word_runs("the Lord said", SERIF, 15), (std::vector<widgets::Run>{{SERIF, "the Lord said", 0}}));
  EXPECT_EQ(text_of(word_runs("O LORD GOD, hear", SERIF, 15)), "O LORD GOD, hear");
  // No empty run is added before or after a word that fills the text.
  EXPECT_EQ(word_runs("LORD", SERIF, 15).size(), 2u);
}

TEST(Runs, LineIsOneUnwrappedRow) {
  auto g = line(measuring(), "In the beginning God created the heaven and the earth.", SERIF,
                text::PLACEHOLDER, 0);
  EXPECT_EQ(g->rows.size(), 1u);
  // Tracking is a fraction of the font size and goes between letters, not after the last: three
  // letters have two gaps, 2 * 0.04 * 15 = 1.2 points.
  EXPECT_NEAR(width("ORD", {"serif", 15}, 0.04f) - width("ORD", {"serif", 15}), 2 * 0.04f * 15,
              1e-3);
}

// After the font come the most lines allowed, the small capitals' size, the width of later lines
// and the width of the first.
TEST(Runs, FlowIndented) {
  const ui::Painter p = measuring();
  // A first word wider than the first line is still placed on it.
  auto lines = flow_indented(p, "Mahershalalhashbaz is a name", SERIF, 3, 15, 400, 10);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(text_of(lines[0]), "Mahershalalhashbaz");
  EXPECT_EQ(text_of(lines[1]), "is a name");

  // Two spaces give the same lines as one; spaces alone give none.
  EXPECT_EQ(flow_indented(p, "  in  the   beginning ", SERIF, 3, 15, 400, 400),
            flow_indented(p, "in the beginning", SERIF, 3, 15, 400, 400));
  EXPECT_TRUE(flow_indented(p, "    ", SERIF, 3, 15, 400, 400).empty());
  EXPECT_TRUE(flow_indented(p, "words", SERIF, 0, 15, 400, 400).empty());

  // A line feed after a word ends its line.
  auto fed = flow_indented(p, "one\n two three", SERIF, 3, 15, 400, 400);
  ASSERT_EQ(fed.size(), 2u);
  EXPECT_EQ(text_of(fed[0]), "one");
  EXPECT_EQ(text_of(fed[1]), "two three");

  // Small capitals inside flowed text.
  auto caps = flow_indented(p, "the LORD", SERIF, 1, 15, 400, 400);
  ASSERT_EQ(caps.size(), 1u);
  // The space is a run of its own here, whereas word_runs keeps "the " together.
  EXPECT_EQ(caps[0].size(), 4u);  // "the", " ", "L", "ORD"
}

TEST(Runs, FlowEndsInAnEllipsis) {
  const ui::Painter p = measuring();
  const float space = width(" "), ellipsis = width("\u2026");
  // The second line holds "three four," only without the ellipsis' reserve.
  const float limit = width("three") + space + width("four,") + ellipsis / 2;
  // The first line is 400 wide, so the narrow limit for the second never comes into play.
  auto lines = flow_indented(p, "one two three four, five", SERIF, 2, 15, limit, 400);
  ASSERT_EQ(lines.size(), 1u) << "all fits on the first line";
  EXPECT_EQ(text_of(lines[0]), "one two three four, five");

  // Half a point of slack lets "one two" fit the first line, but not "three" as well.
  lines = flow_indented(p, "one two three four, five six", SERIF, 2, 15, limit, width("one two") + 0.5f);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(text_of(lines[0]), "one two");
  // "four," was not accepted: with the reserve it did not fit.
  EXPECT_EQ(text_of(lines[1]), "three\u2026");

  const float roomy = width("three") + space + width("four,") + ellipsis + 1;
  lines = flow_indented(p, "one two three four, five six", SERIF, 2, 15, roomy, width("one two") + 0.5f);
  ASSERT_EQ(lines.size(), 2u);
  // The comma before the ellipsis goes.
  EXPECT_EQ(text_of(lines[1]), "three four\u2026");
  EXPECT_EQ(lines[1].back(), (widgets::Run{SERIF, "\u2026", 0}));

  // The last word needs no reserve.
  const float exact = width("three") + space + width("four");
  // The width holds "three four" with 0.01 to spare for rounding. Were room for an ellipsis still
  // kept, "four" would be refused.
  lines = flow_indented(p, "one two three four", SERIF, 2, 15, exact + 0.01f, width("one two") + 0.5f);
  EXPECT_EQ(text_of(lines[1]), "three four");
}

// Checks that runs of different sizes follow one another without gaps or overlap, and that
// paint_runs returns the x where the last one ends.
TEST(Runs, PaintRunsShareOneBaseline) {
  test::HeadlessFrame frame;
  ui::Painter p = frame.painter(fonts());
  const std::vector<widgets::Run> runs = {{SERIF, "HH", 0}, {{"serif", 15}, "HH", 0.04f}, {SERIF, "H", 0}};
  const float baseline = 100;
  const float end = paint_runs(p, runs, {0, 0, 0, 255}, 10, baseline);
  float expected = 10;
  for (const widgets::Run& r : runs) expected += width(r.text, r.font, r.tracking);
  EXPECT_NEAR(end, expected, 1e-3);
  auto quads = frame.glyph_quads();
  ASSERT_EQ(quads.size(), 5u);
  // A capital H sits on the baseline whatever its size.
  for (const auto& q : quads) EXPECT_NEAR(q.max.y, baseline, 1.0f);
  // Quad 2 is the first letter of the small run, quad 0 of the large one.
  EXPECT_LT(quads[2].max.y - quads[2].min.y, quads[0].max.y - quads[0].min.y);
  // With no runs the start comes back unchanged.
  EXPECT_FLOAT_EQ(paint_runs(p, {}, {0, 0, 0, 255}, 7, baseline), 7);
}

}  // namespace
}  // namespace tolvane::widgets
