/*
 * Reads JSON text into a tree of positioned Values, converts that tree to and from nlohmann's
 * type, and gives typed readers their checks and error wording. One Parser does the reading: the
 * parse functions run it over a text in one call, while Cursor drives it step by step. Its readers
 * share the p_ cursor, the line state and error_, and a false result means that error_ holds the
 * reason. The typed readers work on a finished tree afterwards and name the positions the parser
 * left in it. Writing appends to a caller's string and replaces malformed UTF-8 instead of
 * failing.
 */
#include "core/json_tree.h"
#include "core/json_stream.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <cmath>
#include <system_error>

#include <fmt/format.h>

#include "core/unicode.h"

namespace tolvane::json {

std::string dump(const Ordered& value, int indent) {
  // The `replace` handler turns invalid UTF-8 into U+FFFD, where nlohmann's default handler would
  // throw; `false` leaves non-ASCII characters unescaped.
  return value.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

// A linear search in which the first of several equal keys wins, since the parser keeps
// duplicates. The pointer goes into `members` and dies when that vector grows.
const Value* Value::find(std::string_view key) const {
  for (const auto& m : members)
    if (m.key == key) return &m.value;
  return nullptr;
}

namespace {

// Containers up to this many elements are reserved from the count scan.
constexpr std::size_t RESERVE_CAP = 4096;

// A strict reader of JSON text into a Value: a quick pass counts the
// elements of every container, then one parse builds each node in place.
// Line breaks can only stand in white space (strings refuse control
// characters), so the line is tracked there and a position costs a
// subtraction.
class Parser {
 public:
  // Containers nested `keep_depth` deep or more (the outermost is 0) are
  // checked and read as null instead of failing past MAX_DEPTH.
  explicit Parser(std::string_view text, const ItemSink* sink = nullptr, std::size_t keep_depth = MAX_DEPTH + 1,
                  bool count = true)
      : p_(text.data()), end_(text.data() + text.size()), begin_(text.data()), line_start_(text.data()),
        sink_(sink), keep_depth_(keep_depth) {
    // Without the count, counts_ stays empty, next_count answers 0 and containers simply grow as
    // they are read.
    if (count) count_elements(text);
  }

  // --- the cursor's steps (Cursor, json_stream.h) --------------------------

  bool cursor_peek(Kind& kind) {
    // Consumes white space only, so a peek can be repeated and the value is still there to read.
    // The first byte alone decides: `nonsense` peeks as null and fails when it is read.
    skip_ws();
    if (p_ == end_) return error_here("EOF while parsing a value");
    switch (*p_) {
      case 'n': kind = Kind::Null; return true;
      case 't':
      case 'f': kind = Kind::Bool; return true;
      case '"': kind = Kind::String; return true;
      case '[': kind = Kind::Array; return true;
      case '{': kind = Kind::Object; return true;
      default:
        if (*p_ == '-' || (*p_ >= '0' && *p_ <= '9')) {
          // The first character cannot tell an integer from a fraction, so a number of either sort
          // peeks as Float; the later read settles on Uint, Int or Float.
          kind = Kind::Float;
          return true;
        }
        return error_here("expected value");
    }
  }

  // The number of containers the cursor has entered is the depth of the value, so the nesting
  // limit spans both ways of reading.
  bool cursor_value(Value& out) { return value(out, cursor_open_.size()); }

  // A container checked to its end and dropped (its kind and end kept); a
  // scalar read whole.
  bool cursor_skip(Value& out) {
    skip_ws();
    if (p_ != end_ && (*p_ == '[' || *p_ == '{')) {
      // Noted before the skip, which moves p_ off the bracket and marks `out` as null.
      const Kind kind = *p_ == '[' ? Kind::Array : Kind::Object;
      if (!skip_container(out)) return false;
      out.kind = kind;
      return true;
    }
    return value(out, cursor_open_.size());
  }

  bool cursor_begin(char open) {
    skip_ws();
    if (p_ == end_ || *p_ != open) return error_here("expected value");
    // Checked before the bracket is consumed, so that the error points at the bracket that goes
    // too deep.
    if (!enter(cursor_open_.size())) return false;
    ++p_;
    cursor_open_.push_back(1);  // no element read yet
    return true;
  }

  // Another element follows (`more`), or the list closed.
  bool cursor_next_item(bool& more) {
    // The caller must read or skip the element after each `more`. On `[1,2]` the first call clears
    // the fresh flag and consumes nothing, the second steps over the comma, and the third meets
    // the bracket and closes the list. Calling again without reading the element finds neither
    // comma nor bracket and fails.
    skip_ws();
    if (cursor_open_.empty()) return error_here("expected value");  // no list entered
    if (cursor_open_.back() == 1) {
      // The first element's own read tells an end of the text, as in `array`.
      cursor_open_.back() = 0;
      if (p_ != end_ && *p_ == ']') return cursor_close(more);
      more = true;
      return true;
    }
    if (p_ == end_) return error_here("EOF while parsing a list");
    if (*p_ == ',') {
      ++p_;
      skip_ws();
      if (p_ != end_ && *p_ == ']') return error_here("trailing comma");
      more = true;
      return true;
    }
    if (*p_ != ']') return error_here("expected `,` or `]`");
    return cursor_close(more);
  }

  bool cursor_next_member(bool& more, std::string& key, Position& key_pos) {
    // Follows the same protocol as cursor_next_item, but also reads the key and its colon, leaving
    // p_ in front of the member's value.
    skip_ws();
    if (cursor_open_.empty()) return error_here("expected value");  // no object entered
    if (p_ == end_) return error_here("EOF while parsing an object");
    if (cursor_open_.back() == 1) {
      cursor_open_.back() = 0;
      if (*p_ == '}') return cursor_close(more);
    } else if (*p_ == ',') {
      ++p_;
      skip_ws();
      if (p_ != end_ && *p_ == '}') return error_here("trailing comma");
    } else if (*p_ == '}') {
      return cursor_close(more);
    } else {
      return error_here("expected `,` or `}`");
    }
    skip_ws();
    if (p_ == end_) return error_here("EOF while parsing an object");
    if (*p_ != '"') return error_here("key must be a string");
    if (!string(key)) return false;
    // The position is that of the key's closing quote: in `{"ab":1}` it is column 5.
    key_pos = pos_before(p_);
    skip_ws();
    if (p_ == end_) return error_here("EOF while parsing an object");
    if (*p_ != ':') return error_here("expected `:`");
    ++p_;
    more = true;
    return true;
  }

  // Meaningful once a next-item or next-member step has reported the end of its container.
  Position closed_at() const { return closed_at_; }
  std::size_t offset() const { return static_cast<std::size_t>(p_ - begin_); }

  // `depth` is the depth a container starting here would have, and its children get one more. A
  // scalar's position is its last character and a container's is its closing bracket, which is why
  // positions are set after reading.
  bool value(Value& out, std::size_t depth) {
    skip_ws();
    if (p_ == end_) return error_here("EOF while parsing a value");
    switch (*p_) {
      case 'n': return literal(out, "null", Kind::Null, false);
      case 't': return literal(out, "true", Kind::Bool, true);
      case 'f': return literal(out, "false", Kind::Bool, false);
      case '"':
        out.kind = Kind::String;
        if (!string(out.string)) return false;
        out.pos = pos_before(p_);
        return true;
      case '[': return array(out, depth);
      case '{': return object(out, depth);
      default:
        if (*p_ == '-' || (*p_ >= '0' && *p_ <= '9')) return number(out);
        return error_here("expected value");
    }
  }

  // After the value: only white space may follow.
  std::optional<Error> rest() {
    // The error points at the first stray character: column 3 for `1 x`.
    skip_ws();
    if (p_ == end_) return std::nullopt;
    return positioned("trailing characters", pos_of(p_));
  }

  // Only valid after a step has returned false, since it dereferences error_; the error is moved
  // out, so it can be taken once.
  Error take_error() { return std::move(*error_); }

 private:
  static bool is_ws(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

  void skip_ws() {
    while (p_ != end_ && is_ws(*p_)) {
      // Only a line feed starts a new line, so a CR LF pair counts once.
      if (*p_ == '\n') {
        ++line_;
        line_start_ = p_ + 1;
      }
      ++p_;
    }
  }

  // 1-based column of the character at `c` (on the current line).
  Position pos_of(const char* c) const {
    // Columns count bytes, not characters: a two-byte letter advances the column by two.
    return Position{line_, static_cast<std::uint32_t>(c - line_start_ + 1)};
  }
  // Position of the character just before `c`.
  Position pos_before(const char* c) const {
    // Without the `+ 1` the result names the previous byte. At the very start of a line that gives
    // column 0, as for an empty text.
    return Position{line_, static_cast<std::uint32_t>(c - line_start_)};
  }

  static Error positioned(std::string_view message, Position pos) {
    return Error(fmt::format("{} at line {} column {}", message, pos.line, pos.column));
  }
  bool error_at(std::string_view message, Position pos) {
    error_ = positioned(message, pos);
    return false;
  }
  // At the current character, or at the end of the text.
  bool error_here(std::string_view message) {
    // At the end there is no current character, so the last one is named: an unfinished `[1` fails
    // at column 2.
    return error_at(message, p_ == end_ ? pos_before(p_) : pos_of(p_));
  }

  // Compares byte by byte so that the error falls on the first wrong character, while a text that
  // stops early is an end-of-text error. What follows the word is left to the caller: `nullx`
  // reads as null and then fails on the `x`.
  bool literal(Value& out, std::string_view word, Kind kind, bool b) {
    for (char c : word) {
      if (p_ == end_) return error_here("EOF while parsing a value");
      if (*p_ != c) return error_here("expected ident");
      ++p_;
    }
    out.kind = kind;
    if (kind == Kind::Bool) out.boolean = b;
    out.pos = pos_before(p_);
    return true;
  }

  // Checks the JSON grammar by hand while adding up the integer part, then picks the kind. An
  // integer that fits in 64 bits is taken from `magnitude`; anything else has its whole token
  // converted again as a double.
  bool number(Value& out) {
    const char* first = p_;
    bool negative = *p_ == '-';
    if (negative) ++p_;
    if (p_ == end_) return error_here("EOF while parsing a value");
    if (*p_ < '0' || *p_ > '9') return error_here("invalid number");
    const char* digits = p_;
    std::uint64_t magnitude = 0;
    bool overflow = false;
    if (*p_ == '0') {
      ++p_;
      // JSON forbids leading zeros, so `01` fails here while `0`, `0.5` and `0e1` go on.
      if (p_ != end_ && *p_ >= '0' && *p_ <= '9') return error_here("invalid number");
    } else {
      while (p_ != end_ && *p_ >= '0' && *p_ <= '9') {
        auto d = static_cast<std::uint64_t>(*p_ - '0');
        // Once set, the flag stays set and the wrapped magnitude is not used. The loop still runs
        // on, because the token has to be consumed to its last digit.
        overflow |= __builtin_mul_overflow(magnitude, 10u, &magnitude);
        overflow |= __builtin_add_overflow(magnitude, d, &magnitude);
        ++p_;
      }
    }
    bool is_float = false;
    if (p_ != end_ && *p_ == '.') {
      is_float = true;
      ++p_;
      // At least one digit must follow the point, so `1.` is refused.
      if (p_ == end_ || *p_ < '0' || *p_ > '9') return error_here(p_ == end_ ? "EOF while parsing a value" : "invalid number");
      while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    }
    bool negative_exponent = false;
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      is_float = true;
      ++p_;
      // Steps over either sign but remembers only a minus.
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) negative_exponent = *p_++ == '-';
      if (p_ == end_ || *p_ < '0' || *p_ > '9') return error_here(p_ == end_ ? "EOF while parsing a value" : "invalid number");
      while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    }
    out.pos = pos_before(p_);
    if (!is_float && !overflow) {
      // `-0` lands here as well and becomes the unsigned 0, so Int is left for numbers below zero.
      if (!negative || magnitude == 0) {
        out.kind = Kind::Uint;
        out.unsigned_ = magnitude;
        return true;
      }
      // The bound includes 2^63 itself, because -9223372036854775808 still fits. Negating in
      // unsigned arithmetic avoids signed overflow for that value; one further below zero becomes
      // a float.
      if (magnitude <= std::uint64_t{1} << 63) {
        out.kind = Kind::Int;
        out.integer = static_cast<std::int64_t>(0 - magnitude);
        return true;
      }
    }
    // Fractions, exponents and integers beyond 64 bits are floats.
    double x = 0;
    // from_chars takes no notice of the locale, so the decimal point is a dot whatever the program
    // has set.
    auto [end, ec] = std::from_chars(first, p_, x);
    if (ec == std::errc::result_out_of_range) {
      bool tiny = negative_exponent || (p_ - digits > 0 && *digits == '0');
      if (!tiny) return error_at("number out of range", out.pos);
      x = negative ? -0.0 : 0.0;
    } else if (ec != std::errc() || end != p_) {
      return error_at("invalid number", out.pos);
    }
    out.kind = Kind::Float;
    out.number = x;
    return true;
  }

  static int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // Reads exactly four digits, most significant first, and leaves p_ after them: for `00e9` the
  // result runs 0, 0, 0xE, 0xE9.
  bool hex4(std::uint32_t& out) {
    out = 0;
    for (int i = 0; i < 4; ++i) {
      if (p_ == end_) return error_here("EOF while parsing a string");
      int d = hex_digit(*p_);
      if (d < 0) return error_here("invalid escape");
      out = out << 4 | static_cast<std::uint32_t>(d);
      ++p_;
    }
    return true;
  }

  // The caller has already combined or refused surrogates, so `c` is a code point up to 0x10FFFF.
  // U+00E9 takes two bytes: 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
  static void append_utf8(std::string& s, std::uint32_t c) {
    if (c < 0x80) {
      s += static_cast<char>(c);
    } else if (c < 0x800) {
      s += static_cast<char>(0xC0 | (c >> 6));
      s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      s += static_cast<char>(0xE0 | (c >> 12));
      s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      s += static_cast<char>(0xF0 | (c >> 18));
      s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (c & 0x3F));
    }
  }

  // Length of the valid UTF-8 sequence at p_ (a byte >= 0x80), or 0.
  std::size_t utf8_sequence() const {
    // Past the end this answers 0, which is no continuation byte, so a sequence cut off by the end
    // of the text fails the ordinary tests and needs no length check.
    auto byte = [&](std::size_t i) -> unsigned {
      return p_ + i < end_ ? static_cast<unsigned char>(p_[i]) : 0u;
    };
    unsigned b0 = byte(0);
    auto cont = [&](unsigned b) { return (b & 0xC0) == 0x80; };
    // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII.
    if (b0 >= 0xC2 && b0 <= 0xDF) return cont(byte(1)) ? 2 : 0;
    if (b0 >= 0xE0 && b0 <= 0xEF) {
      unsigned b1 = byte(1);
      // Below 0xA0 the sequence would be an overlong form of a code point that fits in two bytes.
      if (b0 == 0xE0 && b1 < 0xA0) return 0;
      if (b0 == 0xED && b1 > 0x9F) return 0;  // surrogates
      return cont(b1) && cont(byte(2)) ? 3 : 0;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
      unsigned b1 = byte(1);
      // The second byte keeps the code point in range: under 0x90 after 0xF0 it is overlong, and
      // over 0x8F after 0xF4 it lies beyond U+10FFFF.
      if (b0 == 0xF0 && b1 < 0x90) return 0;
      if (b0 == 0xF4 && b1 > 0x8F) return 0;
      return cont(b1) && cont(byte(2)) && cont(byte(3)) ? 4 : 0;
    }
    return 0;
  }

  // The end of the run of bytes from `p` that a string holds as they are
  // (no quote, backslash, control or non-ASCII byte), eight at a time.
  static const char* plain_run(const char* p, const char* end) {
    constexpr std::uint64_t ONES = 0x0101010101010101ull;
    constexpr std::uint64_t HIGH = 0x8080808080808080ull;
    // Nonzero exactly when some byte of `v` is zero: 0x00 - 0x01 borrows to 0xFF, and ~0x00 keeps
    // its top bit. The borrow may also mark a higher byte, so the result says whether there is a
    // hit but not where.
    auto has_zero = [](std::uint64_t v) { return (v - ONES) & ~v & HIGH; };
    while (end - p >= 8) {
      std::uint64_t w;
      // Copied with memcpy because `p` need not be aligned for an eight-byte load.
      std::memcpy(&w, p, 8);
      // XOR with a repeated character makes its matches zero bytes. The last term finds control
      // characters: for a line feed, 0x0A - 0x20 gives 0xEA with the top bit set, which ~0x0A lets
      // through.
      std::uint64_t special = (w & HIGH) | has_zero(w ^ (ONES * '"')) | has_zero(w ^ (ONES * '\\')) |
                              ((w - ONES * 0x20) & ~w & HIGH);
      if (special) break;
      p += 8;
    }
    // Handles the last few bytes as well as a word flagged above, where it finds the exact byte
    // that ends the run.
    while (p != end) {
      auto c = static_cast<unsigned char>(*p);
      if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
      ++p;
    }
    return p;
  }

  // The first quote or backslash at or after `p`, or `end`.
  static const char* quote_or_backslash(const char* p, const char* end) {
    // Uses the zero-byte test of plain_run, for just the two characters that matter to the count
    // scan; control and non-ASCII bytes inside a string are passed over.
    constexpr std::uint64_t ONES = 0x0101010101010101ull;
    constexpr std::uint64_t HIGH = 0x8080808080808080ull;
    auto has_zero = [](std::uint64_t v) { return (v - ONES) & ~v & HIGH; };
    while (end - p >= 8) {
      std::uint64_t w;
      std::memcpy(&w, p, 8);
      if (has_zero(w ^ (ONES * '"')) | has_zero(w ^ (ONES * '\\'))) break;
      p += 8;
    }
    while (p != end && *p != '"' && *p != '\\') ++p;
    return p;
  }

  // p_ at the opening quote; leaves p_ after the closing one.
  bool string(std::string& out) {
    // Alternates between copying a plain run in one append and handling the single byte that
    // stopped it. On failure `out` holds the part read so far.
    ++p_;
    out.clear();
    for (;;) {
      const char* run = p_;
      p_ = plain_run(p_, end_);
      out.append(run, p_);
      if (p_ == end_) return error_here("EOF while parsing a string");
      auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c < 0x20) return error_here("control character (\\u0000-\\u001F) found while parsing a string");
      if (c >= 0x80) {
        std::size_t n = utf8_sequence();
        if (n == 0) return error_here("invalid unicode code point");
        out.append(p_, n);
        p_ += n;
        continue;
      }
      // A backslash.
      ++p_;
      if (p_ == end_) return error_here("EOF while parsing a string");
      // Consumed before it is judged, so the default case steps back to let the error point at the
      // unknown letter.
      char e = *p_++;
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          std::uint32_t c1 = 0;
          if (!hex4(c1)) return false;
          // A low surrogate can only be the second half of a pair, so meeting one first is an
          // error.
          if (c1 >= 0xDC00 && c1 <= 0xDFFF) return error_here("lone leading surrogate in hex escape");
          if (c1 >= 0xD800 && c1 <= 0xDBFF) {
            if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u')
              return error_here("unexpected end of hex escape");
            p_ += 2;
            std::uint32_t c2 = 0;
            if (!hex4(c2)) return false;
            if (c2 < 0xDC00 || c2 > 0xDFFF) return error_here("lone leading surrogate in hex escape");
            // Each half carries ten bits: for D83D DE00 this is 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            c1 = 0x10000 + ((c1 - 0xD800) << 10) + (c2 - 0xDC00);
          }
          append_utf8(out, c1);
          break;
        }
        default:
          --p_;
          return error_here("invalid escape");
      }
    }
  }

  bool enter(std::size_t depth) {
    // Depths 0 to MAX_DEPTH - 1 pass, which bounds the recursion between value(), array() and
    // object() and with it the use of the stack.
    if (depth >= MAX_DEPTH) return error_here("recursion limit exceeded");
    return true;
  }

  // The container at p_ checked to its end without building it: a stack of
  // its open brackets stands in for recursion, a byte a level, so any depth
  // the text holds is read. It reads as null.
  bool skip_container(Value& out) {
    // Each bracket takes its entry of the count scan, so the containers
    // after this one are reserved from their own counts.
    std::string open(1, *p_++);
    ++next_container_;
    std::string key;
    Value scalar;
    bool element = true;   // an element (or the close) comes next
    bool may_close = true;  // no comma before it
    for (;;) {
      skip_ws();
      // Worked out again on each turn because the innermost container changes; a `]` that meets an
      // open `{` is therefore an error.
      const bool list = open.back() == '[';
      const char close = list ? ']' : '}';
      if (p_ == end_) return error_here(list ? "EOF while parsing a list" : "EOF while parsing an object");
      if (element) {
        if (may_close && *p_ == close) {
          ++p_;
          open.pop_back();
          // An empty stack means that the outermost container has closed. Otherwise the one just
          // closed was an element of its parent, so a comma or the parent's own close comes next.
          if (open.empty()) break;
          element = false;
          continue;
        }
        if (!list) {
          if (*p_ != '"') return error_here("key must be a string");
          if (!string(key)) return false;
          skip_ws();
          if (p_ == end_) return error_here("EOF while parsing an object");
          if (*p_ != ':') return error_here("expected `:`");
          ++p_;
          skip_ws();
        }
        if (p_ != end_ && (*p_ == '[' || *p_ == '{')) {
          // Pushed instead of recursing. The new container may close at once, which its parent
          // could not do straight after a comma.
          open += *p_++;
          ++next_container_;
          may_close = true;
          continue;
        }
        // Brackets were taken above, so this reads a scalar only and the depth of 0 has no effect.
        // The result is thrown away; only its syntax matters.
        if (!value(scalar, 0)) return false;
        element = false;
        continue;
      }
      if (*p_ == ',') {
        ++p_;
        skip_ws();
        if (p_ != end_ && *p_ == close) return error_here("trailing comma");
        element = true;
        may_close = false;
        continue;
      }
      if (*p_ != close) return error_here(list ? "expected `,` or `]`" : "expected `,` or `}`");
      ++p_;
      open.pop_back();
      if (open.empty()) break;
    }
    out.kind = Kind::Null;
    out.pos = pos_before(p_);
    return true;
  }

  // What to reserve for the next container: its element count as the count
  // scan saw it, but never more than the rest of the text could hold (an
  // element and its comma take two bytes at least) nor more than RESERVE_CAP.
  // The scan does not validate, so `[` and megabytes of commas must not
  // reserve a tree node per comma; a longer container grows as it parses.
  std::size_t next_count() {
    // Reached when nothing was counted or when the scan gave up early; reserving nothing costs
    // only regrowth.
    if (next_container_ >= counts_.size()) return 0;
    const std::size_t counted = counts_[next_container_++];
    // p_ still stands on the opening bracket here: for `[1,2]` alone that leaves 5 bytes, so the
    // limit is 5 / 2 + 1 = 3 and the counted 2 is used.
    return std::min({counted, static_cast<std::size_t>(end_ - p_) / 2 + 1, RESERVE_CAP});
  }

  // A container is reserved at its size before its elements are parsed in
  // place, so a vector of the tree rarely grows or moves.
  bool array(Value& out, std::size_t depth) {
    // Tested before enter(), so that a pruned parse skips a deep container instead of failing on
    // it.
    if (depth >= keep_depth_) return skip_container(out);
    if (!enter(depth)) return false;
    out.kind = Kind::Array;
    // Taken before the streaming branch, since a streamed array must use up its entry too, or each
    // later container would get its neighbour's count.
    const std::size_t count = next_count();
    // Only arrays directly inside the outermost container are streamed; deeper ones belong to the
    // element handed to the sink.
    if (sink_ != nullptr && depth == 1) return streamed_array(out, depth);
    out.items.reserve(count);
    ++p_;
    skip_ws();
    if (p_ != end_ && *p_ == ']') {
      out.pos = pos_of(p_++);
      return true;
    }
    for (;;) {
      // Records which top-level element is being read, so that a streamed array inside it can tell
      // the sink where it belongs. The size before the append is the new element's index.
      if (depth == 0) slot_ = Slot{{}, out.items.size(), false};
      // The reference to the new element stays good during the recursive read, because nested
      // parsing grows only the child's own vectors.
      if (!value(out.items.emplace_back(), depth + 1)) return false;
      bool done = false;
      if (!list_next(out, done)) return false;
      if (done) return true;
    }
  }

  // After a list's element: on at a ",", done (with the list's position)
  // at its "]", false on anything else.
  bool list_next(Value& out, bool& done) {
    // Shared by the built and the streamed arrays, so both accept the same separators and set the
    // same end position.
    skip_ws();
    if (p_ == end_) return error_here("EOF while parsing a list");
    if (*p_ == ',') {
      ++p_;
      skip_ws();
      if (p_ != end_ && *p_ == ']') return error_here("trailing comma");
      done = false;
      return true;
    }
    if (*p_ != ']') return error_here("expected `,` or `]`");
    out.pos = pos_of(p_++);
    done = true;
    return true;
  }

  // An array whose elements go to the sink one by one, through one
  // element's worth of tree that is used again for each.
  bool streamed_array(Value& out, std::size_t depth) {
    // `out` keeps its Array kind and gets its end position but no items, so a streamed array looks
    // empty in the returned tree.
    const Slot slot = slot_;
    ++p_;
    skip_ws();
    if (p_ != end_ && *p_ == ']') {
      out.pos = pos_of(p_++);
      return true;
    }
    Value item;
    for (;;) {
      // Array and object readers append to what they are given, so the item must start out empty
      // or it would still hold the previous element's children.
      item = Value();
      if (!value(item, depth + 1)) return false;
      // The sink sees each element before the rest of the text is checked, so a later syntax error
      // does not take back what was delivered. An error from the sink ends the parse and is passed
      // on as it is.
      if (auto taken = (*sink_)(slot, item); !taken) {
        error_ = std::move(taken).error();
        return false;
      }
      bool done = false;
      if (!list_next(out, done)) return false;
      if (done) return true;
    }
  }

  // Members are kept in text order and duplicate keys are not refused here; that is left to the
  // readers of the tree.
  bool object(Value& out, std::size_t depth) {
    if (depth >= keep_depth_) return skip_container(out);
    if (!enter(depth)) return false;
    out.kind = Kind::Object;
    out.members.reserve(next_count());
    ++p_;
    skip_ws();
    if (p_ != end_ && *p_ == '}') {
      out.pos = pos_of(p_++);
      return true;
    }
    for (;;) {
      if (p_ == end_) return error_here("EOF while parsing an object");
      if (*p_ != '"') return error_here("key must be a string");
      Member& m = out.members.emplace_back();
      if (!string(m.key)) return false;
      m.key_pos = pos_before(p_);
      skip_ws();
      if (p_ == end_) return error_here("EOF while parsing an object");
      if (*p_ != ':') return error_here("expected `:`");
      ++p_;
      // The member has already been appended, hence the `- 1` for its index.
      if (depth == 0) slot_ = Slot{m.key, out.members.size() - 1, true};
      if (!value(m.value, depth + 1)) return false;
      skip_ws();
      if (p_ == end_) return error_here("EOF while parsing an object");
      if (*p_ == ',') {
        ++p_;
        skip_ws();
        if (p_ != end_ && *p_ == '}') return error_here("trailing comma");
        // Back at the top a quote is required, which is how a second comma in a row is caught.
        continue;
      }
      if (*p_ != '}') return error_here("expected `,` or `}`");
      out.pos = pos_of(p_++);
      return true;
    }
  }

  // One quick pass over the text that counts the elements of every
  // container in the order they open. It does not validate: on malformed
  // text a count may be off, which costs the parse a regrowth, never a fault.
  void count_elements(std::string_view text) {
    // For `{"a":[1,2],"b":[]}` the counts end as 2, 2 and 0: the object, then its two arrays in
    // the order they open. next_count relies on that same order.
    enum : std::uint8_t { OTHER, QUOTE, OPEN, COMMA, CLOSE };
    static constexpr auto CLASS = [] {
      std::array<std::uint8_t, 256> t{};
      t['"'] = QUOTE;
      t['['] = t['{'] = OPEN;
      t[','] = COMMA;
      t[']'] = t['}'] = CLOSE;
      return t;
    }();
    const char* p = text.data();
    const char* end = p + text.size();
    open_.clear();
    while (p != end) {
      switch (CLASS[static_cast<unsigned char>(*p++)]) {
        case OTHER:
          break;
        case QUOTE:
          // Past the closing quote; a backslash escapes the byte after it.
          for (;;) {
            p = quote_or_backslash(p, end);
            if (p == end) break;
            if (*p++ == '"') break;
            // Steps over the escaped byte unseen, so that the quote in `\"` does not end the
            // string.
            if (p != end) ++p;
          }
          break;
        case OPEN: {
          // Text nested this deep ends the scan; the counts gathered so far remain usable, and
          // containers after them reserve nothing.
          if (open_.size() > MAX_DEPTH) return;
          const char* q = p;
          while (q != end && is_ws(*q)) ++q;
          // Looks past white space for a close, because commas alone cannot tell `[ ]` from `[1]`.
          bool empty = q != end && (*q == ']' || *q == '}');
          open_.push_back(static_cast<std::uint32_t>(counts_.size()));
          // A container that is not empty holds one element more than it has commas, so its count
          // starts at 1.
          counts_.push_back(empty ? 0 : 1);
          break;
        }
        case COMMA:
          if (!open_.empty()) ++counts_[open_.back()];
          break;
        case CLOSE:
          if (!open_.empty()) open_.pop_back();
          break;
      }
    }
  }

  bool cursor_close(bool& more) {
    // Notes the bracket's position before stepping over it; the parent's flag is then on top again
    // and the parent's list carries on.
    closed_at_ = pos_of(p_++);
    cursor_open_.pop_back();
    more = false;
    return true;
  }

  // The next unread byte. Readers move it forward past what they accept, and on a failure it stays
  // near the fault.
  const char* p_;
  const char* end_;
  const char* begin_;
  Position closed_at_;
  // The cursor's open containers: 1 until the first element or member.
  std::vector<std::uint8_t> cursor_open_;
  // Changed only by skip_ws, together with line_start_; the two must move as a pair or columns
  // would be measured from the wrong line.
  std::uint32_t line_ = 1;
  const char* line_start_;
  // Set whenever a reader returns false, either with a syntax error or with the sink's own.
  std::optional<Error> error_;
  // Element counts in the order containers open, filled before the parse starts.
  std::vector<std::uint32_t> counts_;
  // Used by the count scan alone: indices into counts_ of the containers it is currently inside.
  std::vector<std::uint32_t> open_;
  // The entry of counts_ for the next bracket the parse meets. Each container must advance it
  // once, whether it is built, streamed or skipped.
  std::size_t next_container_ = 0;
  // Null when the whole tree is built. The sink is not owned and must outlive the parse.
  const ItemSink* sink_ = nullptr;
  Slot slot_;
  std::size_t keep_depth_;
};

