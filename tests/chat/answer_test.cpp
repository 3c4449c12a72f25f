/*
 * Checks how an answer's text is taken apart for display: into segments of text and citations,
 * into runs with emphasis, and into blocks such as headings and lists. Overloads of one printing
 * helper build on each other to draw these results as short strings, which the tables compare. The
 * later tests cover text that ends in an open citation, the strict reading of references, the
 * verses a message cites, titles made from questions, and clock times.
 */
#include "core/chat/answer.h"

#include <gtest/gtest.h>

#include "core/recording/transcript.h"

namespace tolvane::chat {
namespace {

// A short picture of segments: text as is, citations in angle brackets.
std::string show(const Segment& s) {
  struct V {
    std::string operator()(const Segment::Text& t) const { return t.text; }
    std::string operator()(const Segment::Verse& v) const { return "<" + v.reference.display() + ">"; }
    std::string operator()(const Segment::Item& i) const {
      std::string out = "<item " + i.uid;
      if (i.page) out += fmt::format(" p{}", *i.page);
      if (i.at_ms) out += fmt::format(" @{}", *i.at_ms);
      return out + ">";
    }
    // A sermon citation has to carry a time, so it is printed without a check; an item's page and
    // time are optional.
    std::string operator()(const Segment::Sermon& s) const { return fmt::format("<sermon {} @{}>", s.uid, s.at_ms); }
  };
  return std::visit(V{}, s.value);
}

// The brackets show where one segment ends and the next begins, so text split in two would not
// compare equal to text in one piece.
std::string show(const std::vector<Segment>& segs) {
  std::string out;
  for (const Segment& s : segs) out += "[" + show(s) + "]";
  return out;
}

// Runs with their emphasis: **bold**, _italic_.
std::string show(const std::vector<Run>& runs) {
  std::string out;
  for (const Run& r : runs) {
    std::string t = show(r.segment);
    // Italic marks go on first, so a run with both prints as **_both_**, whatever order the source
    // used.
    if (r.italic) t = "_" + t + "_";
    if (r.bold) t = "**" + t + "**";
    out += "[" + t + "]";
  }
  return out;
}

std::string show(const std::vector<Block>& bs) {
  std::string out;
  for (const Block& b : bs) {
    switch (b.kind) {
      case BlockKind::Paragraph: out += "P"; break;
      case BlockKind::Heading: out += "H"; break;
      case BlockKind::Bullet: out += "B"; break;
      case BlockKind::Numbered: out += fmt::format("N{}", b.number); break;
      case BlockKind::Quote: out += "Q"; break;
    }
    out += show(b.runs) + " ";
  }
  // Removes the space after the last block. The check is needed because pop_back on an empty
  // string is undefined.
  if (!out.empty()) out.pop_back();
  return out;
}

// A marker becomes a citation only if everything inside it can be read; otherwise it stays as
// text, joined to its surroundings. Page 0, a letter outside hexadecimal or an extra word is
// enough to spoil it. Times turn into milliseconds: 12:30 is 750 seconds, or 750000. An opening
// "{{" pairs with the next "}}", so a stray one earlier in the line swallows the real reference
// after it.
TEST(ChatAnswer, Segments) {
  struct {
    std::string_view text;
    std::string_view want;
  } cases[] = {
      {"born again {{John 3:3}}.", "[born again ][<John 3:3>][.]"},
      {"{{John 3:16}}{{John 3:17}}", "[<John 3:16>][<John 3:17>]"},
      {"{{Jn 3:16}}", "[<John 3:16>]"},
      {"{{Roma 8:1}} x", "[{{Roma 8:1}} x]"},
      {"{{1 Corinthians 13:4-7}}", "[<1 Corinthians 13:4–7>]"},
      {"{{item 3f1c2a9b}}", "[<item 3f1c2a9b>]"},
      {"{{item 3f1c2a9b p3}}", "[<item 3f1c2a9b p3>]"},
      {"{{ITEM a40671b1 12:30}}", "[<item a40671b1 @750000>]"},
      {"{{sermon a406-71b1 1:02:03}}", "[<sermon a406-71b1 @3723000>]"},
      {"{{item 3f1}}", "[{{item 3f1}}]"},
      {"{{item 3f1g}}", "[{{item 3f1g}}]"},
      {"{{item 3f1c p0}}", "[{{item 3f1c p0}}]"},
      {"{{item 3f1c p3 x}}", "[{{item 3f1c p3 x}}]"},
      {"{{sermon 3f1c}}", "[{{sermon 3f1c}}]"},
      {"{{John 3:16", "[{{John 3:16]"},
      {"a {{ b {{John 3:16}} c", "[a {{ b {{John 3:16}} c]"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(show(segments(c.text)), c.want) << c.text;
}

// Stars count as emphasis only where they can open it. Those between digits, before a space or
// directly after a citation stay as characters. Bold that is not closed runs to the end of the
// text. Trailing blanks go, even when they follow a citation and would form a run of their own.
TEST(ChatAnswer, Runs) {
  struct {
    std::string_view text;
    std::string_view want;
  } cases[] = {
      {"**a** and **b**", "[**a**][ and ][**b**]"},
      {"2*3*4", "[2*3*4]"},
      {"*word*", "[_word_]"},
      {"** not bold", "[** not bold]"},
      {"**unclosed rest", "[**unclosed rest**]"},
      {"***both*** x", "[**_both_**][ x]"},
      {"see **{{John 3:16}}** now", "[see ][**<John 3:16>**][ now]"},
      {"{{John 3:16}}*x*", "[<John 3:16>][*x*]"},
      {"trailing   ", "[trailing]"},
      {"text {{John 3:16}}   ", "[text ][<John 3:16>]"},
  };
  for (const auto& c : cases) EXPECT_EQ(show(runs(c.text)), c.want) << c.text;
}

// A line that is bold as a whole becomes a heading without its stars, while one that merely begins
// and ends in bold stays a paragraph. Lines of a paragraph or quote are joined with a newline, but
// a list item's continuation with a space. The "#######" row gathers near misses: seven hashes, no
// space after the hash, a four-digit number and markers with nothing after them are ordinary text.
TEST(ChatAnswer, Blocks) {
  struct {
    std::string_view text;
    std::string_view want;
  } cases[] = {
      {"**Water and Spirit**", "H[Water and Spirit]"},
      {"**a** and **b**", "P[**a**][ and ][**b**]"},
      {"- **Ezekiel's promise.** God said", "B[**Ezekiel's promise.**][ God said]"},
      {"> line one\n> line two", "Q[line one\nline two]"},
      {"> line one\n\n> line two", "Q[line one] Q[line two]"},
      {"1. first\ncontinued", "N1[first continued]"},
      {"12) twelve", "N12[twelve]"},
      {"A paragraph\r\nnext line", "P[A paragraph\nnext line]"},
      {"one\n---\ntwo", "P[one] P[two]"},
      {"### Heading **b**\nbody", "H[Heading ][b] P[body]"},
      {"####### seven\n#nospace\n1234. big\n1.\n-", "P[####### seven\n#nospace\n1234. big\n1.\n-]"},
      {"\u2022 dot\n+ plus\n* star", "B[dot] B[plus] B[star]"},
      {"> quote\nplain", "Q[quote] P[plain]"},
      {"  \n\n", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(show(blocks(c.text)), c.want) << c.text;
}

// Cuts the text before a citation that has not been closed, so its raw braces are not shown. A
// single brace stays, and so does unclosed bold, which the parsing into runs already accepts.
TEST(ChatAnswer, Settled) {
  struct {
    std::string_view text;
    std::string_view want;
  } cases[] = {
      {"As Jesus said {{John 3", "As Jesus said "},
      {"As Jesus said {{John 3:3}} and {", "As Jesus said {{John 3:3}} and {"},
      {"**half", "**half"},
      {"plain", "plain"},
  };
  for (const auto& c : cases) EXPECT_EQ(settled(c.text), c.want) << c.text;
}

TEST(ChatAnswer, ExactReferenceAndKeys) {
  EXPECT_EQ(book_key("1 Cor. 13:4"), "1cor");
  EXPECT_EQ(book_key("Song of Solomon 2:1"), "songofsolomon");
  EXPECT_EQ(book_key(" John 3:16"), "john");
  // Ids count from zero, so 61 is the 62nd book.
  EXPECT_EQ(book_by_key("1john"), books::BookId(61));
  // A shortened name is not completed to the nearest book; the key has to be one that is known.
  EXPECT_EQ(book_by_key("roma"), std::nullopt);
  struct {
    std::string_view text;
    std::optional<std::string_view> want;
  } cases[] = {
      {"Jn 3:16", "John 3:16"},
      {"  Psalm 23 ", "Psalm 23"},
      {"1 Cor 13:4-7", "1 Corinthians 13:4–7"},
      {"Roma 8:1", std::nullopt},
      {"Jhon 3:16", std::nullopt},
      {"nothing here", std::nullopt},
  };
  // Abbreviations are accepted, but misspellings such as "Jhon" give nothing instead of a guess.
  for (const auto& c : cases) {
    auto r = exact_reference(c.text);
    EXPECT_EQ(r ? std::optional<std::string>(r->display()) : std::nullopt,
              c.want ? std::optional<std::string>(*c.want) : std::nullopt)
        << c.text;
  }
}

// Chapter 0 and chapter 151 lie outside the 150 Psalms and give nothing. A chapter without verses
// covers all of it, here 1 to 6. An end before the start, 4 to 2, shrinks to the start verse
// alone.
TEST(ChatAnswer, VerseRangeAndCited) {
  const books::BookId psalms(18);
  EXPECT_EQ(verse_range({psalms, 0, std::nullopt, std::nullopt}), std::nullopt);
  EXPECT_EQ(verse_range({psalms, 151, std::nullopt, std::nullopt}), std::nullopt);
  EXPECT_EQ(verse_range({psalms, 23, std::nullopt, std::nullopt}),
            (VerseRange{{psalms, 23, 1}, {psalms, 23, 6}}));
  EXPECT_EQ(verse_range({psalms, 23, 4, 2}), (VerseRange{{psalms, 23, 4}, {psalms, 23, 4}}));
  // Five citations yield two ranges. "Jn 3:16" repeats the first and is kept once, 16-18 overlaps
  // it but is a different range, the item is not a verse, and John has no chapter 30.
  Message m{Role::Assistant, "{{John 3:16}} and {{Jn 3:16}}, {{John 3:16-18}}, {{item abcd}}, {{John 30:1}}"};
  const books::BookId john(42);
  EXPECT_EQ(m.cited(), (std::vector<VerseRange>{{{john, 3, 16}, {john, 3, 16}}, {{john, 3, 16}, {john, 3, 18}}}));
}

// Uses the first line that is not blank, trimmed. A long one is cut back to its last blank so that
// no word is split, and a colon left at the end is dropped; a single long word has no blank and is
// cut inside.
TEST(ChatAnswer, TitleFor) {
  struct {
    std::string_view question;
    std::string_view want;
  } cases[] = {
      {"  \n \n", "New conversation"},
      {"\n  What does born of water mean?  \nmore", "What does born of water mean?"},
      {std::string_view("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"),
       "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\u2026"},
      {"What did Jesus mean when he said that a man must be born of, water and the Spirit?",
       "What did Jesus mean when he said that a man must be born\u2026"},
      {"Why is the word in this verse translated so differently: across the versions?",
       "Why is the word in this verse translated so differently\u2026"},
  };
  for (const auto& c : cases) EXPECT_EQ(title_for(c.question), c.want) << c.question;
}

// Fields are read from the right as seconds, minutes and hours. A lone "90" is 90 seconds, and
// "+1: +2" is 62, as spaces and a plus sign are allowed in a field. An empty field, a minus sign
// or a number too large for 64 bits gives nothing.
TEST(TranscribeClock, ParsesFields) {
  struct {
    std::string_view text;
    std::optional<std::uint64_t> want;
  } cases[] = {
      {"12:30", 750'000},    {"90", 90'000},         {" 1:02:03 ", 3'723'000}, {"+1: +2", 62'000},
      {"1::2", std::nullopt}, {"abc", std::nullopt}, {"", std::nullopt},       {"-1", std::nullopt},
      {"99999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(transcribe::parse_clock(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace tolvane::chat
