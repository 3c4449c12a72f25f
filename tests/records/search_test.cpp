/*
 * Checks the records that carry search hits, item texts and transcripts. Hits and item texts are
 * parsed into a JSON tree first and read from there, so their errors name the problem without a
 * position. Transcripts are written first, and the resulting text is read back and compared with
 * the original value.
 */
#include "core/json_tree.h"
#include "core/records/search.h"

#include <gtest/gtest.h>

#include "tests/records/cases.h"

namespace tolvane::records {
namespace {

using testing::Case;

// Builds a reader for a record type `T`: parse the input, read `T` from the tree, write it out
// again. `TRY` returns early with the error, so a table row sees either the rewritten JSON or the
// first failure, from the parser or from `from_value`.
template <class T>
testing::Reader tree_reader() {
  return [](std::string_view in) -> Result<std::string> {
    json::Value v = TRY(json::parse(in));
    return TRY(T::from_value(v)).to_json();
  };
}

TEST(RecordsSearchHit, ReadsAnswerValues) {
  // Members are written in declared order whatever the input order. The array form has eleven
  // slots; a twelfth element is refused with wording of its own, unlike the feed reader's message
  // for long arrays. Bad values are reported before missing members: a `date` of -1 fails although
  // `text` and others are absent.
  const Case cases[] = {
      {R"({"unreviewed":false,"anchored":true,"text":"love","date":5,"title":"Note","kind":"note","itemUid":"i"})",
       R"({"itemUid":"i","kind":"note","title":"Note","date":5,"text":"love","anchored":true,"unreviewed":false})"},
      {R"({"itemUid":"i","kind":"sermon","title":"T","source":"S","date":5,"text":"t","startMs":1,"endMs":2,"page":3,"anchored":false,"unreviewed":true})",
       R"({"itemUid":"i","kind":"sermon","title":"T","source":"S","date":5,"text":"t","startMs":1,"endMs":2,"page":3,"anchored":false,"unreviewed":true})"},
      {R"({"itemUid":"i","kind":"note","title":"T","date":5,"text":"t","anchored":true})", "missing field `unreviewed`"},
      {R"({"itemUid":"i","kind":"note","title":"T","date":5,"text":"t","page":4294967296})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"itemUid":"i","kind":"note","title":"T","date":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"itemUid":"i","kind":{"note":{}}})", "invalid type: map, expected unit"},
      {R"({"itemUid":"i","kind":4})", "invalid type: integer `4`, expected string or map"},
      {R"(["i","note","T",null,5,"t",null,null,null,true,false,0])", "invalid length 12, expected fewer elements in array"},
      {R"(["i","note","T",null,5,"t",null,null,null,true,false])",
       R"({"itemUid":"i","kind":"note","title":"T","date":5,"text":"t","anchored":true,"unreviewed":false})"},
  };
  testing::check_cases(cases, tree_reader<SearchHit>());
  // Reuses the inputs of the first two rows as a list, so these must stay rows that read
  // successfully. The page checked below belongs to the second one.
  auto hits = search_hits_from_value(json::parse(fmt::format("[{},{}]", cases[0].input, cases[1].input)).value());
  ASSERT_TRUE(hits);
  ASSERT_EQ(hits->size(), 2u);
  EXPECT_EQ((*hits)[1].page, 3u);
  // A single hit is not treated as a list of one; the caller has to pass an array.
  EXPECT_EQ(search_hits_from_value(json::parse(cases[0].input).value()).error().full(),
            "invalid type: map, expected a sequence");
}

TEST(RecordsItemText, ReadsAnswerValues) {
  // The two flags differ. `unreviewed` may be absent, reads as false and is still written, so the
  // first row's output has one member more than its input. An explicit null for it is an error.
  // `truncated` has no default and must be present.
  const Case cases[] = {
      {R"({"uid":"i","kind":"page","title":"T","text":"x","truncated":false})",
       R"({"uid":"i","kind":"page","title":"T","text":"x","unreviewed":false,"truncated":false})"},
      {R"({"uid":"i","kind":"sermon","title":"T","text":"x","unreviewed":true,"fromMs":1,"toMs":2,"truncated":true,"source":"s","summary":"m","outline":"o"})",
       R"({"uid":"i","kind":"sermon","title":"T","text":"x","unreviewed":true,"fromMs":1,"toMs":2,"truncated":true,"source":"s","summary":"m","outline":"o"})"},
      {R"({"uid":"i","kind":"page","title":"T","text":"x"})", "missing field `truncated`"},
      {R"({"uid":"i","kind":"page","title":"T","text":"x","unreviewed":null,"truncated":false})",
       "invalid type: unit value, expected a boolean"},
  };
  testing::check_cases(cases, tree_reader<ItemText>());
  // A default-constructed record is enough to check that the tree and text writers agree on
  // members and order.
  ItemText t;
  EXPECT_EQ(json::dump(t.to_value()), t.to_json());
}

// A missing speaker or language is left out, and each has a fixed place when set: the speaker
// before the text, the language between duration and segments.
TEST(RecordsTranscript, WritesAndReadsTheUploadForm) {
  records::Segment quiet{.start_ms = 0, .end_ms = 1500, .speaker = {}, .text = "In the beginning"};
  EXPECT_EQ(quiet.to_json(), R"({"startMs":0,"endMs":1500,"text":"In the beginning"})");
  records::Segment named = quiet;
  named.speaker = "A";
  EXPECT_EQ(named.to_json(), R"({"startMs":0,"endMs":1500,"speaker":"A","text":"In the beginning"})");
  records::Transcript t{.duration_ms = 30000, .language = {}, .segments = {quiet, named}};
  std::string text = t.to_json();
  EXPECT_EQ(text, fmt::format(R"({{"durationMs":30000,"segments":[{},{}]}})", quiet.to_json(), named.to_json()));
  EXPECT_EQ(json::dump(t.to_value()), text);
  // Reads back the transcript without a language and with one unnamed segment, so absent members
  // have to return as unset for the values to be equal.
  EXPECT_EQ(records::Transcript::from_json(text).value(), t);
  EXPECT_EQ(records::Transcript::from_json(text + "x").error().full(),
            fmt::format("trailing characters at line 1 column {}", text.size() + 1));
  // The missing list is noticed at the closing brace, the 16th character. Segments are required
  // even though a duration alone is valid JSON.
  EXPECT_EQ(records::Transcript::from_json(R"({"durationMs":1})").error().full(),
            "missing field `segments` at line 1 column 16");
  t.language = "en";
  EXPECT_TRUE(t.to_json().starts_with(R"({"durationMs":30000,"language":"en","segments":[)"));
}

}  // namespace
}  // namespace tolvane::records