// A float as errors name it: the shortest digits that read back, never an
// exponent, ".0" after a whole number.
std::string float_text(double x) {
  if (!std::isfinite(x)) return std::isnan(x) ? "NaN" : (x < 0 ? "-inf" : "inf");
  char buf[64];
  // Without a precision, to_chars gives the shortest digits that read back to the same double, so
  // the rest only has to move the point.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  if (ec != std::errc()) return fmt::format("{}", x);
  std::string_view sci(buf, static_cast<std::size_t>(end - buf));
  bool negative = sci.front() == '-';
  if (negative) sci.remove_prefix(1);
  std::size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e))
    if (c != '.') digits += c;
  int exponent = 0;
  // from_chars does not accept a leading plus, so it is stepped over; a minus is parsed as part of
  // the number.
  std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+'), sci.data() + sci.size(), exponent);
  std::string out = negative ? "-" : "";
  auto n = static_cast<int>(digits.size());
  if (exponent >= 0) {
    // The digits end at or before the point, so zeros fill the gap: 100 is `1e+02`, which gives
    // "1", two zeros and ".0".
    if (exponent + 1 >= n) {
      out += digits;
      out.append(static_cast<std::size_t>(exponent + 1 - n), '0');
      out += ".0";
    } else {
      // The point falls inside the digits: 1234.5 has the digits 12345 and exponent 3, so four of
      // them go before it.
      out += digits.substr(0, static_cast<std::size_t>(exponent + 1));
      out += '.';
      out += digits.substr(static_cast<std::size_t>(exponent + 1));
    }
  } else {
    // 0.00125 is `1.25e-03`, so two zeros stand between the point and the digits 125.
    out += "0.";
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out += digits;
  }
  return out;
}

}  // namespace

