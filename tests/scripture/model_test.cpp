/*
 * Builds a small Bible translation through the builder and checks how its verses are read back by
 * reference, by chapter, by book and by row number. A verse row may cover several verse numbers,
 * and chapters without text still have an empty place in the tables, so the expected values centre
 * on gaps, joined verses and the ends of the tables. The tests of plain text, book names and JSON
 * don't use that sample; they set up their own verse views and metadata. The JSON tests write
 * metadata, read it back and then feed the parser malformed input.
 */
#include "core/scripture/model.h"

#include <string>
#include <tuple>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/scripture/builder.h"

namespace tolvane::model {
namespace {

using books::BookId;
using books::ChapterIdx;
using books::VerseRef;
using ::testing::StartsWith;

// Book ids count from zero in Bible order, so John, the 43rd book, is 42.
constexpr BookId GENESIS{0};
constexpr BookId EXODUS{1};
constexpr BookId JOHN{42};

// Genesis 1:1, 1:2, 1:4-6 and John 3:16; nothing else.
Translation sample() {
  TranslationMeta meta;
  meta.id = "t";
  TranslationBuilder b(std::move(meta));
  b.begin_book(GENESIS);
  b.begin_chapter(1);
  // Only the first entry names its type; the list's element type is deduced from it and the other
  // braces convert to it. The last entry is one row for verses 4 to 6, and verse 3 has no row.
  for (auto [n, end, text] : {std::tuple{1u, 1u, "one"}, {2u, 2u, "two"}, {4u, 6u, "four to six"}}) {
    b.begin_verse(n, end);
    b.text(text);
  }
  // The books between Genesis and John are never begun. They must still be there as empty ranges,
  // which ChaptersAndBooks checks with Exodus.
  b.begin_book(JOHN);
  b.begin_chapter(3);
  b.begin_verse(16, 16);
  b.text("For God so loved");
  // The move gives up the builder, so nothing may be added to it after this.
  return std::move(b).finish();
}

// Looks up one reference per case. Any number inside a joined verse must find the whole row, while
// gaps, zero numbers, chapters past the end of the book and books without text give no value.
TEST(TranslationModel, Find) {
  Translation t = sample();
  struct {
    VerseRef ref;
    const char* text;  // nullptr: no verse
    // First number of the row found, not the number asked for: 1:5 lies in the row for 4 to 6, so
    // 4 is expected. Not looked at when text is null.
    std::uint8_t number;
  } cases[] = {
      {{GENESIS, 1, 1}, "one", 1},
      {{GENESIS, 1, 5}, "four to six", 4},
      {{GENESIS, 1, 6}, "four to six", 4},
      {{GENESIS, 1, 3}, nullptr, 0},
      {{GENESIS, 1, 7}, nullptr, 0},
      {{GENESIS, 1, 0}, nullptr, 0},
      {{GENESIS, 0, 1}, nullptr, 0},
      {{GENESIS, 51, 1}, nullptr, 0},
      {{EXODUS, 1, 1}, nullptr, 0},
      {{JOHN, 3, 16}, "For God so loved", 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ref.display());
    auto v = t.find(c.ref);
    if (!c.text) {
      EXPECT_FALSE(v.has_value());
      continue;
    }
    // Ends the test here on a miss, before the empty optional would be read below.
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(v->text, c.text);
    EXPECT_EQ(v->number, c.number);
    // The view names itself by the first verse of its row, so a search for Genesis 1:5 answers
    // with 1:4.
    EXPECT_EQ(v->reference(), (VerseRef{c.ref.book, c.ref.chapter, c.number}));
  }
  auto range = t.find({GENESIS, 1, 5});
  EXPECT_EQ(range->number_end, 6);
  // The index counts rows, not verses: "one" is 0, "two" is 1 and the joined row is 2, because the
  // absent verse 3 takes up no row.
  EXPECT_EQ(range->index, 2u);
}

TEST(TranslationModel, ChaptersAndBooks) {
  Translation t = sample();
  // Four rows, although they cover six verse numbers.
  EXPECT_EQ(t.verse_count(), 4u);
  EXPECT_EQ(t.chapter_starts[0], 0u);
  // One past the last chapter index, 1188. This closing entry holds the total number of rows.
  EXPECT_EQ(t.chapter_starts[1189], 4u);

  // Chapter indexes run through the whole Bible, with 0 for Genesis 1.
  VerseViews gen1 = t.verses_in(ChapterIdx(0));
  ASSERT_EQ(gen1.size(), 3u);
  std::vector<std::string> texts;
  for (VerseView v : gen1) {
    EXPECT_EQ(v.chapter, ChapterIdx(0));
    texts.emplace_back(v.text);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"one", "two", "four to six"}));
  EXPECT_TRUE(t.verses_in(ChapterIdx(1)).empty());
  EXPECT_TRUE(t.verses_in(ChapterIdx(1188)).empty());

