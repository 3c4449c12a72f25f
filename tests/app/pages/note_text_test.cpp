#include "app/pages/note_text.h"

#include <gtest/gtest.h>

#include "tests/support/ui_harness.h"

namespace tolvane::pages::notes {
namespace {

TEST(NoteText, FormsRoundTripEveryLineAndNewline) {
  struct Case {
    std::string_view stored, display, back;
  } cases[] = {
      {"- a\n* b\n\n\u2022 c\n", "\u2022 a\n\u2022 b\n\n\u2022 c\n", "- a\n- b\n\n- c\n"},
      {"-", "-", "-"},
      {"-x", "-x", "-x"},
      {"- ", "\u2022 ", "- "},
      {"", "", ""},
      {"\n\n", "\n\n", "\n\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(display_text(c.stored), c.display) << c.stored;
    EXPECT_EQ(stored_text(c.display), c.back) << c.stored;
  }
  // A "* " note opened and left alone is saved as it came only when edited:
  // the page compares the stored form of the editor with the loaded text.
  EXPECT_NE(stored_text(display_text("* x")), "* x");
}

TEST(NoteText, LineKinds) {
  struct Case {
    std::string_view line;
    LineKind kind;
    std::size_t marker;
  } cases[] = {
      {"### a", LineKind::Heading, 4}, {"## a", LineKind::Heading, 3}, {"# a", LineKind::Heading, 2},
      {"#### a", LineKind::Plain, 0},  {"#a", LineKind::Plain, 0},     {"\u2022 a", LineKind::Bullet, 4},
      {"> a", LineKind::Quote, 2},     {"", LineKind::Plain, 0},       {"#", LineKind::Plain, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(line_kind(c.line), std::pair(c.kind, c.marker)) << c.line;
}

TEST(NoteText, EmphasisSpans) {
  auto s = spans("**bold** and *it*");
  ASSERT_EQ(s.size(), 2u);
  EXPECT_TRUE(s[0].bold);
  EXPECT_EQ(s[0].text, (ByteRange{2, 6}));
  EXPECT_TRUE(s[1].italic);
  EXPECT_EQ(s[1].text, (ByteRange{14, 16}));
  EXPECT_TRUE(spans("****").empty());
  EXPECT_TRUE(spans("*a").empty());
  // The scan restarts at the second asterisk of an unclosed pair.
  auto r = spans("**a*");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_TRUE(r[0].italic);
  EXPECT_EQ(r[0].text, (ByteRange{2, 3}));
}

TEST(NoteText, LinePrefixToggle) {
  struct Case {
    std::string_view text;
    std::size_t line_start;
    Selection sel;
    std::string_view marker;
    std::string_view out;
    Selection out_sel;
  } cases[] = {
      {"## a", 0, {4, 4}, "# ", "# ## a", {6, 6}},
      {"# a", 0, {1, 3}, "# ", "a", {0, 1}},
      {"> a", 0, {3, 3}, "# ", "# a", {3, 3}},
      {"x\n\u2022 b", 2, {5, 5}, "> ", "x\n> b", {5, 5}},
      {"x\nb", 2, {3, 3}, "\u2022 ", "x\n\u2022 b", {5, 5}},
      {"", 0, {0, 0}, "> ", "> ", {2, 2}},
  };
  for (const auto& c : cases) {
    auto [text, sel] = toggle_line_prefix(c.text, c.line_start, c.sel, c.marker);
    EXPECT_EQ(text, c.out) << c.text;
    EXPECT_EQ(sel, c.out_sel) << c.text;
  }
}

TEST(NoteText, WrapToggle) {
  auto [added, s1] = toggle_wrap("a word b", {2, 6}, "**");
  EXPECT_EQ(added, "a **word** b");
  EXPECT_EQ(s1, (Selection{4, 8}));
  auto [removed, s2] = toggle_wrap(added, s1, "**");
  EXPECT_EQ(removed, "a word b");
  EXPECT_EQ(s2, (Selection{2, 6}));
  auto [empty, s3] = toggle_wrap("ab", {1, 1}, "**");
  EXPECT_EQ(empty, "a****b");
  EXPECT_EQ(s3, (Selection{3, 3}));
  // Character indices, not bytes.
  auto [wide, s4] = toggle_wrap("\u00e9t\u00e9", {1, 2}, "*");
  EXPECT_EQ(wide, "\u00e9*t*\u00e9");
  EXPECT_EQ(s4, (Selection{2, 3}));
}

TEST(NoteText, PreviewCountAndMentions) {
  EXPECT_EQ(plain_preview("# Head\n\n- a **bold**\n> *it*\n"), "Head a bold it");
  EXPECT_EQ(word_count("- two words, \n\n3 -"), 3u);
  EXPECT_EQ(word_count(""), 0u);
  const auto refs = mentioned("See John 3:16 and again John 3:16, then Romans 8");
  ASSERT_EQ(refs.size(), 2u);
  EXPECT_EQ(refs[0].book, books::BookId(42));
  EXPECT_EQ(refs[1].book, books::BookId(44));
}

TEST(NoteText, LayoutHidesMarkersOffTheCursorLineAndShortensBlankLines) {
  text::Fonts& fonts = test::shared_fonts();
  const theme::Palette& palette = theme::palette(false, 0);
  const std::string note = "### Big *word*\n\nplain";
  auto hidden = render_note_text(fonts, note, 600, 2, palette);
  auto shown = render_note_text(fonts, note, 600, 0, palette);
  ASSERT_EQ(hidden->rows.size(), 3u);
  // The heading's markers take almost no room unless the cursor is there.
  EXPECT_LT(hidden->rows[0].rect().width() + 10, shown->rows[0].rect().width());
  // The blank line is 8 points high, the others 24 and more.
  EXPECT_NEAR(hidden->rows[1].height, 8, 0.01);
  EXPECT_GE(hidden->rows[0].height, 24);

  const text::LayoutJob job = note_job(fonts, note, 600, std::nullopt, palette);
  bool italic = false, heading = false;
  for (const auto& s : job.sections) {
    const std::string_view piece = std::string_view(job.text).substr(s.begin, s.end - s.begin);
    if (piece == "word") italic = s.format.font == text::FontId{"serif-italic", 15};
    if (piece == "Big ") heading = s.format.font == text::FontId{"ui-semibold", 17};
  }
  EXPECT_TRUE(italic);
  EXPECT_TRUE(heading);
}

}  // namespace
}  // namespace tolvane::pages::notes