// Text after the value does not fail the call: its error goes to `rest`, and the caller decides
// whether it matters.
Result<Value> parse_first(std::string_view text, std::optional<Error>& rest) {
  Parser parser(text);
  Value v;
  if (!parser.value(v, 0)) return fail(parser.take_error());
  rest = parser.rest();
  return v;
}

// Behaves as parse_first, except that arrays one level down pass through `sink` and come back
// empty in the tree.
Result<Value> parse_streaming(std::string_view text, std::optional<Error>& rest, const ItemSink& sink) {
  Parser parser(text, &sink);
  Value v;
  if (!parser.value(v, 0)) return fail(parser.take_error());
  rest = parser.rest();
  return v;
}

// Holds the parser behind a pointer, so that the Parser type stays private to this source.
// Counting is turned off, so opening a cursor does not run over the whole text first.
struct Cursor::State {
  explicit State(std::string_view text) : parser(text, nullptr, MAX_DEPTH + 1, false) {}
  Parser parser;
};

// The text is viewed and not copied, so it must outlive the cursor.
Cursor::Cursor(std::string_view text) : state_(std::make_unique<State>(text)) {}
// Defined here, where State is complete, because the unique_ptr needs the full type to destroy it.
Cursor::~Cursor() = default;

// A step that failed leaves the parser where it stopped: every later step
// gives the same error.
#define CURSOR_STEP(call)                                     \
  do {                                                        \
    if (failed_) return fail(*failed_);                       \
    if (!(call)) {                                            \
      failed_ = state_->parser.take_error();                  \
      return fail(*failed_);                                  \
    }                                                         \
  } while (false)

