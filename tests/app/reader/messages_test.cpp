/*
 * Tests the geometry, type and colours of two layout functions. layout_message builds a whole page
 * that holds a heading and a centred message in place of verses; add_notices takes a chapter that
 * is already laid out and appends notices with their link areas below its text. Both put their
 * text in the headings list of a ChapterLayout, so the tests read it back from there in order. The
 * expected positions are running sums down the page, which at text size s = 20 ends with 80 of
 * bottom padding.
 */
#include <gtest/gtest.h>

#include "app/reader/layout.h"
#include "app/reader/layout_state.h"
#include "tests/app/reader/fixtures.h"

namespace tolvane::reader::layout {
namespace {

using test::chapter_of;
using test::reader_fonts;

const theme::Palette& light() { return theme::palette(false, 0); }

// The y of a placed galley includes the baseline offset of its first section, so this takes it off
// again to get the top of the line. A job without sections has no format to ask, and front() on an
// empty vector is undefined, hence the 0.
float top_of(const PlacedGalley& h) {
  const auto& sections = h.galley->job->sections;
  return h.y - (sections.empty() ? 0 : baseline_offset(reader_fonts(), sections.front().format));
}

std::vector<std::string> texts(const ChapterLayout& l) {
  std::vector<std::string> out;
  for (const PlacedGalley& h : l.headings) out.push_back(h.galley->job->text);
  return out;
}

TEST(LayoutMessage, FirstChapterOfABook) {
  const ChapterLayout l =
      layout_message(reader_fonts(), test::layout_input(), chapter_of(books::BookId(0), 1), "Loading…");
  EXPECT_EQ(texts(l), (std::vector<std::string>{"Genesis", "CHAPTER 1", "Loading…"}));
  EXPECT_TRUE(l.blocks.empty());
  EXPECT_TRUE(l.anchors.empty());
  EXPECT_TRUE(l.links.empty());
  EXPECT_EQ(l.chapter, chapter_of(books::BookId(0), 1));

  // Heading: 16 + 56 + 16 + 16 + 24; then max(s, the pending 16).
  const PlacedGalley& m = l.headings[2];
  // The job is centred, so x is the middle of the 640 wide column and not the left edge.
  EXPECT_EQ(m.x, 320);
  EXPECT_EQ(m.y, 148);  // placed at the cursor, no baseline shift
  const text::LayoutJob& job = *m.galley->job;
  ASSERT_EQ(job.sections.size(), 1u);
  const text::TextFormat& f = job.sections[0].format;
  EXPECT_EQ(f.font, (text::FontId{"serif-italic", 20}));
  EXPECT_EQ(f.line_height, 32.0f);
  EXPECT_EQ(f.colour, light().ink_2);
  EXPECT_EQ(f.valign, text::Align::Max);
  EXPECT_EQ(job.halign, text::Align::Center);
  EXPECT_NEAR(m.galley->height(), 32, 1e-3);
  // Below the 32 high message come 2s and then 4s of space: 148 + 32 + 40 + 80 = 300. With s = 30
  // the same two parts are 60 and 120.
  EXPECT_NEAR(l.height, 148 + 40 + 32 + 80, 1e-3);
}

TEST(LayoutMessage, PsalmAndFocusHeadings) {
  const ChapterLayout psalm =
      layout_message(reader_fonts(), test::layout_input(), chapter_of(books::PSALMS, 23), "Couldn't load this chapter.");
  EXPECT_EQ(texts(psalm), (std::vector<std::string>{"PSALM 23", "Couldn't load this chapter."}));
  EXPECT_EQ(psalm.headings[0].x, 0);
  EXPECT_NEAR(top_of(psalm.headings[0]), 0, 1e-3);
  EXPECT_EQ(psalm.headings[1].y, 16 + 20);

  app::Typography focus;
  focus.focus = true;
  const ChapterLayout f =
      layout_message(reader_fonts(), test::layout_input(640, focus), chapter_of(books::BookId(42), 3), "Loading…");
  // No translation: no abbreviation after the separator.
  EXPECT_EQ(texts(f), (std::vector<std::string>{"JOHN 3 \u00B7 ", "Loading…"}));
  // 16 of label, 32 − 16, then the pending 20 (more than s).
  EXPECT_EQ(f.headings[1].y, 16 + 16 + 20);
}

TEST(LayoutMessage, LongMessageWrapsCentred) {
  std::string message;
  for (int i = 0; i < 12; ++i) message += "This translation needs a key before it can show this chapter. ";
  const ChapterLayout l = layout_message(reader_fonts(), test::layout_input(400), chapter_of(books::BookId(42), 3),
                                         message);
  const PlacedGalley& m = l.headings.back();
  EXPECT_EQ(m.x, 200);
  ASSERT_GE(m.galley->rows.size(), 3u);
  // Rows are measured from the galley's own x. With centred text that is the middle, so each row
  // has to straddle 0.
  for (const text::Row& row : m.galley->rows) {
    EXPECT_LE(row.rect().width(), 400 + 1e-3);
    EXPECT_NEAR(row.rect().center().x, 0, 0.5);
  }
  // The 20 taken off here goes back in on the next line, so the height comes to m.y plus the
  // wrapped message plus 120: extra rows lengthen the page.
  const float bottom_of_heading = m.y - 20;  // the cursor before max(s, pending)
  EXPECT_NEAR(l.height, bottom_of_heading + 20 + m.galley->height() + 40 + 80, 1e-3);
}

TEST(LayoutMessage, ScalesWithTheTextSize) {
  app::Typography big;
  big.size = 30;
  const ChapterLayout l =
      layout_message(reader_fonts(), test::layout_input(640, big), chapter_of(books::PSALMS, 1), "Loading…");
  // Label 24 high; max(30, 24).
  EXPECT_EQ(l.headings[1].y, 24 + 30);
  EXPECT_NEAR(l.height, 54 + 60 + l.headings[1].galley->height() + 120, 1e-3);
}

// The notices are placed by the height alone, so an otherwise empty layout will do. That height
// counts as including the 80 of bottom padding.
ChapterLayout base(float height = 500) {
  ChapterLayout l;
  l.height = height;
  return l;
}

TEST(Notices, OneNoticeOnOneColumn) {
  ChapterLayout l = base();
  const Notice notices[] = {{"ESV", "Scripture quotations are from the ESV® Bible.", "https://www.esv.org"}};
  add_notices(reader_fonts(), test::layout_input(), l, notices, 1);
  ASSERT_EQ(l.headings.size(), 1u);
  ASSERT_EQ(l.links.size(), 1u);
  const PlacedGalley& h = l.headings[0];
  // The bottom padding (80) gives way to a gap of 16 under the last text.
  EXPECT_EQ(h.x, 0);
  EXPECT_EQ(h.y, 500 - 80 + 16);
  const float height = h.galley->height();
  EXPECT_NEAR(height, 16, 1e-3);
  EXPECT_EQ(l.links[0].rect, (ui::Rect{{0, 436}, {h.galley->width(), 436 + height}}));
  EXPECT_EQ(l.links[0].link, "https://www.esv.org");
  EXPECT_NEAR(l.height, 436 + height + 8 + 80, 1e-3);

  const text::LayoutJob& job = *h.galley->job;
  ASSERT_EQ(job.sections.size(), 2u);
  // The two parts meet without a space in the text; the 6 of leading_space checked below is what
  // separates them on screen.
  EXPECT_EQ(job.text, "ESVScripture quotations are from the ESV® Bible.");
  const text::Section& label = job.sections[0];
  const text::Section& text = job.sections[1];
  EXPECT_EQ(label.format.font, (text::FontId{"ui-semibold", 11}));
  EXPECT_EQ(label.format.colour, light().accent);
  EXPECT_EQ(text.format.font, (text::FontId{"ui", 11}));
  EXPECT_EQ(text.format.colour, light().ink_3);
  EXPECT_EQ(text.leading_space, 6);
  for (const text::Section& s : job.sections) {
    EXPECT_EQ(s.format.line_height, 16.0f);
    EXPECT_EQ(s.format.valign, text::Align::Max);
  }
  EXPECT_EQ(job.wrap.max_width, 640);
}

TEST(Notices, SeveralNoticesAndColumns) {
  ChapterLayout l = base(1000);
  // An earlier heading has to stay at index 0 with the notices appended after it. It has no link,
  // so link i belongs to heading i + 1.
  l.headings.push_back({0, 10, reader_fonts().layout_no_wrap("JOHN 3", {"ui", 11}, light().ink)});
  const Notice notices[] = {{"ESV", "First notice.", "https://a.example"},
                            {"NLT", "Second notice.", "https://b.example"}};
  add_notices(reader_fonts(), test::layout_input(300), l, notices, 3);
  ASSERT_EQ(l.headings.size(), 3u);
  ASSERT_EQ(l.links.size(), 2u);
  const PlacedGalley& a = l.headings[1];
  const PlacedGalley& b = l.headings[2];
  // With several columns the notices start 24 in, where the column text starts; with one column
  // they start at 0.
  EXPECT_EQ(a.x, 24);
  EXPECT_EQ(b.x, 24);
  EXPECT_EQ(a.y, 936);
  EXPECT_NEAR(b.y, 936 + a.galley->height() + 8, 1e-3);
  // From the first column's text to the end of the last column.
  EXPECT_EQ(a.galley->job->wrap.max_width, 3 * 300 + 2 * 32 - 24);
  EXPECT_EQ(l.links[1].rect.min, (ui::Vec2{24, b.y}));
  EXPECT_EQ(l.links[1].link, "https://b.example");
  EXPECT_NEAR(l.height, b.y + b.galley->height() + 8 + 80, 1e-3);
}

TEST(Notices, WrappedNoticeHasOneLinkArea) {
  ChapterLayout l = base();
  const Notice notices[] = {{"API.Bible",
                             "Scripture text provided by the publisher through a service that asks for this line to "
                             "be shown below every chapter it supplies.",
                             "https://scripture.api.bible"}};
  add_notices(reader_fonts(), test::layout_input(240), l, notices, 1);
  const PlacedGalley& h = l.headings.at(0);
  ASSERT_GE(h.galley->rows.size(), 2u);
  ASSERT_EQ(l.links.size(), 1u);
  // One rectangle covers all rows of the notice, at 16 a row: two rows give 32.
  EXPECT_NEAR(l.links[0].rect.height(), h.galley->height(), 1e-3);
  EXPECT_NEAR(l.links[0].rect.height(), 16 * h.galley->rows.size(), 1e-3);
  EXPECT_LE(l.links[0].rect.width(), 240 + 1e-3);
}

TEST(Notices, NoNoticesChangeNothing) {
  ChapterLayout l = base();
  // Not even the gap of 16 may be added: the height stays 500 with its padding untouched.
  add_notices(reader_fonts(), test::layout_input(), l, {}, 2);
  EXPECT_EQ(l.height, 500);
  EXPECT_TRUE(l.headings.empty());
  EXPECT_TRUE(l.links.empty());
}

}  // namespace
}  // namespace tolvane::reader::layout
