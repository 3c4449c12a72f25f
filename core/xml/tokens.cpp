/*
 * Splits markup into start, empty, end and text tokens in one forward pass; a broken construct
 * becomes text or is skipped. next() finds where a token ends and moves pos_ past it before
 * returning, so callers repeat it until it gives nothing. Tags carry their attributes as a raw
 * view, which attr() scans anew on each call. Names, attribute stretches and unchanged text point
 * into the input, so its buffer must outlive them.
 */
#include "core/xml/tokens.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "core/unicode.h"

namespace tolvane::xml {

namespace {

// Everything after the last ":".
std::string_view strip_prefix(std::string_view name) {
  std::size_t colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Byte length of the white-space character at `i`, or 0 when there is none.
std::size_t white_at(std::string_view s, std::size_t i) {
  // The cast matters where char is signed: bytes from 0x80 up would be negative and pass for
  // ASCII.
  auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) return (b == ' ' || (b >= 0x09 && b <= 0x0D)) ? 1 : 0;
  std::size_t j = i;
  return unicode::is_white_space(unicode::next_char(s, j)) ? j - i : 0;
}

std::size_t find_white(std::string_view s, std::size_t from) {
  for (std::size_t i = from; i < s.size(); ++i)
    if (white_at(s, i) > 0) return i;
  // Callers use the result as a length, so no white space means the whole string.
  return s.size();
}

// The first ">" that is not inside a quoted stretch, from `from` on.
std::size_t find_tag_end(std::string_view s, std::size_t from) {
  // Holds the open quote character, so the ">" in a='1>2' is passed over and a ' between double
  // quotes closes nothing.
  char quote = 0;
  for (std::size_t i = from; i < s.size(); ++i) {
    char c = s[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return i;
    }
  }
  return std::string_view::npos;
}

struct Named {
  std::string_view name;
  std::string_view utf8;
};

// The array size must match the rows: a spare element would have an empty name, match "&;" and
// erase it.
constexpr std::array<Named, 13> NAMED{{
    {"lt", "<"},
    {"gt", ">"},
    {"amp", "&"},
    {"quot", "\""},
    {"apos", "'"},
    {"nbsp", "\u00A0"},
    {"lsquo", "\u2018"},
    {"rsquo", "\u2019"},
    {"ldquo", "\u201C"},
    {"rdquo", "\u201D"},
    {"ndash", "\u2013"},
    {"mdash", "\u2014"},
    {"hellip", "\u2026"},
}};

int digit_value(char c, bool hex) {
  if (c >= '0' && c <= '9') return c - '0';
  if (!hex) return -1;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The scalar value of a numeric reference's name ("#65", "#x41"), or
// nothing. NUL is refused beside surrogates and values past U+10FFFF: it
// would cut the text short wherever it meets a C string.
std::optional<char32_t> numeric_reference(std::string_view name) {
  if (name.size() < 2 || name[0] != '#') return std::nullopt;
  std::size_t i = 1;
  bool hex = name[i] == 'x' || name[i] == 'X';
  if (hex) ++i;
  if (i < name.size() && name[i] == '+') ++i;
  if (i == name.size()) return std::nullopt;
  std::uint64_t value = 0;
  for (; i < name.size(); ++i) {
    int d = digit_value(name[i], hex);
    if (d < 0) return std::nullopt;
    value = value * (hex ? 16 : 10) + static_cast<std::uint64_t>(d);
    // Checked after each digit, so the next multiplication cannot overflow 64 bits. "#x41" goes to
    // 4, then 4 * 16 + 1 = 65.
    if (value > UINT32_MAX) return std::nullopt;
  }
  if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
  return static_cast<char32_t>(value);
}

// Appends the replacement of the reference named `name`; false when it is
// not one this tokenizer knows.
bool append_reference(std::string& out, std::string_view name) {
  for (const Named& n : NAMED) {
    if (n.name == name) {
      out.append(n.utf8);
      return true;
    }
  }
  if (auto c = numeric_reference(name)) {
    unicode::append_utf8(out, *c);
    return true;
  }
  return false;
}

}  // namespace

std::optional<Token> Tokens::next() {
  for (;;) {
    const std::size_t n = input_.size();
    if (pos_ >= n) return std::nullopt;
    std::string_view rest = input_.substr(pos_);

    if (rest[0] != '<') {
      const void* lt = std::memchr(rest.data(), '<', rest.size());
      std::size_t len = lt ? static_cast<std::size_t>(static_cast<const char*>(lt) - rest.data()) : rest.size();
      pos_ += len;
      return Text{unescape(rest.substr(0, len))};
    }

    if (rest.starts_with("<!--")) {
      // The search starts after the opening dashes, so they cannot also close the comment. An
      // unclosed comment drops the rest of the input.
      std::size_t close = rest.find("-->", 4);
      pos_ = close == std::string_view::npos ? n : pos_ + close + 3;
      continue;
    }
    // Must come before the "!" case below, which would skip the section only up to its first ">".
    // The content is passed on raw, so "&amp;" in it stays five characters.
    if (rest.starts_with("<![CDATA[")) {
      std::size_t close = rest.find("]]>", 9);
      if (close == std::string_view::npos) {
        pos_ = n;
        return Text{CowStr(rest.substr(9))};
      }
      pos_ += close + 3;
      return Text{CowStr(rest.substr(9, close - 9))};
    }
    // A lone "<" at the end is text; this test also keeps rest[1] below in range.
    if (rest.size() == 1) {
      pos_ = n;
      return Text{CowStr(rest)};
    }
    if (rest[1] == '?' || rest[1] == '!') {
      std::size_t close = rest.find('>', 2);
      pos_ = close == std::string_view::npos ? n : pos_ + close + 1;
      continue;
    }

    std::size_t close = find_tag_end(rest, 1);
    // Without a closing ">" everything left becomes one text token, later tags included.
    if (close == std::string_view::npos) {
      pos_ = n;
      return Text{unescape(rest)};
    }
    pos_ += close + 1;
    std::string_view content = rest.substr(1, close - 1);
    if (content.starts_with('/')) {
      return End{strip_prefix(unicode::trim(content.substr(1)))};
    }
    bool empty = content.ends_with('/');
    if (empty) content.remove_suffix(1);
    std::size_t white = find_white(content, 0);
    std::string_view name = strip_prefix(content.substr(0, white));
    std::string_view attrs = content.substr(white);
    if (empty) return Empty{name, attrs};
    return Start{name, attrs};
  }
}

// The first matching key wins, and since prefixes are dropped, x:id also answers for "id". A
// missing "=" or closing quote ends the search with nothing.
std::optional<CowStr> attr(std::string_view attrs, std::string_view name) {
  for (;;) {
    attrs = unicode::trim_start(attrs);
    if (attrs.empty()) return std::nullopt;
    std::size_t eq = attrs.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    std::string_view key = strip_prefix(unicode::trim(attrs.substr(0, eq)));
    std::string_view rest = unicode::trim_start(attrs.substr(eq + 1));
    if (rest.empty()) return std::nullopt;
    std::string_view value;
    if (rest[0] == '"' || rest[0] == '\'') {
      std::size_t close = rest.find(rest[0], 1);
      if (close == std::string_view::npos) return std::nullopt;
      value = rest.substr(1, close - 1);
      attrs = rest.substr(close + 1);
    } else {
      std::size_t end = find_white(rest, 0);
      value = rest.substr(0, end);
      attrs = rest.substr(end);
    }
    if (key == name) return unescape(value);
  }
}

CowStr unescape(std::string_view text) {
  const void* first = std::memchr(text.data(), '&', text.size());
  if (first == nullptr) return CowStr(text);

  std::string out;
  // Enough for the whole result, since each replacement is shorter than its reference.
  out.reserve(text.size());
  std::size_t i = 0;
  auto amp = static_cast<std::size_t>(static_cast<const char*>(first) - text.data());
  while (amp != std::string_view::npos) {
    out.append(text.substr(i, amp - i));
    // The name between "&" and ";" has at most 10 bytes.
    std::size_t semi = text.substr(amp + 1, 11).find(';');
    if (semi != std::string_view::npos && append_reference(out, text.substr(amp + 1, semi))) {
      // semi counts from amp + 1, so this lands after the ";": in "a&lt;b" amp is 1, semi is 2 and
      // i becomes 5. Replaced text is not scanned again, so "&amp;lt;" gives "&lt;".
      i = amp + semi + 2;
    } else {
      // Only the "&" is copied, so a reference right after it is still found: "&&lt;" gives "&"
      // and then "<".
      out.push_back('&');
      i = amp + 1;
    }
    amp = text.find('&', i);
  }
  out.append(text.substr(i));
  return CowStr(std::move(out));
}

}  // namespace tolvane::xml
