#include "core/json.h"

#include <gtest/gtest.h>

namespace tolvane::json {
namespace {

struct Sample {
  std::string name;
  std::uint32_t count = 0;
  bool flag = false;
  std::optional<std::string> note;
};

Result<Sample> read_sample(std::string_view text) {
  Value v = TRY(parse(text));
  Sample s;
  TRY(read_struct(v, "struct Sample",
                  {string_field("name", s.name), uint_field("count", s.count),
                   bool_field("flag", s.flag, false), optional_string_field("note", s.note)}));
  return s;
}

TEST(Json, ReadsRecordsStrictly) {
  struct Case {
    std::string_view text;
    std::string_view error;  // empty: reads
  } cases[] = {
      {R"({"name":"a","count":3})", ""},
      {R"({"count":3,"extra":[1,{"x":null}],"name":"a","flag":true,"note":null})", ""},
      {R"({"name":"a"})", "missing field `count` at line 1 column 12"},
      {R"({"name":"a","count":1,"name":"b"})", "duplicate field `name` at line 1 column 28"},
      {R"({"name":"a","count":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 22"},
      {R"({"name":"a","count":4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 30"},
      {R"({"name":"a","count":5.0})", "invalid type: floating point `5.0`, expected u32 at line 1 column 23"},
      {R"({"name":"a","count":2.5})", "invalid type: floating point `2.5`, expected u32 at line 1 column 23"},
      {R"({"name":7,"count":1})", "invalid type: integer `7`, expected a string at line 1 column 9"},
      {R"({"name":null,"count":1})", "invalid type: unit value, expected a string at line 1 column 12"},
      {R"({"name":"a","count":1,"flag":"yes"})", "invalid type: string \"yes\", expected a boolean at line 1 column 34"},
      {R"(["a",1])", "invalid type: sequence, expected struct Sample at line 1 column 7"},
      {"{\n  \"name\": \"a\"\n}", "missing field `count` at line 3 column 1"},
      // Unlisted keys may repeat: only the record's own fields are checked.
      {R"({"x":1,"x":2,"name":"a","count":0})", ""},
  };
  for (const auto& c : cases) {
    auto r = read_sample(c.text);
    if (c.error.empty()) {
      EXPECT_TRUE(r) << c.text << ": " << (r ? "" : r.error().full());
    } else {
      ASSERT_FALSE(r) << c.text;
      EXPECT_EQ(r.error().full(), c.error) << c.text;
    }
  }
}

TEST(Json, KeepsNumberClassesAndRepeatedKeys) {
  auto v = parse(R"({"a":1,"a":-2,"b":1.0,"c":18446744073709551615,"d":18446744073709551616})").value();
  ASSERT_EQ(v.members.size(), 5u);
  EXPECT_EQ(v.members[0].value.kind, Kind::Uint);
  EXPECT_EQ(v.members[1].value.kind, Kind::Int);
  EXPECT_EQ(v.members[1].value.integer, -2);
  EXPECT_EQ(v.members[2].value.kind, Kind::Float);
  EXPECT_EQ(v.members[3].value.unsigned_, UINT64_MAX);
  EXPECT_EQ(v.members[4].value.kind, Kind::Float);
  EXPECT_EQ(v.find("a")->unsigned_, 1u);
}

TEST(Json, RejectsBadDocuments) {
  for (std::string_view text : {"", "{", "{\"a\":1}x", "[1,]", "{'a':1}", "// c\n1", "\"\\ud800\""}) {
    EXPECT_FALSE(parse(text)) << text;
  }
  std::string deep(200, '[');
  deep += std::string(200, ']');
  auto r = parse(deep);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message().find("recursion limit exceeded"), std::string::npos);
}

TEST(Json, ReportsSyntaxErrorPositions) {
  auto r = parse("{\n  \"a\": tru\n}");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message().find("at line 2 column"), std::string::npos) << r.error().message();
}

TEST(Json, VariantsAndDescriptions) {
  constexpr std::string_view names[] = {"bundled", "imported", "online"};
  auto v = parse(R"("builtin")").value();
  EXPECT_EQ(read_variant(v, names).error().full(),
            "unknown variant `builtin`, expected one of `bundled`, `imported`, `online` at line 1 column 9");
  EXPECT_EQ(read_variant(parse(R"("online")").value(), names).value(), 2u);
  Value s;
  s.kind = Kind::String;
  s.string = "a\"b";
  EXPECT_EQ(describe(s), "string \"a\\\"b\"");
}

TEST(Json, WritesInInsertionOrderAndNeverThrows) {
  Ordered o;
  o["zeta"] = 1;
  o["alpha"] = "x";
  o["bad"] = std::string("\xC3");
  EXPECT_EQ(dump(o), "{\"zeta\":1,\"alpha\":\"x\",\"bad\":\"\xEF\xBF\xBD\"}");
  auto round = to_ordered(parse(dump(o)).value());
  EXPECT_EQ(round.begin().key(), "zeta");
}

}  // namespace
}  // namespace tolvane::json