Result<Kind> Cursor::peek() {
  Kind kind = Kind::Null;
  CURSOR_STEP(state_->parser.cursor_peek(kind));
  return kind;
}

// Pass a fresh Value: containers are appended to its items or members without clearing them.
Result<void> Cursor::value(Value& out) {
  CURSOR_STEP(state_->parser.cursor_value(out));
  return {};
}

Result<void> Cursor::skip(Value* stub) {
  Value scratch;
  // The caller may want the kind and end position of what was skipped; otherwise they go into a
  // scratch value.
  Value& out = stub ? *stub : scratch;
  CURSOR_STEP(state_->parser.cursor_skip(out));
  return {};
}

Result<void> Cursor::begin_array() {
  CURSOR_STEP(state_->parser.cursor_begin('['));
  return {};
}

Result<void> Cursor::begin_object() {
  CURSOR_STEP(state_->parser.cursor_begin('{'));
  return {};
}

Result<bool> Cursor::next_item() {
  bool more = false;
  CURSOR_STEP(state_->parser.cursor_next_item(more));
  return more;
}

Result<bool> Cursor::next_member(std::string& key, Position& key_pos) {
  bool more = false;
  CURSOR_STEP(state_->parser.cursor_next_member(more, key, key_pos));
  return more;
}

#undef CURSOR_STEP

