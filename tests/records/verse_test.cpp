/*
 * Checks the packed verse number and the reading of highlight and bookmark records from feed JSON.
 * The id tests turn book, chapter and verse into one integer and back, and hold the result against
 * the canon tables. The reading tests are tables of pairs, an input and either the JSON of the
 * record or an error text, handed to a shared helper with a lambda that calls from_feed. The
 * messages are spelled out in full, so their wording is part of what is tested.
 */
#include "core/records/verse.h"

#include <gtest/gtest.h>

#include "tests/records/cases.h"

namespace tolvane::records {
namespace {

using testing::Case;

// An id is book * 1,000,000 + chapter * 1,000 + verse, with the book counted from 0 and the other
// two from 1. So 1001 is Genesis 1:1, and 1000 fails because its verse is 0. 1256001 and 18119256
// carry 256 in one part, one more than eight bits hold.
TEST(RecordsVerseId, TestsTheCanonGrid) {
  struct {
    std::uint32_t id;
    bool valid;
  } cases[] = {
      {1001, true},      {1031, true},      {1032, false},     {1000, false},    {0, false},
      {18119176, true},  {18150006, true},  {18119177, false}, {18151001, false},
      {65022021, true},  {65022022, false}, {66001001, false}, {65999999, false}, {4294967295u, false},
      {50001001, true},  {1256001, false},  {18119256, false}, {1051001, false},  {38004006, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VerseId::is_valid(c.id), c.valid) << c.id;
    // Both entry points must agree on each id, since a caller may test with one and unpack with
    // the other.
    EXPECT_EQ(VerseId::verse_ref(c.id).has_value(), c.valid) << c.id;
  }
  // Book 18, chapter 119 and verse 176 are three different numbers, so swapped fields would show.
  auto psalm = VerseId::verse_ref(18119176);
  ASSERT_TRUE(psalm);
  EXPECT_EQ(psalm->book, books::PSALMS);
  EXPECT_EQ(psalm->chapter, 119);
  EXPECT_EQ(psalm->verse, 176);
  EXPECT_EQ(VerseId::pack(*psalm), 18119176u);
  EXPECT_EQ(VerseId::pack({books::BookId(65), 22, 21}), 65022021u);
}

TEST(RecordsVerseId, EveryVerseOfTheGridPacksAndComesBack) {
  std::size_t count = 0;
  for (std::uint16_t c = 0; c < 1189; ++c) {
    books::ChapterIdx idx(c);
    // The 8-bit counter ends because the largest verse count is 176; a count of 255 would make it
    // wrap to 0 and loop forever.
    for (std::uint8_t v = 1; v <= books::KJV_VERSES[c]; ++v) {
      books::VerseRef ref{idx.book(), idx.chapter(), v};
      // An empty result also compares unequal to ref, so a refused id fails here too.
      ASSERT_EQ(VerseId::verse_ref(VerseId::pack(ref)), ref);
      ++count;
    }
  }
  EXPECT_EQ(count, 31102u);
}

TEST(RecordsHighlight, ReadsFeedValues) {
  // A null deletedAt counts as absent and is left out of the output, and an unknown field such as
  // x is skipped with its nested value. A colour may be a plain string or a map with one key whose
  // value is null or an empty map. In array form the place decides the field; ["h",3] fails at
  // length 4, not 2, because the two time fields may be absent and verse, at index 4, is the first
  // that may not.
  const Case cases[] = {
      {R"({"uid":"h","seq":3,"verse":1001,"color":"pink"})", R"({"uid":"h","seq":3,"verse":1001,"color":"pink"})"},
      {R"({"color":"orange","verse":1,"createdAt":9,"deletedAt":null,"seq":0,"uid":"h","x":{"y":[]}})",
       R"({"uid":"h","seq":0,"createdAt":9,"verse":1,"color":"orange"})"},
      {R"({"uid":"h","seq":3,"verse":1001})", "missing field `color`"},
      {R"({"uid":"h","seq":3,"verse":1001,"color":"Pink"})",
       "unknown variant `Pink`, expected one of `yellow`, `green`, `blue`, `pink`, `purple`, `orange`"},
      {R"({"uid":"h","seq":3,"verse":1001,"color":{"pink":null}})", R"({"uid":"h","seq":3,"verse":1001,"color":"pink"})"},
      {R"({"uid":"h","seq":3,"verse":1001,"color":{"pink":{}}})", R"({"uid":"h","seq":3,"verse":1001,"color":"pink"})"},
      {R"({"uid":"h","seq":3,"verse":1001,"color":{}})", "invalid value: map, expected map with a single key"},
      {R"({"uid":"h","seq":3,"verse":1001,"color":{"pink":null,"blue":null}})",
       "invalid value: map, expected map with a single key"},
      {R"({"uid":"h","seq":3,"verse":1001,"color":{"pink":1}})", "invalid type: integer `1`, expected unit"},
      {R"({"uid":"h","seq":3,"verse":1001,"color":{"red":null}})",
       "unknown variant `red`, expected one of `yellow`, `green`, `blue`, `pink`, `purple`, `orange`"},
      {R"({"uid":"h","seq":3,"verse":1001,"color":2})", "invalid type: integer `2`, expected string or map"},
      {R"({"uid":"h","seq":3,"verse":1001,"color":["pink"]})", "invalid type: sequence, expected string or map"},
      // The reader checks ranges, not the canon.
      {R"({"uid":"h","seq":3,"verse":66000000,"color":"blue"})", R"({"uid":"h","seq":3,"verse":66000000,"color":"blue"})"},
      {R"({"uid":"h","seq":3,"verse":4294967296,"color":"blue"})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"uid":"h","seq":-1,"verse":1,"color":"blue"})", "invalid value: integer `-1`, expected u64"},
      {R"({"uid":"h","seq":5.0,"verse":1,"color":"blue"})", "invalid type: floating point `5.0`, expected u64"},
      {R"({"uid":"h","seq":18446744073709551616,"verse":1,"color":"blue"})",
       "invalid type: floating point `18446744073709552000.0`, expected u64"},
      {R"({"uid":null,"seq":1,"verse":1,"color":"blue"})", "invalid type: unit value, expected a string"},
      {R"({"uid":"h","seq":1,"seq":2,"verse":1,"color":"blue"})", "duplicate field `seq`"},
      // A field error stops the read before a missing field is looked for.
      {R"({"seq":true})", "invalid type: boolean `true`, expected u64"},
      {R"(["h",3,null,7,1001,"green"])", R"({"uid":"h","seq":3,"createdAt":7,"verse":1001,"color":"green"})"},
      {R"(["h",3])", "invalid length 4, expected struct Highlight with 6 elements"},
      {R"(["h",3,null,null])", "invalid length 4, expected struct Highlight with 6 elements"},
      {R"(["h",3,null,null,1,"green",0])", "invalid length 7, expected 6 elements in sequence"},
      {R"("h")", "invalid type: string \"h\", expected struct Highlight"},
  };
  // The generic lambda forwards v with its value category, so one lambda serves whatever value
  // type the helper passes in.
  testing::check_cases(cases, testing::buffered_reader([](auto&& v) {
                         return Highlight::from_feed(std::forward<decltype(v)>(v));
                       }));
}

TEST(RecordsBookmark, ReadsFeedValues) {
  // Bookmarks share the first five fields with highlights and differ in the last. An empty label
  // is accepted, while null or an absent label is an error.
  const Case cases[] = {
      {R"({"uid":"b","seq":1,"verse":43003016,"label":""})", R"({"uid":"b","seq":1,"verse":43003016,"label":""})"},
      {R"({"uid":"b","seq":1,"deletedAt":5,"createdAt":4,"verse":1,"label":"x"})",
       R"({"uid":"b","seq":1,"deletedAt":5,"createdAt":4,"verse":1,"label":"x"})"},
      {R"({"uid":"b","seq":1,"verse":1,"label":null})", "invalid type: unit value, expected a string"},
      {R"({"uid":"b","seq":1,"verse":1})", "missing field `label`"},
      {R"(["b",1,null])", "invalid length 4, expected struct Bookmark with 6 elements"},
      {R"(["b",1,null,null,2,"l"])", R"({"uid":"b","seq":1,"verse":2,"label":"l"})"},
  };
  testing::check_cases(cases, testing::buffered_reader([](auto&& v) {
                         return Bookmark::from_feed(std::forward<decltype(v)>(v));
                       }));
}

TEST(RecordsHighlight, NamesFieldsAndColours) {
  // These numbers are the places used by the array form: uid is 0, verse is 4, and color or label
  // is 5. Names match by exact case.
  EXPECT_EQ(Highlight::field_of("verse"), 4u);
  EXPECT_EQ(Highlight::field_of("Verse"), std::nullopt);
  EXPECT_EQ(Bookmark::field_of("label"), 5u);
  EXPECT_EQ(name(HighlightColor::Purple), "purple");
  EXPECT_EQ(variant_of<HighlightColor>("orange").value(), HighlightColor::Orange);
  EXPECT_EQ(variant_of<HighlightColor>("Orange").error().full(),
            "unknown variant `Orange`, expected one of `yellow`, `green`, `blue`, `pink`, `purple`, `orange`");
}

}  // namespace
}  // namespace tolvane::records
