#pragma once
// Text from outside (a sermon's title, a preacher's name, the model's
// answer) on its way to a terminal: control characters would drive the
// terminal (an escape sequence moves the cursor or retitles the window, a
// bare carriage return overwrites the line), so each becomes U+FFFD, as do
// bytes that are not UTF-8.

#include <string>
#include <string_view>

namespace tolvane::cli {

// One field of a line: line breaks and tabs become spaces as well.
std::string terminal_line(std::string_view text);
// Running text: line breaks and tabs stay, a CR before an LF is dropped.
std::string terminal_text(std::string_view text);

// terminal_text for a text that arrives in pieces: a character (or a CR)
// cut at a piece's end waits for the next.
class TerminalStream {
 public:
  std::string feed(std::string_view piece);
  std::string finish();

 private:
  std::string held_;
};

}  // namespace tolvane::cli
