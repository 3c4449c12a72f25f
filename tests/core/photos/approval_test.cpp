/*
 * Checks that an approval's JSON text has a fixed form and that its reader is strict. The first
 * test builds one value and compares two writing routes, direct text and a dumped JSON tree, with
 * the same string, then reads that string back. The second runs a table of inputs, each paired
 * with the JSON or the exact error expected.
 */
#include "core/json_tree.h"
#include "core/photos/approval.h"

#include <gtest/gtest.h>

#include "core/json.h"
#include "tests/records/cases.h"

namespace tolvane::photos {
namespace {

// Must match the reference built in the first test, whose two nullopt members write no key.
constexpr const char* ANCHOR = R"({"from":43003016,"to":43003017,"origin":"user"})";

TEST(PhotosApproval, WritesKeysInOrderAndLeavesAbsentOnesOut) {
  Approval a{.uid = "ph1",
             .base_seq = 7,
             .pages = {{.page = 1, .text = "Grace", .use_whole_page = true}},
             .references = {{43003016, 43003017, records::AnchorOrigin::User, std::nullopt, std::nullopt}},
             .source_uid = std::nullopt,
             .title = std::nullopt};
  const std::string four = std::string(R"({"uid":"ph1","baseSeq":7,"pages":[{"page":1,"text":"Grace","useWholePage":true}],"references":[)") +
                           ANCHOR + "]}";
  EXPECT_EQ(a.to_json(), four);
  EXPECT_EQ(json::dump(a.to_value()), four);
  // An empty title is still written, as "title":""; only nullopt leaves the key out.
  a.source_uid = "src";
  a.title = "";
  // Cuts the closing brace of `four` so the optional keys follow "references".
  const std::string six = four.substr(0, four.size() - 1) + R"(,"sourceUid":"src","title":""})";
  EXPECT_EQ(a.to_json(), six);
  EXPECT_EQ(json::dump(a.to_value()), six);
  EXPECT_EQ(Approval::from_json(six).value(), a);
}

TEST(PhotosApproval, ReadsObjectsAndArraysStrictly) {
  // Null reads as absent and unknown keys are skipped. Arrays go by position and may stop after
  // four elements, but three fail. Columns count from 1: in the duplicate case the first pair and
  // its comma fill 11, so the second "uid" ends at 16.
  const records::testing::Case cases[] = {
      {R"( {"uid":"a","baseSeq":0,"pages":[],"references":[],"sourceUid":null,"extra":[1]} )",
       R"({"uid":"a","baseSeq":0,"pages":[],"references":[]})"},
      {R"(["a",7,[],[]])", R"({"uid":"a","baseSeq":7,"pages":[],"references":[]})"},
      {R"(["a",7,[[0,"t",false]],[],"s","T"])",
       R"({"uid":"a","baseSeq":7,"pages":[{"page":0,"text":"t","useWholePage":false}],"references":[],"sourceUid":"s","title":"T"})"},
      {R"({"uid":"a","baseSeq":-1,"pages":[],"references":[]})",
       "invalid value: integer `-1`, expected u64 at line 1 column 23"},
      {R"({"uid":"a","baseSeq":3.0,"pages":[],"references":[]})",
       "invalid type: floating point `3.0`, expected u64 at line 1 column 24"},
      {R"({"uid":"a","baseSeq":1,"pages":[{"page":4294967296,"text":"","useWholePage":true}],"references":[]})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 50"},
      {R"({"uid":"a","uid":"b","baseSeq":1,"pages":[],"references":[]})", "duplicate field `uid` at line 1 column 16"},
      {R"({"baseSeq":1})", "missing field `uid` at line 1 column 13"},
      {R"({"uid":"a","baseSeq":1,"references":[]})", "missing field `pages` at line 1 column 39"},
      {R"(["a",7,[]])", "invalid length 3, expected struct Approval with 6 elements at line 1 column 10"},
      {R"({"uid":"a","baseSeq":1,"pages":[],"references":[]} {})", "trailing characters at line 1 column 52"},
  };
  records::testing::check_cases(cases, records::testing::text_reader<Approval>());
}

}  // namespace
}  // namespace tolvane::photos
