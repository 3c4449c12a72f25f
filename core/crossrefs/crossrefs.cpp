#include "core/crossrefs/crossrefs.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include "core/scripture/bundled.h"
#include "core/scripture/format.h"
#include "core/once.h"
#include "core/unicode.h"

namespace tolvane::crossrefs {
namespace {

constexpr std::string_view MAGIC = "tolvane-crossrefs 1";

// Next line of `text` from `pos`; a CR right before the LF is dropped and
// nothing follows a final LF.
bool next_line(std::string_view text, std::size_t& pos, std::string_view& line) {
  if (pos >= text.size()) return false;
  std::size_t nl = text.find('\n', pos);
  std::size_t end = nl == std::string_view::npos ? text.size() : nl;
  line = text.substr(pos, end - pos);
  if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
  pos = nl == std::string_view::npos ? text.size() : nl + 1;
  return true;
}

// A decimal number of at most 255 with an optional leading "+", read from
// s[i], which is left after its last digit.
std::optional<unsigned> small_number(std::string_view s, std::size_t& i) {
  if (i < s.size() && s[i] == '+') ++i;
  std::size_t start = i;
  unsigned v = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    v = v * 10 + static_cast<unsigned>(s[i] - '0');
    if (v > 255) return std::nullopt;
    ++i;
  }
  if (i == start) return std::nullopt;
  return v;
}

// "B.C.V" at s[i] with B the 0-based book, checked against the KJV grid,
// packed as B << 16 | C << 8 | V (0 when invalid: no verse 0 is valid); i
// is left after the verse number. A packed number rather than an optional
// VerseRef keeps the hot loop free of byte-wise stores and reloads.
std::uint32_t verse_key(std::string_view s, std::size_t& i) {
  auto b = small_number(s, i);
  if (!b || i >= s.size() || s[i++] != '.') return 0;
  auto c = small_number(s, i);
  if (!c || i >= s.size() || s[i++] != '.') return 0;
  auto v = small_number(s, i);
  if (!v || *b >= books::BOOKS.size() || *c == 0 || *c > books::BOOKS[*b].chapters) return 0;
  if (*v == 0 || *v > books::KJV_VERSES[books::FIRST_CHAPTER[*b] + *c - 1]) return 0;
  return *b << 16 | *c << 8 | *v;
}

books::VerseRef unpack(std::uint32_t key) {
  return books::VerseRef{books::BookId(static_cast<std::uint8_t>(key >> 16)),
                         static_cast<std::uint8_t>(key >> 8), static_cast<std::uint8_t>(key)};
}

// A signed 32-bit decimal: optional sign, then digits only.
Result<std::int32_t> votes(std::string_view s) {
  bool negative = false;
  std::string_view digits = s;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (s.empty()) return fail("cannot parse integer from empty string");
  if (digits.empty()) return fail("invalid digit found in string");
  // Digit by digit, so the first fault met is the one reported.
  std::int64_t v = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return fail("invalid digit found in string");
    v = v * 10 + (negative ? -(c - '0') : (c - '0'));
    if (v > std::numeric_limits<std::int32_t>::max())
      return fail("number too large to fit in target type");
    if (v < std::numeric_limits<std::int32_t>::min())
      return fail("number too small to fit in target type");
  }
  return static_cast<std::int32_t>(v);
}

// The bundled text is ASCII: eight bytes at a time settles it.
bool is_ascii(std::string_view s) {
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t chunk;
    std::memcpy(&chunk, s.data() + i, 8);
    if (chunk & 0x8080808080808080ULL) return false;
  }
  for (; i < s.size(); ++i)
    if (static_cast<unsigned char>(s[i]) >= 0x80) return false;
  return true;
}

std::size_t first_invalid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t at = i;
    char32_t c = unicode::next_char(s, i);
    if (c == unicode::REPLACEMENT && s.substr(at, 3) != "\xEF\xBF\xBD") return at;
  }
  return std::string_view::npos;
}

