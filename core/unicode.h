#pragma once
// UTF-8 helpers and the few Unicode properties the text code needs, as
// ICU gives them (its tables are copied in at build time).
// Positions are byte offsets unless a name says char (Unicode scalar value).

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane::unicode {

inline constexpr char32_t REPLACEMENT = U'\uFFFD';

// Decodes the scalar value at byte `i` and advances `i` past it. Malformed
// bytes decode as U+FFFD, one byte at a time.
char32_t next_char(std::string_view s, std::size_t& i);
// Decodes the scalar value that ends at byte `i` and moves `i` to its start.
char32_t prev_char(std::string_view s, std::size_t& i);
void append_utf8(std::string& out, char32_t c);
// Byte length of the UTF-8 encoding of `c`.
std::size_t utf8_len(char32_t c);

bool is_valid_utf8(std::string_view s);
// True at 0, at s.size() and before any byte that is not a continuation byte.
inline bool is_char_boundary(std::string_view s, std::size_t i) {
  if (i == 0 || i == s.size()) return true;
  if (i > s.size()) return false;
  return (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
}
// The largest character boundary at or below `i`.
std::size_t floor_char_boundary(std::string_view s, std::size_t i);
std::size_t char_count(std::string_view s);
// Byte offset just past the first `n` chars of `s` (all of it when shorter).
std::size_t char_prefix(std::string_view s, std::size_t n);

bool is_white_space(char32_t c);   // White_Space
bool is_alphabetic(char32_t c);    // Alphabetic
bool is_numeric(char32_t c);       // general categories Nd, Nl, No
bool is_alphanumeric(char32_t c);  // alphabetic or numeric
bool is_uppercase(char32_t c);     // Uppercase
bool is_lowercase(char32_t c);     // Lowercase

// Full lower-case mapping (one character may become several; a final
// capital sigma becomes ς).
std::string to_lower(std::string_view s);
// Full upper-case mapping.
std::string to_upper(std::string_view s);
// The full lower-case mapping of one character, without context: a capital
// sigma always becomes σ.
void append_lower(std::string& out, char32_t c);

// Without leading and trailing White_Space.
std::string_view trim(std::string_view s);
std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);
// Trimmed, with every inner run of White_Space replaced by one space.
std::string collapse_white_space(std::string_view s);

// Appends the runs of text between White_Space, as views into `s`.
void append_words(std::string_view s, std::vector<std::string_view>& out);
inline std::vector<std::string_view> words(std::string_view s) {
  std::vector<std::string_view> out;
  append_words(s, out);
  return out;
}

}  // namespace tolvane::unicode
