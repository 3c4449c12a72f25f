/*
 * Feeds TranslationBuilder the calls an importer would make and checks the Translation it builds.
 * Calls go from book to chapter to verse, with text, marks, headings and styles in between, and
 * finish() turns the builder into sorted rows. Most rules sit in one table, where a lambda feeds
 * the builder and render() flattens the result into a string that shows text, marks and spans
 * together. Later tests cover the content flags, book titles, skipped books and the cut of very
 * long verses, which must also survive encoding and decoding.
 */
#include "core/scripture/builder.h"

#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/scripture/format.h"
#include "core/unicode.h"

namespace tolvane::model {
namespace {

using books::BookId;

constexpr BookId GENESIS{0};
constexpr BookId PSALMS{18};
constexpr BookId JOHN{42};

TranslationMeta test_meta() {
  TranslationMeta m;
  m.id = "test";
  m.abbrev = "TST";
  m.name = "Test Version";
  m.language = "en";
  return m;
}

// The enum value is the index into the names, so they must stay in the order of MarkKind, and a
// new kind needs its name at the same place.
std::string_view kind_name(MarkKind k) {
  static constexpr std::string_view names[] = {"para",  "flush", "poetry",  "right", "center",
                                               "item",  "blank", "heading", "title", "speaker"};
  return names[static_cast<int>(k)];
}

// Indexed by the enum value in the same way, so the names follow the order of Style.
std::string_view style_name(Style s) {
  static constexpr std::string_view names[] = {"jesus", "added", "divine", "selah", "italic", "bold", "caps"};
  return names[static_cast<int>(s)];
}

// One line per row: `Genesis 1:1 "text" [para@0] [heading0@0 "Title"] {jesus 0-4}`.
std::string render(const Translation& t) {
  std::string out;
  for (std::uint32_t i = 0; i < t.verse_count(); ++i) {
    // The index stays below verse_count(), which is why the optional view is dereferenced without
    // a test.
    VerseView v = *t.verse_view(i);
    if (!out.empty()) out += " | ";
    out += fmt::format("{}:{}", v.chapter.display(), v.number);
    // Printed when a row covers several verses, so 4 to 6 gives "4-6" and a single verse stays
    // "4".
    if (v.number_end != v.number) out += fmt::format("-{}", v.number_end);
    out += fmt::format(" \"{}\"", v.text);
    for (const Mark& m : v.marks) {
      out += fmt::format(" [{}", kind_name(m.kind));
      // Level 0 is left out: a heading of level 0 prints as heading@0 and one of level 1 as
      // heading1@0.
      if (m.level) out += fmt::format("{}", m.level);
      out += fmt::format("@{}", m.offset);
      // A mark doesn't hold its own text; the payload is a start and a length within the
      // translation's shared extra string.
      if (m.payload.len) out += fmt::format(" \"{}\"", t.extra.substr(m.payload.start, m.payload.len));
      out += "]";
    }
    // Spans print in stored order with the end exclusive, so a table row also fixes how they are
    // sorted.
    for (const Span& s : v.spans) out += fmt::format(" {{{} {}-{}}}", style_name(s.style), s.start, s.end);
  }
  return out;
}

// Genesis 1 open, ready for verses.
void gen1(TranslationBuilder& b) {
  b.begin_book(GENESIS);
  b.begin_chapter(1);
}

// One rule: feed makes the builder calls, rows is the expected render() output, and warnings may
// be left out when none are expected.
struct Case {
  const char* name;
  std::function<void(TranslationBuilder&)> feed;
  std::string rows;
  std::vector<std::string> warnings = {};
};

TEST(TranslationBuilder, Rules) {
  const Case cases[] = {
      {"white space is collapsed and trimmed",
       [](auto& b) {
         gen1(b);
         b.begin_verse(1, 1);
         // The no-break space and the em space count as white space too, so the run before "God"
         // becomes one space. The space after "God" joins the leading spaces of the next call, and
         // the one at the verse's end is dropped.
         b.text(" \t In\tthe \n\n beginning\u00A0\u2003God ");
         b.text("  created. \r\n");
       },
       R"(Genesis 1:1 "In the beginning God created.")"},
      {"white space between text calls becomes one space",
       [](auto& b) {
         gen1(b);
         // The end, 0, lies below the start and is raised to it, so no range is printed.
         b.begin_verse(1, 0);
         b.text("In");
         b.text(" ");
         b.text(" the");
         // Nothing separates "the" from "beginning", and the builder adds no space of its own
         // between calls.
         b.text("beginning");
       },
       R"(Genesis 1:1 "In thebeginning")"},
      {"paragraph before the verse, poetry inside it writes no space",
       [](auto& b) {
         gen1(b);
         b.mark(MarkKind::Paragraph, 0);
         b.begin_verse(1, 1);
         b.text("Blessed is ");
         // The mark sits at offset 10, right after "Blessed is". The line break stands in for the
         // space, so both the one before the mark and the one after it are dropped.
         b.mark(MarkKind::Poetry, 1);
         b.text(" the man");
       },
       R"(Genesis 1:1 "Blessed isthe man" [para@0] [poetry1@10])"},
      {"of two layout marks before text only the second stays",
       [](auto& b) {
         gen1(b);
         b.mark(MarkKind::Paragraph, 0);
         // Both marks would land at offset 0, and the later layout mark replaces the earlier one.
         b.mark(MarkKind::Poetry, 2);
         b.begin_verse(1, 1);
         b.text("a");
       },
       R"(Genesis 1:1 "a" [poetry2@0])"},
      {"a blank line and a paragraph both stay",
       [](auto& b) {
         gen1(b);
         b.mark(MarkKind::Blank, 0);
         // Blank is not replaced in the way a paragraph mark is, so a gap and the paragraph after
         // it can share an offset.
         b.mark(MarkKind::Paragraph, 0);
         b.begin_verse(1, 1);
         b.text("a");
       },
       R"(Genesis 1:1 "a" [blank@0] [para@0])"},
      {"a heading and a paragraph both stay; heading text is cleaned",
       [](auto& b) {
         gen1(b);
         b.heading(MarkKind::Heading, 1, "  The \n Creation ");
         b.mark(MarkKind::Paragraph, 0);
         b.begin_verse(1, 1);
         b.text("a");
       },
       R"(Genesis 1:1 "a" [heading1@0 "The Creation"] [para@0])"},
      {"an empty heading is ignored",
       [](auto& b) {
         gen1(b);
         b.heading(MarkKind::Heading, 0, " \t ");
         b.begin_verse(1, 1);
         b.text("a");
       },
       R"(Genesis 1:1 "a")"},
      {"a pilcrow at the start is a paragraph mark, inside it vanishes",
       [](auto& b) {
         gen1(b);
         b.begin_verse(1, 1);
         // The first pilcrow stands before any text and becomes a paragraph mark. The second is
         // removed, and the spaces around it collapse into one.
         b.text("\u00B6 And God \u00B6 said");
       },
       R"(Genesis 1:1 "And God said" [para@0])"},
      {"a pilcrow beside another layout mark adds nothing",
       [](auto& b) {
         gen1(b);
         b.mark(MarkKind::Poetry, 1);
         b.begin_verse(1, 1);
         // A layout mark already waits at offset 0, so the pilcrow neither replaces it nor adds a
         // second one.
         b.text("\u00B6x");
       },
       R"(Genesis 1:1 "x" [poetry1@0])"},
      {"a heading before the next chapter reaches its first verse, a paragraph does not",
       [](auto& b) {
         gen1(b);
         b.begin_verse(1, 1);
         b.text("a");
         b.heading(MarkKind::Heading, 0, "Next");
         b.mark(MarkKind::Paragraph, 0);
         // A new chapter drops pending layout marks but keeps headings, since a heading often
         // stands before the chapter it belongs to.
         b.begin_chapter(2);
         b.begin_verse(1, 1);
         b.text("b");
       },
       R"(Genesis 1:1 "a" | Genesis 2:1 "b" [heading@0 "Next"])"},
      {"a new book drops pending marks",
       [](auto& b) {
         gen1(b);
         b.heading(MarkKind::Title, 0, "Gone");
         // Unlike a new chapter, a new book drops pending headings and titles as well.
         b.begin_book(JOHN);
         b.begin_chapter(3);
         b.begin_verse(16, 16);
         b.text("For God");
       },
       R"(John 3:16 "For God")"},
      {"a mark pending at a verse's end attaches to the next verse",
       [](auto& b) {
         gen1(b);
         b.begin_verse(1, 1);
         b.text("a ");
         // No text follows in verse 1, so the speaker waits and takes offset 0 in verse 2.
         b.heading(MarkKind::Speaker, 0, "Moses");
         b.begin_verse(2, 2);
         b.text("b");
       },
       R"(Genesis 1:1 "a" | Genesis 1:2 "b" [speaker@0 "Moses"])"},
      {"a style pushed before a space starts at the next word",
       [](auto& b) {
         gen1(b);
         b.begin_verse(1, 1);
         b.text("say");
         b.push_style(Style::WordsOfJesus);
         // The space is written before the span starts. "say" fills bytes 0 to 3, the space is
         // byte 3, and "Come" runs from 4 to 8.
         b.text(" Come");
         b.pop_style(Style::WordsOfJesus);
         b.text(" now");
       },
       R"(Genesis 1:1 "say Come now" {jesus 4-8})"},
      {"a style that covers no text leaves nothing",
       [](auto& b) {
         gen1(b);
         b.begin_verse(1, 1);
         b.push_style(Style::Added);
         b.pop_style(Style::Added);
         // Popping a style that was not pushed has no effect.
         b.pop_style(Style::Bold);
         b.text("x");
       },
       R"(Genesis 1:1 "x")"},
      {"runs of one style separated by a space merge, by a comma not",
       [](auto& b) {
         gen1(b);
         b.begin_verse(1, 1);
         // The words give the spans 0-4 and 5-11 with one space between them, which merge into
         // 0-11. In verse 2 the comma keeps 0-4 and 6-12 apart.
         for (const char* w : {"Come", " ", "follow"}) {
           if (*w == ' ') {
             b.text(w);
             continue;
           }
           b.push_style(Style::WordsOfJesus);
           b.text(w);
           b.pop_style(Style::WordsOfJesus);
         }
         b.begin_verse(2, 2);
         b.push_style(Style::WordsOfJesus);
         b.text("Come");
         b.pop_style(Style::WordsOfJesus);
         b.text(", ");
         b.push_style(Style::WordsOfJesus);
         b.text("follow");
         b.pop_style(Style::WordsOfJesus);
       },
       R"(Genesis 1:1 "Come follow" {jesus 0-11} | Genesis 1:2 "Come, follow" {jesus 0-4} {jesus 6-12})"},
      {"nested styles of different kinds overlap and sort by start",
       [](auto& b) {
         gen1(b);
         b.begin_verse(1, 1);
         b.push_style(Style::WordsOfJesus);
         b.text("I am the ");
         // The inner style ends first, yet the outer one is listed first because spans are ordered
         // by their start.
         b.push_style(Style::Added);
         b.text("good");
         b.pop_style(Style::Added);
         b.text(" shepherd");
         b.pop_style(Style::WordsOfJesus);
       },
       R"(Genesis 1:1 "I am the good shepherd" {jesus 0-22} {added 9-13})"},
      {"a style open across three verses yields one span per verse",
       [](auto& b) {
         gen1(b);
         // The style is opened before a verse exists and stays open from verse to verse. Each
         // verse closes its own span at its end and starts a new one at its first text.
         b.push_style(Style::WordsOfJesus);
         b.begin_verse(1, 1);
         b.text("a b");
         b.begin_verse(2, 2);
         b.text(" c ");
         b.begin_verse(3, 3);
         b.text("d e");
         b.pop_style(Style::WordsOfJesus);
         b.text(" f");
       },
       R"(Genesis 1:1 "a b" {jesus 0-3} | Genesis 1:2 "c" {jesus 0-1} | Genesis 1:3 "d e f" {jesus 0-3})"},
      {"a verse fed twice keeps the first copy",
       [](auto& b) {
         gen1(b);
         b.begin_verse(3, 3);
         b.text("first");
         // The repeated verse gives one warning, and its text is swallowed rather than added to
         // the first copy.
         b.begin_verse(3, 3);
         b.text("second");
       },
       R"(Genesis 1:3 "first")",
       {"Genesis 1:3 appears twice; later copy skipped"}},
      {"chapter labels use Psalm",
       [](auto& b) {
         b.begin_book(PSALMS);
         b.begin_chapter(23);
         b.begin_verse(1, 1);
         b.text("The LORD");
         // The repeat warns at begin_verse, even though no text follows it.
         b.begin_verse(1, 1);
         b.begin_verse(300, 300);
       },
       R"(Psalm 23:1 "The LORD")",
       {"Psalm 23:1 appears twice; later copy skipped", "Psalm 23: verse 300 out of range"}},
      {"chapters off the grid are skipped with their verses",
       [](auto& b) {
         b.begin_book(GENESIS);
         // A refused chapter returns false and leaves no chapter open, so the verse and text after
         // it are dropped without a further warning. A later valid chapter picks up again.
         EXPECT_FALSE(b.begin_chapter(51));
         b.begin_verse(1, 1);
         b.text("lost");
         EXPECT_FALSE(b.begin_chapter(0));
         b.begin_verse(1, 1);
         b.text("lost");
         EXPECT_TRUE(b.begin_chapter(50));
         b.begin_verse(1, 1);
         b.text("kept");
       },
       R"(Genesis 50:1 "kept")",
       {"Genesis 51: chapter outside the canonical grid, skipped",
        "Genesis 0: chapter outside the canonical grid, skipped"}},
      {"no chapter without a book, silently",
       [](auto& b) {
         // Without an open book there is no name to put in a message, so the call just returns
         // false.
         EXPECT_FALSE(b.begin_chapter(1));
         b.begin_verse(1, 1);
         b.text("lost");
       },
       ""},
      {"verse numbers or range ends past 255 are refused, verse 0 silently",
       [](auto& b) {
         gen1(b);
         b.begin_verse(256, 256);
         b.text("lost");
         // The start is valid but the end is not; the verse is refused as a whole, and the warning
         // names its start.
         b.begin_verse(5, 300);
         b.text("lost");
         // Verse 0 is dropped without a warning.
         b.begin_verse(0, 0);
         b.text("lost");
       },
       "",
       {"Genesis 1: verse 256 out of range", "Genesis 1: verse 5 out of range"}},
      {"rows come out sorted; a verse without text has no row",
       [](auto& b) {
         b.begin_book(JOHN);
         b.begin_chapter(1);
         b.begin_verse(1, 1);
         b.text("late");
         // Goes back to Genesis after John, and feeds verse 2 before verse 1, to show that
         // finish() sorts the rows by canon order.
         gen1(b);
         b.begin_verse(2, 2);
         b.text("two");
         b.begin_verse(1, 1);
         b.text("one");
         b.begin_verse(3, 3);
         // Text that is blank after cleaning counts as none, so verse 3 leaves no row.
         b.text("  ");
       },
       R"(Genesis 1:1 "one" | Genesis 1:2 "two" | John 1:1 "late")"},
      {"a combined row keeps its range",
       [](auto& b) {
         gen1(b);
         b.begin_verse(4, 6);
         b.text("x");
         // An end below the start counts as a single verse, here 7.
         b.begin_verse(7, 3);
         b.text("y");
       },
       R"(Genesis 1:4-6 "x" | Genesis 1:7 "y")"},
      {"text outside a verse (an introduction) is dropped",
       [](auto& b) {
         gen1(b);
         b.text("Intro");
         b.begin_verse(1, 1);
         b.text("a");
         b.end_verse();
         b.text("after");
       },
       R"(Genesis 1:1 "a")"},
      {"malformed UTF-8 becomes U+FFFD",
       [](auto& b) {
         gen1(b);
         b.begin_verse(1, 1);
         // 0xFF can't occur in UTF-8, and 0xC3 needs a continuation byte where a space follows.
         // Each gives one replacement character, and the space is kept.
         b.text("a\xFF\xC3 b");
       },
       "Genesis 1:1 \"a\xEF\xBF\xBD\xEF\xBF\xBD b\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TranslationBuilder b(test_meta());
    c.feed(b);
    // Copied first because finish() runs on the builder as an rvalue and may move its contents
    // out.
    std::vector<std::string> warnings = b.warnings;
    Translation t = std::move(b).finish();
    EXPECT_EQ(render(t), c.rows);
    EXPECT_EQ(warnings, c.warnings);
    EXPECT_TRUE(unicode::is_valid_utf8(t.text));
  }
}

// Feeds one verse with one mark to each of the first `n` verses of the canon.
Translation with_marks(std::size_t n, MarkKind kind) {
  TranslationBuilder b(test_meta());
  std::size_t fed = 0;
  for (std::uint8_t book = 0; book < 66 && fed < n; ++book) {
    b.begin_book(BookId(book));
    for (std::uint32_t ch = 1; ch <= books::BOOKS[book].chapters && fed < n; ++ch) {
      b.begin_chapter(ch);
      // The chapter comes from the book's own count, so make() has a value to dereference here.
      std::uint8_t verses = books::kjv_verse_count(*books::ChapterIdx::make(BookId(book), ch));
      for (std::uint32_t v = 1; v <= verses && fed < n; ++v, ++fed) {
        if (kind == MarkKind::Heading) {
          b.heading(kind, 0, "H");
        } else {
          b.mark(kind, 0);
        }
        // The mark comes before begin_verse, so it is pending and lands at offset 0 of this verse.
        b.begin_verse(v, v);
        b.text("w");
      }
    }
  }
  return std::move(b).finish();
}

TEST(TranslationBuilder, ContentFlags) {
  // The paragraph flag needs more than 1300 marks, so a few stray ones don't set it. A single
  // heading is enough for the headings flag.
  EXPECT_FALSE(with_marks(1300, MarkKind::Paragraph).meta.paragraphs);
  EXPECT_TRUE(with_marks(1301, MarkKind::Paragraph).meta.paragraphs);

  Translation headed = with_marks(1, MarkKind::Heading);
  EXPECT_TRUE(headed.meta.headings);
  EXPECT_FALSE(headed.meta.red_letters);

  TranslationMeta flagged = test_meta();
  // Flags passed in with the metadata are not taken over: the paragraph and heading flags come out
  // false because this content has neither.
  flagged.red_letters = flagged.paragraphs = flagged.headings = true;
  TranslationBuilder b(flagged);
  b.begin_book(JOHN);
  b.begin_chapter(3);
  b.begin_verse(16, 16);
  // Never popped, so the span has to be closed when the builder finishes.
  b.push_style(Style::WordsOfJesus);
  b.text("For God");
  Translation t = std::move(b).finish();
  EXPECT_TRUE(t.meta.red_letters);
  EXPECT_FALSE(t.meta.paragraphs);
  EXPECT_FALSE(t.meta.headings);
}

TEST(TranslationBuilder, BookTitles) {
  TranslationMeta short_list = test_meta();
  // A list that doesn't have 66 entries can't be matched to books, so it is dropped as a whole:
  // book 0 gets its standard name, not "Mine", and an empty long title.
  short_list.books.assign(65, BookTitle{"Mine", "My long"});
  Translation t = TranslationBuilder(short_list).finish();
  ASSERT_EQ(t.meta.books.size(), 66u);
  EXPECT_EQ(t.meta.books[0].short_title, "Genesis");
  EXPECT_EQ(t.meta.books[0].long_title, "");
  EXPECT_EQ(t.meta.books[65].short_title, "Revelation");

  TranslationMeta full = test_meta();
  // With 66 entries the list is kept, and an empty short title is filled with the book's standard
  // name.
  full.books.assign(66, BookTitle{"", "Kept long"});
  full.books[1].short_title = "Exodus!";
  TranslationBuilder b(full);
  // Titles are cleaned like text. A blank one or nullopt leaves the stored title alone, so Genesis
  // keeps its long title here and John gets its standard short name.
  b.set_book_title(GENESIS, "  First \n Book ", "\t");
  b.set_book_title(JOHN, std::nullopt, " The Gospel  of John ");
  b.set_book_title(PSALMS, " ", std::nullopt);
  t = std::move(b).finish();
  EXPECT_EQ(t.meta.books[0], (BookTitle{"First Book", "Kept long"}));
  EXPECT_EQ(t.meta.books[1], (BookTitle{"Exodus!", "Kept long"}));
  EXPECT_EQ(t.meta.books[42], (BookTitle{"John", "The Gospel of John"}));
  EXPECT_EQ(t.meta.books[18], (BookTitle{"Psalms", "Kept long"}));
}

TEST(TranslationBuilder, SkippedBooksAndProgress) {
  TranslationBuilder b(test_meta());
  std::vector<BookId> seen;
  b.progress = [&](BookId id) { seen.push_back(id); };
  // Names are trimmed, blank ones ignored and exact repeats dropped. Case matters, so "tobit" is
  // kept beside "Tobit".
  for (const char* name : {" Tobit ", "", "  ", "Tobit", "tobit", "Judith"}) b.skip_book(name);
  b.begin_book(GENESIS);
  b.begin_book(JOHN);
  EXPECT_EQ(b.skipped_books, (std::vector<std::string>{"Tobit", "tobit", "Judith"}));
  EXPECT_EQ(seen, (std::vector<BookId>{GENESIS, JOHN}));
  EXPECT_TRUE(b.warnings.empty());
}

TEST(TranslationBuilder, LongVerseIsCutOnACharacterBoundary) {
  // "éé " repeated: 5-byte units, so byte 65,535 falls inside a character
  // or right after a space depending on the prefix.
  for (std::size_t prefix : {0u, 1u, 2u, 3u, 4u}) {
    SCOPED_TRACE(prefix);
    TranslationBuilder b(test_meta());
    gen1(b);
    b.begin_verse(1, 1);
    b.push_style(Style::Added);
    b.text(std::string(prefix + 1, 'x'));
    b.pop_style(Style::Added);
    b.push_style(Style::WordsOfJesus);
    b.mark(MarkKind::Poetry, 1);
    std::string unit = "\xC3\xA9\xC3\xA9 ";
    std::string body;
    while (body.size() < 70'000) body += unit;
    b.text(body);
    b.heading(MarkKind::Heading, 0, "late heading");
    b.mark(MarkKind::Paragraph, 0);
    // Opened after the cut, so it covers no stored text in this verse and must leave no span
    // there.
    b.push_style(Style::Bold);
    b.text("tail");
    b.begin_verse(2, 2);
    b.text("next");
    std::vector<std::string> warnings = b.warnings;
    Translation t = std::move(b).finish();

    // One warning is expected, although "tail" also arrives past the limit.
    EXPECT_EQ(warnings, std::vector<std::string>{"verse longer than 64 KiB truncated"});
    ASSERT_EQ(t.verse_count(), 2u);
    VerseView v = *t.verse_view(0);
    // The limit is the largest 16-bit value. The lower bound allows for a split character and a
    // trailing space, but not for losing a whole word.
    EXPECT_LE(v.text.size(), 65'535u);
    EXPECT_GE(v.text.size(), 65'530u);
    EXPECT_TRUE(unicode::is_valid_utf8(v.text));
    EXPECT_NE(v.text.back(), ' ');
    // A mark may sit right at the end of the text, so its offset can equal the size, while a span
    // has to cover at least one byte.
    for (const Mark& m : v.marks) EXPECT_LE(m.offset, v.text.size());
    ASSERT_EQ(v.spans.size(), 2u);  // the bold span began past the cut
    for (const Span& s : v.spans) {
      EXPECT_LT(s.start, s.end);
      EXPECT_LE(s.end, v.text.size());
    }
    EXPECT_EQ(t.verse_view(1)->text, "next");
    // The builder's result must survive a file round trip.
    auto bytes = format::encode(t, 1);
    ASSERT_TRUE(bytes.has_value());
    auto back = format::decode(*bytes);
    ASSERT_TRUE(back.has_value()) << back.error().full();
    EXPECT_EQ(back->text, t.text);
  }
}

}  // namespace
}  // namespace tolvane::model
