#include "app/pages/note_text.h"

#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "app/ui/widgets/editor_layout.h"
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

// An edit's lines formed again give what forming the whole gives, when the
// rest was formed already.
TEST(NoteText, FormsAgainTheLinesAnEditTouched) {
  struct Case {
    std::string_view text;
    std::size_t begin, end;
    std::optional<std::string_view> formed;
  } cases[] = {
      {"\u2022 a\n- b\nc", 6, 7, "\u2022 a\n\u2022 b\nc"},
      {"\u2022 a\nb\nc", 8, 9, std::nullopt},
      {"a\n- b", 2, 2, "a\n\u2022 b"},             // at a line's start
      {"a\n- b", 1, 2, "a\n\u2022 b"},             // its line break before
      {"ab\n* ", 3, 5, "ab\n\u2022 "},
      {"one\n* two\n- three\nfour", 5, 12, "one\n\u2022 two\n\u2022 three\nfour"},
      {"plain", 0, 5, std::nullopt},
      {"", 0, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    const std::optional<std::string> got = display_text_around(c.text, c.begin, c.end);
    EXPECT_EQ(got, c.formed) << c.text;
    EXPECT_EQ(got.value_or(std::string(c.text)), display_text(c.text)) << c.text;
  }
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

// A long note's word count and passages, kept in blocks through edits,
// are those of the whole note worked out anew after each: edits inside a
// block, across blocks, at both ends, into the lines blocks end with, and
// ones that make or break a passage over a line break.
TEST(NoteText, FactsFollowEditsAsTheWholeNoteGivesThem) {
  std::string note;
  for (int i = 0; i < 1000; ++i) {
    if (i % 9 == 0) note += "\u2022 John 3:" + std::to_string(i % 30 + 1) + "\n";
    // Each line starts with numbers that the name ending the line before
    // makes a passage of, but for its stop.
    note += std::to_string(i % 24 + 1) + ":" + std::to_string(i / 24 % 30 + 1) + " starts line " + std::to_string(i) +
            ", with Romans 8:" + std::to_string(i % 39 + 1) + (i % 4 == 0 ? " and Luke" : " and Luke.") + "\n";
    if (i % 7 == 0) note += "\n";
    if (i % 50 == 0) note += "Read Genesis\n1:1 over a break\n";
  }
  const std::size_t mid = note.find('\n', note.size() / 2) + 1;  // a line's start
  struct Case {
    const char* name;
    std::function<void(std::string&)> edit;
  };
  const Case cases[] = {
      {"a letter typed", [&](std::string& t) { t.insert(mid + 3, "x"); }},
      {"a passage typed", [&](std::string& t) { t.insert(mid, "See Acts 2:4. "); }},
      {"a stop taken from a line's end", [&](std::string& t) { t.erase(t.find(".\n", mid), 1); }},
      {"a stop put back", [&](std::string& t) { t.insert(t.find(" Luke\n", mid) + 5, "."); }},
      {"the stops of many lines taken", [&](std::string& t) {
         for (std::size_t at = t.find(".\n", mid); at < mid + 20000; at = t.find(".\n", at)) t.erase(at, 1);
       }},
      {"the stops of many lines put back", [&](std::string& t) {
         for (std::size_t at = t.find("Luke\n", mid); at < mid + 10000; at = t.find("Luke\n", at + 6)) t.insert(at + 4, ".");
       }},
      {"a line break typed", [&](std::string& t) { t.insert(mid + 10, "\n"); }},
      {"two lines joined", [&](std::string& t) { t.erase(mid - 1, 1); }},
      {"a name parted from its numbers", [&](std::string& t) { t.replace(t.find("Genesis\n1:1"), 8, "Genesis.\n"); }},
      {"a name joined to numbers over a break", [&](std::string& t) { t.insert(mid, "Mark\n1:1 "); }},
      {"many lines deleted", [&](std::string& t) { t.erase(mid - 9000, 18000); }},
      {"lines pasted", [&](std::string& t) { t.insert(mid, "\u2022 Luke 2:1\n\nand Psalm 23:1, more\nno stop\n"); }},
      {"typed at the end", [](std::string& t) { t += " and Jude 5."; }},
      {"the first letters deleted", [](std::string& t) { t.erase(0, 5); }},
      {"a line break first", [](std::string& t) { t.insert(0, "\n"); }},
      {"all of it replaced", [](std::string& t) { t = "Just John 1:1."; }},
      {"emptied", [](std::string& t) { t.clear(); }},
      {"written again", [&](std::string& t) { t = note; }},
  };
  NoteFacts facts;
  facts.reset(note);
  EXPECT_GT(facts.blocks(), 8u);
  std::string text = note;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = text;
    c.edit(text);
    const auto [front, back] = widgets::common_ends(before, text);
    // The editor tells a change no smaller than it is; either way the same.
    facts.update(text, front > 0 ? front - 1 : 0, back);
    const std::string stored = stored_text(text);
    EXPECT_EQ(facts.words(), word_count(stored));
    EXPECT_EQ(facts.mentioned(), mentioned(stored));
  }
  // Each line's stop taken and put back, one edit at a time: some of these
  // lines end blocks.
  ASSERT_EQ(text, note);
  for (std::size_t at = text.find(".\n", mid), lines = 0; lines < 200; at = text.find(".\n", at + 2), ++lines) {
    SCOPED_TRACE(at);
    text.erase(at, 1);
    facts.update(text, at, text.size() - at);
    ASSERT_EQ(facts.mentioned(), mentioned(stored_text(text)));
    text.insert(at, ".");
    facts.update(text, at, text.size() - at - 1);
    ASSERT_EQ(facts.mentioned(), mentioned(stored_text(text)));
  }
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
