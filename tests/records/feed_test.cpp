/*
 * Tests FeedRecord, which reads a tagged JSON value into one of six record kinds and writes it
 * back. One table covers finding the tag, handing the remaining fields to the right kind and the
 * error texts for both steps. A second set of fully filled records must come back byte for byte,
 * through direct text and through a JSON tree. The last test checks that an owned value gives up
 * its buffers instead of being copied, and that the large Item does not swell the other kinds.
 */
#include "core/json_tree.h"
#include "core/records/feed.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "tests/records/cases.h"

namespace tolvane::records {
namespace {

using testing::Case;

// The order matters beyond the message: a number as the tag is an index into this list, so 1 is
// bookmark and 2 is item.
constexpr std::string_view SIX_KINDS = "expected one of `highlight`, `bookmark`, `item`, `source`, `chat`, `preferences`";

std::string unknown_kind(std::string_view got) {
  return fmt::format("unknown variant `{}`, {}", got, SIX_KINDS);
}

TEST(RecordsFeed, SplitsTheTag) {
  // Neither is a tag: note is a kind of item, and the capital shows that tags are case-sensitive.
  const std::string note = unknown_kind("note");
  const std::string capital = unknown_kind("Highlight");
  // In an object the tag may stand anywhere and is written back first, by name even if it was read
  // as a number. In an array it is the first element, and lengths in errors leave it out. A length
  // that is too short is the position of the first required field not found: a highlight with just
  // uid and seq reports 4, where verse belongs, because deletedAt at 2 and createdAt at 3 may be
  // missing.
  const Case cases[] = {
      {R"({"type":"highlight","uid":"h","seq":1,"verse":1001,"color":"blue"})",
       R"({"type":"highlight","uid":"h","seq":1,"verse":1001,"color":"blue"})"},
      {R"({"uid":"b","seq":1,"verse":1001,"label":"","type":"bookmark"})",
       R"({"type":"bookmark","uid":"b","seq":1,"verse":1001,"label":""})"},
      {R"({"uid":"b","seq":1,"type":"bookmark","verse":1001,"label":""})",
       R"({"type":"bookmark","uid":"b","seq":1,"verse":1001,"label":""})"},
      {R"({"type":"highlight"})", "missing field `uid`"},
      {R"({"uid":"h","seq":1,"verse":1001,"color":"blue"})", "missing field `type`"},
      {R"({})", "missing field `type`"},
      {R"({"type":"note","uid":"x"})", note},
      {R"({"type":"Highlight"})", capital},
      {R"({"type":1,"uid":"b","seq":1,"verse":1001,"label":"l"})",
       R"({"type":"bookmark","uid":"b","seq":1,"verse":1001,"label":"l"})"},
      {R"({"type":6})", "invalid value: integer `6`, expected variant index 0 <= i < 6"},
      {R"({"type":null})", "invalid type: unit value, expected variant identifier"},
      {R"({"type":-1})", "invalid type: integer `-1`, expected variant identifier"},
      {R"({"type":1.5})", "invalid type: floating point `1.5`, expected variant identifier"},
      {R"({"type":{"highlight":null}})", "invalid type: map, expected variant identifier"},
      {R"({"type":"highlight","type":"highlight","uid":"h"})", "duplicate field `type`"},
      // Tag errors come where the tag stands, before anything of the record.
      {R"({"seq":"x","type":"nope"})", unknown_kind("nope")},
      {R"({"type":"nope","type":"highlight"})", unknown_kind("nope")},
      {R"([])", "missing field `type`"},
      {R"(["highlight","h",1,null,null,1001,"yellow"])", R"({"type":"highlight","uid":"h","seq":1,"verse":1001,"color":"yellow"})"},
      {R"(["highlight"])", "invalid length 0, expected struct Highlight with 6 elements"},
      {R"(["highlight","h",1])", "invalid length 4, expected struct Highlight with 6 elements"},
      {R"([2,"i",1])", "invalid length 3, expected struct Item with 24 elements"},
      {R"(["bookmark","b",1,null,null,1,"l",true])", "invalid length 7, expected 6 elements in sequence"},
      {R"("highlight")", "invalid type: string \"highlight\", expected internally tagged enum FeedRecord"},
      {R"(5)", "invalid type: integer `5`, expected internally tagged enum FeedRecord"},
      {R"(null)", "invalid type: unit value, expected internally tagged enum FeedRecord"},
      // Members a record does not list are skipped whatever they hold.
      {R"({"type":"source","uid":"s","seq":2,"kind":"church","title":"T","createdAt":{"a":[1,2]},"createdAt":"x"})",
       R"({"type":"source","uid":"s","seq":2,"kind":"church","title":"T"})"},
      {R"({"type":"preferences","uid":"p","seq":1,"updatedAt":2,"scheme":"dark","theme":"plum","reading":null})",
       R"({"type":"preferences","uid":"p","seq":1,"updatedAt":2,"scheme":"dark","theme":"plum"})"},
      {R"({"type":"chat","uid":"c","seq":1,"createdAt":1,"title":"t","fileUid":"f","url":"u","bytes":3})",
       R"({"type":"chat","uid":"c","seq":1,"createdAt":1,"title":"t","fileUid":"f","url":"u","bytes":3})"},
      {R"({"type":"item","uid":"i","seq":1,"kind":"note","title":"","status":"ready","capturedAt":1,"unreviewed":false,"anchors":[],"files":[]})",
       R"({"type":"item","uid":"i","seq":1,"kind":"note","title":"","status":"ready","capturedAt":1,"unreviewed":false,"anchors":[],"files":[]})"},
  };
  // Forwarding keeps the difference between the borrowed and the owned value, so both ways of
  // reading are tested and not one of them twice.
  testing::check_cases(cases, testing::buffered_reader([](auto&& v) {
                         return FeedRecord::deserialize(std::forward<decltype(v)>(v));
                       }));
}

// One record of each kind with every field set, as the writers must lay
// them out.
constexpr std::string_view FULL[] = {
    R"({"type":"highlight","uid":"h1","seq":7,"deletedAt":9,"createdAt":8,"verse":43003016,"color":"purple"})",
    R"({"type":"bookmark","uid":"b1","seq":7,"deletedAt":9,"createdAt":8,"verse":19023001,"label":"Shepherd \"Psalm\"\n"})",
    R"({"type":"item","uid":"i1","seq":12,"deletedAt":99,"kind":"handwritten","title":"Notes","status":"review",)"
    R"("text":"body","textFileUid":"t1","excerpt":"ex","summary":"sum","outline":"out","sourceUid":"s1",)"
    R"("sermonUid":"m1","offsetMs":500,"recordedOn":"2024-05-01","details":{"title":"T","speaker":"S","from":"F",)"
    R"("startedAt":1,"endedAt":2},"conflictOf":"i0","capturedAt":1700000000000,"updatedAt":1700000000001,)"
    R"("unreviewed":true,"anchors":[{"from":1001,"to":1003,"origin":"typed","atMs":5,"page":1}],)"
    R"("files":[{"uid":"f1","role":"photoMarked","contentType":"image/jpeg","bytes":1234,"url":"https://x/f1",)"
    R"("page":1,"durationMs":0}],"pages":[{"page":1,"useWholePage":false,"focus":[{"text":"a","mark":"b"}],)"
    R"("printedPage":"xii","marks":[{"points":[{"x":1,"y":2},{"x":10000,"y":0}],"pen":"circle","color":"green",)"
    R"("width":20}]}],"error":"failed"})",
    R"({"type":"source","uid":"s1","seq":3,"deletedAt":4,"kind":"website","title":"T","author":"A","publisher":"P","year":"1999"})",
    R"({"type":"chat","uid":"c1","seq":3,"deletedAt":4,"createdAt":1,"updatedAt":2,"title":"T","fileUid":"f","url":"https://x/c","bytes":18446744073709551615})",
    R"({"type":"preferences","uid":"p","seq":3,"updatedAt":5,"scheme":"light","theme":"graphite","reading":)"
    R"({"translation":"kjv","size":100,"lineSpacing":160,"lineLength":66,"versePerLine":true,"redLetters":false,)"
    R"("justify":true,"verseNumbers":false,"headings":true,"continuous":false,"highlightNames":["Promise","Ü"]}})",
};

