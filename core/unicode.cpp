#include "core/unicode.h"

#include <cstdint>

namespace tolvane::unicode {

namespace {

// What the tables say of one code point. A mapping of one code point is
// stored as its difference to the code point (length 0); a longer one as
// its start and length in DATA_POOL.
struct CharData {
  std::uint8_t flags;
  std::uint8_t lower_len, upper_len;
  std::int32_t lower, upper;
};

// Written at build time from ICU by tools/unicode_tables: the flag bits
// (WHITE_SPACE … CASE_IGNORABLE), DATA_BLOCKS, DATA_CLASSES, DATA_RECORDS
// and DATA_POOL.
#include "unicode_data.inc"

const CharData& data(char32_t c) {
  if (c > 0x10FFFF) return DATA_RECORDS[0];
  constexpr char32_t MASK = (char32_t{1} << DATA_SHIFT) - 1;
  return DATA_RECORDS[DATA_CLASSES[DATA_BLOCKS[c >> DATA_SHIFT] + (c & MASK)]];
}

bool has(char32_t c, std::uint8_t flag) { return (data(c).flags & flag) != 0; }

// The scalar value at byte `i`, advancing `i` past it; false (and `i`
// unchanged) when the bytes there are not well-formed UTF-8.
bool decode_at(std::string_view s, std::size_t& i, char32_t& out) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  unsigned char b0 = p[i];
  if (b0 < 0x80) {
    out = b0;
    ++i;
    return true;
  }
  std::size_t len;
  char32_t c;
  char32_t min;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, c = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, c = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, c = b0 & 0x07, min = 0x10000;
  } else {
    return false;
  }
  if (i + len > s.size()) return false;
  for (std::size_t k = 1; k < len; ++k) {
    unsigned char b = p[i + k];
    if ((b & 0xC0) != 0x80) return false;
    c = (c << 6) | (b & 0x3F);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
  out = c;
  i += len;
  return true;
}

}  // namespace

char32_t next_char(std::string_view s, std::size_t& i) {
  char32_t c;
  if (decode_at(s, i, c)) return c;
  ++i;
  return REPLACEMENT;
}

char32_t prev_char(std::string_view s, std::size_t& i) {
  std::size_t start = i;
  std::size_t back = 0;
  while (start > 0 && back < 4) {
    --start;
    ++back;
    if ((static_cast<unsigned char>(s[start]) & 0xC0) != 0x80) break;
  }
  std::size_t j = start;
  char32_t c = next_char(s, j);
  if (j != i) {
    // Malformed: step back one byte only.
    i -= 1;
    return REPLACEMENT;
  }
  i = start;
  return c;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::size_t utf8_len(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

// Hot: every start checks its arguments with it (app/run.cpp).
[[gnu::hot]] bool is_valid_utf8(std::string_view s) {
  std::size_t i = 0;
  char32_t c;
  while (i < s.size()) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
    } else if (!decode_at(s, i, c)) {
      return false;
    }
  }
  return true;
}

std::size_t floor_char_boundary(std::string_view s, std::size_t i) {
  if (i >= s.size()) return s.size();
  while (i > 0 && !is_char_boundary(s, i)) --i;
  return i;
}

std::size_t char_count(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char b : s)
    if ((b & 0xC0) != 0x80) ++n;
  return n;
}

bool is_white_space(char32_t c) {
  if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
  return has(c, WHITE_SPACE);
}

bool is_alphabetic(char32_t c) {
  if (c < 0x80) return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
  return has(c, ALPHABETIC);
}

bool is_numeric(char32_t c) {
  if (c < 0x80) return c >= '0' && c <= '9';
  return has(c, NUMERIC);
}

bool is_alphanumeric(char32_t c) { return is_alphabetic(c) || is_numeric(c); }

bool is_uppercase(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z';
  return has(c, UPPERCASE);
}

bool is_lowercase(char32_t c) {
  if (c < 0x80) return c >= 'a' && c <= 'z';
  return has(c, LOWERCASE);
}

