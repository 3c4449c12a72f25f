/*
 * Checks the JSON parser, its record reader and its writer, mostly through exact error texts and
 * positions. parse builds a tree of Value nodes that remember where they ended; read_struct and
 * read_variant turn such a tree into typed data and use those positions in their errors.
 * parse_pruned and parse_first are variants of parse, for deeply nested input and for input with
 * text after the first value. Ordered is the form for writing: dump prints it, to_ordered makes it
 * from a parsed tree, and write_string has to produce the same bytes as dump.
 */
#include "core/json.h"
#include "core/json_tree.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace tolvane::json {
namespace {

struct Sample {
  std::string name;
  std::uint32_t count = 0;
  bool flag = false;
  std::optional<std::string> note;
};

// TRY passes an error straight to the caller, so a parse error and a record error come back the
// same way. The fields write into s through references, which is why s is declared before
// read_struct runs.
Result<Sample> read_sample(std::string_view text) {
  Value v = TRY(parse(text));
  Sample s;
  TRY(read_struct(v, "struct Sample",
                  {string_field("name", s.name), uint_field("count", s.count),
                   bool_field("flag", s.flag, false), optional_string_field("note", s.note)}));
  return s;
}

TEST(Json, ReadsRecordsStrictly) {
  // Positions name the last character of what was read. For -1 in the fifth case that is column
  // 22, for a repeated field the closing quote of its second key, and for a missing field the
  // closing brace, since only there is it known to be missing. The value 4294967296 is one more
  // than a u32 can hold, and 5.0 is refused although it is whole, because it was written as a
  // float. Null is accepted for note, which is optional, but not for name.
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
  // A negative integer is Int, a non-negative one Uint and a number with a fraction Float. The
  // value of c is the largest 64-bit unsigned integer; d is one more and falls back to Float
  // instead of failing.
  auto v = parse(R"({"a":1,"a":-2,"b":1.0,"c":18446744073709551615,"d":18446744073709551616})").value();
  ASSERT_EQ(v.members.size(), 5u);
  EXPECT_EQ(v.members[0].value.kind, Kind::Uint);
  EXPECT_EQ(v.members[1].value.kind, Kind::Int);
  EXPECT_EQ(v.members[1].value.integer, -2);
  EXPECT_EQ(v.members[2].value.kind, Kind::Float);
  EXPECT_EQ(v.members[3].value.unsigned_, UINT64_MAX);
  EXPECT_EQ(v.members[4].value.kind, Kind::Float);
  // Both members named "a" stay in the tree, and find returns the first, not the last.
  EXPECT_EQ(v.find("a")->unsigned_, 1u);
}

TEST(Json, RejectsBadDocuments) {
  for (std::string_view text : {"", "{", "{\"a\":1}x", "[1,]", "{'a':1}", "// c\n1", "\"\\ud800\""}) {
    EXPECT_FALSE(parse(text)) << text;
  }
  // The brackets balance, so the depth is the only thing wrong with this document.
  std::string deep(200, '[');
  deep += std::string(200, ']');
  auto r = parse(deep);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message().find("recursion limit exceeded"), std::string::npos);
}

