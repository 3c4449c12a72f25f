/*
 * Checks the `Source` record as a feed value, as stored text and as a value built in memory. Table
 * rows compare the JSON written after a read, or the error, which has a position only for stored
 * text. The writing test then pins member order and the enum names.
 */
#include "core/records/source.h"
#include "core/records/enum_tree.h"

#include <gtest/gtest.h>

#include "tests/records/cases.h"

namespace tolvane::records {
namespace {

using testing::Case;

TEST(RecordsSource, ReadsFeedValues) {
  // `year` is text, so the number 1999 is refused while `"1999"` is kept. In array form slot 2 is
  // the optional `deletedAt`, hence the null before `church`. Trailing optional members may be
  // missing: seven elements read without a year, but four stop at `title`, slot 4, and report
  // length 4.
  const Case cases[] = {
      {R"({"uid":"s","seq":1,"kind":"preacher","title":"J. Smith"})", R"({"uid":"s","seq":1,"kind":"preacher","title":"J. Smith"})"},
      {R"({"uid":"s","seq":1,"kind":"book","title":"T","year":"1999","author":null})",
       R"({"uid":"s","seq":1,"kind":"book","title":"T","year":"1999"})"},
      {R"({"uid":"s","seq":1,"kind":"book","title":"T","year":1999})", "invalid type: integer `1999`, expected a string"},
      {R"({"uid":"s","seq":1,"kind":"blog","title":"T"})",
       "unknown variant `blog`, expected one of `book`, `preacher`, `church`, `website`"},
      // Numbers are never enum values in the feed.
      {R"({"uid":"s","seq":1,"kind":3,"title":"T"})", "invalid type: integer `3`, expected string or map"},
      {R"({"uid":"s","seq":1,"title":"T"})", "missing field `kind`"},
      {R"(["s",1,null,"church","T",null,"P"])", R"({"uid":"s","seq":1,"kind":"church","title":"T","publisher":"P"})"},
      {R"(["s",1,null,"church"])", "invalid length 4, expected struct Source with 8 elements"},
  };
  testing::check_cases(cases, testing::buffered_reader([](auto&& v) {
                         return Source::from_feed(std::forward<decltype(v)>(v));
                       }));
}

TEST(RecordsSource, StoredTextRoundTrips) {
  // A number as kind gives `expected value` at its column, 27, where the feed names the type. The
  // misspelt `"Book"` starts at that column too, but is reported at its closing quote, 32.
  const Case cases[] = {
      {R"({"year":"2001","publisher":"P","author":"A","title":"T","kind":"website","deletedAt":3,"seq":2,"uid":"s"})",
       R"({"uid":"s","seq":2,"deletedAt":3,"kind":"website","title":"T","author":"A","publisher":"P","year":"2001"})"},
      {R"({"uid":"s","seq":2,"kind":"Book","title":"T"})",
       "unknown variant `Book`, expected one of `book`, `preacher`, `church`, `website` at line 1 column 32"},
      {R"({"uid":"s","seq":2,"kind":1,"title":"T"})", "expected value at line 1 column 27"},
  };
  testing::check_cases(cases, testing::text_reader<Source>());
}

// The empty title is written because it is required, whereas the unset optional members are left
// out. Setting `deleted_at` afterwards still puts it between `seq` and `kind`: the order is that
// of the declaration, not of assignment.
TEST(RecordsSource, WritesKindAfterTheEarlierMembers) {
  Source s{.uid = "s", .seq = 1, .deleted_at = {}, .kind = SourceKind::Book, .title = "", .author = {},
           .publisher = {}, .year = {}};
  EXPECT_EQ(s.to_json(), R"({"uid":"s","seq":1,"kind":"book","title":""})");
  s.deleted_at = 7;
  EXPECT_EQ(s.to_json(), R"({"uid":"s","seq":1,"deletedAt":7,"kind":"book","title":""})");
  EXPECT_EQ(json::dump(s.to_value()), s.to_json());
  EXPECT_EQ(from_json<SourceKind>(R"("preacher")").value(), SourceKind::Preacher);
  EXPECT_EQ(json::dump(to_value(SourceKind::Website)), R"("website")");
  // The last of eight members, counted from zero.
  EXPECT_EQ(Source::field_of("year"), 7u);
}

}  // namespace
}  // namespace tolvane::records