namespace {

bool is_ascii(std::string_view s) {
  for (unsigned char b : s)
    if (b >= 0x80) return false;
  return true;
}

void append_mapping(std::string& out, char32_t c, std::size_t len, std::int32_t value) {
  if (len == 0) {
    append_utf8(out, static_cast<char32_t>(static_cast<std::int32_t>(c) + value));
    return;
  }
  for (std::size_t k = 0; k < len; ++k) append_utf8(out, DATA_POOL[static_cast<std::size_t>(value) + k]);
}

// Whether the nearest character after `end` (before `start`) that is not
// Case_Ignorable is Cased; a malformed byte ends the search.
bool cased_after(std::string_view s, std::size_t end) {
  char32_t c;
  while (end < s.size() && decode_at(s, end, c)) {
    const std::uint8_t f = data(c).flags;
    if (!(f & CASE_IGNORABLE)) return (f & CASED) != 0;
  }
  return false;
}

bool cased_before(std::string_view s, std::size_t start) {
  while (start > 0) {
    // The well-formed character that ends at `start`, if any.
    std::size_t lead = start - 1;
    while (lead > 0 && start - lead < 4 && (static_cast<unsigned char>(s[lead]) & 0xC0) == 0x80) --lead;
    std::size_t end = lead;
    char32_t c;
    if (!decode_at(s, end, c) || end != start) return false;
    const std::uint8_t f = data(c).flags;
    if (!(f & CASE_IGNORABLE)) return (f & CASED) != 0;
    start = lead;
  }
  return false;
}

// A character at a time, malformed bytes kept as they are. `lower` maps a
// capital sigma to the final form when a cased letter comes before it and
// none after (Unicode's Final_Sigma).
std::string map_case(std::string_view s, bool lower) {
  std::string out;
  out.reserve(s.size() + s.size() / 8);
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t start = i;
    char32_t c;
    if (!decode_at(s, i, c)) {
      out.push_back(s[i++]);
      continue;
    }
    if (lower && c == 0x3A3 && cased_before(s, start) && !cased_after(s, i)) {
      append_utf8(out, 0x3C2);
      continue;
    }
    const CharData& d = data(c);
    if (lower) {
      append_mapping(out, c, d.lower_len, d.lower);
    } else {
      append_mapping(out, c, d.upper_len, d.upper);
    }
  }
  return out;
}

}  // namespace

void append_lower(std::string& out, char32_t c) {
  const CharData& d = data(c);
  append_mapping(out, c, d.lower_len, d.lower);
}

std::string to_lower(std::string_view s) {
  if (is_ascii(s)) {
    std::string out(s);
    for (char& ch : out)
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 32);
    return out;
  }
  return map_case(s, true);
}

std::string to_upper(std::string_view s) {
  if (is_ascii(s)) {
    std::string out(s);
    for (char& ch : out)
      if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
    return out;
  }
  return map_case(s, false);
}

std::string_view trim_start(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t j = i;
    if (!is_white_space(next_char(s, j))) break;
    i = j;
  }
  return s.substr(i);
}

std::string_view trim_end(std::string_view s) {
  std::size_t i = s.size();
  while (i > 0) {
    std::size_t j = i;
    if (!is_white_space(prev_char(s, j))) break;
    i = j;
  }
  return s.substr(0, i);
}

std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }

std::string collapse_white_space(std::string_view s) {
  s = trim(s);
  std::string out;
  out.reserve(s.size());
  bool space = false;
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t start = i;
    char32_t c = next_char(s, i);
    if (is_white_space(c)) {
      space = true;
      continue;
    }
    if (space) out.push_back(' ');
    space = false;
    out.append(s.substr(start, i - start));
  }
  return out;
}

std::size_t char_prefix(std::string_view s, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t k = 0; k < n && i < s.size(); ++k) next_char(s, i);
  return i;
}

void append_words(std::string_view s, std::vector<std::string_view>& out) {
  std::size_t i = 0;
  std::size_t start = std::string_view::npos;
  while (i < s.size()) {
    const std::size_t at = i;
    const auto byte = static_cast<unsigned char>(s[i]);
    bool space;
    // Most text is ASCII: no decoding for it.
    if (byte < 0x80) {
      space = byte == ' ' || (byte >= 9 && byte <= 13);
      ++i;
    } else {
      space = is_white_space(next_char(s, i));
    }
    if (space) {
      if (start != std::string_view::npos) out.push_back(s.substr(start, at - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = at;
    }
  }
  if (start != std::string_view::npos) out.push_back(s.substr(start));
}

}  // namespace tolvane::unicode
