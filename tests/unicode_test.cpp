#include "core/unicode.h"

#include <unicode/uchar.h>
#include <unicode/ucasemap.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <cstdint>
#include <memory>

#include <gtest/gtest.h>

namespace tolvane::unicode {
namespace {

// What ICU answers, in the root locale, as the program asked it before it
// carried ICU's tables itself.
std::string icu_case(std::string_view s, bool lower) {
  struct Close {
    void operator()(UCaseMap* m) const { ucasemap_close(m); }
  };
  static const std::unique_ptr<UCaseMap, Close> map = [] {
    UErrorCode status = U_ZERO_ERROR;
    return std::unique_ptr<UCaseMap, Close>(ucasemap_open("", 0, &status));
  }();
  std::string out(s.size() * 3 + 4, '\0');
  UErrorCode status = U_ZERO_ERROR;
  const auto fn = lower ? ucasemap_utf8ToLower : ucasemap_utf8ToUpper;
  const int32_t n = fn(map.get(), out.data(), static_cast<int32_t>(out.size()), s.data(),
                       static_cast<int32_t>(s.size()), &status);
  EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  out.resize(U_SUCCESS(status) ? static_cast<std::size_t>(n) : 0);
  return out;
}

std::string utf8(std::initializer_list<char32_t> chars) {
  std::string out;
  for (char32_t c : chars) append_utf8(out, c);
  return out;
}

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

TEST(Unicode, EveryCodePointAgreesWithIcu) {
  int wrong = 0;
  for (char32_t c = 0; c <= 0x10FFFF && wrong < 20; ++c) {
    const auto u = static_cast<UChar32>(c);
    const auto type = u_charType(u);
    const bool numeric = type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
    const bool same = is_white_space(c) == static_cast<bool>(u_hasBinaryProperty(u, UCHAR_WHITE_SPACE)) &&
                      is_alphabetic(c) == static_cast<bool>(u_hasBinaryProperty(u, UCHAR_ALPHABETIC)) &&
                      is_uppercase(c) == static_cast<bool>(u_hasBinaryProperty(u, UCHAR_UPPERCASE)) &&
                      is_lowercase(c) == static_cast<bool>(u_hasBinaryProperty(u, UCHAR_LOWERCASE)) &&
                      is_numeric(c) == numeric;
    if (!same) ++wrong;
    EXPECT_TRUE(same) << "properties of U+" << std::hex << static_cast<unsigned>(c);
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    // Alone, and where it decides whether a capital sigma is final: after
    // a cased letter (final unless the character is cased), between one
    // and the sigma (final when the character is Case_Ignorable), and
    // before it (final when the character is cased).
    for (const std::string& s : {utf8({c}), utf8({U'A', 0x3A3, c}), utf8({U'A', c, 0x3A3}), utf8({c, 0x3A3})}) {
      const bool agree = to_lower(s) == icu_case(s, true) && to_upper(s) == icu_case(s, false);
      if (!agree) ++wrong;
      EXPECT_TRUE(agree) << "case of U+" << std::hex << static_cast<unsigned>(c) << " in " << s;
    }
    std::string one;
    append_lower(one, c);
    UChar src[2], dest[8];
    int32_t len = 0;
    U16_APPEND_UNSAFE(src, len, u);
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = u_strToLower(dest, 8, src, len, "", &status);
    std::string expected;
    for (int32_t i = 0; i < n;) {
      UChar32 m;
      U16_NEXT(dest, i, n, m);
      append_utf8(expected, static_cast<char32_t>(m));
    }
    if (one != expected) ++wrong;
    EXPECT_EQ(one, expected) << "U+" << std::hex << static_cast<unsigned>(c);
  }
  EXPECT_FALSE(is_alphabetic(0x110000));
  EXPECT_FALSE(is_white_space(0xFFFFFFFF));
}

// Malformed bytes stay as they are and end the search for a cased letter
// around a sigma; text made of sigmas, letters, marks and such bytes maps
// as ICU maps it.
TEST(Unicode, CaseOfMixedAndMalformedTextAgreesWithIcu) {
  const std::string_view pieces[] = {
      "\xCE\xA3", "\xCE\xA3", "A", "a", " ", "'", "\xC2\xAD", "\xCC\x81", "\xCE\xB1", "\xC3\x9F",
      "\xC4\xB0", "\xE1\xBE\x88", "\xF0\x90\x90\x80", "\x80", "\xC3", "\xE2\x82", "\xED\xA0\x80",
      "\xF4\x90\x80\x80", "\xC0\xAF", "\xF0\x9F\x98", "\xD5\xA5\xD6\x82", "\xEF\xAC\x80"};
  std::uint32_t state = 12345;
  auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return state >> 16;
  };
  for (int round = 0; round < 20'000; ++round) {
    std::string s;
    const unsigned n = 1 + next() % 7;
    for (unsigned k = 0; k < n; ++k) s += pieces[next() % std::size(pieces)];
    ASSERT_EQ(to_lower(s), icu_case(s, true)) << s;
    ASSERT_EQ(to_upper(s), icu_case(s, false)) << s;
  }
}

}  // namespace
}  // namespace tolvane::unicode
