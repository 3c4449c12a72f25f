/*
 * Checks the pieces that chapter layout is built from, by calling them directly with short texts.
 * Font measurements feed the metrics of a LayoutStyle, the style gives the formats of verse text,
 * and append_run joins formatted pieces into the sections of a layout job. Verse text passes from
 * spans to a mask per byte, and from equal masks to runs. Headings and labels instead go through a
 * LayoutState, whose y is the cursor that a call moves down by what it placed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/reader/layout_state.h"
#include "tests/app/reader/fixtures.h"

namespace tolvane::reader::layout {
namespace {

using test::reader_fonts;

// Literata's ascent in em (the engine's baseline of a lone glyph).
constexpr float LITERATA_ASCENT = 1.177f;

// Sets the font and the line height and leaves the rest at its defaults. Without a line height the
// font's own row height applies.
text::TextFormat plain(std::string_view family, float size, std::optional<float> line_height = std::nullopt) {
  text::TextFormat f;
  f.font = {std::string(family), size};
  f.line_height = line_height;
  return f;
}

LayoutStyle default_style(app::Typography typography = {}) {
  return layout_style(reader_fonts(), test::layout_input(640, typography));
}

const theme::Palette& light() { return theme::palette(false, 0); }

// Halves go away from zero: 2.5 gives 3, where rounding to even would give 2. Font sizes depend on
// this, as with the label size of 16.5 further down.
TEST(LayoutText, RoundsHalvesAwayFromZero) {
  const std::pair<float, float> cases[] = {{0.5f, 1}, {-0.5f, -1}, {1.49f, 1}, {2.5f, 3}, {-2.5f, -3}, {16.0f, 16}};
  for (auto [x, want] : cases) EXPECT_EQ(round_half_away(x), want) << x;
}

// A run extends the last section when its format is equal in full and that section reaches the end
// of the text. Otherwise it starts a new one.
TEST(LayoutText, AppendRunMergesOnlyEqualTrailingFormats) {
  const text::TextFormat body = default_style().body();
  text::TextFormat red = body;
  red.colour = light().rubric;
  text::TextFormat top = body;
  top.valign = text::Align::Min;

  text::LayoutJob job;
  append_run(job, "In the ", body);
  append_run(job, "beginning", body);
  EXPECT_EQ(test::section_texts(job), std::vector<std::string>{"In the beginning"});
  // An empty run adds no section, even though its format differs from the last one.
  append_run(job, "", red);
  EXPECT_EQ(job.sections.size(), 1u);
  EXPECT_EQ(job.text, "In the beginning");
  append_run(job, " God", red);
  append_run(job, " created", red);
  append_run(job, " the", top);  // differs in one field only
  EXPECT_EQ(test::section_texts(job), (std::vector<std::string>{"In the beginning", " God created", " the"}));
  // Text that no section covers ends the merging.
  job.text += "~";
  // This format equals that of the last section, " the". The uncovered character between them is
  // what forces a fourth section.
  append_run(job, " heaven", top);
  EXPECT_EQ(test::section_texts(job).back(), " heaven");
  EXPECT_EQ(job.sections.size(), 4u);
  EXPECT_EQ(job.sections.back().leading_space, 0);
}

// The result is the distance from the top of a row to its baseline: 1.177 × 20 = 23.54 at size 20.
TEST(LayoutText, MeasureRowIsTheBaselineOfACapital) {
  text::Fonts& f = reader_fonts();
  EXPECT_NEAR(measure_row(f, plain(SERIF, 20)), LITERATA_ASCENT * 20, 1e-3);
  EXPECT_NEAR(measure_row(f, plain(SERIF, 15)), LITERATA_ASCENT * 15, 1e-3);
  // A line height taller than the font does not move a lone glyph.
  EXPECT_NEAR(measure_row(f, plain(SERIF, 20, 40.0f)), LITERATA_ASCENT * 20, 1e-3);
}

TEST(LayoutText, BaselineOffsetUsesTheFamilysFactor) {
  text::Fonts& f = reader_fonts();
  // The body format at the default size: 0.4345 × 20 + 32 / 2 − 1.177 × 20.
  EXPECT_NEAR(baseline_offset(f, plain(SERIF, 20, 32.0f)), 1.15f, 1e-3);

  struct Case {
    std::string_view family;
    float size;
    std::optional<float> line_height;
    float k;
  };
  const Case cases[] = {
      {SERIF_ITALIC, 17, 24.0f, 0.4345f},
      {SERIF_DISPLAY, 48, 56.0f, 0.4345f},
      {SERIF_HEADING, 28, std::nullopt, 0.4345f},
      {UI_SEMIBOLD, 11, 16.0f, 0.36376953125f},
      {UI, 11, std::nullopt, 0.36376953125f},
  };
  for (const Case& c : cases) {
    const text::TextFormat fmt = plain(c.family, c.size, c.line_height);
    const float line = c.line_height ? *c.line_height : f.row_height(fmt.font);
    // The same formula turned round to leave k × size alone on one side. Serif faces share one
    // factor and the interface faces another, so a family measured with the wrong one fails here.
    // A format without a line height is centred in the font's own row height.
    EXPECT_NEAR(baseline_offset(f, fmt) + measure_row(f, fmt) - line / 2, c.k * c.size, 1e-3) << c.family;
  }
}

// These are the numbers the chapter tests rely on: at size 20 a line is 32 high.
TEST(LayoutText, StyleMetricsAtTheDefaultSize) {
  const LayoutStyle st = default_style();
  EXPECT_EQ(st.line(), 32);
  EXPECT_EQ(st.width, 640);
  EXPECT_EQ(st.gap, 32);
  EXPECT_NEAR(st.baseline_shift, 1.15f, 1e-3);
  // 32 less the drop from the baseline at 20 to the one at 15.
  EXPECT_NEAR(st.small_caps_line_height, 32 - LITERATA_ASCENT * 5, 1e-3);
  // Inline numbers get a shorter line so that, bottom-aligned, they sit
  // raised above the text's baseline.
  EXPECT_GT(st.number_line_height, 24);
  EXPECT_LT(st.number_line_height, 32);

  const text::TextFormat body = st.body();
  EXPECT_EQ(body.font, (text::FontId{"serif", 20}));
  EXPECT_EQ(body.line_height, 32.0f);
  EXPECT_EQ(body.colour, light().ink);
  // Bottom alignment is what lets numbers and small capitals be raised or lowered by their line
  // height alone.
  EXPECT_EQ(body.valign, text::Align::Max);
  EXPECT_EQ(body.extra_letter_spacing, 0);
}

TEST(LayoutText, InlineNumbersSitAtTheSameHeightOverTheBaselineAtEverySize) {
  // Bottom-aligned at number_line_height in a row of the body's line height,
  // a number's baseline lies this far above the body text's baseline.
  text::Fonts& f = reader_fonts();
  // The number's size is rounded: 14 gives 7.7 and so 8, 20 gives 11, and 28 gives 15.4 and so 15.
  // Sizes that round up and down show that the position does not drift with the rounding.
  const float sizes[] = {14, 20, 28};
  for (float s : sizes) {
    app::Typography t;
    t.size = s;
    const LayoutStyle st = default_style(t);
    const float n = round_half_away(11.0f / 20 * s);
    const float w = st.line();
    const float body_baseline = LITERATA_ASCENT * s;
    // A shorter line aligned to the bottom starts lower, by the difference between the two line
    // heights. That difference is added to the font's ascent.
    const float number_baseline = f.ascent({"ui-semibold", n}) + (w - st.number_line_height);
    // The number's centre line (0.364 n above its baseline) lands half a
    // size above the top of the line box that the baseline shift centres.
    const float number_mid = number_baseline + st.baseline_shift - 0.36376953125f * n;
    EXPECT_NEAR(number_mid, 0.5f * s, 1e-3) << s;
    EXPECT_LT(number_baseline, body_baseline) << s;
  }
}

// The baseline shift here is 8.69 + 30 − 23.54 = 15.15. Placing the number as in the previous test
// would take a line taller than 60, so its height stops at the body's line.
TEST(LayoutText, TallLinesGiveNumbersTheWholeLine) {
  app::Typography t;
  t.line_height = 3;  // 60-point lines: the number needs no raising
  const LayoutStyle st = default_style(t);
  EXPECT_EQ(st.line(), 60);
  EXPECT_EQ(st.number_line_height, 60);
}

// Face and colour are chosen separately. Added words and Selah are set in italics, bold wins over
// italics when both are given, and the red of Jesus' words combines with either face unless red
// letters are off.
TEST(LayoutText, VerseRunFacesAndColours) {
  struct Case {
    std::uint32_t mask;
    bool red_letters;
    std::string_view family;
    Colour theme::Palette::*colour;
  };
  using P = theme::Palette;
  const Case cases[] = {
      {0, true, SERIF, &P::ink},
      {ITALIC, true, SERIF_ITALIC, &P::ink},
      {ADDED, true, SERIF_ITALIC, &P::ink},
      {SELAH, true, SERIF_ITALIC, &P::ink},
      {BOLD | ITALIC, true, SERIF_SEMIBOLD, &P::ink},
      {WORDS_OF_JESUS, true, SERIF, &P::rubric},
      {WORDS_OF_JESUS | ADDED, true, SERIF_ITALIC, &P::rubric},
      {WORDS_OF_JESUS, false, SERIF, &P::ink},
  };
  for (const Case& c : cases) {
    app::Typography t;
    t.red_letters = c.red_letters;
    const LayoutStyle st = default_style(t);
    text::LayoutJob job;
    // Bytes 4 to 8 of the text are "said", so a run that ignored its bounds would show up in the
    // section text.
    append_verse_runs(job, "and said unto him", 4, 8, c.mask, st);
    ASSERT_EQ(test::section_texts(job), std::vector<std::string>{"said"}) << c.mask;
    const text::TextFormat& f = job.sections[0].format;
    EXPECT_EQ(f.font, (text::FontId{std::string(c.family), 20})) << c.mask;
    EXPECT_EQ(f.colour, light().*c.colour) << c.mask;
    EXPECT_EQ(f.line_height, 32.0f);
    EXPECT_EQ(f.valign, text::Align::Max);
  }
}

// The first letter of a word keeps the full size, and the letters after it become capitals at
// three quarters of the size, here 15.
TEST(LayoutText, SmallCapitals) {
  struct Piece {
    std::string text;
    bool small;
  };
  struct Case {
    std::string_view text;
    std::uint32_t mask;
    std::vector<Piece> pieces;
  };
  // Pieces of equal format merge, so in "LORD, GOD" the comma, the space and the G form one
  // full-size piece. In the last case the letters each begin a word, so nothing is made small and
  // the lower-case letters stay as they are.
  const Case cases[] = {
      {"LORD", DIVINE_NAME, {{"L", false}, {"ORD", true}}},
      {"Lord", DIVINE_NAME, {{"L", false}, {"ORD", true}}},
      {"LORD, GOD", SMALL_CAPS, {{"L", false}, {"ORD", true}, {", G", false}, {"OD", true}}},
      // ß has no one-character upper case: it stays, set small.
      {"Straße", SMALL_CAPS, {{"S", false}, {"TRAßE", true}}},
      {"Éloïse", SMALL_CAPS | ITALIC, {{"É", false}, {"LOÏSE", true}}},
      // A digit ends a word: the letter after it is a first letter again.
      {"A1b c", SMALL_CAPS, {{"A1b c", false}}},
  };
  const LayoutStyle st = default_style();
  for (const Case& c : cases) {
    text::LayoutJob job;
    // The end is given in bytes, which matters for the accented letters.
    append_verse_runs(job, c.text, 0, c.text.size(), c.mask, st);
    ASSERT_EQ(job.sections.size(), c.pieces.size()) << c.text;
    const std::string family((c.mask & ITALIC) ? SERIF_ITALIC : SERIF);
    for (std::size_t i = 0; i < c.pieces.size(); ++i) {
      const text::Section& s = job.sections[i];
      EXPECT_EQ(job.text.substr(s.begin, s.end - s.begin), c.pieces[i].text) << c.text;
      if (c.pieces[i].small) {
        EXPECT_EQ(s.format.font, (text::FontId{family, 15})) << c.text;
        // The spacing of small capitals follows their own size: 0.04 × 15 = 0.6.
        EXPECT_FLOAT_EQ(s.format.extra_letter_spacing, 0.6f);
        EXPECT_EQ(s.format.line_height, st.small_caps_line_height);
      } else {
        EXPECT_EQ(s.format, job.sections[0].format) << c.text;
        EXPECT_EQ(s.format.font, (text::FontId{family, 20})) << c.text;
      }
      EXPECT_EQ(s.format.colour, light().ink);
    }
  }

  // Without a usable small-capitals line height the body's line is used.
  LayoutStyle flat = st;
  flat.small_caps_line_height = 0;
  text::LayoutJob job;
  append_verse_runs(job, "LORD", 0, 4, DIVINE_NAME, flat);
  ASSERT_EQ(job.sections.size(), 2u);
  EXPECT_EQ(job.sections[1].format.line_height, 32.0f);
}

// Builds a verse from text and spans alone, so that the segment functions can be tried without a
// translation.
model::VerseView view_of(std::string_view text, std::span<const model::Span> spans) {
  model::VerseView v;
  v.text = text;
  v.spans = spans;
  return v;
}

// Spans may overlap, and their styles are combined bit by bit for each byte. The capitalised LORD
// adds small capitals without a span.
TEST(LayoutText, SegmentMasksFromSpansAndCapitalisedWords) {
  const std::string_view text = "the LORD's word";
  const model::Span spans[] = {
      {0, 3, model::Style::WordsOfJesus},
      {2, 6, model::Style::Bold},
      {4, 15, model::Style::Italic},
      {0, 15, static_cast<model::Style>(40)},  // unknown styles add nothing
  };
  const model::VerseView v = view_of(text, spans);
  const std::vector<std::uint32_t> masks = segment_masks(v, 2, 15);
  // One mask per byte from 2 up to 15, so the mask of a byte is found at its position less 2.
  ASSERT_EQ(masks.size(), 13u);
  const std::pair<std::size_t, std::uint32_t> at[] = {
      {2, WORDS_OF_JESUS | BOLD},      // e
      {3, BOLD},                       // space
      {4, BOLD | ITALIC | SMALL_CAPS}, // L
      {6, ITALIC | SMALL_CAPS},        // R
      {8, ITALIC},                     // '
      {14, ITALIC},                    // d
  };
  for (auto [byte, mask] : at) EXPECT_EQ(masks[byte - 2], mask) << byte;
  // Past the text nothing is read.
  EXPECT_EQ(segment_masks(v, 10, 99).size(), 5u);
}

TEST(LayoutText, SpanOverPartOfAWord) {
  // The divine name over "Lord" of "Lord's": the L full size, the apostrophe
  // and the s plain.
  const std::string_view text = "the Lord's house";
  const model::Span spans[] = {{4, 8, model::Style::DivineName}};
  const LayoutStyle st = default_style();
  text::LayoutJob job;
  append_segment(job, view_of(text, spans), 0, text.size(), st);
  EXPECT_EQ(test::section_texts(job), (std::vector<std::string>{"the L", "ORD", "'s house"}));
  // The text after the name returns to exactly the format it had before, so nothing of the small
  // capitals carries over.
  EXPECT_EQ(job.sections[0].format, job.sections[2].format);
  EXPECT_EQ(job.sections[1].format.font.size, 15);

  // Written in capitals, the word is found without a span.
  text::LayoutJob caps;
  append_segment(caps, view_of("the LORD's house", {}), 0, 16, st);
  EXPECT_EQ(test::section_texts(caps), (std::vector<std::string>{"the L", "ORD", "'s house"}));

  // A plain segment is one section.
  text::LayoutJob plain_job;
  append_segment(plain_job, view_of("In the beginning God", {}), 3, 20, st);
  EXPECT_EQ(test::section_texts(plain_job), std::vector<std::string>{"the beginning God"});
}

// A test gets a fresh state with no headings placed and the cursor at 0. The alias below gives the
// suite its name.
struct StateFixture : ::testing::Test {
  LayoutState state{reader_fonts(), default_style()};
};

using LayoutTextState = StateFixture;

TEST_F(LayoutTextState, HeadingTextSetsCapitalisedWordsSmall) {
  state.y = 100;
  heading_text(state, "The LORD Is My Shepherd", SERIF_SEMIBOLD, light().ink, 20, 24, 0, false);
  ASSERT_EQ(state.headings.size(), 1u);
  const PlacedGalley& h = state.headings[0];
  const text::LayoutJob& job = *h.galley->job;
  EXPECT_EQ(test::section_texts(job), (std::vector<std::string>{"The L", "ORD", " Is My Shepherd"}));
  const text::TextFormat& small = job.sections[1].format;
  EXPECT_EQ(small.font, (text::FontId{"serif-semibold", 15}));
  EXPECT_FLOAT_EQ(small.extra_letter_spacing, 0.45f);
  // A smaller font has its baseline higher up in the row. The small capitals' line is shortened by
  // that difference, 5.885 here, to keep both sizes on one baseline.
  const float drop = measure_row(reader_fonts(), plain(SERIF_SEMIBOLD, 20)) -
                     measure_row(reader_fonts(), plain(SERIF_SEMIBOLD, 15));
  EXPECT_NEAR(*small.line_height, 24 - drop, 1e-4);
  EXPECT_EQ(job.halign, text::Align::Min);
  EXPECT_EQ(job.wrap.max_width, 640);
  EXPECT_EQ(h.x, 0);
  EXPECT_NEAR(h.y, 100 + baseline_offset(reader_fonts(), job.sections[0].format), 1e-4);
  EXPECT_NEAR(h.galley->height(), 24, 1e-4);
  // The row grows by the small capitals' drop: (20 − 15) × 0.4345.
  EXPECT_NEAR(state.y, 100 + 24 + 5 * 0.4345f, 1e-4);
}

TEST_F(LayoutTextState, HeadingTextWithoutCapitals) {
  struct Case {
    std::string_view text;
    std::vector<std::string> sections;
    bool grows;
  };
  // Headings look at whole words between spaces. "LORD's" has a small letter and stays as it is,
  // although verse text would split it, while the comma of "LORD," is set small with its word.
  const Case cases[] = {
      {"A Psalm of David.", {"A Psalm of David."}, false},
      {"I AM", {"I A", "M"}, true},  // one letter stays whole
      {"the LORD's", {"the LORD's"}, false},
      {"O LORD, my God", {"O L", "ORD,", " my God"}, true},
      {"", {}, false},
  };
  for (const Case& c : cases) {
    // A new state per case, so the final y is the height of this one heading.
    LayoutState st(reader_fonts(), default_style());
    heading_text(st, c.text, SERIF_ITALIC, light().ink_2, 17, 24, 0, true);
    ASSERT_EQ(st.headings.size(), 1u) << c.text;
    const PlacedGalley& h = st.headings[0];
    EXPECT_EQ(test::section_texts(*h.galley->job), c.sections) << c.text;
    const float height = c.text.empty() ? 0 : 24;
    EXPECT_NEAR(h.galley->height(), height, 1e-4) << c.text;
    // At size 17 the small capitals are 13, so a heading that has them moves the cursor a further
    // 4 × 0.4345 = 1.738.
    EXPECT_NEAR(st.y, height + (c.grows ? (17 - 13) * 0.4345f : 0), 1e-4) << c.text;
    // Centred on the middle of the column.
    EXPECT_EQ(h.x, 320) << c.text;
    if (!h.galley->empty()) {
      EXPECT_NEAR(h.galley->rect.center().x, 0, 1e-3) << c.text;
    }
  }
}

TEST_F(LayoutTextState, LabelLines) {
  // An origin other than 0 shows that it is added to both label positions: −8 + 320 = 312 when
  // centred, and −8 at the left.
  state.x_origin = -8;
  state.y = 40;
  push_label(state, "CHAPTER 1", true, light().accent);
  ASSERT_EQ(state.headings.size(), 1u);
  const PlacedGalley& h = state.headings[0];
  const text::LayoutJob& job = *h.galley->job;
  ASSERT_EQ(job.sections.size(), 1u);
  const text::TextFormat& f = job.sections[0].format;
  EXPECT_EQ(f.font, (text::FontId{"ui-semibold", 11}));
  EXPECT_FLOAT_EQ(f.extra_letter_spacing, 1.32f);
  EXPECT_EQ(f.line_height, 16.0f);
  EXPECT_EQ(f.colour, light().accent);
  EXPECT_EQ(f.valign, text::Align::Max);
  EXPECT_EQ(h.x, -8 + 320);
  EXPECT_NEAR(h.y, 40 + baseline_offset(reader_fonts(), f), 1e-4);
  // The cursor moves by the label's line of 16 alone; the baseline offset changes where the text
  // is drawn, not where the next item starts.
  EXPECT_EQ(state.y, 56);

  push_label(state, "PSALM 23", false, light().accent);
  EXPECT_EQ(state.headings[1].x, -8);
  EXPECT_EQ(state.headings[1].galley->job->halign, text::Align::Min);
  EXPECT_EQ(state.y, 72);

  // An empty label is placed all the same, without height.
  push_label(state, "", true, light().accent);
  ASSERT_EQ(state.headings.size(), 3u);
  EXPECT_TRUE(state.headings[2].galley->empty());
  // Without text there is no baseline to correct, so y is the cursor itself.
  EXPECT_EQ(state.headings[2].y, 72);
  EXPECT_EQ(state.y, 72);
}

// At 30 the label's 11 scales to 16.5 and is rounded to a whole font size, while the line height
// scales to exactly 24.
TEST_F(LayoutTextState, LabelsScaleWithTheTextSize) {
  app::Typography t;
  t.size = 30;
  LayoutState st(reader_fonts(), default_style(t));
  push_label(st, "JOHN", true, light().accent);
  const text::TextFormat& f = st.headings[0].galley->job->sections[0].format;
  EXPECT_EQ(f.font.size, 17);  // round(16.5)
  EXPECT_EQ(f.line_height, 24.0f);
  EXPECT_NEAR(st.y, 24, 1e-4);
}

}  // namespace
}  // namespace tolvane::reader::layout