Position Cursor::closed_at() const { return state_->parser.closed_at(); }
std::size_t Cursor::offset() const { return state_->parser.offset(); }

std::optional<Error> Cursor::rest() {
  // Returns a copy, so the failure stays recorded and later steps still report it.
  if (failed_) return failed_;
  return state_->parser.rest();
}

Result<Value> parse_pruned(std::string_view text, std::size_t keep_depth) {
  // Capping the depth at MAX_DEPTH makes the skip take effect before the nesting limit can fail.
  // With a keep_depth of 1, `{"a":[1],"b":2}` gives a null `a` and a `b` of 2; with 0 the whole
  // object reads as null.
  Parser parser(text, nullptr, std::min(keep_depth, MAX_DEPTH));
  Value v;
  if (!parser.value(v, 0)) return fail(parser.take_error());
  if (auto rest = parser.rest()) return fail(std::move(*rest));
  return v;
}

Result<Value> parse(std::string_view text) {
  std::optional<Error> rest;
  Value v = TRY(parse_first(text, rest));
  // Unlike parse_first, this accepts nothing but white space after the value.
  if (rest) return fail(std::move(*rest));
  return v;
}

Value string_value(std::string s) {
  Value v;
  v.kind = Kind::String;
  v.string = std::move(s);
  return v;
}

