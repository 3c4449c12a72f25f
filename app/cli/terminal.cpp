#include "app/cli/terminal.h"

#include "core/unicode.h"

namespace tolvane::cli {

namespace {

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// Bytes a UTF-8 sequence starting with `lead` takes; 1 for a byte that
// starts none.
std::size_t sequence_length(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  return 1;
}

// Where a character cut at the end of `text` begins (text.size() when
// none is).
std::size_t cut_at(std::string_view text) {
  for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
    const auto byte = static_cast<unsigned char>(text[text.size() - back]);
    if ((byte & 0xC0) == 0x80) continue;
    return sequence_length(byte) > back ? text.size() - back : text.size();
  }
  return text.size();
}

std::string clean(std::string_view text, bool lines) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    const char32_t c = unicode::next_char(text, i);
    if (c == U'\n' || c == U'\t') {
      out.push_back(lines ? static_cast<char>(c) : ' ');
    } else if (c == U'\r' && lines && i < text.size() && text[i] == '\n') {
      // The LF that follows ends the line.
    } else if (is_control(c) || c == unicode::REPLACEMENT) {
      // (A malformed byte decodes as U+FFFD too, and must not pass raw.)
      unicode::append_utf8(out, unicode::REPLACEMENT);
    } else {
      out.append(text.substr(start, i - start));
    }
  }
  return out;
}

}  // namespace

std::string terminal_line(std::string_view text) { return clean(text, false); }

std::string terminal_text(std::string_view text) { return clean(text, true); }

std::string TerminalStream::feed(std::string_view piece) {
  held_.append(piece);
  std::size_t keep = cut_at(held_);
  // A CR at the end may be the first half of a CRLF.
  if (keep == held_.size() && !held_.empty() && held_.back() == '\r') --keep;
  std::string out = clean(std::string_view(held_).substr(0, keep), true);
  held_.erase(0, keep);
  return out;
}

std::string TerminalStream::finish() {
  std::string out = clean(held_, true);
  held_.clear();
  return out;
}

}  // namespace tolvane::cli
