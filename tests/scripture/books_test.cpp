/*
 * Pins the book and chapter tables and the small types built on them. A chapter has one running
 * index from 0 to 1188 over the whole canon; ChapterIdx::make goes from book and chapter to that
 * index, and book() and chapter() go back. The tests check the tables first, then this mapping,
 * then ordering, hashing and the two text forms, and last the abort on an id past the end. Many
 * expected numbers follow from FIRST_CHAPTER, so a wrong entry there breaks several tests at once.
 */
#include "core/json_tree.h"
#include "core/scripture/books.h"

#include <algorithm>
#include <numeric>
#include <sstream>
#include <unordered_set>
#include <vector>

#include <gtest/gtest.h>

namespace tolvane::books {
namespace {

// Finds a book by its exact full name, so the Psalms row needs "Psalms" although chapters display
// as "Psalm". An unknown name records a failure and still returns a default id, which lets the
// calling test run on but not pass.
BookId book_named(std::string_view name) {
  for (std::size_t b = 0; b < BOOKS.size(); ++b) {
    if (BOOKS[b].name == name) return BookId(static_cast<std::uint8_t>(b));
  }
  ADD_FAILURE() << "no book " << name;
  return BookId();
}

// The table has one entry more than there are books. Entry 66 is the total, 1189, so the chapter
// count of a book is the next entry minus its own, as for Psalms: 628 - 478 = 150.
TEST(BooksTable, FirstChapterMatchesTheCanonTable) {
  // The "first chapter index" column, in canon order.
  constexpr std::uint16_t expected[67] = {
      0,    50,   90,   117,  153,  187,  211,  232,  236,  267,  291,  313,  338,  367,
      403,  413,  426,  436,  478,  628,  659,  671,  679,  745,  797,  802,  850,  862,
      876,  879,  888,  889,  893,  900,  903,  906,  909,  911,  925,  929,  957,  973,
      997,  1018, 1046, 1062, 1078, 1091, 1097, 1103, 1107, 1111, 1116, 1119, 1125, 1129,
      1132, 1133, 1146, 1151, 1156, 1159, 1164, 1165, 1166, 1167, 1189};
  for (std::size_t b = 0; b < 67; ++b) EXPECT_EQ(FIRST_CHAPTER[b], expected[b]) << "entry " << b;
}

TEST(BooksTable, RowsSpotChecks) {
  EXPECT_EQ(BOOKS[0].usfm, "GEN");
  EXPECT_EQ(BOOKS[8].usfm, "1SA");
  EXPECT_EQ(BOOKS[8].short_name, "1 Sam");
  EXPECT_EQ(BOOKS[21].name, "Song of Solomon");
  EXPECT_EQ(BOOKS[21].aliases.size(), 8u);
  EXPECT_EQ(BOOKS[21].aliases[7], "canticleofcanticles");
  EXPECT_EQ(BOOKS[50].aliases[1], "co");   // Colossians
  EXPECT_EQ(BOOKS[45].aliases[1], "1co");  // 1 Corinthians
  EXPECT_EQ(BOOKS[65].osis, "Rev");
  EXPECT_EQ(BOOKS[18].chapters, 150);

  int one_chapter = 0;
  for (const Book& b : BOOKS) {
    EXPECT_EQ(b.usfm.size(), 3u) << b.name;
    for (std::string_view a : b.aliases) {
      // Aliases hold no ASCII capitals, so a lookup has to lower its input before comparing.
      EXPECT_TRUE(std::ranges::none_of(a, [](char c) { return c >= 'A' && c <= 'Z'; })) << a;
    }
    one_chapter += b.chapters == 1;
  }
  EXPECT_EQ(one_chapter, 5);
  // Book 39, Matthew, is the first of the New Testament and 38, Malachi, the last of the Old.
  EXPECT_TRUE(BookId(39).is_new_testament());
  EXPECT_FALSE(BookId(38).is_new_testament());
}

TEST(BooksTable, KjvVerseCounts) {
  // The int start value makes the sum an int; a start value of the narrow element type would wrap.
  EXPECT_EQ(std::accumulate(KJV_VERSES.begin(), KJV_VERSES.end(), 0), 31102);
  // Index 929 is Matthew 1 in the first-chapter table, so the two halves must add up to the whole:
  // 23145 + 7957 = 31102.
  EXPECT_EQ(std::accumulate(KJV_VERSES.begin(), KJV_VERSES.begin() + 929, 0), 23145);
  EXPECT_EQ(std::accumulate(KJV_VERSES.begin() + 929, KJV_VERSES.end(), 0), 7957);
  EXPECT_EQ(*std::ranges::max_element(KJV_VERSES), 176);
  EXPECT_EQ(std::ranges::count(KJV_VERSES, 0), 0);

  struct Case {
    std::string_view book;
    std::uint8_t chapter;
    std::uint8_t verses;
  };
  const Case cases[] = {
      {"Genesis", 1, 31}, {"Psalms", 119, 176}, {"3 John", 1, 14},
      {"Revelation", 12, 17}, {"Revelation", 22, 21}, {"John", 3, 36},
  };
  for (const Case& c : cases) {
    auto idx = ChapterIdx::make(book_named(c.book), c.chapter);
    ASSERT_TRUE(idx);
    // The braces turn the 8-bit chapter into an int, because a stream would print it as a
    // character.
    EXPECT_EQ(kjv_verse_count(*idx), c.verses) << c.book << " " << int{c.chapter};
  }
}

TEST(BooksTable, NrsvDiffersInTwoChapters) {
  for (std::uint16_t i = 0; i < 1189; ++i) {
    const ChapterIdx c(i);
    // 1165 is 3 John 1, the start of book 63. 1178 is Revelation 12, from 1167 + 11. Each has one
    // verse more in the second table.
    if (i == 1165) {
      EXPECT_EQ(kjv_verse_count(c), 14);
      EXPECT_EQ(nrsv_verse_count(c), 15);
    } else if (i == 1178) {
      EXPECT_EQ(kjv_verse_count(c), 17);
      EXPECT_EQ(nrsv_verse_count(c), 18);
    } else {
      EXPECT_EQ(kjv_verse_count(c), nrsv_verse_count(c)) << i;
    }
  }
}

TEST(BooksChapterIdx, Make) {
  struct Case {
    std::uint8_t book;
    std::uint8_t chapter;
    std::optional<std::uint16_t> index;
  };
  // The index is the book's first chapter plus chapter - 1: Psalm 150 gives 478 + 149 = 627.
  // Chapter 0 and a chapter past the book's last give no value, rather than an index in a
  // neighbouring book; Obadiah 2 must not become Jonah 1.
  const Case cases[] = {
      {0, 1, 0},       {0, 50, 49},  {1, 1, 50},           {65, 22, 1188},
      {30, 1, 888},    {30, 2, {}},  {18, 150, 627},       {18, 151, {}},
      {0, 0, {}},      {65, 0, {}},  {42, 255, {}},
  };
  for (const Case& c : cases) {
    auto got = ChapterIdx::make(BookId(c.book), c.chapter);
    if (c.index) {
      ASSERT_TRUE(got) << int{c.book} << " " << int{c.chapter};
      EXPECT_EQ(got->value, *c.index);
    } else {
      EXPECT_FALSE(got) << int{c.book} << " " << int{c.chapter};
    }
  }
}

// Walks books and chapters in order while expected counts up by one, so a gap or an overlap
// between two books shows at the first chapter after it.
TEST(BooksChapterIdx, RoundTripsEveryChapter) {
  std::uint16_t expected = 0;
  for (std::uint8_t b = 0; b < 66; ++b) {
    for (std::uint8_t c = 1; c <= BOOKS[b].chapters; ++c) {
      const ChapterIdx idx(expected);
      EXPECT_EQ(idx.book(), BookId(b));
      EXPECT_EQ(idx.chapter(), c);
      EXPECT_EQ(ChapterIdx::make(BookId(b), c), idx);
      ++expected;
    }
  }
  EXPECT_EQ(expected, 1189);
}

TEST(BooksChapterIdx, BookChapterAndDisplay) {
  // 49 and 50 are the two sides of the first book boundary, where an off-by-one in the search
  // would show.
  EXPECT_EQ(ChapterIdx(49).book(), BookId(0));
  EXPECT_EQ(ChapterIdx(50).book(), BookId(1));
  EXPECT_EQ(ChapterIdx(50).chapter(), 1);

  struct Case {
    std::uint16_t index;
    std::string_view display;
  };
  const Case cases[] = {
      {0, "Genesis 1"}, {238, "1 Samuel 3"}, {672, "Song of Solomon 2"},
      {478, "Psalm 1"}, {627, "Psalm 150"},  {1165, "3 John 1"},
      {1188, "Revelation 22"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChapterIdx(c.index).display(), c.display);
    EXPECT_EQ(fmt::format("{}", ChapterIdx(c.index)), c.display);
  }
}

TEST(BooksChapterIdx, OrderedAndHashable) {
  EXPECT_LT(ChapterIdx(49), ChapterIdx(50));
  // Needs both equality and a std::hash for ChapterIdx; the repeated 1 collapses, which leaves two
  // entries.
  std::unordered_set<ChapterIdx> set{ChapterIdx(1), ChapterIdx(1), ChapterIdx(2)};
  EXPECT_EQ(set.size(), 2u);
}

TEST(BooksVerseRef, DisplayAndChapterIdx) {
  const VerseRef ps{BookId(18), 23, 1};
  EXPECT_EQ(ps.display(), "Psalm 23:1");
  EXPECT_EQ(ps.chapter_idx(), ChapterIdx(500));
  EXPECT_EQ(fmt::format("{}", VerseRef{BookId(42), 3, 16}), "John 3:16");
  // John has 21 chapters, so 22 has no index. The extra parentheses keep the macro from splitting
  // its arguments at the commas inside the braces.
  EXPECT_EQ((VerseRef{BookId(42), 22, 1}.chapter_idx()), std::nullopt);
  EXPECT_EQ((VerseRef{BookId(42), 0, 1}.chapter_idx()), std::nullopt);
  // The verse plays no part in the chapter.
  EXPECT_EQ((VerseRef{BookId(42), 3, 0}.chapter_idx()), ChapterIdx(999));
}

TEST(BooksVerseRef, SortsInCanonOrder) {
  const VerseRef mal{BookId(38), 4, 6};
  const VerseRef matt{BookId(39), 1, 1};
  const VerseRef j316{BookId(42), 3, 16};
  const VerseRef j317{BookId(42), 3, 17};
  const VerseRef j41{BookId(42), 4, 1};
  std::vector<VerseRef> v{j41, matt, j317, mal, j316};
  std::ranges::sort(v);
  EXPECT_EQ(v, (std::vector<VerseRef>{mal, matt, j316, j317, j41}));

  // John 16:3 has the numbers of 3:16 swapped and must stay a separate key; with the repeated j316
  // dropped, three remain.
  std::unordered_set<VerseRef> set{j316, j316, j317, VerseRef{BookId(42), 16, 3}};
  EXPECT_EQ(set.size(), 3u);
}

TEST(BooksBookId, FromOsis) {
  struct Case {
    std::string_view id;
    std::optional<std::uint8_t> book;
  };
  // Letter case is ignored but the rest must match in full: a space, another abbreviation or the
  // long name finds nothing.
  const Case cases[] = {
      {"Gen", 0}, {"gen", 0}, {"GEN", 0}, {"Gn", {}},     {"1SAM", 8},
      {"1 Sam", {}}, {"Ps", 18}, {"3John", 63}, {"Rev", 65}, {"", {}}, {"Revelation", {}},
  };
  for (const Case& c : cases) {
    auto got = BookId::from_osis(c.id);
    if (c.book) {
      EXPECT_EQ(got, BookId(*c.book)) << c.id;
    } else {
      EXPECT_EQ(got, std::nullopt) << c.id;
    }
  }
}

TEST(BooksBookId, DebugForm) {
  // BookId formats in its debug form, while VerseRef formats as readable text through fmt and
  // gives the debug form through the stream operator.
  EXPECT_EQ(fmt::format("{}", BookId(42)), "BookId(42)");
  std::ostringstream os;
  os << VerseRef{BookId(42), 3, 16};
  EXPECT_EQ(os.str(), "VerseRef { book: BookId(42), chapter: 3, verse: 16 }");
}

TEST(BooksDeathTest, OutOfRangeIdsAbort) {
  // 66 and 1189 are the first values past the end. The death test runs the call in a child process
  // and matches the message on stderr, so the abort doesn't end the test run.
  EXPECT_DEATH((void)BookId(66).info(), "book id 66");
  EXPECT_DEATH((void)ChapterIdx(1189).book(), "chapter index 1189");
  EXPECT_DEATH((void)kjv_verse_count(ChapterIdx(1189)), "chapter index 1189");
}

}  // namespace
}  // namespace tolvane::books