// Copies the document level by level. No positions are set, since a document that is already
// parsed has none to give; discarded and binary values become null.
Value from_ordered(const Ordered& doc) {
  Value v;
  switch (doc.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
      break;
    case nlohmann::json::value_t::boolean:
      v.kind = Kind::Bool;
      v.boolean = doc.get<bool>();
      break;
    case nlohmann::json::value_t::number_integer: {
      auto n = doc.get<std::int64_t>();
      // Matches the parser's rule that Int is for negative numbers only, so readers meet the same
      // kinds from either source.
      if (n < 0) {
        v.kind = Kind::Int;
        v.integer = n;
      } else {
        v.kind = Kind::Uint;
        v.unsigned_ = static_cast<std::uint64_t>(n);
      }
      break;
    }
    case nlohmann::json::value_t::number_unsigned:
      v.kind = Kind::Uint;
      v.unsigned_ = doc.get<std::uint64_t>();
      break;
    case nlohmann::json::value_t::number_float:
      v.kind = Kind::Float;
      v.number = doc.get<double>();
      break;
    case nlohmann::json::value_t::string:
      v.kind = Kind::String;
      v.string = doc.get<std::string>();
      break;
    case nlohmann::json::value_t::array:
      v.kind = Kind::Array;
      for (const auto& item : doc) v.items.push_back(from_ordered(item));
      break;
    case nlohmann::json::value_t::object:
      v.kind = Kind::Object;
      for (auto it = doc.begin(); it != doc.end(); ++it)
        v.members.push_back(Member{it.key(), {}, from_ordered(it.value())});
      break;
    case nlohmann::json::value_t::binary:
      break;
  }
  return v;
}

Ordered to_ordered(const Value& v) {
  switch (v.kind) {
    case Kind::Null: return nullptr;
    case Kind::Bool: return v.boolean;
    case Kind::Int: return v.integer;
    case Kind::Uint: return v.unsigned_;
    case Kind::Float: return v.number;
    case Kind::String: return v.string;
    case Kind::Array: {
      Ordered out = Ordered::array();
      for (const auto& item : v.items) out.push_back(to_ordered(item));
      return out;
    }
    case Kind::Object: {
      Ordered out = Ordered::object();
      // Assignment by key means that the last of several duplicates wins here, whereas Value::find
      // returns the first.
      for (const auto& m : v.members) out[m.key] = to_ordered(m.value);
      return out;
    }
  }
  return nullptr;
}

