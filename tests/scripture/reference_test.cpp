/*
 * Checks how Bible references are read from typed input, found in running text and written out
 * again. Typed input gives a ranked list of suggestions; parsing gives the same result as the
 * first of them, and the book scores tested further down explain the ranking. Searching in prose
 * is stricter, as ordinary words and numbers must not turn into references, and a companion check
 * tells where a text may be cut and searched in parts. Most tests are tables that run one input
 * per row and name that input on failure.
 */
#include "core/scripture/reference.h"

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tolvane::reference {
namespace {

using books::BookId;
using books::VerseRef;

// Turns references into their display text, so that the tables can list plain strings and a
// failure is easy to read.
std::vector<std::string> shown(const std::vector<Reference>& refs) {
  std::vector<std::string> out;
  for (const Reference& r : refs) out.push_back(r.display());
  return out;
}

using Names = std::vector<std::string>;

// Numbers after the name are read as chapter, verse and end verse, and further ones are dropped:
// "lk 2 10 11 12" is Luke 2:10–11. In a book with one chapter a lone number is the verse, so "john
// 3" also suggests 2 John 1:3. Books that can't hold the numbers drop out, which is why "jn 3:16"
// doesn't offer 2 John.
TEST(ReferenceSuggest, RankedExamples) {
  struct Case {
    std::string_view text;
    Names expected;
  };
  const Case cases[] = {
      {"jn 3:16", {"John 3:16", "1 John 3:16", "Jonah 3:16"}},
      {"John", {"John 1", "1 John 1", "2 John 1", "3 John 1", "Job 1", "Joshua 1", "Jonah 1", "Joel 1"}},
      {"john 3",
       {"John 3", "1 John 3", "2 John 1:3", "3 John 1:3", "Job 3", "Joshua 3", "Jonah 3", "Joel 3"}},
      {"ma", {"Matthew 1", "Mark 1", "Malachi 1", "Micah 1"}},
      {"ph", {"Philemon 1", "Philippians 1"}},
      {"co", {"Colossians 1", "1 Corinthians 1", "2 Corinthians 1", "2 Chronicles 1", "1 Chronicles 1"}},
      {"obad 3", {"Obadiah 1:3"}},
      {"1 cor 13", {"1 Corinthians 13"}},
      {"I Cor 13", {"1 Corinthians 13"}},
      {"first corinthians 13", {"1 Corinthians 13"}},
      {"iii john 4", {"3 John 1:4"}},
      {"2nd tim 3:16", {"2 Timothy 3:16"}},
      {"ezekial 37", {"Ezekiel 37"}},
      {"Gen 1:1-3", {"Genesis 1:1\u20133"}},
      {"romans 8:28, 39", {"Romans 8:28\u201339"}},
      {"lk 2 10 11 12", {"Luke 2:10\u201311"}},
      {"  Revelation  1:1  ", {"Revelation 1:1"}},
      {"psalms 23", {"Psalm 23"}},
      {"Song of Songs 2:1", {"Song of Solomon 2:1"}},
      {"4 kings 1", {}},
      {"1 genesis", {}},
      {"john 0", {}},
      {"genesis 51", {}},
      {"", {}},
      {"   ", {}},
      {"3:16", {}},
      {"xyzzy 1", {}},
  };
  for (const Case& c : cases) {
    // The limit of 8 is just enough for "John", which has eight matches listed.
    EXPECT_EQ(shown(suggest(c.text, 8)), c.expected) << c.text;
  }
}

TEST(ReferenceSuggest, FirstResults) {
  struct Case {
    std::string_view text;
    std::string_view first;
  };
  const Case cases[] = {
      {"jude 5", "Jude 1:5"},       {"jude 1", "Jude 1"},     {"Jhon 3:16", "John 3:16"},
      {"john 3:0", "John 3"},       {"JOHN 3:16", "John 3:16"}, {"Ps. 23", "Psalm 23"},
      {"1kgs 3", "1 Kings 3"},      {"II Kings 2", "2 Kings 2"}, {"second samuel 7", "2 Samuel 7"},
      {"3rd john 2", "3 John 1:2"}, {"canticles 2", "Song of Solomon 2"},
      // A lone 1 after a one-chapter book is the chapter, a lone 256 is no verse.
      {"philemon 1", "Philemon 1"},
  };
  for (const Case& c : cases) {
    auto refs = suggest(c.text, 8);
    // Must come before front(), which has no meaning on an empty list.
    ASSERT_FALSE(refs.empty()) << c.text;
    EXPECT_EQ(refs.front().display(), c.first) << c.text;
    // parse() has to agree with the first suggestion in every field, not just in how it is shown.
    EXPECT_EQ(parse(c.text), refs.front()) << c.text;
  }
  // The same number is read differently for each book: a verse in Jude with its one chapter, a
  // chapter in Judges.
  EXPECT_EQ(shown(suggest("jude 5", 8))[1], "Judges 5");
  // Judges can't take the number either, as it has no chapter 256, so no reading is left.
  EXPECT_EQ(parse("jude 256"), std::nullopt);
}

TEST(ReferenceSuggest, Limit) {
  EXPECT_EQ(suggest("John", 1).size(), 1u);
  EXPECT_EQ(suggest("John", 3).size(), 3u);
  // A limit of zero is valid and gives an empty list.
  EXPECT_TRUE(suggest("John", 0).empty());
  // At most one reference per book even with a generous limit.
  auto all = suggest("j", 66);
  // Compares each pair once, by starting the inner index just after the outer one.
  for (std::size_t i = 0; i < all.size(); ++i) {
    for (std::size_t k = i + 1; k < all.size(); ++k) EXPECT_NE(all[i].book, all[k].book);
  }
}

// Shows the raw fields, before display() hides some of them. Verse 0 and numbers above 255 leave
// the field empty, but an end verse is kept even when it is 0 or lies before the first verse.
TEST(ReferenceParse, Fields) {
  struct Case {
    std::string_view text;
    Reference expected;
  };
  // Dash, colon, comma, dot and space all merely separate numbers. "3:16-4:2" is therefore read as
  // 3, 16, 4 and 2: chapter 3, verse 16, end 4, with the 2 dropped.
  const Case cases[] = {
      {"jn 3:16", {BookId(42), 3, 16, std::nullopt}},
      {"John", {BookId(42), 1, std::nullopt, std::nullopt}},
      {"john 3:16-4:2", {BookId(42), 3, 16, 4}},
      {"john 3:0", {BookId(42), 3, std::nullopt, std::nullopt}},
      {"john 3:0-5", {BookId(42), 3, std::nullopt, 5}},
      {"john 3:256", {BookId(42), 3, std::nullopt, std::nullopt}},
      {"john 3:16-256", {BookId(42), 3, 16, std::nullopt}},
      {"john 3:16-0", {BookId(42), 3, 16, 0}},
      // Pieces too large for 32 bits are skipped, not an error.
      {"john 99999999999 3:16", {BookId(42), 3, 16, std::nullopt}},
      {"john 3 16 18", {BookId(42), 3, 16, 18}},
      {"john 3.16, 18", {BookId(42), 3, 16, 18}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse(c.text), c.expected) << c.text;
  }
  // The end 4 is stored but not after verse 16, so it isn't shown.
  EXPECT_EQ(parse("john 3:16-4:2")->display(), "John 3:16");
}

// Scores run from high to low with 1000 as the highest here, and books with equal scores stand in
// Bible order. The order carries over to suggest(): for "ph" Philemon has 897 and Philippians 895,
// so Philemon is suggested first.
TEST(ReferenceBookCandidates, Scores) {
  struct Case {
    std::string_view q;
    // False when no book number was given; the ordinal is then 0 in these cases.
    bool has_ordinal;
    std::uint8_t ordinal;
    std::vector<BookCandidate> expected;
  };
  const Case cases[] = {
      {"john", false, 0,
       {{BookId(42), 1000}, {BookId(61), 904}, {BookId(62), 903}, {BookId(63), 903},
        {BookId(17), 390}, {BookId(5), 386}, {BookId(31), 381}, {BookId(28), 380}}},
      {"ma", false, 0, {{BookId(39), 905}, {BookId(40), 905}, {BookId(38), 896}, {BookId(32), 598}}},
      {"ph", false, 0, {{BookId(56), 897}, {BookId(49), 895}}},
      {"co", false, 0,
       {{BookId(50), 1000}, {BookId(45), 898}, {BookId(46), 897}, {BookId(13), 601}, {BookId(12), 599}}},
      {"ezekial", false, 0, {{BookId(25), 450}}},
      // With an ordinal only books named with its digit take part.
      {"john", true, 1, {{BookId(61), 1000}}},
      {"cor", true, 2, {{BookId(46), 1000}}},
      {"genesis", true, 1, {}},
      {"kings", true, 4, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(book_candidates(c.q, c.has_ordinal, c.ordinal), c.expected) << c.q;
  }
}

// Spaces and punctuation go, while case stays as it is. Letters and digits outside ASCII are kept,
// such as the superscript two, and a byte that isn't valid UTF-8 is skipped without losing the
// text after it.
TEST(ReferenceNormalize, KeepsLettersAndDigits) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  // The literal with the stray byte is split in two because the hex escape would otherwise take in
  // the letters a and b as further digits.
  const Case cases[] = {
      {"1 Samuel", "1Samuel"}, {"Song of Solomon", "SongofSolomon"}, {"St. John's", "StJohns"},
      {"J\u00F6hn-\u00B2", "J\u00F6hn\u00B2"}, {"\u00A0\u2013", ""}, {"\xFF" "ab", "ab"},
  };
  for (const Case& c : cases) EXPECT_EQ(normalize(c.in), c.out) << c.in;
}

// Counts insertions, deletions, replacements and swaps of neighbours, each costing one, so "jhon"
// is one step from "john".
TEST(ReferenceEditDistance, OptimalStringAlignment) {
  struct Case {
    std::string_view a;
    std::string_view b;
    std::size_t d;
  };
  // For "ca" and "abc", swapping to "ac" and then inserting b between the two would cost 2. A
  // swapped pair may not be edited again, so the answer is 3.
  const Case cases[] = {
      {"", "", 0},          {"", "abc", 3},         {"abc", "", 3},
      {"jhon", "john", 1},  {"ca", "ac", 1},
      {"ca", "abc", 3},     // a pair is exchanged at most once
      {"kitten", "sitting", 3}, {"j\u00F6hn", "john", 1},  // characters, not bytes
      {"ezekial", "ezekiel", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(edit_distance(c.a, c.b), c.d) << c.a << " / " << c.b;
  }
  // Longer than any book name.
  const std::string long_a(100, 'a');
  // Both strings have 100 characters and differ in the last two, hence a distance of 2.
  const std::string long_b = std::string(98, 'a') + "bb";
  EXPECT_EQ(edit_distance(long_a, long_b), 2u);
}

// A chapter with a verse is enough even in lower case, as in "see john 3:16". A lone number needs
// more: "Jude 5." and "Genesis 1 or Exodus 2" count, while "see john 3" and "Jude 5 says" don't,
// since the case of the name and what follows the number matter.
TEST(ReferenceFindAll, Examples) {
  struct Hit {
    // Start and end are byte offsets with the end excluded. In "Romans 8:28–39." the dash takes
    // three bytes, so the hit ends at 16 and leaves out the full stop.
    std::size_t start;
    std::size_t end;
    std::string display;
    // Needed to compare whole vectors of hits in one check.
    bool operator==(const Hit&) const = default;
  };
  struct Case {
    std::string_view text;
    std::vector<Hit> expected;
  };
  const Case cases[] = {
      {"See John 3:16 and Romans 8:28.", {{4, 13, "John 3:16"}, {18, 29, "Romans 8:28"}}},
      {"Read Genesis 1 and 2 today.", {{5, 14, "Genesis 1"}}},
      {"In Genesis 1 God created", {}},
      {"Jude 5 says", {}},
      {"see john 3", {}},
      {"see john 3:16", {{4, 13, "John 3:16"}}},
      {"First John 1:9, then 2 Peter 3:9!", {{0, 14, "1 John 1:9"}, {21, 32, "2 Peter 3:9"}}},
      {"(Ps 23:1) The LORD", {{1, 8, "Psalm 23:1"}}},
      {"It is 3:16 here", {}},
      {"the ratio 2:1 in Exodus 3:14", {{4, 13, "Revelation 2:1"}, {17, 28, "Exodus 3:14"}}},
      {"Ps 119:105\u2014lamp", {}},
      // The dash belongs to the range; the closing quote does not.
      {"\"Read Gen 1:1-3\"", {{6, 15, "Genesis 1:1\u20133"}}},
      {"Romans 8:28\u201339.", {{0, 16, "Romans 8:28\u201339"}}},
      // No verse 40 in John 3.
      {"John 3:40", {}},
      {"Jude 5.", {{0, 6, "Jude 1:5"}}},
      {"Genesis 1 or Exodus 2", {{0, 9, "Genesis 1"}, {13, 21, "Exodus 2"}}},
      {"Song of Songs 2:1", {{0, 17, "Song of Solomon 2:1"}}},
      {"", {}},
      {"3:16", {}},
  };
  for (const Case& c : cases) {
    std::vector<Hit> got;
    for (const FoundReference& f : find_all(c.text)) {
      got.push_back({f.start, f.end, f.reference.display()});
    }
    EXPECT_EQ(got, c.expected) << c.text;
  }
}

// Where a text's head closes its references, searching the head and the
// rest apart finds what searching the whole finds: at every place in a text
// full of near misses, and the head's answer at chosen ones.
TEST(ReferenceFindAll, AHeadThatClosesItsReferencesIsSearchedApart) {
  // Returns only the display text. Offsets would not match between the two searches, since those
  // in the rest count from the cut.
  const auto found = [](std::string_view text) {
    std::vector<std::string> out;
    for (const FoundReference& f : find_all(text)) out.push_back(f.reference.display());
    return out;
  };
  // Includes a reference broken across two lines, a numbered book spelled out, quotes and list
  // dashes, so that many cuts fall inside or right beside a reference.
  const std::string text =
      "See John 3:16. In Genesis 1 God created; Genesis 1 or Exodus 2, and Jude 5.\n"
      "Read John\n3:16 (Ps 23:1) then Romans 8:28\u201339. First John 1:9, then 2 Peter 3:9!\n"
      "The ratio 2:1 is not Exodus 3:14. Song of Songs 2:1 \"Gen 1:1-3\" \u2022 Matt 5:3 \u2019Jn 1:1\u2019\n"
      "- Luke 2:1. - Acts 2. is so 3:16, Mark 1:1 and 2\n";
  // Counts the cuts accepted. Without it the loop would also pass if closes_references() said no
  // everywhere.
  std::size_t closing = 0;
  // Steps by byte and includes both ends, so the empty head and the whole text are tried, as are
  // heads that end in the middle of a multi-byte character.
  for (std::size_t at = 0; at <= text.size(); ++at) {
    const std::string_view head = std::string_view(text).substr(0, at);
    if (!closes_references(head)) continue;
    ++closing;
    std::vector<std::string> apart = found(head);
    // The hits of the rest are added after those of the head, because the order has to match the
    // search of the whole text.
    for (std::string& r : found(std::string_view(text).substr(at))) apart.push_back(std::move(r));
    ASSERT_EQ(apart, found(text)) << "apart at " << at << ": " << head;
  }
  EXPECT_GT(closing, 10u);

  const struct {
    std::string_view head;
    // False means undecided, not that a reference is open: a bullet and a space give false though
    // no book is named. A caller may cut only where the answer is true.
    bool closes;
  } cases[] = {
      {"", true},
      {" \n\t", true},
      {"Israel. \n", true},
      {"(see).\n", true},
      {"Jude 5.", false},           // a word may go on
      {"Jude 5. ", true},
      {"Said \"so\" ", true},
      {"In Genesis 1", false},      // the word after the number is looked at
      {"Read John", false},         // a name whose numbers may follow
      {"Israel )\n", false},
      {"Israel\u2019", false},      // not ASCII: undecided
      {"\u2022 ", false},
  };
  for (const auto& c : cases) EXPECT_EQ(closes_references(c.head), c.closes) << c.head;
}

// The end verse is shown only if there is a first verse and the end is greater, so 16 to 16 and 16
// to 2 both give "John 3:16".
TEST(ReferenceDisplay, ReferenceAndRange) {
  struct Case {
    Reference r;
    std::string_view shown;
  };
  const Case cases[] = {
      {{BookId(42), 3, std::nullopt, std::nullopt}, "John 3"},
      {{BookId(42), 3, 16, std::nullopt}, "John 3:16"},
      {{BookId(42), 3, 16, 18}, "John 3:16\u201318"},
      {{BookId(42), 3, 16, 16}, "John 3:16"},
      {{BookId(42), 3, 16, 2}, "John 3:16"},
      {{BookId(42), 3, std::nullopt, 18}, "John 3"},
      {{BookId(18), 23, std::nullopt, std::nullopt}, "Psalm 23"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.r.display(), c.shown);
    // Formatting through fmt must give the same text as display().
    EXPECT_EQ(fmt::format("{}", c.r), c.shown);
  }

  struct Range {
    VerseRef first;
    VerseRef last;
    std::string_view shown;
  };
  // Within a chapter the end is just a verse number. Across chapters it carries its chapter, and
  // the name becomes "Psalms" because two of them are meant. If the ends lie in different books,
  // only the first verse is shown.
  const Range ranges[] = {
      {{BookId(42), 3, 16}, {BookId(42), 3, 18}, "John 3:16\u201318"},
      {{BookId(18), 23, 1}, {BookId(18), 23, 4}, "Psalm 23:1\u20134"},
      {{BookId(18), 22, 31}, {BookId(18), 23, 6}, "Psalms 22:31\u201323:6"},
      {{BookId(42), 21, 25}, {BookId(43), 1, 1}, "John 21:25"},
      {{BookId(42), 3, 16}, {BookId(42), 3, 16}, "John 3:16"},
  };
  for (const Range& c : ranges) EXPECT_EQ(format_range(c.first, c.last), c.shown);
}

// John 1 has index 997, so chapter 3 gives 997 + 2 = 999. Chapter 0 and chapter 22, one more than
// John has, both fall back to 997 instead of running into a neighbouring book.
TEST(ReferenceChapterIdx, FallsBackToFirstChapter) {
  EXPECT_EQ((Reference{BookId(42), 3, std::nullopt, std::nullopt}.chapter_idx()), books::ChapterIdx(999));
  EXPECT_EQ((Reference{BookId(42), 0, std::nullopt, std::nullopt}.chapter_idx()), books::ChapterIdx(997));
  EXPECT_EQ((Reference{BookId(42), 22, std::nullopt, std::nullopt}.chapter_idx()), books::ChapterIdx(997));
}

// The stream form spells out every field, including empty ones that display() leaves out, so
// references that look alike when displayed can be told apart.
TEST(ReferenceDebug, RecordForm) {
  std::ostringstream os;
  os << Reference{BookId(42), 3, 16, std::nullopt};
  EXPECT_EQ(os.str(), "Reference { book: BookId(42), chapter: 3, verse: Some(16), verse_end: None }");
}

}  // namespace
}  // namespace tolvane::reference
