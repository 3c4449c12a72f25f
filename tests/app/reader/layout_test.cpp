/*
 * Lays out small chapters built in memory and checks where the headings, text blocks, gutter
 * numbers and verse anchors land. A test usually passes a translation through lay() and compares
 * the resulting ChapterLayout with positions worked out by hand. Those positions are cursor
 * positions, while blocks and headings store a y moved by a baseline correction, so top_of and
 * bottom_of take that correction out first. Text offsets count characters and section bounds count
 * bytes, and the helpers convert between the two. The last tests build blocks or anchors by hand
 * to try the lookups without a chapter.
 */
#include "app/reader/layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/reader/layout_state.h"
#include "tests/app/reader/fixtures.h"

namespace tolvane::reader::layout {
namespace {

using test::chapter_of;
using test::reader_fonts;

// Book ids count from zero in canon order, so Ruth, the eighth book, is 7 and John, the
// forty-third, is 42.
constexpr books::BookId GENESIS{0};
constexpr books::BookId EXODUS{1};
constexpr books::BookId RUTH{7};
constexpr books::BookId JOHN{42};

// Expected colours are read from this palette rather than written as numbers, so the tests hold
// when a shade changes. They do need the layout input to use the same palette.
const theme::Palette& light() { return theme::palette(false, 0); }

app::Typography typography(app::ReadingMode mode = app::ReadingMode::Paragraph) {
  app::Typography t;
  t.mode = mode;
  return t;
}

// The default width of 640 is where many expected numbers come from: centred headings stand at 640
// / 2 = 320 and right-aligned blocks at 640.
ChapterLayout lay(const model::Translation& t, books::ChapterIdx c, app::Typography ty = {}, float width = 640) {
  return layout_chapter(reader_fonts(), test::layout_input(width, ty), t, c);
}

// The correction depends on the text size and line height. A test that changes either has to hand
// the same typography to top_of and bottom_of, or it takes out the wrong amount.
float shift(app::Typography ty = {}) {
  return layout_style(reader_fonts(), test::layout_input(640, ty)).baseline_shift;
}

// Where the cursor stood when a block or heading was placed.
float top_of(const Block& b, app::Typography ty = {}) { return b.y - shift(ty); }
// A heading is corrected for its own font and line height, not the body's, so the offset is worked
// out from its first section. A heading without text has no section and was placed without a
// correction, hence the 0.
float top_of(const PlacedGalley& h) {
  const auto& sections = h.galley->job->sections;
  return h.y - (sections.empty() ? 0 : baseline_offset(reader_fonts(), sections.front().format));
}
// The height is added to the corrected top, so the result is where the cursor stood after the
// block, before a gap to the next one was added.
float bottom_of(const Block& b, app::Typography ty = {}) { return top_of(b, ty) + b.galley->height(); }
float bottom_of(const PlacedGalley& h) { return top_of(h) + h.galley->height(); }

std::string text_of(const Block& b) { return test::galley_text(*b.galley); }
std::string text_of(const PlacedGalley& h) { return h.galley->job->text; }
// Call this only for a heading that has text: an empty one has no section, and at(0) then throws.
const text::TextFormat& first_format(const PlacedGalley& h) { return h.galley->job->sections.at(0).format; }

// The characters of verse start i of a block (to the next start or the end).
std::string verse_text(const Block& b, std::size_t i) {
  // The last verse start of a block has no successor, so its range runs to the end of the galley.
  // text_chars then narrows the range to the verse's words, without the number or the space before
  // the next verse. The loop copies decoded characters because the offsets don't count bytes.
  const std::size_t to = i + 1 < b.starts.size() ? b.starts[i + 1].offset : b.galley->char_count();
  auto [from, end] = b.text_chars(b.starts[i].offset, to);
  const std::u32string chars = test::galley_chars(*b.galley);
  std::string out;
  for (std::size_t k = from; k < end; ++k) unicode::append_utf8(out, chars[k]);
  return out;
}

// Follows one chapter from top to bottom: book title, long title, chapter label, section heading,
// then two paragraphs. A chapter 1 is used because it shows the book's titles, which the John 3
// test below does not get.
TEST(ChapterLayout, FirstChapterHeadingAndParagraphs) {
  const model::Translation t = test::make_translation({
      .chapters = {{GENESIS, 1,
                    {{1, "[h:The Creation][p]In the beginning God created the heaven and the earth."},
                     {2, "And the earth was without form, and void."},
                     {3, "[p]And God said, Let there be light: and there was light."}}}},
      .titles = {{GENESIS, "Genesis", "The First Book of Moses, called Genesis"}},
  });
  const ChapterLayout l = lay(t, chapter_of(GENESIS, 1));
  EXPECT_EQ(l.chapter, chapter_of(GENESIS, 1));
  EXPECT_TRUE(l.links.empty());

  struct Heading {
    std::string text;
    float top;
    float x;
    text::FontId font;
    Colour colour;
  };
  // Tops build on each other. The title starts at 16 and is 56 high, which with 4 more gives 76.
  // The chapter label at 116 is 16 high, and 24 after the chapter heading plus 24 above a section
  // heading give 116 + 16 + 48 = 180.
  const Heading want[] = {
      {"Genesis", 16, 320, {"serif-display", 48}, light().ink},
      {"The First Book of Moses, called Genesis", 76, 320, {"serif-italic", 17}, light().ink_2},
      {"CHAPTER 1", 116, 320, {"ui-semibold", 11}, light().accent},
      {"The Creation", 180, 0, {"serif-semibold", 17}, light().ink},
  };
  // The count is asserted, not just expected, because the loop below indexes both lists by the
  // same i.
  ASSERT_EQ(l.headings.size(), std::size(want));
  for (std::size_t i = 0; i < std::size(want); ++i) {
    const PlacedGalley& h = l.headings[i];
    EXPECT_EQ(text_of(h), want[i].text);
    // The top is recomputed by subtracting a font measurement, so it gets a tolerance; x is stored
    // as it was set and can be compared exactly.
    EXPECT_NEAR(top_of(h), want[i].top, 1e-3) << want[i].text;
    EXPECT_EQ(h.x, want[i].x) << want[i].text;
    EXPECT_EQ(first_format(h).font, want[i].font) << want[i].text;
    EXPECT_EQ(first_format(h).colour, want[i].colour) << want[i].text;
  }
  // Letter spacing is a share of the font size: -0.015 × 48 = -0.72.
  EXPECT_FLOAT_EQ(first_format(l.headings[0]).extra_letter_spacing, -0.015f * 48);
  EXPECT_EQ(first_format(l.headings[0]).line_height, 56.0f);

  ASSERT_EQ(l.blocks.size(), 2u);
  const Block& b0 = l.blocks[0];
  const Block& b1 = l.blocks[1];
  // Heading 180 + 24 high + 8 below, then the paragraph gap.
  EXPECT_NEAR(top_of(b0), 180 + 24 + 8 + 16, 1e-3);
  EXPECT_EQ(b0.x, 0);
  EXPECT_EQ(b0.galley->job->sections[0].leading_space, 0);  // after a heading
  const std::string first =
      "1\u00A0In the beginning God created the heaven and the earth. 2\u00A0And the earth was without form, and void.";
  EXPECT_EQ(text_of(b0), first);
  ASSERT_EQ(b0.starts.size(), 2u);
  EXPECT_EQ(b0.starts[0], (VerseStart{0, test::row_of(t, chapter_of(GENESIS, 1), 1), 1}));
  // The start points at the verse's number, not at its first word. The number is searched for by
  // byte and the text before it is then counted in characters: 2 for "1" and its no-break space,
  // 54 for the verse and 1 for the joining space make 57. In bytes it would be 58, since the
  // no-break space takes two.
  EXPECT_EQ(b0.starts[1].offset, unicode::char_count(first.substr(0, first.find("2\u00A0"))));
  EXPECT_EQ(verse_text(b0, 1), "And the earth was without form, and void.");

  // Paragraphs are 16 apart, measured from the end of the previous block's last line.
  EXPECT_NEAR(top_of(b1), bottom_of(b0) + 16, 1e-3);
  EXPECT_EQ(b1.galley->job->sections[0].leading_space, 32);  // first-line indent
  EXPECT_FALSE(b1.galley->job->justify);
  // The chapter ends 80 below its last block. The height is measured from the cursor, without the
  // baseline correction.
  EXPECT_NEAR(l.height, bottom_of(b1) + 80, 1e-3);

  // Inline numbers: "ui-semibold" 11 in `verse`, bottom-aligned on the
  // shorter number line.
  const text::TextFormat& number = b0.galley->job->sections[0].format;
  EXPECT_EQ(number.font, (text::FontId{"ui-semibold", 11}));
  EXPECT_EQ(number.colour, light().verse);
  EXPECT_EQ(number.valign, text::Align::Max);
  EXPECT_EQ(number.line_height, layout_style(reader_fonts(), test::layout_input()).number_line_height);
  const std::u32string chars = test::galley_chars(*b0.galley);
  // Glyphs 0 and 2 are compared below: the digit "1" and the "I" of "In", with the no-break space
  // between them.
  ASSERT_GE(chars.size(), 3u);
  // The number sits raised above the text's baseline.
  const auto& row = b0.galley->rows[0];
  // y grows downwards, so a smaller y means higher on the page. The margin of 5 makes sure the
  // number is clearly raised and not just off by rounding.
  EXPECT_LT(row.glyphs[0].y, row.glyphs[2].y - 5);
}

// A chapter other than the first gets the book name as a small label and a large numeral. The same
// chapter is then laid out in focus mode, where one combined label takes the place of both.
TEST(ChapterLayout, OtherChapterAndFocusHeadings) {
  const model::Translation t =
      test::one_chapter(JOHN, 3, {{1, "There was a man of the Pharisees."}, {2, "The same came to Jesus by night."}});
  const ChapterLayout l = lay(t, chapter_of(JOHN, 3));
  ASSERT_EQ(l.headings.size(), 2u);
  EXPECT_EQ(text_of(l.headings[0]), "JOHN");
  EXPECT_NEAR(top_of(l.headings[0]), 16, 1e-3);
  EXPECT_EQ(first_format(l.headings[0]).colour, light().accent);
  EXPECT_EQ(text_of(l.headings[1]), "3");
  // The label takes 16 to 32 and 4 follow, so the numeral starts at 36. Its 56 high line ends at
  // 92, the number the first block's position below starts from.
  EXPECT_NEAR(top_of(l.headings[1]), 36, 1e-3);
  EXPECT_EQ(first_format(l.headings[1]).font, (text::FontId{"serif-display", 48}));
  // Without marks the chapter is one paragraph, verses joined by a space.
  ASSERT_EQ(l.blocks.size(), 1u);
  EXPECT_NEAR(top_of(l.blocks[0]), 92 + 24 + 16, 1e-3);
  EXPECT_EQ(text_of(l.blocks[0]), "1\u00A0There was a man of the Pharisees. 2\u00A0The same came to Jesus by night.");
  // The first paragraph after the chapter heading is not indented, even though no mark opened it.
  EXPECT_EQ(l.blocks[0].galley->job->sections[0].leading_space, 0);

  app::Typography focus;
  focus.focus = true;
  const ChapterLayout f = lay(t, chapter_of(JOHN, 3), focus);
  ASSERT_EQ(f.headings.size(), 1u);
  EXPECT_EQ(text_of(f.headings[0]), "JOHN 3 \u00B7 TST");
  EXPECT_EQ(f.headings[0].x, 320);
  EXPECT_EQ(first_format(f.headings[0]).colour, light().ink_3);
  // 16 of label, 32 − 16 more, then a pending gap of 20.
  ASSERT_EQ(f.blocks.size(), 1u);
  EXPECT_NEAR(top_of(f.blocks[0]), 16 + 16 + 20, 1e-3);
}

// Psalms have a left-aligned top of their own that starts at 0 instead of 16. The three cases
// cover a title alone, a heading with a title, and neither.
TEST(ChapterLayout, PsalmTopHeadings) {
  struct Case {
    const char* what;
    std::string first_verse;
    std::vector<std::string> headings;
    std::vector<float> tops;
    float block_top;
  };
  // Second case traced: the label takes 0 to 16, 4 follow, the heading takes 20 to 56 and the
  // title 56 to 80, and 16 more put the block at 96. With a title alone there is no 4 between
  // label and title. In the last case the block stands 16 below the label: the gap of 6 that
  // poetry asks for is not added on top.
  const Case cases[] = {
      {"title", "[d:A Psalm of David.][q]The LORD is my shepherd;", {"PSALM 23", "A Psalm of David."}, {0, 16}, 56},
      {"heading and title",
       "[h:God Is Our Refuge][d:To the chief Musician.][q]God is our refuge and strength,",
       {"PSALM 23", "God Is Our Refuge", "To the chief Musician."},
       {0, 20, 56},
       96},
      {"nothing", "[q]The LORD is my shepherd;", {"PSALM 23"}, {0}, 32},
  };
  for (const Case& c : cases) {
    const model::Translation t = test::one_chapter(books::PSALMS, 23, {{1, c.first_verse}});
    const ChapterLayout l = lay(t, chapter_of(books::PSALMS, 23));
    // Asserted before the loop, which reads l.headings at indices taken from the expected list.
    ASSERT_EQ(l.headings.size(), c.headings.size()) << c.what;
    for (std::size_t i = 0; i < c.headings.size(); ++i) {
      EXPECT_EQ(text_of(l.headings[i]), c.headings[i]) << c.what;
      EXPECT_NEAR(top_of(l.headings[i]), c.tops[i], 1e-3) << c.what << " " << i;
      EXPECT_EQ(l.headings[i].x, 0) << c.what;  // all left-aligned
    }
    EXPECT_EQ(first_format(l.headings[0]).colour, light().accent);
    ASSERT_EQ(l.blocks.size(), 1u) << c.what;
    EXPECT_NEAR(top_of(l.blocks[0]), c.block_top, 1e-3) << c.what;
  }
  // Uses the case with both a heading and a title, so index 1 is the heading and index 2 the
  // title.
  const model::Translation t = test::one_chapter(books::PSALMS, 46, {{1, cases[1].first_verse}});
  const ChapterLayout l = lay(t, chapter_of(books::PSALMS, 46));
  const text::TextFormat& heading = first_format(l.headings[1]);
  EXPECT_EQ(heading.font, (text::FontId{"serif-heading", 28}));
  EXPECT_EQ(heading.line_height, 36.0f);
  EXPECT_FLOAT_EQ(heading.extra_letter_spacing, -0.28f);
  EXPECT_EQ(first_format(l.headings[2]).font, (text::FontId{"serif-italic", 17}));
  EXPECT_EQ(first_format(l.headings[2]).colour, light().ink_2);
}

// Poetry lines become blocks of their own, with the verse number in the gutter. Verse 1 spans two
// lines, which shows what happens to the number and the anchor when a verse continues in another
// block.
TEST(ChapterLayout, PoetryWithGutterNumbersAndSmallCapitals) {
  const model::Translation t = test::one_chapter(
      books::PSALMS, 23,
      {{1, "[q]The LORD is my shepherd;[q2]I shall not want."},
       {2, "[q]He maketh me to lie down in green pastures: he leadeth me beside the still waters."}});
  const ChapterLayout l = lay(t, chapter_of(books::PSALMS, 23));
  ASSERT_EQ(l.blocks.size(), 3u);
  const Block& a = l.blocks[0];
  const Block& b = l.blocks[1];
  const Block& c = l.blocks[2];
  EXPECT_EQ(text_of(a), "The LORD is my shepherd;");  // no inline number
  EXPECT_EQ(text_of(b), "I shall not want.");
  EXPECT_EQ(a.x, 0);
  // The second poetry level stands one step of 32 further in; the first starts at the column's
  // edge.
  EXPECT_EQ(b.x, 32);
  EXPECT_EQ(c.x, 0);
  // Poetry lines follow each other without a gap.
  EXPECT_NEAR(top_of(b), bottom_of(a), 1e-3);
  EXPECT_NEAR(top_of(c), bottom_of(b), 1e-3);
  // The L of LORD keeps the full size and so shares a section with the words before it. Only the
  // smaller "ORD" needs a section of its own.
  EXPECT_EQ(test::section_texts(*a.galley->job), (std::vector<std::string>{"The L", "ORD", " is my shepherd;"}));

  // Gutter numbers: "ui-semibold" 12, 12 left of the text, centred on the
  // first line; none for the verse's continuation.
  ASSERT_TRUE(a.number && c.number);
  EXPECT_EQ(b.number, nullptr);
  EXPECT_EQ(test::galley_text(*a.number), "1");
  EXPECT_EQ(test::galley_text(*c.number), "2");
  EXPECT_EQ(a.number->job->sections[0].format.font, (text::FontId{"ui-semibold", 12}));
  EXPECT_EQ(a.number->job->sections[0].format.colour, light().verse);
  // The number's right edge is fixed, not its left one, so that numbers of one, two or three
  // digits line up beside the text.
  EXPECT_NEAR(a.number_pos.x + a.number->width(), -12, 1e-3);
  // Half of the 32 high first line is 16, so the number's middle must be 16 below the block's top.
  EXPECT_NEAR(a.number_pos.y + a.number->height() / 2, top_of(a) + 16, 1e-3);

  // One anchor per verse; verse 1 ends with its second block.
  const std::uint32_t v1 = test::row_of(t, chapter_of(books::PSALMS, 23), 1);
  ASSERT_EQ(a.starts.size(), 1u);
  // A continuation records the verse again at offset 0 although it shows no number. That is how a
  // block can tell which verse its first characters belong to.
  ASSERT_EQ(b.starts, (std::vector<VerseStart>{{0, v1, 1}}));
  ASSERT_EQ(l.anchors.size(), 2u);
  // In order: column, verse row, top, bottom and verse number. The top is the block's stored y,
  // with the baseline correction still in it, and the bottom is measured the same way.
  EXPECT_EQ(l.anchors[0], (VerseAnchor{0, v1, a.y, b.y + b.galley->height(), 1}));
  EXPECT_NEAR(l.anchors[1].top, c.y, 1e-3);
}

// Checks how far poetry levels are set in and that wrapped rows hang 32 further in than the first.
// Levels 0 and 1 both start at the edge, and level 3 is two steps in: 2 × 32 = 64.
TEST(ChapterLayout, HangingIndentAndLevels) {
  const std::string long_line =
      "Thou preparest a table before me in the presence of mine enemies: thou anointest my head with oil; my cup "
      "runneth over, and the words go on until they wrap onto another row";
  const model::Translation t =
      test::one_chapter(books::PSALMS, 23, {{1, "[q3]" + long_line}, {2, "[q0]Level nought."}, {3, "[q1]Level one."}});
  const ChapterLayout l = lay(t, chapter_of(books::PSALMS, 23));
  ASSERT_EQ(l.blocks.size(), 3u);
  const Block& deep = l.blocks[0];
  EXPECT_EQ(deep.x, 64);
  // The wrap width gives up the hanging 32 as well as the 64 of the level, leaving 544. Without
  // that, the rows moved right would stick out of the column.
  EXPECT_EQ(deep.galley->job->wrap.max_width, 640 - 64 - 32);
  ASSERT_GE(deep.galley->rows.size(), 2u);
  EXPECT_EQ(deep.galley->rows[0].pos.x, 0);
  for (std::size_t r = 1; r < deep.galley->rows.size(); ++r) EXPECT_EQ(deep.galley->rows[r].pos.x, 32) << r;
  // Moving rows after the text was wrapped must also widen the galley's bounds, or its rectangle
  // would end short of the moved rows.
  EXPECT_GE(deep.galley->rect.max.x, 32 + deep.galley->rows[1].max_x - 1e-3);
  EXPECT_EQ(l.blocks[1].x, 0);
  EXPECT_EQ(l.blocks[2].x, 0);

  // Row extents follow the moved rows.
  const std::vector<RowRun> runs = deep.char_runs(0, deep.galley->char_count());
  ASSERT_EQ(runs.size(), deep.galley->rows.size());
  EXPECT_EQ(runs[0].left, deep.galley->rows[0].glyphs[0].x);
  // Glyph positions are relative to their row, so a run on a later row has to include the row's
  // own 32.
  EXPECT_EQ(runs[1].left, 32 + deep.galley->rows[1].glyphs[0].x);
  EXPECT_GT(runs[1].baseline, runs[0].baseline);
}

// Puts the block marks in a single chapter and checks the gap, position, indent and number style
// of the block that follows. Ruth is prose in this fixture, so the poetry comes from the marks
// alone.
TEST(ChapterLayout, EveryBlockMark) {
  const model::Translation t = test::one_chapter(
      RUTH, 2,
      {{1, "[p]First paragraph."},
       {2, "[p]Second paragraph."},
       {3, "[q]A poetry line after prose."},
       {4, "[stanza][q]Poetry after a stanza break."},
       {5, "[m]A flush paragraph."},
       {6, "[stanza][q]Poetry after a break from prose."},
       {7, "[h:A Song][q]The song begins."},
       {8, "[r]A right-aligned line."},
       {9, "[c]A centred line."},
       {10, "[li2]A list item."},
       {11, "[sp:The Speaker][p]A speech."}});
  const ChapterLayout l = lay(t, chapter_of(RUTH, 2));
  struct Want {
    float gap;      // from the previous block's bottom (or heading's)
    float x;
    float indent;   // first-line indent
    bool gutter;    // gutter number rather than inline
  };
  // One entry per verse, in order. With a text size of 20, 0.3 × s is 6 and 0.75 × s is 15. Gaps
  // that meet are not summed: the stanza break before poetry gives 15, not 15 + 6.
  const Want want[] = {
      {16, 0, 0, false},   // after the chapter heading: its pending gap
      {16, 0, 32, false},  // indented
      {0, 0, 0, true},     // the 0.3 × s went into the gap above the closed paragraph
      {15, 0, 0, true},    // stanza break: 0.75 × s
      {16, 0, 0, false},   // flush
      {15, 0, 0, true},    // max(0.75 × s, 0.3 × s)
      {8 + 6, 0, 0, true}, // under the heading: its 8 below, then 0.3 × s
      {0, 640, 0, false},
      {0, 320, 0, false},
      {0, 32, 0, true},
      {4 + 16, 0, 0, false},  // under the speaker, not indented
  };
  // Eleven verses give eleven blocks. Stanza breaks, headings and speaker lines add space or a
  // heading, but no block.
  ASSERT_EQ(l.blocks.size(), std::size(want));
  ASSERT_EQ(l.headings.size(), 4u);  // "RUTH", "2", the song heading, the speaker
  // The 24 belong to the chapter heading. They are counted into the starting point so that the
  // first entry holds the 16 that come after them.
  float previous = bottom_of(l.headings[1]) + 24;
  for (std::size_t i = 0; i < std::size(want); ++i) {
    const Block& b = l.blocks[i];
    // Block 6 comes after the song heading. The heading is first checked to lie 24 below the
    // previous block, and the block's gap is then measured from the heading.
    if (i == 6) {
      EXPECT_NEAR(top_of(l.headings[2]), previous + 24, 1e-3);
      previous = bottom_of(l.headings[2]);
    }
    // The same step for the speaker line, which stands closer: 12 below the block before it, with
    // 4 below itself.
    if (i == 10) {
      EXPECT_NEAR(top_of(l.headings[3]), previous + 12, 1e-3);
      EXPECT_EQ(first_format(l.headings[3]).font, (text::FontId{"serif-italic", 17}));
      previous = bottom_of(l.headings[3]);
    }
    EXPECT_NEAR(top_of(b) - previous, want[i].gap, 1e-3) << "block " << i;
    EXPECT_EQ(b.x, want[i].x) << "block " << i;
    EXPECT_EQ(b.galley->job->sections[0].leading_space, want[i].indent) << "block " << i;
    EXPECT_EQ(b.number != nullptr, want[i].gutter) << "block " << i;
    previous = bottom_of(b);
  }
  // Right-aligned blocks end at their anchor, centred ones are centred on it.
  EXPECT_NEAR(l.blocks[7].galley->rect.max.x, 0, 1e-3);
  EXPECT_LT(l.blocks[7].galley->rect.min.x, -100);
  EXPECT_NEAR(l.blocks[8].galley->rect.center().x, 0, 1e-3);
}

// With the setting on, the paragraph is justified while the poetry and right-aligned lines stay
// ragged.
TEST(ChapterLayout, JustifyAppliesToParagraphsOnly) {
  const model::Translation t = test::one_chapter(RUTH, 2, {{1, "[p]Prose."}, {2, "[q]Poetry."}, {3, "[r]Right."}});
  app::Typography ty;
  ty.justify = true;
  const ChapterLayout l = lay(t, chapter_of(RUTH, 2), ty);
  ASSERT_EQ(l.blocks.size(), 3u);
  EXPECT_TRUE(l.blocks[0].galley->job->justify);
  EXPECT_FALSE(l.blocks[1].galley->job->justify);
  EXPECT_FALSE(l.blocks[2].galley->job->justify);
}

// A paragraph mark inside a verse splits it over two blocks. The number is printed once, but both
// blocks record the verse, and its one anchor covers both.
TEST(ChapterLayout, VerseSplitByAParagraphMark) {
  const model::Translation t =
      test::one_chapter(RUTH, 2, {{1, "[p]The first part.[p]The second part."}, {2, "And the next verse."}});
  const ChapterLayout l = lay(t, chapter_of(RUTH, 2));
  ASSERT_EQ(l.blocks.size(), 2u);
  const std::uint32_t v1 = test::row_of(t, chapter_of(RUTH, 2), 1);
  EXPECT_EQ(l.blocks[0].starts, (std::vector<VerseStart>{{0, v1, 1}}));
  EXPECT_EQ(text_of(l.blocks[0]), "1\u00A0The first part.");
  ASSERT_EQ(l.blocks[1].starts.size(), 2u);
  EXPECT_EQ(l.blocks[1].starts[0], (VerseStart{0, v1, 1}));
  EXPECT_EQ(text_of(l.blocks[1]), "The second part. 2\u00A0And the next verse.");
  // The continuation is indented like any later paragraph.
  EXPECT_EQ(l.blocks[1].galley->job->sections[0].leading_space, 32);
  ASSERT_EQ(l.anchors.size(), 2u);
  EXPECT_EQ(l.anchors[0].top, l.blocks[0].y);
  EXPECT_EQ(l.anchors[0].bottom, l.blocks[1].y + l.blocks[1].galley->height());
  // Verses occupy consecutive rows, so the next anchor refers to the row after verse 1.
  EXPECT_EQ(l.anchors[1].verse, v1 + 1);
}

TEST(ChapterLayout, CombinedVerseAndCharacterOffsets) {
  // Multi-byte characters before and inside a span: offsets in the block
  // count characters, spans count bytes.
  const model::Translation t = test::one_chapter(
      JOHN, 11,
      {{1, "Ἰησοῦς wept. “<j>Lazarus, come forth</j>,” he cried."},
       {4, "These three verses are one row.", 6},
       {7, "After that."}});
  const ChapterLayout l = lay(t, chapter_of(JOHN, 11));
  ASSERT_EQ(l.blocks.size(), 1u);
  const Block& b = l.blocks[0];
  EXPECT_EQ(text_of(b),
            "1\u00A0Ἰησοῦς wept. “Lazarus, come forth,” he cried. 4\u20136\u00A0These three verses are one row. "
            "7\u00A0After that.");
  ASSERT_EQ(b.starts.size(), 3u);
  // A combined row is known by the first verse of its range, in the block's starts as well as in
  // the anchors.
  EXPECT_EQ(b.starts[1].number, 4);
  EXPECT_EQ(verse_text(b, 0), "Ἰησοῦς wept. “Lazarus, come forth,” he cried.");
  EXPECT_EQ(verse_text(b, 1), "These three verses are one row.");
  EXPECT_EQ(verse_text(b, 2), "After that.");
  // The span's characters, and only they, are red.
  std::string red;
  // Sections are bounded by bytes, so the text can be cut with substr even though it holds Greek
  // letters and curly quotes.
  for (const text::Section& s : b.galley->job->sections)
    if (s.format.colour == light().rubric) red += b.galley->job->text.substr(s.begin, s.end - s.begin);
  EXPECT_EQ(red, "Lazarus, come forth");
  ASSERT_EQ(l.anchors.size(), 3u);
  EXPECT_EQ(l.anchors[1].number, 4);

  app::Typography no_red;
  no_red.red_letters = false;
  const ChapterLayout plain = lay(t, chapter_of(JOHN, 11), no_red);
  for (const text::Section& s : plain.blocks[0].galley->job->sections) EXPECT_NE(s.format.colour, light().rubric);
}

// In this mode a verse without a mark still gets a block of its own and keeps the kind of the
// verse before it: verse 2 stays prose and verse 4 stays poetry.
TEST(ChapterLayout, VersePerLine) {
  const model::Translation t = test::one_chapter(
      JOHN, 3, {{1, "[p]There was a man."}, {2, "The same came."}, {3, "[q]Jesus answered."}, {4, "Nicodemus saith."}});
  const app::Typography ty = typography(app::ReadingMode::VersePerLine);
  const ChapterLayout l = lay(t, chapter_of(JOHN, 3), ty);
  ASSERT_EQ(l.blocks.size(), 4u);
  const char* texts[] = {"There was a man.", "The same came.", "Jesus answered.", "Nicodemus saith."};
  // Paragraph blocks 8 apart; poetry blocks follow without a gap.
  const float gaps[] = {0, 8, 0, 0};
  for (std::size_t i = 0; i < 4; ++i) {
    const Block& b = l.blocks[i];
    EXPECT_EQ(text_of(b), texts[i]);
    ASSERT_TRUE(b.number) << i;
    EXPECT_EQ(test::galley_text(*b.number), std::to_string(i + 1));
    EXPECT_EQ(b.galley->job->sections[0].leading_space, 0) << i;  // never indented
    // The first block has no predecessor, so gaps are measured from the second one on. The first
    // block's position is checked in the next test.
    if (i > 0) {
      EXPECT_NEAR(top_of(b, ty) - bottom_of(l.blocks[i - 1], ty), gaps[i], 1e-3) << i;
    }
  }
  EXPECT_EQ(l.blocks[3].x, 0);
}

TEST(ChapterLayout, VersePerLineGapsBetweenVerses) {
  const model::Translation t =
      test::one_chapter(JOHN, 3, {{1, "There was a man."}, {2, "The same came."}, {3, "Jesus answered."}});
  const app::Typography ty = typography(app::ReadingMode::VersePerLine);
  const ChapterLayout l = lay(t, chapter_of(JOHN, 3), ty);
  ASSERT_EQ(l.blocks.size(), 3u);
  // The chapter heading ends at 116, its trailing 24 included, and 16 more follow, the same start
  // as in paragraph mode.
  EXPECT_NEAR(top_of(l.blocks[0], ty), 116 + 16, 1e-3);
  for (std::size_t i = 1; i < 3; ++i)
    EXPECT_NEAR(top_of(l.blocks[i], ty) - bottom_of(l.blocks[i - 1], ty), 8, 1e-3) << i;
  // Without verse numbers there is no gutter number either.
  app::Typography bare = ty;
  bare.verse_numbers = false;
  // The loop's range refers to a member of the returned layout, and that keeps the whole temporary
  // alive until the loop ends.
  for (const Block& b : lay(t, chapter_of(JOHN, 3), bare).blocks) EXPECT_EQ(b.number, nullptr);
}

// Switching headings off hides section headings. The psalm's title and the speaker line belong to
// the text and stay.
TEST(ChapterLayout, HeadingsOff) {
  const model::Translation t = test::one_chapter(
      books::PSALMS, 3,
      {{1, "[d:A Psalm of David.][q]LORD, how are they increased"},
       {2, "[h:Hidden Heading][stanza]Many there be which say of my soul."},
       {3, "[sp:The Speaker]But thou, O LORD, art a shield for me."}});
  app::Typography off;
  off.headings = false;
  const ChapterLayout l = lay(t, chapter_of(books::PSALMS, 3), off);
  std::vector<std::string> headings;
  for (const PlacedGalley& h : l.headings) headings.push_back(text_of(h));
  EXPECT_EQ(headings, (std::vector<std::string>{"PSALM 3", "A Psalm of David.", "The Speaker"}));
  ASSERT_EQ(l.blocks.size(), 3u);
  // The hidden heading still ended the poetry: verse 2 is prose with an
  // inline number, after the stanza break's gap.
  EXPECT_EQ(l.blocks[1].number, nullptr);
  EXPECT_EQ(text_of(l.blocks[1]), "2\u00A0Many there be which say of my soul.");
  // The gap is 16 in all: the stanza break's 0.75 × 20 = 15 and the paragraph's 16 don't add up to
  // 31.
  EXPECT_NEAR(top_of(l.blocks[1]) - bottom_of(l.blocks[0]), 16, 1e-3);

  // The same chapter with headings on shows that the heading was there to be hidden: it comes
  // third, after the label and the title.
  const ChapterLayout on = lay(t, chapter_of(books::PSALMS, 3));
  ASSERT_EQ(on.headings.size(), 4u);
  EXPECT_EQ(text_of(on.headings[2]), "Hidden Heading");
}

// The translation holds only chapter 1, and chapter 2 is asked for. The layout still has its
// headings and a height, and a lookup by position finds no verse.
TEST(ChapterLayout, ChapterWithoutRows) {
  const model::Translation t = test::one_chapter(GENESIS, 1, {{1, "In the beginning."}});
  const ChapterLayout l = lay(t, chapter_of(GENESIS, 2));
  EXPECT_TRUE(l.blocks.empty());
  EXPECT_TRUE(l.anchors.empty());
  ASSERT_EQ(l.headings.size(), 2u);
  EXPECT_EQ(text_of(l.headings[0]), "GENESIS");
  // 16 + label 16 + 4 + number 56 + 24, then the bottom padding.
  EXPECT_NEAR(l.height, 116 + 80, 1e-3);
  EXPECT_EQ(l.verse_at_y(500), nullptr);
}

// A verse can have a row and no text. Its number is still shown, and its start and anchor remain,
// so that positions keep matching the rows.
TEST(ChapterLayout, VerseWithoutText) {
  model::Translation t = test::one_chapter(RUTH, 2, {{1, "First."}, {2, "Second."}, {3, "Third."}});
  const std::uint32_t v2 = test::row_of(t, chapter_of(RUTH, 2), 2);
  test::cut_text(t, v2, 0);

  const ChapterLayout l = lay(t, chapter_of(RUTH, 2));
  ASSERT_EQ(l.blocks.size(), 1u);
  const Block& b = l.blocks[0];
  // No joining space follows the empty verse: "2" and its no-break space run straight into the
  // "3".
  EXPECT_EQ(text_of(b), "1\u00A0First. 2\u00A03\u00A0Third.");
  ASSERT_EQ(b.starts.size(), 3u);
  EXPECT_EQ(b.starts[1].verse, v2);
  auto [from, to] = b.text_chars(b.starts[1].offset, b.starts[2].offset);
  // The range after the number is empty, and it does not reach on into verse 3.
  EXPECT_EQ(from, to);

  // In the gutter: a line of its own with the number.
  const app::Typography ty = typography(app::ReadingMode::VersePerLine);
  const ChapterLayout vpl = lay(t, chapter_of(RUTH, 2), ty);
  ASSERT_EQ(vpl.blocks.size(), 3u);
  ASSERT_TRUE(vpl.blocks[1].number);
  EXPECT_EQ(test::galley_text(*vpl.blocks[1].number), "2");
  // A galley without text has no height, so the block is given a full 32 high line. Otherwise the
  // number in the gutter would run into the next verse.
  EXPECT_NEAR(vpl.blocks[1].galley->height(), 32, 1e-3);
  ASSERT_EQ(vpl.anchors.size(), 3u);
  EXPECT_GT(vpl.anchors[2].top, vpl.anchors[1].bottom);
}

// Inserts marks that a well-formed chapter would not have and checks that they neither add blocks
// nor move anything twice. The single block laid out beforehand shows that the later splits come
// from the inserted marks.
TEST(ChapterLayout, OddMarks) {
  model::Translation t = test::one_chapter(RUTH, 2, {{1, "[p]First verse."}, {2, "Second verse."}, {3, "Third."}});
  const books::ChapterIdx c = chapter_of(RUTH, 2);
  const ChapterLayout before = lay(t, c);
  ASSERT_EQ(before.blocks.size(), 1u);

  // Past the end of the text: ignored.
  test::insert_mark(t, test::row_of(t, c, 1), {{}, 400, 0, model::MarkKind::Paragraph});
  // Two block marks at one place: one block, no extra gap.
  test::insert_mark(t, test::row_of(t, c, 2), {{}, 0, 0, model::MarkKind::Paragraph});
  test::insert_mark(t, test::row_of(t, c, 2), {{}, 0, 0, model::MarkKind::Flush});
  // A heading whose text lies outside the store keeps its place and spacing.
  test::insert_mark(t, test::row_of(t, c, 3), {{1000, 5}, 0, 1, model::MarkKind::Heading});
  const ChapterLayout l = lay(t, c);
  // The marks on verse 2 open the second block. The heading before verse 3 ends that block, so
  // verse 3 becomes the third although it has no block mark of its own.
  ASSERT_EQ(l.blocks.size(), 3u);
  EXPECT_EQ(text_of(l.blocks[0]), "1\u00A0First verse.");
  EXPECT_EQ(text_of(l.blocks[1]), "2\u00A0Second verse.");
  EXPECT_NEAR(top_of(l.blocks[1]) - bottom_of(l.blocks[0]), 16, 1e-3);
  ASSERT_EQ(l.headings.size(), 3u);
  EXPECT_TRUE(l.headings[2].galley->empty());
  EXPECT_NEAR(top_of(l.headings[2]), bottom_of(l.blocks[1]) + 24, 1e-3);
  // 8 below the empty heading, then the paragraph gap.
  EXPECT_NEAR(top_of(l.blocks[2]), top_of(l.headings[2]) + 8 + 16, 1e-3);
}

// Two headings are the book's title and the chapter label. The long title makes a third when it is
// not empty and says something other than the short one.
TEST(ChapterLayout, LongTitleOnlyWhenItDiffers) {
  struct Case {
    std::string short_title, long_title;
    std::size_t headings;
  };
  const Case cases[] = {{"Exodus", "Exodus", 2}, {"Exodus", "", 2}, {"Exodus", "The Second Book of Moses", 3}};
  for (const Case& c : cases) {
    const model::Translation t = test::make_translation(
        {.chapters = {{EXODUS, 1, {{1, "Now these are the names."}}}}, .titles = {{EXODUS, c.short_title, c.long_title}}});
    EXPECT_EQ(lay(t, chapter_of(EXODUS, 1)).headings.size(), c.headings) << c.long_title;
  }
}

// At size 30 the distances are 1.5 times those at 20: 16 becomes 24, the 48 numeral 72, the indent
// of 32 becomes 48 and the bottom padding of 80 becomes 120.
TEST(ChapterLayout, ScalesWithTheTextSize) {
  const model::Translation t = test::one_chapter(JOHN, 3, {{1, "[p]There was a man."}, {2, "[p]The same came."}});
  app::Typography big;
  big.size = 30;
  const ChapterLayout l = lay(t, chapter_of(JOHN, 3), big);
  ASSERT_EQ(l.headings.size(), 2u);
  EXPECT_NEAR(top_of(l.headings[0]), 24, 1e-3);
  EXPECT_EQ(first_format(l.headings[1]).font.size, 72);
  ASSERT_EQ(l.blocks.size(), 2u);
  EXPECT_NEAR(top_of(l.blocks[1], big) - bottom_of(l.blocks[0], big), 24, 1e-3);
  EXPECT_EQ(l.blocks[1].galley->job->sections[0].leading_space, 48);
  EXPECT_NEAR(l.height, bottom_of(l.blocks[1], big) + 120, 1e-3);
}

// The lookup answers with the last verse of column 0 that starts at or above y. Above the first
// verse, and for a y that is not a number, it gives the first one.
TEST(ChapterLayout, VerseAtY) {
  ChapterLayout l;
  EXPECT_EQ(l.verse_at_y(10), nullptr);
  // Anchors of two columns in row order, as a parallel layout makes them.
  l.anchors = {{0, 10, 100, 140, 1}, {1, 50, 100, 150, 1}, {1, 51, 150, 190, 2},
               {0, 11, 200, 240, 3}, {1, 52, 200, 260, 3}};
  struct Case {
    float y;
    std::uint32_t verse;
  };
  // 170 lies between the two verses of column 0 and inside one of column 1; the answer is still
  // verse row 10. 199.9 and 200 show that a verse begins exactly at its top.
  const Case cases[] = {{-50, 10}, {std::numeric_limits<float>::quiet_NaN(), 10}, {100, 10}, {170, 10},
                        {199.9f, 10}, {200, 11},  {10000, 11}};
  for (const Case& c : cases) {
    const VerseAnchor* a = l.verse_at_y(c.y);
    ASSERT_NE(a, nullptr) << c.y;
    EXPECT_EQ(a->verse, c.verse) << c.y;
    EXPECT_EQ(a->column, 0u);
  }
  // With no anchor in column 0 there is no answer, even though y falls inside the other column's
  // verse.
  l.anchors = {{1, 50, 100, 150, 1}};
  EXPECT_EQ(l.verse_at_y(120), nullptr);
}

// Sets just the galley, which is enough for text_chars and char_runs here. The default infinite
// width keeps the text from wrapping, so that rows come only from line breaks.
Block block_of(std::string text, float width = std::numeric_limits<float>::infinity()) {
  text::LayoutJob job = text::LayoutJob::simple(std::move(text), {"serif", 20}, light().ink, width);
  Block b;
  b.galley = reader_fonts().layout_shared(std::move(job));
  return b;
}

TEST(ChapterLayout, TextCharsSkipsTheNumberAndTrailingSpace) {
  struct Case {
    std::string text;
    std::size_t from, to;
    std::pair<std::size_t, std::size_t> want;
  };
  // Ranges are half-open. In the first case "16" and its no-break space take 0 to 3, the words end
  // at 30 and the trailing space is dropped. Digits count as a verse number only with a no-break
  // space after them, and such a space without digits before it is kept. At the end of a range it
  // is trimmed like other white space. A range holding nothing else comes out empty, never
  // reversed.
  const Case cases[] = {
      {"16\u00A0For God so loved the world, ", 0, 31, {3, 30}},
      {"4\u20136\u00A0Three in one. ", 0, 18, {4, 17}},
      {"12 tribes of Israel", 0, 19, {0, 19}},  // digits of the text itself stay
      {"16\u00A0", 0, 3, {3, 3}},
      {"\u00A0No number", 0, 10, {0, 10}},
      {"Text  \u00A0 ", 0, 8, {0, 4}},
      {"One. 2\u00A0Two. 3\u00A0Three.", 5, 12, {7, 11}},
      {"One.", 0, 99, {0, 4}},  // past the end
      {"   ", 0, 3, {0, 0}},
  };
  for (const Case& c : cases) {
    const Block b = block_of(c.text);
    EXPECT_EQ(b.text_chars(c.from, c.to), c.want) << c.text;
  }
  // A line break counts as a character and is trimmed as white space.
  Block broken = block_of("1\u00A0ab\ncd");
  EXPECT_EQ(broken.text_chars(0, 5), (std::pair<std::size_t, std::size_t>{2, 4}));
}

TEST(ChapterLayout, CharRunsPerRow) {
  const Block b = block_of("alpha beta gamma delta", 80);
  const text::Galley& g = *b.galley;
  ASSERT_GE(g.rows.size(), 3u);
  // From inside the first row to inside the second.
  const std::size_t first_row = g.rows[0].char_count();
  // The end is exclusive, so the second run covers the first two glyphs of the second row.
  const std::vector<RowRun> runs = b.char_runs(2, first_row + 2);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].left, g.rows[0].glyphs[2].x);
  const text::Glyph& last0 = g.rows[0].glyphs.back();
  // A run's right edge includes the last glyph's advance, not just the place where that glyph
  // starts.
  EXPECT_EQ(runs[0].right, last0.x + last0.advance);
  EXPECT_EQ(runs[1].left, g.rows[1].glyphs[0].x);
  EXPECT_EQ(runs[1].right, g.rows[1].glyphs[1].x + g.rows[1].glyphs[1].advance);
  EXPECT_NEAR(runs[0].baseline, g.rows[0].glyphs[0].y, 1e-4);
  // Glyph heights are relative to their row, so the row's own y is added. The first row starts at
  // 0, which is why the check above leaves it out.
  EXPECT_NEAR(runs[1].baseline, g.rows[1].pos.y + g.rows[1].glyphs[0].y, 1e-4);
  EXPECT_TRUE(b.char_runs(5, 5).empty());
  // Empty ranges and ranges past the end give no runs, so callers need not clip them first.
  EXPECT_TRUE(b.char_runs(500, 600).empty());

  // A row's line break has no glyph: a range of only that gives no run.
  const Block broken = block_of("ab\ncd");
  EXPECT_TRUE(broken.char_runs(2, 3).empty());
  // Characters 1 to 3 are "b", the line break and "c": the range crosses the break and gives one
  // run on either side of it.
  ASSERT_EQ(broken.char_runs(1, 4).size(), 2u);
}

}  // namespace
}  // namespace tolvane::reader::layout