// Names a value for the middle of an error message; dumping the string form escapes control
// characters, so the message stays on one line.
std::string describe(const Value& v) {
  switch (v.kind) {
    case Kind::Null: return "unit value";
    case Kind::Bool: return fmt::format("boolean `{}`", v.boolean);
    case Kind::Int: return fmt::format("integer `{}`", v.integer);
    case Kind::Uint: return fmt::format("integer `{}`", v.unsigned_);
    case Kind::Float: return fmt::format("floating point `{}`", float_text(v.number));
    case Kind::String: {
      // Quoted in errors: never more than 200 characters of it.
      std::size_t end = unicode::char_prefix(v.string, 200);
      if (end == v.string.size()) return fmt::format("string {}", dump(Ordered(v.string)));
      return fmt::format("string {}", dump(Ordered(v.string.substr(0, end) + "…")));
    }
    case Kind::Array: return "sequence";
    case Kind::Object: return "map";
  }
  return "value";
}

Error at(std::string message, Position pos) {
  // A value that did not come from text has no known position, and its message then stands without
  // one.
  if (pos.known()) message += fmt::format(" at line {} column {}", pos.line, pos.column);
  return Error(std::move(message));
}

Error invalid_type(const Value& v, std::string_view expected) {
  return at(fmt::format("invalid type: {}, expected {}", describe(v), expected), v.pos);
}

Error invalid_value(const Value& v, std::string_view expected) {
  return at(fmt::format("invalid value: {}, expected {}", describe(v), expected), v.pos);
}

Error missing_field(std::string_view name, Position pos) {
  return at(fmt::format("missing field `{}`", name), pos);
}

Error duplicate_field(std::string_view name, Position pos) {
  return at(fmt::format("duplicate field `{}`", name), pos);
}

namespace {

// The wording of the expected variants, by their number.
std::string expected_variants(std::span<const std::string_view> names) {
  // Three names give "expected one of `a`, `b`, `c`"; shorter lists have their own wording.
  if (names.empty()) return "there are no variants";
  if (names.size() == 1) return fmt::format("expected `{}`", names[0]);
  if (names.size() == 2) return fmt::format("expected `{}` or `{}`", names[0], names[1]);
  std::string list = "expected one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) list += ", ";
    list += '`';
    list += names[i];
    list += '`';
  }
  return list;
}

std::string unknown_variant_text(std::string_view got, std::span<const std::string_view> names) {
  return fmt::format("unknown variant `{}`, {}", got, expected_variants(names));
}

}  // namespace

Error unknown_variant(std::string_view got, std::span<const std::string_view> names, Position pos) {
  return at(unknown_variant_text(got, names), pos);
}

Error error_at(std::string message, Position pos, Form form) {
  // Only the text form reports positions; in the other forms one is dropped even if the value
  // carries it.
  if (form == Form::Text) return at(std::move(message), pos);
  return Error(std::move(message));
}

Error invalid_type(const Value& v, std::string_view expected, Form form) {
  return error_at(fmt::format("invalid type: {}, expected {}", describe(v), expected), v.pos, form);
}

Error invalid_value(const Value& v, std::string_view expected, Form form) {
  return error_at(fmt::format("invalid value: {}, expected {}", describe(v), expected), v.pos, form);
}

Error missing_field(std::string_view name, Position pos, Form form) {
  return error_at(fmt::format("missing field `{}`", name), pos, form);
}

Error duplicate_field(std::string_view name, Position pos, Form form) {
  return error_at(fmt::format("duplicate field `{}`", name), pos, form);
}

// `index` is the number of elements found, which is also the index of the first missing one; the
// position is that of the whole array.
Error short_array(std::string_view name, std::size_t index, std::size_t count, const Value& whole,
                  Form form) {
  return error_at(fmt::format("invalid length {}, expected struct {} with {} element{}", index, name,
                              count, count == 1 ? "" : "s"),
                  whole.pos, form);
}

// Requires more than `count` items, because the text form points at items[count], the first
// surplus element.
Error long_array(std::span<const Value> items, std::size_t count, Form form) {
  switch (form) {
    case Form::Text:
      return at("trailing characters", items[count].pos);
    case Form::Tree:
      return Error(fmt::format("invalid length {}, expected fewer elements in array", items.size()));
    case Form::Buffered:
      break;
  }
  return Error(fmt::format("invalid length {}, expected {} element{} in sequence", items.size(), count,
                           count == 1 ? "" : "s"));
}

// Gives the index of the variant in `names`, from either a plain string or a map with one key. The
// forms differ in what they accept as the map's content and in how errors are worded.
Result<std::size_t> read_enum(const Value& v, std::span<const std::string_view> names, Form form) {
  auto lookup = [&](std::string_view name, Position pos) -> Result<std::size_t> {
    for (std::size_t i = 0; i < names.size(); ++i)
      if (names[i] == name) return i;
    return fail(error_at(unknown_variant_text(name, names), pos, form));
  };
  if (v.kind == Kind::String) return lookup(v.string, v.pos);
  if (v.kind == Kind::Object) {
    if (form == Form::Text) {
      // Text allows exactly {"name": null}.
      if (v.members.empty()) return fail(at("expected value", v.pos));
      const Member& m = v.members.front();
      // The name is looked up before its content is examined, so an unknown variant is reported
      // ahead of a wrong value.
      std::size_t index = TRY(lookup(m.key, m.key_pos));
      if (!m.value.is_null()) return fail(invalid_type(m.value, "unit", form));
      // Surplus members are reported only once the first has passed, at the end of its value.
      if (v.members.size() > 1) return fail(at("expected value", m.value.pos));
      return index;
    }
    if (v.members.size() != 1)
      return fail(error_at("invalid value: map, expected map with a single key", v.pos, form));
    const Member& m = v.members.front();
    std::size_t index = TRY(lookup(m.key, m.key_pos));
    // A buffered unit variant may also be written as an empty map.
    bool unit = m.value.is_null() ||
                (form == Form::Buffered && m.value.is_object() && m.value.members.empty());
    if (!unit) return fail(invalid_type(m.value, "unit", form));
    return index;
  }
  if (form == Form::Text) return fail(at("expected value", v.pos));
  return fail(invalid_type(v, "string or map", form));
}