  // Row ranges are half open: Genesis holds rows 0, 1 and 2, giving 0 and 3, and John's single row
  // gives 3 and 4.
  EXPECT_EQ(t.book_verse_range(GENESIS), std::make_pair(0u, 3u));
  auto exodus = t.book_verse_range(EXODUS);
  // Checks only that the range is empty, not at which row it lies.
  EXPECT_EQ(exodus.first, exodus.second);
  EXPECT_EQ(t.book_verse_range(JOHN), std::make_pair(3u, 4u));
  // The last book comes after all the text, so both its ends are the row count.
  EXPECT_EQ(t.book_verse_range(BookId(65)), std::make_pair(4u, 4u));
}

TEST(TranslationModel, VerseViewFindsTheChapter) {
  Translation t = sample();
  // The last row belongs to John 3 although later chapters are empty.
  auto last = t.verse_view(3);
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ(last->chapter.display(), "John 3");
  EXPECT_EQ(last->reference(), (VerseRef{JOHN, 3, 16}));
  EXPECT_EQ(t.verse_view(2)->chapter, ChapterIdx(0));
  // Row 4 equals the row count and so is already out of range; a default translation has no row 0
  // either.
  EXPECT_FALSE(t.verse_view(4).has_value());
  EXPECT_FALSE(Translation().verse_view(0).has_value());
}

// Layout marks sit at offsets into the verse text. A break inside the verse becomes one space,
// unless a space is already there or the mark stands at either end of the text.
TEST(TranslationModel, PlainText) {
  // Only the kind and the offset vary. In the first case offset 12 is just after the colon of "And
  // he said:", which is where the space goes in.
  auto layout = [](MarkKind kind, std::uint16_t at) { return Mark{{}, at, 0, kind}; };
  struct {
    const char* name;
    std::string text;
    std::vector<Mark> marks;
    std::string expected;
  } cases[] = {
      {"poetry inside, heading at the start", "And he said:Hear me",
       {layout(MarkKind::Heading, 0), layout(MarkKind::Poetry, 12)}, "And he said: Hear me"},
      {"two layout marks at one offset give one space", "abcdef",
       {layout(MarkKind::Poetry, 3), layout(MarkKind::Blank, 3)}, "abc def"},
      {"marks at the start and the end add nothing", "abc",
       {layout(MarkKind::Paragraph, 0), layout(MarkKind::Poetry, 3)}, "abc"},
      {"a heading inside adds nothing", "abcdef", {layout(MarkKind::Heading, 3)}, "abcdef"},
      {"no double space after a written space", "ab cd", {layout(MarkKind::Flush, 3)}, "ab cd"},
      {"several breaks", "onetwothree", {layout(MarkKind::Poetry, 3), layout(MarkKind::ListItem, 6)},
       "one two three"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A bare view is enough here: text and marks are the only fields these cases set.
    VerseView v;
    v.text = c.text;
    v.marks = c.marks;
    EXPECT_EQ(v.plain_text(), c.expected);
  }
}

// The translation's own short title wins, except that "Psalms" becomes "Psalm" because a reference
// names a single one. An empty title, or no title list at all, falls back to the English name.
TEST(TranslationModel, RefName) {
  auto with_title = [](BookId book, std::string title) {
    TranslationMeta m;
    m.books.assign(66, BookTitle{});
    // The title list is indexed by book id, so it is first filled to 66 entries.
    m.books[book.value].short_title = std::move(title);
    return m;
  };
  constexpr BookId PSALMS{18};
  EXPECT_EQ(with_title(PSALMS, "Psalms").ref_name(PSALMS), "Psalm");
  EXPECT_EQ(with_title(PSALMS, "").ref_name(PSALMS), "Psalm");
  EXPECT_EQ(with_title(PSALMS, "Songs of Praise").ref_name(PSALMS), "Songs of Praise");
  EXPECT_EQ(with_title(GENESIS, "1 Mose").ref_name(GENESIS), "1 Mose");
  EXPECT_EQ(with_title(GENESIS, "").ref_name(GENESIS), "Genesis");
  EXPECT_EQ(TranslationMeta{}.ref_name(JOHN), "John");
  EXPECT_EQ(TranslationMeta{}.ref_name(PSALMS), "Psalm");
}

TEST(TranslationModel, SearchIndexIsBuiltOnce) {
  Translation t = sample();
  // Comparing addresses shows that the second call returns the same object instead of building
  // another.
  const search::SearchIndex* first = &t.search_index();
  EXPECT_EQ(first, &t.search_index());
  // The index keeps its address when the translation is moved, so it can't be stored directly
  // inside the translation. Pointers to it outlast the move.
  Translation moved = std::move(t);
  EXPECT_EQ(first, &moved.search_index());
}

// --- metadata JSON -----------------------------------------------------------

constexpr const char* MINIMAL =
    R"({"id":"kjv","abbrev":"KJV","name":"King James Version","language":"en","license":"Public domain","copyright":"","source":"s"})";

TEST(TranslationMetaJson, WritesAllKeysCompactlyInOrder) {
  TranslationMeta m;
  m.id = "kjv";
  m.abbrev = "KJV";
  m.name = "King \"James\"";
  m.language = "en";
  m.license = "PD";
  // Expected to come out as the character itself in UTF-8, not as a JSON escape.
  m.copyright = "\u00A9";
  m.source = "src";
  m.origin = Origin{Origin::Imported{"usfm", "kjv.zip"}};
  m.books = {{"Genesis", "The First Book of Moses"}};
  m.red_letters = true;
  m.headings = true;
  EXPECT_EQ(m.to_json_text(),
            R"({"id":"kjv","abbrev":"KJV","name":"King \"James\"","language":"en","license":"PD",)"
            "\"copyright\":\"\u00A9\",\"source\":\"src\","
            R"("origin":{"kind":"imported","format":"usfm","file_name":"kjv.zip"},)"
            R"("books":[{"short":"Genesis","long":"The First Book of Moses"}],)"
            R"("red_letters":true,"paragraphs":false,"headings":true})");
  // Empty values are written out as well; no key is left out for holding its default.
  EXPECT_EQ(TranslationMeta{}.to_json_text(),
            R"({"id":"","abbrev":"","name":"","language":"","license":"","copyright":"","source":"",)"
            R"("origin":{"kind":"bundled"},"books":[],"red_letters":false,"paragraphs":false,"headings":false})");
}