// The texts hold values that are easily lost: a byte count of 18446744073709551615, the largest
// 64-bit number, which a double cannot hold exactly; a durationMs of 0, which must not be taken
// for absent; and an escaped quote and line break. The closing comparison also needs items to be
// compared by content, since two reads put them at different addresses.
TEST(RecordsFeed, EveryKindRoundTripsInKeyOrder) {
  for (std::string_view text : FULL) {
    auto v = json::parse(text).value();
    auto record = FeedRecord::deserialize(v);
    ASSERT_TRUE(record) << record.error().full();
    EXPECT_EQ(record->to_json(), text);
    // Goes through a tree of JSON values instead of writing text directly; both ways must agree on
    // the order of keys.
    EXPECT_EQ(json::dump(record->to_value()), text);
    // The same record read again from its own text is the same record.
    EXPECT_EQ(FeedRecord::deserialize(json::parse(record->to_json()).value()).value(), *record);
  }
}

TEST(RecordsFeed, OwnedReadsMoveAndItemsStayBehindAPointer) {
  // Long enough to be stored on the heap. A short string may sit inside the string object itself,
  // and its address would then change even when it is moved.
  std::string long_text(200, 'x');
  auto v = json::parse(fmt::format(R"({{"type":"item","uid":"i","seq":1,"kind":"note","title":"","status":"ready",)"
                                   R"("text":"{}","capturedAt":1,"unreviewed":false,"anchors":[],"files":[]}})",
                                   long_text))
               .value();
  // Taken before the move and afterwards only compared, never read through, because the value it
  // came from has been given away.
  const char* buffer = v.find("text")->string.data();
  auto owned = FeedRecord::deserialize(std::move(v)).value();
  // Has to hold before the next line, as std::get throws if the record is of another kind.
  ASSERT_EQ(owned.kind(), FeedKind::Item);
  const Item& item = *std::get<std::unique_ptr<Item>>(owned.record);
  EXPECT_EQ(item.text->data(), buffer);  // the text's buffer was moved, not copied

  EXPECT_LT(sizeof(FeedRecord), sizeof(Item));
  constexpr std::size_t largest_other =
      std::max({sizeof(Highlight), sizeof(Bookmark), sizeof(Source), sizeof(Chat), sizeof(Preferences)});
  // The extra pointer's worth leaves room for the variant's own index and its padding. An Item
  // stored directly in the record would break this limit, and each highlight or bookmark would
  // take up as much memory as an item.
  EXPECT_LE(sizeof(FeedRecord), largest_other + sizeof(void*));
}

}  // namespace
}  // namespace tolvane::records
