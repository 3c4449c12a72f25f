/*
 * Checks the display preferences: the outer record with its scheme and theme, and the optional
 * `Reading` settings nested in it. One complete `Reading` text serves as a building block for the
 * feed rows and as the full set from which keys are removed one by one. Feed and tree errors have
 * no position; errors from text do.
 */
#include "core/records/preferences.h"
#include "core/records/enum_tree.h"

#include <gtest/gtest.h>

#include "tests/records/cases.h"

namespace tolvane::records {
namespace {

using testing::Case;

// All eleven members in declared order and without spaces, since the writers must reproduce it
// exactly. It is 196 characters long, and a check below relies on that length.
constexpr std::string_view READING =
    R"({"translation":"kjv","size":100,"lineSpacing":160,"lineLength":66,"versePerLine":false,)"
    R"("redLetters":true,"justify":false,"verseNumbers":true,"headings":true,"continuous":false,"highlightNames":[]})";

// `extra` follows the theme directly, so a non-empty one starts with a comma.
std::string prefs(std::string_view extra) {
  return fmt::format(R"({{"uid":"p","seq":1,"updatedAt":2,"scheme":"system","theme":"tolvane"{}}})", extra);
}

TEST(RecordsPreferences, ReadsFeedValues) {
  const std::string bare = prefs("");
  const std::string with_reading = prefs(fmt::format(R"(,"reading":{})", READING));
  std::string no_names(READING);
  // The 20 characters are the searched text itself, including its leading comma, so the closing
  // brace stays and the JSON remains valid. If `READING` no longer held this text, `find` would
  // return npos and `replace` would throw.
  no_names.replace(no_names.find(R"(,"highlightNames":[])"), 20, "");
  // A null `reading` equals an absent one. Once present it must be complete, and a bad value
  // inside it is reported before the keys that are missing: `{"size":70000}` fails on the range of
  // u16.
  const Case cases[] = {
      {bare, bare},
      {prefs(R"(,"reading":null)"), bare},
      {with_reading, with_reading},
      {prefs(fmt::format(R"(,"reading":{})", no_names)), "missing field `highlightNames`"},
      {R"({"uid":"p","seq":1,"scheme":"dark","theme":"plum"})", "missing field `updatedAt`"},
      {R"({"uid":"p","seq":1,"updatedAt":2,"scheme":"sepia","theme":"plum"})",
       "unknown variant `sepia`, expected one of `system`, `light`, `dark`"},
      {R"({"uid":"p","seq":1,"updatedAt":2,"scheme":"dark","theme":"night"})",
       "unknown variant `night`, expected one of `tolvane`, `paper`, `forest`, `oxblood`, `plum`, `graphite`"},
      {prefs(R"(,"reading":{"size":70000})"), "invalid value: integer `70000`, expected u16"},
      {prefs(R"(,"reading":{"redLetters":1})"), "invalid type: integer `1`, expected a boolean"},
      {prefs(R"(,"reading":{"highlightNames":["a",2]})"), "invalid type: integer `2`, expected a string"},
      {prefs(R"(,"reading":{"highlightNames":"a"})"), "invalid type: string \"a\", expected a sequence"},
      {prefs(R"(,"reading":["kjv",1,2,3,true,true,true,true,true,true])"),
       "invalid length 10, expected struct Reading with 11 elements"},
      {R"(["p",1,2,"light","forest"])", R"({"uid":"p","seq":1,"updatedAt":2,"scheme":"light","theme":"forest"})"},
  };
  testing::check_cases(cases, testing::buffered_reader([](auto&& v) {
                         return Preferences::from_feed(std::forward<decltype(v)>(v));
                       }));
}

TEST(RecordsReading, EveryKeyIsRequired) {
  auto full = json::parse(READING).value();
  // The keys come from the sample, so a member added to `READING` is covered without a change
  // here.
  for (const auto& member : full.members) {
    json::Value v = full;
    std::erase_if(v.members, [&](const json::Member& m) { return m.key == member.key; });
    auto r = Reading::from_json(json::dump(json::to_ordered(v)));
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().message().starts_with(fmt::format("missing field `{}` at line 1", member.key)))
        << r.error().message();
  }
  auto reading = Reading::from_json(READING).value();
  EXPECT_TRUE(reading.highlight_names.empty());
  EXPECT_EQ(reading.to_json(), READING);
  EXPECT_EQ(json::dump(reading.to_value()), READING);
  // The added comma is the 197th character, directly after the 196 of `READING`.
  EXPECT_EQ(Reading::from_json(std::string(READING) + ",").error().full(), "trailing characters at line 1 column 197");
  EXPECT_EQ(Reading::field_of("lineLength"), 3u);
}

TEST(RecordsPreferences, SchemeAndThemeFromStoredColumns) {
  EXPECT_EQ(from_value<Theme>(json::string_value("graphite")).value(), Theme::Graphite);
  EXPECT_EQ(from_value<Theme>(json::string_value("sepia")).error().full(),
            "unknown variant `sepia`, expected one of `tolvane`, `paper`, `forest`, `oxblood`, `plum`, `graphite`");
  EXPECT_EQ(from_value<Scheme>(json::string_value("dark")).value(), Scheme::Dark);
  // The column is that of the closing quote; `"lite"` with its quotes is six characters long.
  EXPECT_EQ(from_json<Scheme>(R"("lite")").error().full(),
            "unknown variant `lite`, expected one of `system`, `light`, `dark` at line 1 column 6");
  EXPECT_EQ(json::dump(to_value(Theme::Oxblood)), R"("oxblood")");
  EXPECT_EQ(name(Scheme::Light), "light");
}

}  // namespace
}  // namespace tolvane::records
