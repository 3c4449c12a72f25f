#include "core/error.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

Result<int> parse_digit(char c) {
  if (c < '0' || c > '9') return fail("not a digit: {}", c);
  return c - '0';
}

Result<int> sum(std::string_view s) {
  int total = 0;
  for (char c : s) total += TRY_CTX(parse_digit(c), "reading {}", s);
  return total;
}

Result<void> check(std::string_view s) {
  TRY(sum(s));
  return {};
}

TEST(Error, ContextChainsOutermostFirst) {
  Error e = Error("no such file").context("opening a.bbl").context("installing");
  EXPECT_EQ(fmt::format("{}", e), "installing");
  EXPECT_EQ(fmt::format("{:#}", e), "installing: opening a.bbl: no such file");
  EXPECT_EQ(e.root(), "no such file");
  ASSERT_EQ(e.causes().size(), 2u);
  EXPECT_EQ(e.causes()[0], "opening a.bbl");
}

TEST(Error, TryPropagatesAndYields) {
  EXPECT_EQ(sum("123").value(), 6);
  auto bad = sum("1x3");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().full(), "reading 1x3: not a digit: x");
  EXPECT_TRUE(check("42"));
  EXPECT_EQ(check("4?").error().root(), "not a digit: ?");
}

TEST(Error, ContextHelperLeavesValuesAlone) {
  Result<int> ok = 5;
  EXPECT_EQ(context(std::move(ok), "ignored").value(), 5);
  Result<int> bad = fail("inner");
  EXPECT_EQ(context(std::move(bad), "outer {}", 1).error().full(), "outer 1: inner");
}

// Texts an error is formatted with are cut to 200 characters wherever the
// error is made; the message's own words and numbers stay whole.
TEST(Error, QuotedTextsAreCutTo200Characters) {
  const std::string long_ascii(100'000, 'X');
  std::string long_greek;
  for (int i = 0; i < 300; ++i) long_greek += "\u03bb";
  const std::string cut_ascii = std::string(200, 'X') + "\u2026";
  std::string cut_greek;
  for (int i = 0; i < 200; ++i) cut_greek += "\u03bb";
  cut_greek += "\u2026";
  const std::string exactly(200, 'y');
  struct Case {
    std::string got, want;
  } cases[] = {
      {fail("SWORD versification {} is not supported", long_ascii).error().message(),
       "SWORD versification " + cut_ascii + " is not supported"},
      {fail("{} and {}", std::string_view(long_greek), exactly).error().message(), cut_greek + " and " + exactly},
      {fail("{}", long_ascii.c_str()).error().message(), cut_ascii},
      {fail("{} at byte {}", "short", 123'456'789).error().message(), "short at byte 123456789"},
      {context(Result<int>(fail("inner")), "reading {}", long_ascii).error().full(), "reading " + cut_ascii + ": inner"},
      {[&]() -> Result<int> {
         TRY_CTX(Result<int>(fail("inner")), "line {}", long_ascii);
         return 0;
       }()
           .error()
           .full(),
       "line " + cut_ascii + ": inner"},
      {quote_cut(long_ascii.substr(0, 201)), cut_ascii},
      {quote_cut(exactly), exactly},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

}  // namespace
}  // namespace tolvane