// A reader that skips what it does not know gets past any nesting: deep
// containers are checked but read as null, the rest as `parse` reads it.
TEST(Json, PrunedParseSkipsDeepValuesAndChecksThem) {
  const std::string deep = std::string(50'000, '[') + std::string(50'000, ']');
  const std::string deep_objects = [] {
    std::string s;
    for (int i = 0; i < 20'000; ++i) s += "{\"k\":";
    s += "[1,\"x\",true,null,{}]";
    for (int i = 0; i < 20'000; ++i) s += "}";
    return s;
  }();
  // In the first two cases "a" comes after the deep value, so the parser must find exactly where
  // the skipped part ends. In the third a "]" inside a string must not close a list. The failing
  // cases put their error in or after a skipped part, and the last one leaves out one of 50,000
  // closing brackets.
  struct Case {
    std::string text;
    bool reads;
    std::string_view error = {};  // a part of the message when it does not
  } cases[] = {
      {"{\"later\":" + deep + ",\"a\":5}", true},
      {"{\"later\":" + deep_objects + ",\"a\":5}", true},
      {"{\"a\":5,\"later\":{\"b\":[[],{}, [ 1 , {\"c\" : \"]\"} ] ]}}", true},
      {"{\"a\":5,\"later\":[[[1,]]]}", false, "trailing comma"},
      {"{\"a\":5,\"later\":[[[1}]]}", false, "expected `,` or `]`"},
      {"{\"a\":5,\"later\":[[{1:2}]]}", false, "key must be a string"},
      {"{\"a\":5,\"later\":[[{\"b\" 2}]]}", false, "expected `:`"},
      {"{\"a\":5,\"later\":[[[\"\\x\"]]]}", false, "invalid escape"},
      {"{\"a\":5,\"later\":[[[" , false, "EOF while parsing a list"},
      {"{\"a\":5,\"later\":[[[]]]} x", false, "trailing characters"},
      {"{\"a\":5,\"later\":" + deep.substr(0, 50'000) + std::string(49'999, ']') + "}", false, "expected `,` or `]`"},
  };
  for (const auto& c : cases) {
    auto v = parse_pruned(c.text, 2);
    const std::string shown = c.text.substr(0, 60);
    ASSERT_EQ(v.has_value(), c.reads) << shown << (v ? "" : ": " + v.error().message());
    if (!c.reads) {
      EXPECT_NE(v.error().message().find(c.error), std::string::npos) << shown << ": " << v.error().message();
      continue;
    }
    ASSERT_TRUE(v->is_object()) << shown;
    EXPECT_EQ(v->find("a") ? v->find("a")->unsigned_ : 0u, 5u) << shown;
    // `later` is at depth 1, its first container at 2: pruned.
    const Value* later = v->find("later");
    ASSERT_TRUE(later) << shown;
    EXPECT_TRUE(later->is_object() || later->is_array()) << shown;
    // A pruned container stays in its parent as a null, so the parent is not empty and front() is
    // valid.
    const Value& inner = later->is_array() ? later->items.front() : later->members.front().value;
    EXPECT_TRUE(inner.is_null()) << shown;
  }
  // Shallower than the depth, the tree is the one `parse` builds.
  const std::string_view plain = R"({"a":[1,{"b":null}],"c":"d"})";
  // This text nests three containers deep, below the limit of 8, so nothing is pruned.
  EXPECT_EQ(to_ordered(*parse_pruned(plain, 8)), to_ordered(*parse(plain)));
}

TEST(Json, ReportsSyntaxErrorPositions) {
  auto r = parse("{\n  \"a\": tru\n}");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message().find("at line 2 column"), std::string::npos) << r.error().message();
}

TEST(Json, VariantsAndDescriptions) {
  constexpr std::string_view names[] = {"bundled", "imported", "online"};
  auto v = parse(R"("builtin")").value();
  // read_variant returns the index of the name in the list, so "online" gives 2. The error stands
  // at column 9 because the quoted word "builtin" has nine characters.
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
  // A lone first byte of a two-byte UTF-8 sequence. dump writes the replacement character EF BF BD
  // for it instead of throwing.
  o["bad"] = std::string("\xC3");
  EXPECT_EQ(dump(o), "{\"zeta\":1,\"alpha\":\"x\",\"bad\":\"\xEF\xBF\xBD\"}");
  auto round = to_ordered(parse(dump(o)).value());
  // "zeta" is still first after writing and parsing, so neither step sorts the keys.
  EXPECT_EQ(round.begin().key(), "zeta");
}

TEST(Json, SyntaxErrorsNameThePlace) {
  struct Case {
    std::string_view text;
    std::string_view error;
  } cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"{'a':1}", "key must be a string at line 1 column 2"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"[nulL]", "expected ident at line 1 column 5"},
      {"01", "invalid number at line 1 column 2"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-x", "invalid number at line 1 column 2"},
      {"1.e5", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e400", "number out of range at line 1 column 5"},
      {"\"a\\x\"", "invalid escape at line 1 column 4"},
      {"\"\\u12g4\"", "invalid escape at line 1 column 6"},
      {"\"\\ud800\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 14"},
      {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 8"},
      {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\xC3(\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 2"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"{}\n\n  x", "trailing characters at line 3 column 3"},
      {"// c\n1", "expected value at line 1 column 1"},
  };
  for (const auto& c : cases) {
    auto r = parse(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().full(), c.error) << c.text;
  }
}

TEST(Json, ParsesStringsNumbersAndPositions) {
  // The escaped pair d83d de00 joins into one character. Minus zero is classed as Uint, the lowest
  // 64-bit integer is still Int, and one below it becomes Float. A number too small for a double
  // reads as 0, whereas 1e400, which is too large, is an error.
  auto v = parse("[\"\\u00e9\\ud83d\\ude00\\n\\/\",\"\xE2\x82\xAC\",-0,-9223372036854775808,-9223372036854775809,1e-400,2.5e3]")
               .value();
  EXPECT_EQ(v.items[0].string, "\xC3\xA9\xF0\x9F\x98\x80\n/");
  EXPECT_EQ(v.items[1].string, "\xE2\x82\xAC");
  EXPECT_EQ(v.items[2].kind, Kind::Uint);
  EXPECT_EQ(v.items[3].kind, Kind::Int);
  EXPECT_EQ(v.items[3].integer, INT64_MIN);
  EXPECT_EQ(v.items[4].kind, Kind::Float);
  EXPECT_EQ(v.items[5].number, 0.0);
  EXPECT_EQ(v.items[6].number, 2500.0);
  auto doc = parse("{\n  \"key\": [10, true]\n}").value();
  const Member& m = doc.members[0];
  EXPECT_EQ(m.key_pos.line, 2u);
  EXPECT_EQ(m.key_pos.column, 7u);
  EXPECT_EQ(m.value.pos.column, 19u);
  EXPECT_EQ(m.value.items[0].pos.column, 12u);
  EXPECT_EQ(doc.pos.line, 3u);

  std::optional<Error> rest;
  // parse_first returns the first value and puts the complaint about what follows in rest, so the
  // call itself succeeds. The word "tail" starts at column 9, after seven characters of object and
  // a space.
  auto first = parse_first("{\"a\":1} tail", rest);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->members.size(), 1u);
  ASSERT_TRUE(rest);
  EXPECT_EQ(rest->full(), "trailing characters at line 1 column 9");
  // rest still holds the previous error here. White space after the value is no complaint, so the
  // call has to clear it.
  EXPECT_TRUE(parse_first(" 1 \n", rest));
  EXPECT_FALSE(rest);
}

TEST(Json, NamesFoundValues) {
  // Floats are named in plain decimal without an exponent, and with ".0" when they are whole. The
  // digits are the shortest that read back to the same double, so 18446744073709551616 appears as
  // 18446744073709552000.0.
  struct {
    std::string_view text;
    std::string_view name;
  } cases[] = {
      {"5.0", "floating point `5.0`"},
      {"-2.5", "floating point `-2.5`"},
      {"1e21", "floating point `1000000000000000000000.0`"},
      {"18446744073709551616", "floating point `18446744073709552000.0`"},
      {"1.5e-7", "floating point `0.00000015`"},
      {"0.1", "floating point `0.1`"},
      {"-1", "integer `-1`"},
      {"true", "boolean `true`"},
      {"null", "unit value"},
      {"[]", "sequence"},
      {"{}", "map"},
      {R"("a\"\u0001")", R"(string "a\"\u0001")"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe(parse(c.text).value()), c.name) << c.text;
  constexpr std::string_view one[] = {"only"};
  constexpr std::string_view two[] = {"user", "assistant"};
  // The wording depends on the number of names: none, one, two joined by "or", and "one of" for
  // the three in the earlier test. With an empty third argument the message has no "at line" part.
  EXPECT_EQ(unknown_variant("x", {}, {}).full(), "unknown variant `x`, there are no variants");
  EXPECT_EQ(unknown_variant("x", one, {}).full(), "unknown variant `x`, expected `only`");
  EXPECT_EQ(unknown_variant("x", two, {}).full(), "unknown variant `x`, expected `user` or `assistant`");
}

TEST(Json, WrittenStringsMatchDump) {
  // After the plain and escaped strings come broken UTF-8 forms: cut-off sequences, an overlong
  // one, an encoded surrogate and a code point above U+10FFFF. Both writers must replace the same
  // bytes. The string that starts with a zero byte needs its explicit length, or it would be built
  // empty.
  for (std::string s : {std::string("plain"), std::string("q\"b\\s/\b\f\n\r\t\x01\x1f\x7f"), std::string("\xC3\xA9\xF0\x9F\x98\x80"),
                        std::string("\xC3"), std::string("a\xE2\x82z"), std::string("\xE0\x80\x80"), std::string("\xED\xA0\x80x"),
                        std::string("\xF4\x90\x80\x80"), std::string("\xFF\xFE"), std::string("\xF0\x9F\x98"), std::string("\0z", 2)}) {
    std::string out;
    write_string(out, s);
    EXPECT_EQ(out, dump(Ordered(s))) << s;
  }
  std::string n;
  write_uint(n, UINT64_MAX);
  EXPECT_EQ(n, "18446744073709551615");
}

// Containers longer than the reserve cap grow as they parse; a comma flood
// fails at its first comma.
TEST(Json, LongContainersParseWhole) {
  // Both texts already hold element 0, so each turn of the loop can begin with a comma. The
  // closing bracket is added only when parsing.
  std::string list = "[0", object = "{\"k0\":0";
  for (int i = 1; i < 10000; ++i) {
    list += fmt::format(",{}", i);
    object += fmt::format(",\"k{}\":{}", i, i);
  }
  auto l = parse(list + "]");
  ASSERT_TRUE(l) << l.error().message();
  ASSERT_EQ(l->items.size(), 10000u);
  // A non-negative number can be read through `integer` as well as through `unsigned_`.
  EXPECT_EQ(l->items[9999].integer, 9999);
  auto o = parse(object + "}");
  ASSERT_TRUE(o) << o.error().message();
  ASSERT_EQ(o->members.size(), 10000u);
  EXPECT_EQ(o->find("k9999")->integer, 9999);
  for (std::string open : {"[", "{"}) {
    auto flood = parse(open + std::string(1 << 20, ','));
    ASSERT_FALSE(flood);
    EXPECT_NE(flood.error().message().find("column 2"), std::string::npos) << flood.error().message();
  }
}

}  // namespace
}  // namespace tolvane::json
