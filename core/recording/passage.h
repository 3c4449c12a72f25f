#pragma once
// The chapter a sermon preaches on: the "Book N" named most often in its
// transcript, when it is named at least twice.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/records/search.h"
#include "core/unicode.h"

namespace tolvane::transcribe {

// Calls `on_word` with each run of `text` between white space, in order.
template <class F>
void for_each_word(std::string_view text, F&& on_word) {
  std::size_t i = 0, start = std::string_view::npos;
  while (i < text.size()) {
    std::size_t at = i;
    const auto byte = static_cast<unsigned char>(text[i]);
    bool space;
    if (byte < 0x80) {
      space = byte == ' ' || (byte >= 9 && byte <= 13);
      ++i;
    } else {
      space = unicode::is_white_space(unicode::next_char(text, i));
    }
    if (space) {
      if (start != std::string_view::npos) on_word(text.substr(start, at - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = at;
    }
  }
  if (start != std::string_view::npos) on_word(text.substr(start));
}

// "Romans 8", "Psalm 23"; none when no chapter is named twice.
std::optional<std::string> main_passage(std::span<const records::Segment> segments);

}  // namespace tolvane::transcribe
