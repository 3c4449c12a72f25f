#include "core/unicode.h"

#include <gtest/gtest.h>

namespace tolvane::unicode {
namespace {

TEST(Unicode, ValidatesUtf8) {
  struct Case {
    std::string_view bytes;
    bool valid;
  } cases[] = {
      {"plain", true},
      {"caf\xC3\xA9", true},
      {"\xEF\xBF\xBD", true},         // U+FFFD itself
      {"\xF0\x9F\x98\x80", true},     // emoji
      {"\xC3", false},                // cut short
      {"\xC0\xAF", false},            // overlong
      {"\xED\xA0\x80", false},        // surrogate
      {"\xF4\x90\x80\x80", false},    // past U+10FFFF
      {"a\x80", false},               // lone continuation
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
}

TEST(Unicode, DecodesForwardAndBack) {
  std::string s = "a\xC3\xA9\xF0\x9F\x98\x80";
  std::size_t i = 0;
  EXPECT_EQ(next_char(s, i), U'a');
  EXPECT_EQ(next_char(s, i), U'\u00E9');
  EXPECT_EQ(next_char(s, i), U'\U0001F600');
  EXPECT_EQ(i, s.size());
  EXPECT_EQ(prev_char(s, i), U'\U0001F600');
  EXPECT_EQ(i, 3u);
  EXPECT_EQ(floor_char_boundary(s, 2), 1u);
  EXPECT_EQ(char_count(s), 3u);
  std::string out;
  for (char32_t c : {U'a', U'\u00E9', U'\U0001F600'}) append_utf8(out, c);
  EXPECT_EQ(out, s);
}

TEST(Unicode, Properties) {
  EXPECT_TRUE(is_white_space(U'\u00A0'));
  EXPECT_TRUE(is_white_space(U'\u3000'));
  EXPECT_FALSE(is_white_space(U'\u200B'));  // zero width space is not White_Space
  EXPECT_TRUE(is_alphabetic(U'\u00E9'));
  EXPECT_FALSE(is_alphabetic(U'1'));
  EXPECT_TRUE(is_numeric(U'\u00BD'));
  EXPECT_TRUE(is_uppercase(U'\u00C9'));
}

TEST(Unicode, CaseAndWhiteSpace) {
  EXPECT_EQ(to_lower("JOHN"), "john");
  EXPECT_EQ(to_lower("\xC3\x89S\xC3\x8D" "AS"), "\xC3\xA9s\xC3\xAD" "as");
  EXPECT_EQ(to_lower("\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3"), "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82");  // final sigma
  EXPECT_EQ(to_lower("\xC4\xB0"), "i\xCC\x87");  // one character becomes two
  EXPECT_EQ(trim("\t\xC2\xA0 in the beginning \n"), "in the beginning");
  EXPECT_EQ(collapse_white_space("  the \t first\n\nbook "), "the first book");
}

TEST(Unicode, WordsAndCharPrefix) {
  // ASCII and non-ASCII White_Space split alike; other bytes stay in words.
  EXPECT_EQ(words(" in\tthe\xC2\xA0" "beginning\xE3\x80\x80\xCE\xBB\xCF\x8C\xCE\xB3\xCE\xBF\xCF\x82\n"),
            (std::vector<std::string_view>{"in", "the", "beginning", "\xCE\xBB\xCF\x8C\xCE\xB3\xCE\xBF\xCF\x82"}));
  EXPECT_TRUE(words(" \n ").empty());
  EXPECT_EQ(char_prefix("\xCE\xBB\xCF\x8Cgos", 2), 4u);
  EXPECT_EQ(char_prefix("logos", 9), 5u);
}

}  // namespace
}  // namespace tolvane::unicode
