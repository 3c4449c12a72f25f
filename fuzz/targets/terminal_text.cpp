// Outside text on its way to a terminal: whole, as one line, and streamed
// in two pieces cut anywhere. Nothing that drives a terminal comes out.
#include <string>

#include "app/cli/terminal.h"
#include "core/unicode.h"
#include "fuzz/checks.h"
#include "fuzz/fuzz.h"

using namespace tolvane;

namespace {

// No C0 or C1 control but a line break or a tab, and (for a line) neither.
bool tame(std::string_view s, bool lines) {
  if (!unicode::is_valid_utf8(s)) return false;
  for (std::size_t i = 0; i < s.size();) {
    const char32_t c = unicode::next_char(s, i);
    if ((c == U'\n' || c == U'\t') && lines) continue;
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
  }
  return true;
}

}  // namespace

TOLVANE_FUZZ(data, size) {
  const std::string_view in = fuzz::text(data, size);
  const std::string whole = cli::terminal_text(in);
  FUZZ_CHECK(tame(whole, true));
  FUZZ_CHECK(tame(cli::terminal_line(in), false));
  cli::TerminalStream stream;
  fuzz::expect_same_in_two_pieces(stream, data, size, whole);
  return 0;
}
