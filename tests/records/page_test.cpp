/*
 * Checks the records for photographed pages: pages with their focus passages, strokes and points,
 * the separate text file, and approved pages. The reading tests feed text through `text_reader`
 * and compare the rewritten JSON or the error with its line and column. They cover object and
 * array forms at each level of nesting. The writing test starts from values in memory and pins
 * member order and the indexes from `field_of`.
 */
#include "core/json_tree.h"
#include "core/records/page.h"

#include <gtest/gtest.h>

#include "tests/records/cases.h"

namespace tolvane::records {
namespace {

using testing::Case;

TEST(RecordsPhotoPage, ReadsPagesStrokesAndPoints) {
  // `marks` may be left out and is then written as an empty list, but an explicit null is an
  // error; `printedPage` accepts null and is dropped. `focus` is required, so `[3,false]` stops at
  // slot 2 and reports length 2, while four elements are enough because `marks` in slot 4 may be
  // absent. Array and object points can be mixed in one stroke, and both are written as objects.
  const Case pages[] = {
      {R"({"page":1,"useWholePage":true,"focus":[]})", R"({"page":1,"useWholePage":true,"focus":[],"marks":[]})"},
      {R"({"page":1,"useWholePage":true})", "missing field `focus` at line 1 column 30"},
      {R"({"marks":[],"printedPage":null,"focus":[{"mark":"m","text":"t"}],"useWholePage":false,"page":2})",
       R"({"page":2,"useWholePage":false,"focus":[{"text":"t","mark":"m"}],"marks":[]})"},
      {R"({"page":1,"useWholePage":true,"focus":[],"printedPage":12})",
       "invalid type: integer `12`, expected a string at line 1 column 57"},
      {R"({"page":1,"useWholePage":true,"focus":[{"text":"t"}]})", "missing field `mark` at line 1 column 51"},
      {R"([3,false,[],"iv"])", R"({"page":3,"useWholePage":false,"focus":[],"printedPage":"iv","marks":[]})"},
      {R"([3,false])", "invalid length 2, expected struct PhotoPage with 5 elements at line 1 column 9"},
      // The reader does not check pen kinds, colours or ranges.
      {R"({"page":1,"useWholePage":false,"focus":[],"marks":[{"points":[[0,10000],{"y":7,"x":6}],"pen":"crayon","color":"teal","width":0}]})",
       R"({"page":1,"useWholePage":false,"focus":[],"marks":[{"points":[{"x":0,"y":10000},{"x":6,"y":7}],"pen":"crayon","color":"teal","width":0}]})"},
      {R"({"page":1,"useWholePage":false,"focus":[],"marks":[{"points":[],"pen":"pen","color":"blue","width":65536}]})",
       "invalid value: integer `65536`, expected u16 at line 1 column 104"},
      {R"({"page":1,"useWholePage":false,"focus":[],"marks":null})", "invalid type: unit value, expected a sequence at line 1 column 54"},
  };
  testing::check_cases(pages, testing::text_reader<PhotoPage>());
  // Coordinates must fit an unsigned 16-bit integer, 0 to 65535. A number out of range is reported
  // at its last digit: 70000 fills columns 6 to 10 and gives column 10. An extra coordinate is
  // trailing characters at the element itself, column 6 for the 3 in `[1,2,3]`.
  const Case points[] = {
      {R"([3,4])", R"({"x":3,"y":4})"},
      {R"([3])", "invalid length 1, expected struct Point with 2 elements at line 1 column 3"},
      {R"([1,2,3])", "trailing characters at line 1 column 6"},
      {R"({"x":1})", "missing field `y` at line 1 column 7"},
      {R"({"x":70000,"y":0})", "invalid value: integer `70000`, expected u16 at line 1 column 10"},
      {R"({"x":-1,"y":0})", "invalid value: integer `-1`, expected u16 at line 1 column 7"},
  };
  testing::check_cases(points, testing::text_reader<Point>());
  // The row with three elements fails because `width`, the fourth member, has no default. The
  // error stands at the closing bracket, column 17.
  const Case strokes[] = {
      {R"({"width":2,"color":"pink","pen":"underline","points":[[1,1]]})",
       R"({"points":[{"x":1,"y":1}],"pen":"underline","color":"pink","width":2})"},
      {R"([[],"pen","blue"])", "invalid length 3, expected struct Stroke with 4 elements at line 1 column 17"},
  };
  testing::check_cases(strokes, testing::text_reader<Stroke>());
  // `mark` is text even when it looks like a number, so `"1"` keeps its quotes in the output.
  const Case focus[] = {
      {R"({"mark":"1","text":"John 3:16"})", R"({"text":"John 3:16","mark":"1"})"},
      {R"(["a"])", "invalid length 1, expected struct FocusPassage with 2 elements at line 1 column 5"},
  };
  testing::check_cases(focus, testing::text_reader<FocusPassage>());
}

TEST(RecordsPhotoText, ReadsTheTextFile) {
  const Case cases[] = {
      {R"({"pages":[]})", R"({"pages":[]})"},
      {" \t\r\n{\"pages\":[{\"page\":1,\"text\":\"t\"}]}\n", R"({"pages":[{"page":1,"text":"t"}]})"},
      {R"({"pages":[{"pageText":"p","text":"t","page":2,"extra":{"deep":[1,{"x":null}]}}],"model":"v2"})",
       R"({"pages":[{"page":2,"text":"t","pageText":"p"}]})"},
      {R"({"pages":[[5,"t"],[6,"u","v"]]})", R"({"pages":[{"page":5,"text":"t"},{"page":6,"text":"u","pageText":"v"}]})"},
      {R"({})", "missing field `pages` at line 1 column 2"},
      {R"({"pages":[{"page":1}]})", "missing field `text` at line 1 column 20"},
      {R"({"pages":[{"page":-1,"text":"t"}]})", "invalid value: integer `-1`, expected u32 at line 1 column 20"},
      {R"({"pages":[]} word)", "trailing characters at line 1 column 14"},
      {R"({"pages":[],"x":[1 2]})", "expected `,` or `]` at line 1 column 20"},
      {R"({"pages":[],"pages":[]})", "duplicate field `pages` at line 1 column 19"},
      {R"([[]])", R"({"pages":[]})"},
      {R"([])", "invalid length 0, expected struct PhotoText with 1 element at line 1 column 2"},
      {R"([[],1])", "trailing characters at line 1 column 5"},
      {R"({"pages":[[1]]})", "invalid length 1, expected struct PhotoPageText with 3 elements at line 1 column 13"},
      {R"({"pages":[[1,"t",null,4]]})", "trailing characters at line 1 column 23"},
      {R"("pages")", "invalid type: string \"pages\", expected struct PhotoText at line 1 column 7"},
      {R"({"pages":[7]})", "invalid type: integer `7`, expected struct PhotoPageText at line 1 column 11"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"{\"pages\":[\n{\"page\":1,\n\"text\":\"t\"}\n,\n]}", "trailing comma at line 5 column 1"},
  };
  testing::check_cases(cases, testing::text_reader<PhotoText>());
}

// Where a record is written both as a tree and as text, the two have to be identical.
TEST(RecordsPhotoPage, WritesInDeclaredOrder) {
  photos::ApprovedPage approved{.page = 2, .text = "Reviewed", .use_whole_page = true};
  EXPECT_EQ(approved.to_json(), R"({"page":2,"text":"Reviewed","useWholePage":true})");
  EXPECT_EQ(json::dump(approved.to_value()), approved.to_json());
  Stroke s{.points = {{1, 2}}, .pen = "pen", .color = "yellow", .width = 4};
  EXPECT_EQ(json::dump(strokes_to_value({s})), R"([{"points":[{"x":1,"y":2}],"pen":"pen","color":"yellow","width":4}])");
  EXPECT_EQ(json::dump(Point{9, 8}.to_value()), R"({"x":9,"y":8})");
  // `marks` is the last of five members and counting starts at zero, so its index is 4.
  EXPECT_EQ(PhotoPage::field_of("marks"), 4u);
  EXPECT_EQ(PhotoPageText::field_of("pageText"), 2u);
  // The lookup is case-sensitive: the key is `width`, and `Width` finds nothing.
  EXPECT_EQ(Stroke::field_of("Width"), std::nullopt);
}

}  // namespace
}  // namespace tolvane::records
