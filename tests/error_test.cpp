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

}  // namespace
}  // namespace tolvane