// The common line, a well-formed link, read in place: on success the link
// is appended and the start of the next line returned. Anything unusual is
// left to the line-by-line reader, which also words the errors.
std::optional<std::size_t> fast_link(std::string_view text, std::size_t i, std::uint32_t head,
                                     std::vector<Link>& links) {
  std::uint32_t first = verse_key(text, i);
  if (first == 0 || i >= text.size()) return std::nullopt;
  std::uint32_t last = first;
  if (text[i] == '-') {
    last = verse_key(text, ++i);
    if (last == 0 || i >= text.size()) return std::nullopt;
  }
  if (text[i++] != '\t' || i >= text.size()) return std::nullopt;
  bool negative = text[i] == '-';
  if (negative || text[i] == '+') ++i;
  std::size_t digits = i;
  std::int64_t v = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    v = v * 10 + (text[i++] - '0');
    if (v > std::int64_t{1} << 31) return std::nullopt;
  }
  if (i == digits) return std::nullopt;
  if (negative) v = -v;
  if (v > std::numeric_limits<std::int32_t>::max() || v < std::numeric_limits<std::int32_t>::min())
    return std::nullopt;
  if (i < text.size()) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    if (text[i] != '\n') return std::nullopt;
    ++i;
  }
  links.push_back(Link{unpack(head), unpack(first), unpack(last), static_cast<std::int32_t>(v)});
  return i;
}

}  // namespace

Result<CrossRefs> CrossRefs::parse(std::string_view text) {
  std::size_t pos = 0;
  std::string_view line;
  if (!next_line(text, pos, line) || line != MAGIC) return fail("not a cross-reference file");

  CrossRefs out;
  // About 11.6 bytes a line in the bundled text; a guess, not a bound.
  out.links_.reserve(text.size() / 12);
  std::uint32_t head = 0;
  while (pos < text.size()) {
    if (head != 0 && text[pos] != '=') {
      if (auto next = fast_link(text, pos, head, out.links_)) {
        pos = *next;
        continue;
      }
    }
    next_line(text, pos, line);
    if (!line.empty() && line.front() == '=') {
      std::size_t i = 1;
      std::uint32_t key = verse_key(line, i);
      if (key == 0 || i != line.size()) return fail("bad verse line {}", line);
      if (key <= head) return fail("verses out of order at {}", line);
      head = key;
      continue;
    }
    if (head == 0) return fail("a link before the first verse");
    // "first[-last]" TAB votes, read left to right.
    std::size_t i = 0;
    std::uint32_t first = verse_key(line, i);
    std::uint32_t last = first;
    if (first != 0 && i < line.size() && line[i] == '-') {
      ++i;
      last = verse_key(line, i);
    }
    if (first == 0 || last == 0 || i >= line.size() || line[i] != '\t') return fail("bad link {}", line);
    auto count = votes(line.substr(i + 1));
    if (!count) return fail(std::move(count).error().context(fmt::format("bad link {}", line)));
    out.links_.push_back(Link{unpack(head), unpack(first), unpack(last), *count});
  }
  out.links_.shrink_to_fit();
  return out;
}

Result<CrossRefs> CrossRefs::decode(std::span<const std::uint8_t> bytes) {
  auto raw = format::decompress_all(bytes);
  if (!raw) return fail(std::move(raw).error().context("decompressing the cross-references"));
  std::string_view text(reinterpret_cast<const char*>(raw->data()), raw->size());
  if (!is_ascii(text) && !unicode::is_valid_utf8(text)) {
    return fail(Error(fmt::format("invalid UTF-8 at byte {}", first_invalid_utf8(text)))
                    .context("the cross-references aren't UTF-8"));
  }
  return parse(text);
}

Result<const CrossRefs*> CrossRefs::bundled() {
  static OnceCell<CrossRefs> cell;
  return cell.get_or_try_init([]() -> Result<CrossRefs> {
    return decode(TRY(bundled::data_bytes(BUNDLED_PATH)));
  });
}

std::span<const Link> CrossRefs::from_range(books::VerseRef first, books::VerseRef last) const {
  auto by_from = [](const Link& l, const books::VerseRef& v) { return l.from < v; };
  auto start = std::lower_bound(links_.begin(), links_.end(), first, by_from);
  auto end = std::upper_bound(links_.begin(), links_.end(), last,
                              [](const books::VerseRef& v, const Link& l) { return v < l.from; });
  if (end <= start) return {};
  return {start, end};
}

}  // namespace tolvane::crossrefs