namespace {

// Escapes for the bytes below 0x20, as nlohmann's dump writes them.
constexpr std::string_view SHORT_ESCAPES[32] = {
    "\\u0000", "\\u0001", "\\u0002", "\\u0003", "\\u0004", "\\u0005", "\\u0006", "\\u0007",
    "\\b",     "\\t",     "\\n",     "\\u000b", "\\f",     "\\r",     "\\u000e", "\\u000f",
    "\\u0010", "\\u0011", "\\u0012", "\\u0013", "\\u0014", "\\u0015", "\\u0016", "\\u0017",
    "\\u0018", "\\u0019", "\\u001a", "\\u001b", "\\u001c", "\\u001d", "\\u001e", "\\u001f"};

// U+FFFD in UTF-8, written in place of malformed input.
constexpr std::string_view REPLACEMENT_UTF8 = "\xEF\xBF\xBD";

// Length of the valid UTF-8 sequence at s[i] (a byte >= 0x80), or the
// length of its maximal invalid prefix negated (at least one byte).
int utf8_run(std::string_view s, std::size_t i) {
  // Past the end this gives 0, which lies outside every allowed range, so a cut-off sequence
  // counts as invalid.
  auto byte = [&](std::size_t k) -> unsigned {
    return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u;
  };
  unsigned b0 = byte(0);
  // These bounds apply to the second byte alone, where overlong forms, surrogates and values past
  // U+10FFFF show themselves; the loop then widens them again.
  unsigned lo = 0x80, hi = 0xBF;
  int need;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    // Stray continuation bytes and bytes that can never lead a sequence are invalid one at a time.
    return -1;
  }
  for (int k = 1; k <= need; ++k) {
    unsigned b = byte(static_cast<std::size_t>(k));
    // The lead and k - 1 further bytes were good: E2 82 41 gives -2, so one replacement covers two
    // bytes and the 41 is read again as a letter.
    if (b < lo || b > hi) return -k;
    lo = 0x80;
    hi = 0xBF;
  }
  return need + 1;
}

}  // namespace

void write_string(std::string& out, std::string_view s) {
  // Appends to `out`, copying stretches that need no escape in one go and then dealing with the
  // byte that ended them. Valid non-ASCII text is written as it is.
  out += '"';
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t run = i;
    while (i < s.size()) {
      auto c = static_cast<unsigned char>(s[i]);
      if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
      ++i;
    }
    out.append(s.data() + run, i - run);
    if (i == s.size()) break;
    auto c = static_cast<unsigned char>(s[i]);
    if (c == '"') {
      out += "\\\"";
      ++i;
    } else if (c == '\\') {
      out += "\\\\";
      ++i;
    } else if (c < 0x20) {
      out += SHORT_ESCAPES[c];
      ++i;
    } else {
      int n = utf8_run(s, i);
      if (n > 0) {
        out.append(s.data() + i, static_cast<std::size_t>(n));
        i += static_cast<std::size_t>(n);
      } else {
        out += REPLACEMENT_UTF8;
        // At least one byte is passed over, so the loop always moves forward.
        i += static_cast<std::size_t>(-n);
      }
    }
  }
  out += '"';
}

void write_uint(std::string& out, std::uint64_t n) {
  // The largest 64-bit value, 18446744073709551615, has 20 digits, so the conversion cannot run
  // out of room and its error code can be ignored.
  char buf[20];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
  (void)ec;
  out.append(buf, end);
}

Result<std::string> read_string(const Value& v) {
  if (v.kind != Kind::String) return fail(invalid_type(v, "a string"));
  return v.string;
}

Result<bool> read_bool(const Value& v) {
  if (v.kind != Kind::Bool) return fail(invalid_type(v, "a boolean"));
  return v.boolean;
}

// Accepts integers as well, since `1` in the text is read as Uint and not as Float; beyond 2^53
// the conversion may round.
Result<double> read_f64(const Value& v) {
  switch (v.kind) {
    case Kind::Float: return v.number;
    case Kind::Int: return static_cast<double>(v.integer);
    case Kind::Uint: return static_cast<double>(v.unsigned_);
    default: return fail(invalid_type(v, "f64"));
  }
}

Result<std::int64_t> read_i64(const Value& v) {
  if (v.kind == Kind::Int) return v.integer;
  if (v.kind == Kind::Uint) {
    // Non-negative numbers arrive as Uint, so the range check belongs here; too large a number is
    // an invalid value, while a float such as `1.0` is an invalid type.
    if (v.unsigned_ > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return fail(invalid_value(v, "i64"));
    return static_cast<std::int64_t>(v.unsigned_);
  }
  return fail(invalid_type(v, "i64"));
}

Result<std::vector<std::string>> read_strings(const Value& v) {
  if (v.kind != Kind::Array) return fail(invalid_type(v, "a sequence"));
  std::vector<std::string> out;
  out.reserve(v.items.size());
  // The first item that is not a string ends the read with that item's error, and the partial list
  // is dropped.
  for (const auto& item : v.items) out.push_back(TRY(read_string(item)));
  return out;
}

Result<std::size_t> read_variant(const Value& v, std::span<const std::string_view> names) {
  // Stricter than read_enum: a map with a single key is refused.
  if (v.kind != Kind::String) return fail(invalid_type(v, "variant identifier"));
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == v.string) return i;
  return fail(unknown_variant(v.string, names, v.pos));
}

// Runs each field's reader in the order of the text, so when a later member fails, earlier targets
// have already been written. Members that match no field are ignored, even when repeated.
Result<void> read_struct(const Value& v, std::string_view expecting, std::span<const Field> fields) {
  if (v.kind != Kind::Object) return fail(invalid_type(v, expecting));
  // Records have a handful of fields: a small flag array beats a hash set.
  std::vector<bool> seen(fields.size(), false);
  for (const auto& m : v.members) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].name != m.key) continue;
      if (seen[i]) return fail(duplicate_field(m.key, m.key_pos));
      seen[i] = true;
      TRY(fields[i].read(m.value));
      // Field names are expected to be distinct: only the first match is read, so a second field
      // of the same name would count as missing if required.
      break;
    }
  }
  // Runs after all members, so a bad value is reported before a missing one; of several missing
  // fields, the first in `fields` is named.
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (fields[i].required && !seen[i]) return fail(missing_field(fields[i].name, v.pos));
  return {};
}

Field string_field(std::string_view name, std::string& out, bool required) {
  // The reader captures `out` by reference, so the target must outlive the Field. A value of the
  // wrong type returns before the assignment and leaves it unchanged.
  return Field{name, required, [&out](const Value& v) -> Result<void> {
                 out = TRY(read_string(v));
                 return {};
               }};
}

Field bool_field(std::string_view name, bool& out, bool required) {
  return Field{name, required, [&out](const Value& v) -> Result<void> {
                 out = TRY(read_bool(v));
                 return {};
               }};
}

Field optional_string_field(std::string_view name, std::optional<std::string>& out) {
  // An explicit null clears the target, whereas an absent member never calls this reader and
  // leaves the target as it was.
  return Field{name, false, [&out](const Value& v) -> Result<void> {
                 if (v.is_null()) {
                   out.reset();
                   return {};
                 }
                 out = TRY(read_string(v));
                 return {};
               }};
}

}  // namespace tolvane::json
