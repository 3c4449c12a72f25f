/*
 * Tests layout_parallel, which sets one chapter side by side in several columns, each holding
 * either a translation or a message. Verses with the same number share a row across the columns; a
 * cell becomes a Block with a matching VerseAnchor, while the label over the page and the column
 * messages go to headings, label first. The helpers build columns from short verse markup and run
 * the layout, then the tests compare positions, text, fonts and colours. Block y values include
 * the baseline shift of the body type and message y values don't, so shift() is needed where the
 * two meet.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/reader/layout.h"
#include "app/reader/layout_state.h"
#include "app/ui/theme.h"
#include "tests/app/reader/fixtures.h"

namespace tolvane::reader::layout {
namespace {

using test::VerseSpec;

constexpr books::BookId JOHN{42};
const books::ChapterIdx JOHN_3 = test::chapter_of(JOHN, 3);
constexpr float WIDTH = 300;
constexpr float GAP = 32;
// Column c's slot starts at c × 332. Its text starts 24 further in, after the room for verse
// numbers, and may be WIDTH − 24 = 276 wide, so the text of column 1 starts at x = 356.
constexpr float SLOT = WIDTH + GAP;
constexpr float LINE = 28;  // round(28/20 × s) at s = 20

const theme::Palette& palette() { return theme::palette(false, 0); }

LayoutInput input(app::Typography typography = {}) { return test::layout_input(WIDTH, typography); }

// t.meta.abbrev must be read before t is moved from. Braces promise that, as their initialisers
// are evaluated left to right; arguments in parentheses wouldn't. The translation becomes const
// here, so a test that edits one has to do so first.
Column translation_column(model::Translation t) {
  return {t.meta.abbrev, std::make_shared<const model::Translation>(std::move(t))};
}
Column message_column(std::string message) { return {"MSG", std::move(message)}; }

Column john_3(std::vector<VerseSpec> verses, std::string abbrev = "TST",
              std::vector<test::BookTitleSpec> titles = {}) {
  return translation_column(
      test::make_translation({.abbrev = std::move(abbrev), .chapters = {{JOHN, 3, std::move(verses)}}, .titles = titles}));
}

ChapterLayout lay_out(const std::vector<Column>& columns, books::ChapterIdx chapter = JOHN_3,
                      app::Typography typography = {}) {
  return layout_parallel(test::reader_fonts(), input(typography), columns, chapter);
}

// Throws std::bad_variant_access for a message column. The reference stays valid while the column,
// or another owner of the shared translation, lives.
const model::Translation& translation_of(const Column& c) {
  return *std::get<library::SharedTranslation>(c.content);
}

// The blocks of one column, in order.
std::vector<const Block*> column_blocks(const ChapterLayout& l, std::size_t column) {
  // These pointers lead into l.blocks, so the layout must outlive them and its blocks must not be
  // added to meanwhile.
  std::vector<const Block*> out;
  for (const Block& b : l.blocks)
    if (b.column == column) out.push_back(&b);
  return out;
}

// Where the body text's galleys are shifted down: the column body format's
// baseline offset.
float shift() {
  // The format has to match the cells' body type, 17 with a line height of 28. Otherwise the
  // offset differs from the one in Block::y and the checks that subtract it fail.
  text::TextFormat body;
  body.font = {std::string(SERIF), 17};
  body.line_height = LINE;
  body.colour = palette().ink;
  return baseline_offset(test::reader_fonts(), body);
}

const std::vector<VerseSpec> SHORT_AND_LONG = {
    {1, "Short."},
    {2, "A much longer verse that has to wrap over several lines of a narrow column of text, and "
        "then goes on for a while longer still so that it is surely taller than its neighbour."},
    {3, "Short again."},
};
const std::vector<VerseSpec> EVEN = {{1, "One line."}, {2, "Also one."}, {3, "Three."}};

TEST(ParallelLayout, RowsLineUpAcrossColumnsAndFollowTheTallestCell) {
  const std::vector<Column> columns = {john_3(EVEN), john_3(SHORT_AND_LONG, "LNG")};
  const ChapterLayout l = lay_out(columns);
  ASSERT_EQ(l.blocks.size(), 6u);
  EXPECT_EQ(l.chapter, JOHN_3);
  const float d = shift();
  const auto left = column_blocks(l, 0), right = column_blocks(l, 1);
  ASSERT_EQ(left.size(), 3u);
  ASSERT_EQ(right.size(), 3u);
  // Cells follow the column order within a row.
  EXPECT_EQ(l.blocks[0].column, 0u);
  EXPECT_EQ(l.blocks[1].column, 1u);
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_FLOAT_EQ(left[i]->y, right[i]->y);
    EXPECT_FLOAT_EQ(left[i]->x, 24);
    EXPECT_FLOAT_EQ(right[i]->x, SLOT + 24);
    EXPECT_EQ(left[i]->starts, (std::vector<VerseStart>{{0, test::row_of(translation_of(columns[0]), JOHN_3,
                                                                           static_cast<std::uint8_t>(i + 1)),
                                                         static_cast<std::uint8_t>(i + 1)}}));
    EXPECT_LE(left[i]->galley->rect.max.x, WIDTH - 24 + 0.5f);
    EXPECT_LE(right[i]->galley->rect.max.x, WIDTH - 24 + 0.5f);
  }
  ASSERT_GT(right[1]->galley->height(), 2 * left[1]->galley->height());
  // Each row starts 6 below the previous one's tallest cell plus 6.
  for (std::size_t i = 0; i + 1 < 3; ++i) {
    const float tallest = std::max(left[i]->galley->height(), right[i]->galley->height());
    // The baseline shift is in both y values and cancels out, so it isn't taken off here. A
    // tallest cell of three lines, 3 × 28 = 84, puts the next row 96 lower.
    EXPECT_FLOAT_EQ(left[i + 1]->y, left[i]->y + tallest + 12) << i;
  }
  // The page height counts from cell tops, so the shift comes off first; then follow the 6 under
  // the last row and the 80 of bottom padding.
  const float last_bottom = left[2]->y - d + std::max(left[2]->galley->height(), right[2]->galley->height());
  EXPECT_FLOAT_EQ(l.height, last_bottom + 6 + 80);
}

TEST(ParallelLayout, AColumnWithoutAVerseHasNoCellInThatRow) {
  const std::vector<VerseSpec> lacking = {{1, "One line."}, {3, "Three."}};
  const std::vector<Column> columns = {john_3(lacking), john_3(SHORT_AND_LONG)};
  const ChapterLayout l = lay_out(columns);
  const auto left = column_blocks(l, 0), right = column_blocks(l, 1);
  ASSERT_EQ(left.size(), 2u);
  ASSERT_EQ(right.size(), 3u);
  EXPECT_EQ(left[1]->starts[0].number, 3);
  // left[1] is the second cell of its column but stands in the third row: cells line up by verse
  // number, not by their position in the column.
  EXPECT_FLOAT_EQ(left[1]->y, right[2]->y);
  // Row 2 is as tall as the one cell it has.
  EXPECT_FLOAT_EQ(right[2]->y, right[1]->y + right[1]->galley->height() + 12);
  // And the other way round: the rows are the union of both columns'.
  const ChapterLayout swapped = lay_out({john_3(SHORT_AND_LONG), john_3(lacking)});
  EXPECT_EQ(column_blocks(swapped, 0).size(), 3u);
  EXPECT_EQ(column_blocks(swapped, 1).size(), 2u);
}

// A cell stays one running paragraph, so a mark inside a verse just keeps words apart. It adds one
// space between two words, but none at the start of the verse and none where a space already
// stands on either side.
TEST(ParallelLayout, BlockMarksInsideAVerseBecomeOneSpace) {
  struct Case {
    const char* markup;
    std::optional<std::uint16_t> extra_mark;  // a paragraph mark at this byte
    const char* text;
  };
  const Case cases[] = {
      {"[p]Starts a paragraph.", {}, "Starts a paragraph."},
      {"In the beginning[p]God created.", {}, "In the beginning God created."},
      {"Before [p]after.", {}, "Before after."},
      {"One[q]two[q2]three.", {}, "One two three."},
      {"Sing[stanza]again.", {}, "Sing again."},
      {"Right[r]and[c]centre.", {}, "Right and centre."},
      // The text at the mark already begins with a space.
      {"one two", 3, "one two"},
      // Headings and speakers add no line; inside a verse they still keep
      // the words on either side apart.
      {"[h:A Section]Words [sp:Jesus]and more.", {}, "Words and more."},
      {"Words[h:Mid]and[d:Title]more.", {}, "Words and more."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.markup);
    model::Translation t = test::one_chapter(JOHN, 3, {{1, c.markup}, {2, "Next."}});
    if (c.extra_mark) {
      test::insert_mark(t, test::row_of(t, JOHN_3, 1), {{0, 0}, *c.extra_mark, 0, model::MarkKind::Paragraph});
    }
    const ChapterLayout l = lay_out({translation_column(std::move(t)), john_3({{1, "Other."}, {2, "Next."}})});
    ASSERT_EQ(l.blocks.size(), 4u);
    EXPECT_EQ(test::galley_text(*l.blocks[0].galley), c.text);
    EXPECT_EQ(l.blocks[0].galley->rows.size(), 1u);
    EXPECT_EQ(l.headings.size(), 1u) << "only the label";
    EXPECT_EQ(l.anchors.size(), 4u);
  }
}

// The title becomes text in the cell of the verse it precedes, closed by a newline. The sections
// come in text order: 0 is the title, 1 the full-size "L", 2 the "ORD" in small capitals at 15/20
// × 17 = 12.75, rounded to 13.
TEST(ParallelLayout, APsalmTitleIsTheCellsFirstItalicLine) {
  const books::ChapterIdx psalm_3 = test::chapter_of(books::PSALMS, 3);
  model::Translation t = test::one_chapter(
      books::PSALMS, 3, {{1, "[d:A Psalm of David.]LORD, how are they increased that trouble me!"}, {2, "Many."}});
  const ChapterLayout l = lay_out({translation_column(std::move(t)), message_column("Not here.")}, psalm_3);
  ASSERT_EQ(l.blocks.size(), 2u);
  const text::Galley& cell = *l.blocks[0].galley;
  const std::string text = test::galley_text(cell);
  EXPECT_TRUE(text.starts_with("A Psalm of David.\nL")) << text;
  ASSERT_FALSE(cell.rows.empty());
  EXPECT_TRUE(cell.rows[0].ends_with_newline);
  const text::LayoutJob& job = *cell.job;
  ASSERT_GE(job.sections.size(), 2u);
  EXPECT_EQ(test::section_texts(job)[0], "A Psalm of David.\n");
  const text::TextFormat& title = job.sections[0].format;
  EXPECT_EQ(title.font.family, SERIF_ITALIC);
  EXPECT_EQ(title.font.size, 15);  // round(0.88 × 17)
  EXPECT_EQ(title.line_height, LINE);
  EXPECT_EQ(title.colour, palette().ink_2);
  // The verse follows in the column's body type, LORD in small capitals.
  const text::TextFormat& body = job.sections[1].format;
  EXPECT_EQ(body.font.family, SERIF);
  EXPECT_EQ(body.font.size, 17);
  EXPECT_EQ(body.line_height, LINE);
  EXPECT_EQ(job.sections[2].format.font.size, 13);  // round(15/20 × 17)
  EXPECT_EQ(test::section_texts(job)[2], "ORD");
  // The label names the psalm.
  EXPECT_EQ(test::galley_text(*l.headings[0].galley), "PSALM 3");
}

TEST(ParallelLayout, RowsNoImporterWritesStayReadable) {
  const books::ChapterIdx psalm_3 = test::chapter_of(books::PSALMS, 3);
  model::Translation t =
      test::one_chapter(books::PSALMS, 3, {{1, "[d:A Psalm.]First."}, {2, "Second."}, {3, "Third."}});
  // A title pointing past the heading store, and verse 3 numbered 2 again.
  const std::uint32_t first = test::row_of(t, psalm_3, 1);
  // Relies on the title being the first mark of verse 1. With nothing to be found at the payload
  // the title comes out empty, yet its newline stays, so the cell begins with an empty line.
  t.marks[t.verses[first].mark_start].payload = {1000000, 5};
  // Two verses now share the number 2. The first of them gets the cell in that row, so "Third." is
  // not shown and two blocks remain.
  t.verses[test::row_of(t, psalm_3, 3)].number = 2;
  const ChapterLayout l = lay_out({translation_column(std::move(t)), message_column("None.")}, psalm_3);
  ASSERT_EQ(l.blocks.size(), 2u);
  EXPECT_EQ(test::galley_text(*l.blocks[0].galley), "\nFirst.");
  EXPECT_EQ(test::galley_text(*l.blocks[1].galley), "Second.");
}

TEST(ParallelLayout, StylesWorkAsInTheSingleColumn) {
  app::Typography plain;
  plain.red_letters = false;
  struct Case {
    app::Typography typography;
    Colour words;
  };
  // Red letters are on by default, so the first case expects the rubric colour for the words of
  // Jesus and the second, with them off, the plain ink.
  const Case cases[] = {{{}, palette().rubric}, {plain, palette().ink}};
  for (const auto& c : cases) {
    const ChapterLayout l =
        lay_out({john_3({{1, "He said, <j>Follow me</j> <i>now</i>."}}), john_3(EVEN)}, JOHN_3, c.typography);
    const text::LayoutJob& job = *l.blocks[0].galley->job;
    // Finds the format at the first occurrence of a word, by byte offset into the job's text, with
    // sections as half-open ranges. A missing word gives npos, which lies in no section; the
    // failure is recorded and the first section's format returned, so the test can go on.
    auto section_at = [&](std::string_view word) -> const text::TextFormat& {
      const std::size_t at = job.text.find(word);
      for (const text::Section& sec : job.sections)
        if (sec.begin <= at && at < sec.end) return sec.format;
      ADD_FAILURE() << "no section holds " << word;
      return job.sections.front().format;
    };
    EXPECT_EQ(section_at("Follow").colour, c.words);
    EXPECT_EQ(section_at("now").font.family, SERIF_ITALIC);
    EXPECT_EQ(section_at("said").font.size, 17);
  }
}

TEST(ParallelLayout, VerseNumbersSitAtTheSlotStartOrAreLeftOut) {
  const std::vector<Column> columns = {john_3(EVEN), john_3(SHORT_AND_LONG)};
  const float d = shift();
  for (bool on : {true, false}) {
    SCOPED_TRACE(on);
    app::Typography typography;
    typography.verse_numbers = on;
    const ChapterLayout l = lay_out(columns, JOHN_3, typography);
    ASSERT_EQ(l.blocks.size(), 6u);
    for (const Block& b : l.blocks) {
      EXPECT_FLOAT_EQ(b.x, static_cast<float>(b.column) * SLOT + 24);
      if (!on) {
        EXPECT_FALSE(b.number);
        continue;
      }
      ASSERT_TRUE(b.number);
      EXPECT_EQ(test::galley_text(*b.number), std::to_string(b.starts[0].number));
      const text::TextFormat& f = b.number->job->sections[0].format;
      EXPECT_EQ(f.font.family, UI_SEMIBOLD);
      EXPECT_EQ(f.font.size, 11);
      EXPECT_FALSE(f.line_height);
      EXPECT_EQ(f.colour, palette().verse);
      // The number has no line height of its own, so it is centred in the first line from the
      // cell's unshifted top: a number 14 high would sit (28 − 14) / 2 = 7 below it.
      const float top = b.y - d;
      EXPECT_FLOAT_EQ(b.number_pos.x, static_cast<float>(b.column) * SLOT);
      EXPECT_FLOAT_EQ(b.number_pos.y, top + (LINE - b.number->height()) / 2);
    }
    // Numbers take no room: the cells are where they are with numbers on.
    const ChapterLayout with = lay_out(columns);
    // Only y is left to compare, as x was checked against the slots above with and without
    // numbers.
    for (std::size_t i = 0; i < l.blocks.size(); ++i) EXPECT_FLOAT_EQ(l.blocks[i].y, with.blocks[i].y);
  }
}

TEST(ParallelLayout, TheLabelIsCentredOverAllColumns) {
  struct Case {
    std::vector<Column> columns;
    const char* label;
  };
  const std::vector<test::BookTitleSpec> jean = {{JOHN, "Jean", "Évangile selon Jean"}};
  const Case cases[] = {
      {{john_3(EVEN), john_3(EVEN)}, "JOHN 3"},
      // The first column that has a translation names the book.
      {{message_column("Loading…"), john_3(EVEN, "FR", jean), john_3(EVEN)}, "JEAN 3"},
      {{message_column("a"), message_column("b")}, "JOHN 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const ChapterLayout l = lay_out(c.columns);
    ASSERT_FALSE(l.headings.empty());
    const PlacedGalley& label = l.headings[0];
    EXPECT_EQ(test::galley_text(*label.galley), c.label);
    const float n = static_cast<float>(c.columns.size());
    // The −8 and half of the 16 cancel, so this is the middle of all slots and their gaps: two
    // columns give −8 + 648 / 2 = 316, three give 482. A message column counts like any other.
    EXPECT_FLOAT_EQ(label.x, -8 + (n * WIDTH + (n - 1) * GAP + 16) / 2);
    const text::TextFormat& f = label.galley->job->sections[0].format;
    EXPECT_EQ(f.colour, palette().accent);
    EXPECT_EQ(label.galley->job->halign, text::Align::Center);
  }
}

TEST(ParallelLayout, OnlyMessagesLeaveThreeEmptyLines) {
  const ChapterLayout l = lay_out({message_column("Loading this chapter…"), message_column("Needs a key.")});
  EXPECT_TRUE(l.blocks.empty());
  EXPECT_TRUE(l.anchors.empty());
  ASSERT_EQ(l.headings.size(), 3u);
  const float below_label = l.headings[0].galley->height() + 16;
  for (std::size_t c = 0; c < 2; ++c) {
    // headings[0] is the label, so the message of column c stands at c + 1. That holds because
    // both columns are messages; a translation column adds no heading of its own.
    const PlacedGalley& m = l.headings[c + 1];
    EXPECT_FLOAT_EQ(m.x, static_cast<float>(c) * SLOT + 24);
    EXPECT_FLOAT_EQ(m.y, below_label + 6);
    const text::TextFormat& f = m.galley->job->sections[0].format;
    EXPECT_EQ(f.font.family, SERIF_ITALIC);
    EXPECT_EQ(f.font.size, 17);
    EXPECT_EQ(f.line_height, LINE);
    EXPECT_EQ(f.colour, palette().ink_2);
  }
  EXPECT_EQ(test::galley_text(*l.headings[1].galley), "Loading this chapter…");
  // No rows give the page a height here, so three body lines take their place: 3 × 28 + 80 = 164
  // below the label's gap.
  EXPECT_FLOAT_EQ(l.height, below_label + 3 * LINE + 80);
}

TEST(ParallelLayout, AMessageSitsAtTheTopOfItsSlotBesideTheRows) {
  const ChapterLayout l = lay_out(
      {john_3(EVEN), message_column("A long message that needs more than one line in this column, surely it does."),
       john_3(EVEN)});
  ASSERT_EQ(l.headings.size(), 2u);
  const PlacedGalley& m = l.headings[1];
  EXPECT_FLOAT_EQ(m.x, SLOT + 24);
  EXPECT_GT(m.galley->rows.size(), 1u);
  EXPECT_LE(m.galley->rect.max.x, WIDTH - 24 + 0.5f);
  // Level with the first row; the third column keeps its own slot.
  const auto first = column_blocks(l, 0), third = column_blocks(l, 2);
  ASSERT_EQ(first.size(), 3u);
  ASSERT_EQ(third.size(), 3u);
  // The message column has no blocks, but its index isn't reused: the third column is still column
  // 2 and its text starts at 2 × 332 + 24 = 688.
  EXPECT_TRUE(column_blocks(l, 1).empty());
  EXPECT_FLOAT_EQ(m.y, first[0]->y - shift());
  EXPECT_FLOAT_EQ(third[0]->x, 2 * SLOT + 24);
  EXPECT_FLOAT_EQ(third[1]->y, first[1]->y);
  // A message does not push the rows down.
  const ChapterLayout without = lay_out({john_3(EVEN), john_3(EVEN)});
  // Both pages have the same three one-line rows, 3 × (28 + 12) = 120 in all, so the message adds
  // nothing to the height although it wraps.
  EXPECT_FLOAT_EQ(l.height, without.height);
}

TEST(ParallelLayout, AnchorsPerColumnAndVerseAtYByTheFirstColumn) {
  const std::vector<VerseSpec> lacking = {{1, "One line."}, {3, "Three."}};
  const std::vector<Column> columns = {john_3(lacking), john_3(SHORT_AND_LONG)};
  const ChapterLayout l = lay_out(columns);
  ASSERT_EQ(l.anchors.size(), 5u);
  for (const Block& b : l.blocks) {
    // Both column and verse are needed for the match. A verse value is a row in one translation's
    // own table, so different verses can share it: the second row is verse 3 on the left and verse
    // 2 on the right.
    const auto it = std::find_if(l.anchors.begin(), l.anchors.end(), [&](const VerseAnchor& a) {
      return a.column == b.column && a.verse == b.starts[0].verse;
    });
    ASSERT_NE(it, l.anchors.end());
    EXPECT_FLOAT_EQ(it->top, b.y);
    EXPECT_FLOAT_EQ(it->bottom, b.y + b.galley->height());
    EXPECT_EQ(it->number, b.starts[0].number);
  }
  const auto left = column_blocks(l, 0), right = column_blocks(l, 1);
  struct Case {
    float y;
    std::uint8_t number;
  };
  const Case cases[] = {
      {-100, 1},                                  // above every anchor
      {left[0]->y + 1, 1},
      {right[1]->y + 1, 1},                       // row 2 has no cell in column 0
      {left[1]->y, 3},
      {l.height + 100, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.y);
    // The cases fit one rule: take the last anchor of column 0 whose top is at or above y, or the
    // first one if there is none. A y inside row 2 therefore yields verse 1, and a y equal to a
    // top already belongs to that verse.
    const VerseAnchor* a = l.verse_at_y(c.y);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->column, 0u);
    EXPECT_EQ(a->number, c.number);
  }
}

}  // namespace
}  // namespace tolvane::reader::layout
