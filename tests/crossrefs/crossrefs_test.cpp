/*
 * Checks the cross-reference table from its text form to its lookups. After a fixed first line, a
 * line starting with "=" names a source verse, and the links below belong to it until the next
 * such line. CrossRefs::parse reads that text, decode first decompresses it and checks its UTF-8,
 * and from_range returns the links of a span of source verses. The last tests look at the bundled
 * data and at whether it can be generated again.
 */
#include "tests/support/paths.h"
#include "core/crossrefs/crossrefs.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>
#include <zstd.h>

namespace tolvane::crossrefs {
namespace {

using books::BookId;
using books::VerseRef;

// Books count from 0, so 0 is Genesis, 42 is John and 65 is the last one; chapters and verses
// count from 1.
constexpr VerseRef v(int b, int c, int vv) {
  return VerseRef{BookId(static_cast<std::uint8_t>(b)), static_cast<std::uint8_t>(c),
                  static_cast<std::uint8_t>(vv)};
}

std::string table(std::string_view body) { return "tolvane-crossrefs 1\n" + std::string(body); }

// Returns an empty string when the text parses after all, so the error is never read from a good
// result and the caller's comparison fails as well.
std::string full_error(std::string_view text) {
  auto r = CrossRefs::parse(text);
  EXPECT_FALSE(r) << text;
  return r ? std::string() : r.error().full();
}

TEST(CrossRefs, ReadsHeadsLinksAndRanges) {
  auto r = CrossRefs::parse(
      table("=0.1.1\n42.1.1-42.1.3\t383\n57.11.3\t277\n=0.1.2\r\n+1.+2.+3\t-4\n=1.1.1\n"));
  ASSERT_TRUE(r) << r.error().full();
  ASSERT_EQ(r->links().size(), 3u);
  EXPECT_EQ(r->links()[0], (Link{v(0, 1, 1), v(42, 1, 1), v(42, 1, 3), 383}));
  EXPECT_EQ(r->links()[1], (Link{v(0, 1, 1), v(57, 11, 3), v(57, 11, 3), 277}));
  // Plus signs, a CRLF line end and negative votes are all accepted. The verse =1.1.1 has no links
  // under it and adds none.
  EXPECT_EQ(r->links()[2], (Link{v(0, 1, 2), v(1, 2, 3), v(1, 2, 3), -4}));
}

TEST(CrossRefs, FirstLine) {
  EXPECT_TRUE(CrossRefs::parse("tolvane-crossrefs 1\r\n"));
  auto empty = CrossRefs::parse("tolvane-crossrefs 1");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->links().empty());
  EXPECT_TRUE(empty->from_range(v(0, 1, 1), v(65, 22, 21)).empty());
  // The first line must match exactly: another version or even a trailing space is refused.
  for (std::string_view text : {"", "tolvane-crossrefs 2\n", "tolvane-crossrefs 1 \n", "\n"})
    EXPECT_EQ(full_error(text), "not a cross-reference file") << text;
}

TEST(CrossRefs, ErrorTexts) {
  struct Case {
    std::string_view body;
    std::string_view error;
  };
  // Each error quotes the line as the parser saw it. A carriage return is dropped only as part of
  // a line end, and only one of them: "5\r\r\n" leaves "5\r", which is no number. Overflow is
  // reported as soon as the digits exceed the range, so "99999999999x" is too large rather than an
  // invalid digit.
  const Case cases[] = {
      {"=0.1.1\n=0.1.1\n", "verses out of order at =0.1.1"},
      {"=0.1.2\n=0.1.1\n", "verses out of order at =0.1.1"},
      {"=66.1.1\n", "bad verse line =66.1.1"},
      {"=0.0.1\n", "bad verse line =0.0.1"},
      {"=0.1.0\n", "bad verse line =0.1.0"},
      {"=0.1.32\n", "bad verse line =0.1.32"},  // Genesis 1 has 31 verses
      {"=0.1\n", "bad verse line =0.1"},
      {"=-0.1.1\n", "bad verse line =-0.1.1"},
      {"=0.1.1.1\n", "bad verse line =0.1.1.1"},
      {"42.1.1\t3\n", "a link before the first verse"},
      {"=0.1.1\n42.1.1 3\n", "bad link 42.1.1 3"},
      {"=0.1.1\n42.1.99\t3\n", "bad link 42.1.99\t3"},
      {"=0.1.1\n42.1.1-\t3\n", "bad link 42.1.1-\t3"},
      {"=0.1.1\n\n", "bad link "},
      {"=0.1.1\n42.1.1\t\n", "bad link 42.1.1\t: cannot parse integer from empty string"},
      {"=0.1.1\n42.1.1\tx\n", "bad link 42.1.1\tx: invalid digit found in string"},
      {"=0.1.1\n42.1.1\t-\n", "bad link 42.1.1\t-: invalid digit found in string"},
      {"=0.1.1\n42.1.1\t 3\n", "bad link 42.1.1\t 3: invalid digit found in string"},
      {"=0.1.1\n42.1.1\t2147483648\n",
       "bad link 42.1.1\t2147483648: number too large to fit in target type"},
      {"=0.1.1\n42.1.1\t-2147483649\n",
       "bad link 42.1.1\t-2147483649: number too small to fit in target type"},
      {"=0.1.1\n42.1.1\t99999999999x\n",
       "bad link 42.1.1\t99999999999x: number too large to fit in target type"},
      {"=0.1.1\n42.1.1\t5\r", "bad link 42.1.1\t5\r: invalid digit found in string"},
      {"=0.1.1\n42.1.1\t5\r\r\n", "bad link 42.1.1\t5\r: invalid digit found in string"},
      {"=0.1.1\n42.1.1\t5\t\n", "bad link 42.1.1\t5\t: invalid digit found in string"},
      {"=0.1.1\n42.1.1-42.1.2-42.1.3\t5\n", "bad link 42.1.1-42.1.2-42.1.3\t5"},
      {"=0.1.1\r", "bad verse line =0.1.1\r"},
  };
  for (const Case& c : cases) EXPECT_EQ(full_error(table(c.body)), c.error) << c.body;

  // Both ends of the 32-bit range are valid, and the last line needs no line end.
  auto extremes = CrossRefs::parse(table("=0.1.1\r\n42.1.1\t2147483647\r\n42.1.2\t-2147483648"));
  ASSERT_TRUE(extremes);
  ASSERT_EQ(extremes->links().size(), 2u);
  EXPECT_EQ(extremes->links()[0].votes, 2147483647);
  // Written as a subtraction so that the expression stays within int.
  EXPECT_EQ(extremes->links()[1].votes, -2147483647 - 1);
}

// Only source verses have to rise. A target range is kept as written, so code using a link cannot
// assume that to_first comes before to_last.
TEST(CrossRefs, TargetsMayRunBackwardsOrIntoTheNextBook) {
  auto r = CrossRefs::parse(table("=0.1.1\n0.50.26-1.1.1\t5\n42.1.3-42.1.1\t1\n"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->links()[0].to_last, v(1, 1, 1));
  EXPECT_EQ(r->links()[1].to_last, v(42, 1, 1));
}

TEST(CrossRefs, FromRange) {
  // Every link has a different vote count, so the votes alone tell which links came back and in
  // what order.
  auto r = CrossRefs::parse(table(
      "=0.1.1\n1.1.1\t9\n1.1.2\t8\n=0.1.2\n1.1.3\t7\n=0.50.26\n1.1.4\t6\n=1.1.1\n1.1.5\t5\n"));
  ASSERT_TRUE(r);
  auto votes = [&](VerseRef a, VerseRef b) {
    std::vector<int> out;
    for (const Link& l : r->from_range(a, b)) out.push_back(l.votes);
    return out;
  };
  EXPECT_EQ(votes(v(0, 1, 1), v(0, 1, 1)), (std::vector<int>{9, 8}));
  // Both ends are included: the links of 50:26 are part of the result.
  EXPECT_EQ(votes(v(0, 1, 1), v(0, 50, 26)), (std::vector<int>{9, 8, 7, 6}));
  EXPECT_EQ(votes(v(0, 1, 2), v(65, 22, 21)), (std::vector<int>{7, 6, 5}));
  // The bounds need not be source verses themselves. This span lies between the entries for 1:2
  // and 50:26 and so is empty.
  EXPECT_EQ(votes(v(0, 2, 1), v(0, 50, 25)), (std::vector<int>{}));
  // A span given backwards is empty, not an error.
  EXPECT_EQ(votes(v(0, 1, 2), v(0, 1, 1)), (std::vector<int>{}));
  // The slice points into the table: no copy.
  EXPECT_EQ(r->from_range(v(0, 1, 1), v(0, 1, 1)).data(), r->links().data());
}

std::vector<std::uint8_t> compress(std::string_view text) {
  std::vector<std::uint8_t> out(ZSTD_compressBound(text.size()));
  // The buffer starts at the worst-case size and is cut to the bytes actually written, as decode
  // takes the whole vector for its input.
  out.resize(ZSTD_compress(out.data(), out.size(), text.data(), text.size(), 3));
  return out;
}

TEST(CrossRefs, Decode) {
  auto ok = CrossRefs::decode(compress(table("=0.1.1\n1.1.1\t9\n")));
  ASSERT_TRUE(ok) << ok.error().full();
  EXPECT_EQ(ok->links().size(), 1u);

  // These bytes do not start a zstd frame, so decompression itself fails.
  auto bad = std::vector<std::uint8_t>{1, 2, 3, 4};
  EXPECT_EQ(CrossRefs::decode(bad).error().message(), "decompressing the cross-references");
  // The first line with its newline takes 20 bytes, so the stray 0xE9 sits at offset 20. A newline
  // cannot continue the sequence it opens.
  auto latin1 = CrossRefs::decode(compress("tolvane-crossrefs 1\n\xE9\n"));
  EXPECT_EQ(latin1.error().full(), "the cross-references aren't UTF-8: invalid UTF-8 at byte 20");
  EXPECT_EQ(CrossRefs::decode(compress("x")).error().full(), "not a cross-reference file");
}

TEST(CrossRefs, BundledTable) {
  // This local hides the table() helper for the rest of the test.
  auto table = CrossRefs::bundled();
  ASSERT_TRUE(table) << table.error().full();
  EXPECT_EQ(*CrossRefs::bundled(), *table);
  EXPECT_GT((*table)->links().size(), 300'000u);
  // John 3:16 has links, strongest first.
  auto john = (*table)->from_range(v(42, 3, 16), v(42, 3, 16));
  // Stops the test on a short list, as the loop below would pass without comparing anything.
  ASSERT_GT(john.size(), 5u);
  for (std::size_t i = 1; i < john.size(); ++i) EXPECT_GE(john[i - 1].votes, john[i].votes);
  // Genesis 1:1 points to John 1:1-3.
  bool found = false;
  for (const Link& l : (*table)->from_range(v(0, 1, 1), v(0, 1, 1)))
    found |= l.to_first == v(42, 1, 1) && l.to_last == v(42, 1, 3);
  EXPECT_TRUE(found);
}

// The committed data is what the generator makes from the public sources.
TEST(CrossRefs, CommittedDataIsRegenerated) {
  // The source data is not present everywhere, so its absence skips the test instead of failing
  // it.
  if (!std::filesystem::exists(test_support::shared_data() / "crossrefs")) GTEST_SKIP() << "no source data";
  EXPECT_TRUE(test_support::regenerates("mk_crossrefs.py",
                                        test_support::repo_root() / "data" / "crossrefs" / "crossrefs.zst"));
}

}  // namespace
}  // namespace tolvane::crossrefs