TEST(TranslationMetaJson, ReadsDefaultsAndRoundTrips) {
  auto m = TranslationMeta::parse(MINIMAL);
  // The message after the macro is evaluated only when the check fails, so error() isn't called on
  // a good result.
  ASSERT_TRUE(m.has_value()) << m.error().full();
  EXPECT_EQ(m->id, "kjv");
  EXPECT_EQ(m->license, "Public domain");
  EXPECT_EQ(m->origin, Origin{});
  EXPECT_TRUE(m->books.empty());
  EXPECT_FALSE(m->red_letters || m->paragraphs || m->headings);

  // One round trip for each kind of origin, since each writes different keys.
  for (const Origin& origin : {Origin{}, Origin{Origin::Imported{"osis", "a.xml"}}, Origin{Origin::Online{"esv", "x"}}}) {
    TranslationMeta full = *m;
    full.origin = origin;
    // A title with both parts empty must survive as an entry; dropping it would shift the books
    // after it.
    full.books = {{"Gen", "Genesis"}, {"", ""}};
    full.paragraphs = true;
    auto back = TranslationMeta::parse(full.to_json_text());
    ASSERT_TRUE(back.has_value()) << back.error().full();
    EXPECT_EQ(*back, full);
  }
}

// Unknown keys are ignored, but a repeated key, a missing required one or a wrong type is an
// error, in nested objects as well.
TEST(TranslationMetaJson, ReadingIsStrict) {
  // Drops the closing brace so that a case can append more keys and close the object itself.
  const std::string base = std::string(MINIMAL).substr(0, std::string(MINIMAL).size() - 1);  // open object
  struct {
    const char* name;
    std::string json;
    const char* error;  // prefix of the message; nullptr: accepted
  } cases[] = {
      {"keys in any order, unknown keys ignored",
       R"({"source":"s","future":[1,{"x":2}],"copyright":"","license":"","language":"en","name":"n","abbrev":"a","id":"i"})",
       nullptr},
      {"missing source", R"({"id":"i","abbrev":"a","name":"n","language":"en","license":"","copyright":""})",
       "missing field `source`"},
      {"repeated key", base + R"(,"id":"again"})", "duplicate field `id`"},
      {"repeated optional key", base + R"(,"headings":true,"headings":false})", "duplicate field `headings`"},
      {"wrong type", base + R"(,"red_letters":"yes"})", "invalid type: string \"yes\", expected a boolean"},
      {"kind may stand anywhere", base + R"(,"origin":{"provider":"p","remote_id":"r","kind":"online"}})", nullptr},
      {"unknown kind", base + R"(,"origin":{"kind":"cloud"}})",
       "unknown variant `cloud`, expected one of `bundled`, `imported`, `online`"},
      {"origin without kind", base + R"(,"origin":{"format":"usfm"}})", "missing field `kind`"},
      {"imported without file_name", base + R"(,"origin":{"kind":"imported","format":"usfm"}})",
       "missing field `file_name`"},
      {"repeated kind", base + R"(,"origin":{"kind":"bundled","kind":"online"}})", "duplicate field `kind`"},
      {"title without long", base + R"(,"books":[{"short":"Gen"}]})", "missing field `long`"},
      {"books not a list", base + R"(,"books":{}})", "invalid type: map, expected a sequence"},
      {"not an object", "[]", "invalid type: sequence, expected struct TranslationMeta"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = TranslationMeta::parse(c.json);
    if (!c.error) {
      EXPECT_TRUE(m.has_value()) << m.error().full();
      continue;
    }
    ASSERT_FALSE(m.has_value());
    // Only the start is compared, so the message may go on after it.
    EXPECT_THAT(m.error().full(), StartsWith(c.error));
  }
  // The table shows only that this input is accepted. Here the values are checked, with kind
  // standing after the fields whose meaning it decides.
  auto online = TranslationMeta::parse(base + R"(,"origin":{"provider":"p","remote_id":"r","kind":"online"}})");
  EXPECT_EQ(online->origin, (Origin{Origin::Online{"p", "r"}}));
}

}  // namespace
}  // namespace tolvane::model
