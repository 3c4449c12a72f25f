/*
 * Checks that an encoded program decodes to the same format and bytes, and that damaged, empty or
 * oversized files are refused.
 */
#include "app/ui/program_cache.h"

#include <string>

#include <gtest/gtest.h>

namespace tolvane::ui {
namespace {

TEST(ProgramCache, GivesBackWhatItKept) {
  // The explicit length is needed because the first byte is zero, where a plain C string would
  // end.
  const std::string binary("\x00\x01driver bytes\xff", 15);
  const std::string file = encode_program(0x8e21, binary);
  const auto kept = decode_program(file);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->format, 0x8e21u);
  EXPECT_EQ(kept->binary, binary);
}

TEST(ProgramCache, RefusesAnythingButAWholeFileOfItsOwn) {
  const std::string good = encode_program(7, "abcdef");
  std::string other_tag = good;
  other_tag[0] = 'T';
  std::string long_claim = good;
  // Counted from the end: 6 payload bytes, then 4 for the length before them. A change of layout
  // must move this index.
  long_claim[good.size() - 6 - 4] = 9;  // says 9 bytes follow, 6 do
  const struct {
    const char* what;
    std::string file;
  } cases[] = {
      {"empty", ""},
      {"header cut", good.substr(0, 20)},
      {"payload cut", good.substr(0, good.size() - 1)},
      {"a byte more", good + "x"},
      {"length larger than the file", long_claim},
      {"another tag", other_tag},
      {"no bytes", encode_program(7, "")},
      {"past the limit", encode_program(7, std::string(MAX_PROGRAM_BYTES + 1, 'x'))},
  };
  for (const auto& c : cases) EXPECT_FALSE(decode_program(c.file)) << c.what;
  // The limit is inclusive: this size passes, one byte more does not.
  EXPECT_TRUE(decode_program(encode_program(7, std::string(MAX_PROGRAM_BYTES, 'x'))));
}

}  // namespace
}  // namespace tolvane::ui
