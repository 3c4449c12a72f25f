#include "app/cli/terminal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvane::cli {
namespace {

// A streamed answer arrives in pieces cut anywhere: a character or a CRLF
// cut in two comes out as if it had come whole.
TEST(Terminal, AStreamCutAnywhereComesOutAsTheWholeText) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    std::string out;
  };
  const Case cases[] = {
      {"a character cut in two", {"gr\xc3", "\xa1" "ce"}, "gr\xc3\xa1" "ce"},
      {"a CRLF cut in two", {"one\r", "\ntwo"}, "one\ntwo"},
      {"a bare CR at the end", {"one\r"}, "one\uFFFD"},
      {"an escape sequence", {"\x1b[2J", "clear"}, "\uFFFD[2Jclear"},
      {"a C1 control cut in two", {"\xc2", "\x9b" "31m"}, "\uFFFD31m"},
      {"a malformed byte", {"a\xff" "b"}, "a\uFFFD" "b"},
      {"tabs and line breaks", {"a\tb\n"}, "a\tb\n"},
  };
  for (const Case& c : cases) {
    TerminalStream stream;
    std::string out;
    for (const auto& piece : c.pieces) out += stream.feed(piece);
    out += stream.finish();
    EXPECT_EQ(out, c.out) << c.name;
    std::string whole;
    for (const auto& piece : c.pieces) whole += piece;
    EXPECT_EQ(terminal_text(whole), c.out) << c.name;
  }
  EXPECT_EQ(terminal_line("a\tb\nc\r\nd"), "a b c\uFFFD d");
}

}  // namespace
}  // namespace tolvane::cli
