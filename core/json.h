#pragma once
// The one JSON layer. Writing goes through nlohmann's ordered_json so keys
// keep the order they are set in; this header only names that type, and
// core/json_tree.h completes it (with the writers that build one), since
// the library is heavy to compile and most callers never touch it. Reading
// goes through `parse`, which keeps what a plain DOM loses (repeated keys,
// integer versus float, where each value ends) so record readers can
// report exact, positioned errors: "missing field `id` at line 1 column 40".

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/error.h"

namespace tolvane::json {

using Ordered = nlohmann::ordered_json;

// Compact (indent < 0) or indented text; invalid UTF-8 is replaced, never thrown.
std::string dump(const Ordered& value, int indent = -1);

// 1-based line and column of a value's last character; line 0 for values
// that did not come from text.
struct Position {
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  bool known() const { return line != 0; }
};

enum class Kind : std::uint8_t { Null, Bool, Int, Uint, Float, String, Array, Object };

struct Member;

struct Value {
  Kind kind = Kind::Null;
  // The scalar of `kind`; the others read as zero while it is zero.
  union {
    std::uint64_t unsigned_ = 0;  // Uint: integers from 0 up
    std::int64_t integer;         // Int: negative integers
    double number;                // Float
    bool boolean;                 // Bool
  };
  std::string string;
  std::vector<Value> items;     // Array
  std::vector<Member> members;  // Object, in document order, repeated keys kept
  Position pos;  // the value's last character

  // Provided, so that a new value is built field by field rather than
  // zero-filled first: parsing makes tens of thousands of them. Defined
  // after `Member`, which `members` needs complete.
  Value();

  bool is_null() const { return kind == Kind::Null; }
  bool is_object() const { return kind == Kind::Object; }
  bool is_array() const { return kind == Kind::Array; }
  bool is_string() const { return kind == Kind::String; }
  bool is_integer() const { return kind == Kind::Int || kind == Kind::Uint; }
  // The first member with this key, or nullptr.
  const Value* find(std::string_view key) const;
};

struct Member {
  std::string key;
  Position key_pos;
  Value value;

  Member() {}
  Member(std::string k, Position at, Value v) : key(std::move(k)), key_pos(at), value(std::move(v)) {}
};

inline Value::Value() {}

// How deep `parse` builds containers.
inline constexpr std::size_t MAX_DEPTH = 128;

// Parses one JSON document (strict: no comments, no trailing text, nesting
// at most MAX_DEPTH deep). Texts of syntax errors end in " at line {} column {}".
Result<Value> parse(std::string_view text);
// The same for a reader that skips what it does not know: a container
// nested `keep_depth` deep or more (the outermost is at 0; at most
// MAX_DEPTH) is checked to its end at whatever depth, but not kept: it
// reads as null.
Result<Value> parse_pruned(std::string_view text, std::size_t keep_depth);
// The same, except that anything but white space after the value is left in
// `rest` ("trailing characters at line {} column {}") instead of failing, so
// a reader can report a fault inside the value first.
Result<Value> parse_first(std::string_view text, std::optional<Error>& rest);

Value string_value(std::string s);

// A value built from an nlohmann document, without positions.
Value from_ordered(const Ordered& doc);
Ordered to_ordered(const Value& value);

// --- error texts -----------------------------------------------------------

// How a found value is named in errors: "integer `5`", "floating point `5.0`",
// "string \"x\"", "boolean `true`", "unit value", "sequence", "map".
std::string describe(const Value& value);
Error invalid_type(const Value& value, std::string_view expected);
Error invalid_value(const Value& value, std::string_view expected);
Error missing_field(std::string_view name, Position at);
Error duplicate_field(std::string_view name, Position at);
// "unknown variant `x`, expected one of `a`, `b`".
Error unknown_variant(std::string_view got, std::span<const std::string_view> names, Position at);
// Appends " at line {} column {}" when the position is known.
Error at(std::string message, Position pos);

// --- typed readers ---------------------------------------------------------

Result<std::string> read_string(const Value& v);
Result<bool> read_bool(const Value& v);
Result<double> read_f64(const Value& v);
Result<std::int64_t> read_i64(const Value& v);
Result<std::vector<std::string>> read_strings(const Value& v);

// An unsigned integer of T's width ("u16", "u32", "u64" in errors).
template <class T>
  requires std::is_unsigned_v<T>
Result<T> read_uint(const Value& v);

// Matches a variant name exactly; unknown names fail with unknown_variant.
Result<std::size_t> read_variant(const Value& v, std::span<const std::string_view> names);

// One field of a record: its key, whether it must be present, and how its
// value is read (the reader stores the result itself).
struct Field {
  std::string_view name;
  bool required;
  std::function<Result<void>(const Value&)> read;
};

// Reads an object member by member, in document order: a listed field met
// twice fails with "duplicate field", unlisted keys are skipped, and after
// the last member the first absent required field fails with "missing
// field". `expecting` names the record in type errors ("struct Highlight").
Result<void> read_struct(const Value& v, std::string_view expecting, std::span<const Field> fields);
inline Result<void> read_struct(const Value& v, std::string_view expecting,
                                std::initializer_list<Field> fields) {
  return read_struct(v, expecting, std::span<const Field>(fields.begin(), fields.size()));
}

// Field helpers for the common value types.
Field string_field(std::string_view name, std::string& out, bool required = true);
Field bool_field(std::string_view name, bool& out, bool required = true);
Field optional_string_field(std::string_view name, std::optional<std::string>& out);

template <class T>
Field uint_field(std::string_view name, T& out, bool required = true) {
  return Field{name, required, [&out](const Value& v) -> Result<void> {
                 out = TRY(read_uint<T>(v));
                 return {};
               }};
}

// --- record forms ----------------------------------------------------------
//
// A record is described once, by a `Schema<R>` specialisation holding its
// name and its fields in declared order. Its reader (object or array form)
// and its two writers (compact text, ordered value) all come from that one
// table, so key names, key order and presence rules cannot drift apart.
//
//   template <> struct json::Schema<Point> {
//     static constexpr std::string_view name = "Point";
//     static constexpr std::string_view expecting = "struct Point";
//     static constexpr auto fields = std::tuple{json::field("x", &Point::x), json::field("y", &Point::y)};
//   };
//
// Field types: std::string, bool, unsigned integers (u16/u32/u64 rules),
// std::optional<T> (none when absent or null, left out when none),
// std::vector<T>, enums that have an ADL `variant_names(E)` returning their
// names in declared order, and other records with a Schema.

// Where a value being read came from. The record rules are the same; only
// these details differ, each as the matching reader has them:
// - Buffered: a parsed value held for a record reader (feed records). No
//   positions; an enum's one-member map may hold null or {}; a long array
//   form fails with "invalid length {}, expected {} elements in sequence".
// - Tree: a JSON value handed over whole (answers, column values). No
//   positions; an enum's map must hold null; a long array form fails with
//   "invalid length {}, expected fewer elements in array".
// - Text: read from JSON text. Errors end with " at line {} column {}" (the
//   end of the value at fault); an enum is a string or {name: null},
//   anything else fails with "expected value"; a long array form fails with
//   "trailing characters" at its first extra element.
enum class Form : std::uint8_t { Buffered, Tree, Text };

enum class Write : std::uint8_t { Always, UnlessEmpty };

template <class R, class T>
struct FieldDef {
  std::string_view name;
  T R::*member;
  bool required;
  Write write;
};

// A field that must be present.
template <class R, class T>
constexpr FieldDef<R, T> field(std::string_view name, T R::*member) {
  return {name, member, true, Write::Always};
}
// A field that may be absent: an std::optional (none when absent or null,
// left out when none) or a value that takes its type's default when absent
// (an empty list, false); `write` can leave an empty list out.
template <class R, class T>
constexpr FieldDef<R, T> optional_field(std::string_view name, T R::*member,
                                        Write write = Write::Always) {
  return {name, member, false, write};
}

template <class R>
struct Schema;

// Errors worded for a form: positioned in Text, bare otherwise.
Error error_at(std::string message, Position pos, Form form);
Error invalid_type(const Value& found, std::string_view expected, Form form);
Error invalid_value(const Value& found, std::string_view expected, Form form);
Error missing_field(std::string_view name, Position at, Form form);
Error duplicate_field(std::string_view name, Position at, Form form);
// "invalid length {index}, expected struct {name} with {count} elements".
Error short_array(std::string_view name, std::size_t index, std::size_t count, const Value& whole,
                  Form form);
// An array form with elements beyond its `count` fields.
Error long_array(std::span<const Value> items, std::size_t count, Form form);

// The index of an enum value by the enum rule of `form`: a string naming a
// variant, or a map of one member naming it whose value is unit.
Result<std::size_t> read_enum(const Value& v, std::span<const std::string_view> names, Form form);

template <class T>
  requires std::is_unsigned_v<T>
Result<T> read_uint(const Value& v, Form form) {
  constexpr std::string_view name = sizeof(T) == 1   ? "u8"
                                    : sizeof(T) == 2 ? "u16"
                                    : sizeof(T) == 4 ? "u32"
                                                     : "u64";
  if (v.kind == Kind::Uint) {
    if (v.unsigned_ > std::numeric_limits<T>::max()) return fail(invalid_value(v, name, form));
    return static_cast<T>(v.unsigned_);
  }
  if (v.kind == Kind::Int) return fail(invalid_value(v, name, form));
  return fail(invalid_type(v, name, form));
}

template <class T>
  requires std::is_unsigned_v<T>
Result<T> read_uint(const Value& v) {
  // Positioned when the value came from text.
  return read_uint<T>(v, Form::Text);
}

// Compact JSON text pieces, escaped as `dump` escapes them (invalid UTF-8
// becomes U+FFFD).
void write_string(std::string& out, std::string_view s);
void write_uint(std::string& out, std::uint64_t n);

namespace detail {

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};

}  // namespace detail

template <class E>
concept NamedEnum = std::is_enum_v<E> && requires(E e) {
  { variant_names(e) } -> std::convertible_to<std::span<const std::string_view>>;
};

template <class R, class V>
Result<void> read_record(R& out, V& v, Form form);
template <class R, class V>
Result<void> read_record_items(R& out, std::span<V> items, const Value& whole, Form form);

// Reads `v` into `out` by the value rule of T. V is `const Value` (the value
// is copied from) or `Value` (strings are moved out of it).
template <class T, class V>
Result<void> read_into(T& out, V& v, Form form) {
  static_assert(std::is_same_v<std::remove_const_t<V>, Value>);
  if constexpr (std::is_same_v<T, std::string>) {
    if (v.kind != Kind::String) return fail(invalid_type(v, "a string", form));
    if constexpr (std::is_const_v<V>)
      out = v.string;
    else
      out = std::move(v.string);
    return {};
  } else if constexpr (std::is_same_v<T, bool>) {
    if (v.kind != Kind::Bool) return fail(invalid_type(v, "a boolean", form));
    out = v.boolean;
    return {};
  } else if constexpr (std::is_unsigned_v<T>) {
    out = TRY(read_uint<T>(v, form));
    return {};
  } else if constexpr (detail::is_optional<T>::value) {
    if (v.kind == Kind::Null) {
      out.reset();
      return {};
    }
    if (!out) out.emplace();
    return read_into(*out, v, form);
  } else if constexpr (detail::is_vector<T>::value) {
    if (v.kind != Kind::Array) return fail(invalid_type(v, "a sequence", form));
    out.clear();
    out.resize(v.items.size());
    for (std::size_t i = 0; i < v.items.size(); ++i) TRY(read_into(out[i], v.items[i], form));
    return {};
  } else if constexpr (NamedEnum<T>) {
    std::size_t index = TRY(read_enum(v, variant_names(T{}), form));
    out = static_cast<T>(index);
    return {};
  } else {
    return read_record(out, v, form);
  }
}

namespace detail {

template <class R>
inline constexpr std::size_t field_count =
    std::tuple_size_v<std::remove_cvref_t<decltype(Schema<R>::fields)>>;

template <class R>
inline constexpr auto field_names = []<std::size_t... I>(std::index_sequence<I...>) {
  return std::array<std::string_view, sizeof...(I)>{std::get<I>(Schema<R>::fields).name...};
}(std::make_index_sequence<field_count<R>>{});

template <class R>
inline constexpr std::uint32_t required_mask = []<std::size_t... I>(std::index_sequence<I...>) {
  static_assert(sizeof...(I) < 32, "a record has fewer than 32 fields");
  return ((std::get<I>(Schema<R>::fields).required ? std::uint32_t{1} << I : 0u) | ... | 0u);
}(std::make_index_sequence<field_count<R>>{});

// Field names are short: an inline byte compare beats a library call.
inline bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

template <class R>
std::size_t field_index(std::string_view key) {
  const auto& names = field_names<R>;
  for (std::size_t i = 0; i < names.size(); ++i)
    if (same_name(names[i], key)) return i;
  return names.size();
}

template <class R, class V, std::size_t I>
Result<void> read_field(R& out, V& v, Form form) {
  return read_into(out.*(std::get<I>(Schema<R>::fields).member), v, form);
}

template <class R, class V>
inline constexpr auto field_readers = []<std::size_t... I>(std::index_sequence<I...>) {
  return std::array<Result<void> (*)(R&, V&, Form), sizeof...(I)>{&read_field<R, V, I>...};
}(std::make_index_sequence<field_count<R>>{});

inline int lowest_bit(std::uint32_t bits) { return __builtin_ctz(bits); }

}  // namespace detail

// The declared position of a field, or none for a name the record skips.
template <class R>
std::optional<std::size_t> field_of(std::string_view name) {
  std::size_t i = detail::field_index<R>(name);
  if (i == detail::field_count<R>) return std::nullopt;
  return i;
}

// Object form: members in document order, unlisted ones skipped, a listed
// one met twice fails at once, and after the last member the first absent
// required field (in declared order) fails. Array form: elements are the
// fields in declared order.
template <class R, class V>
Result<void> read_record(R& out, V& v, Form form) {
  constexpr std::size_t n = detail::field_count<R>;
  if (v.kind == Kind::Object) {
    std::uint32_t seen = 0;
    for (auto& m : v.members) {
      std::size_t i = detail::field_index<R>(m.key);
      if (i == n) continue;
      if (seen >> i & 1u) return fail(duplicate_field(detail::field_names<R>[i], m.key_pos, form));
      seen |= std::uint32_t{1} << i;
      TRY(detail::field_readers<R, V>[i](out, m.value, form));
    }
    if (std::uint32_t missing = detail::required_mask<R> & ~seen)
      return fail(missing_field(detail::field_names<R>[detail::lowest_bit(missing)], v.pos, form));
    return {};
  }
  if (v.kind == Kind::Array) return read_record_items(out, std::span<V>(v.items), v, form);
  return fail(invalid_type(v, Schema<R>::expecting, form));
}

template <class R, class V>
Result<void> read_record_items(R& out, std::span<V> items, const Value& whole, Form form) {
  constexpr std::size_t n = detail::field_count<R>;
  const std::size_t given = std::min(items.size(), n);
  for (std::size_t i = 0; i < given; ++i) TRY(detail::field_readers<R, V>[i](out, items[i], form));
  // Fields past the end keep their defaults, unless one of them is required.
  if (std::uint32_t missing = detail::required_mask<R> >> given << given)
    return fail(short_array(Schema<R>::name, detail::lowest_bit(missing), n, whole, form));
  if (items.size() > n) return fail(long_array(std::span<const Value>(items), n, form));
  return {};
}

template <class T, class V>
Result<T> read_as(V& v, Form form) {
  T out{};
  TRY(read_into(out, v, form));
  return out;
}

// Reads one T from JSON text: only white space may follow the value.
template <class T>
Result<T> read_text(std::string_view text) {
  std::optional<Error> rest;
  Value v = TRY(parse_first(text, rest));
  T out{};
  TRY(read_into(out, v, Form::Text));
  if (rest) return fail(std::move(*rest));
  return out;
}

// --- record writers ----------------------------------------------------------

template <class T>
void write_into(std::string& out, const T& v);

namespace detail {

template <class R, class T>
bool written(const FieldDef<R, T>& f, const T& value) {
  if constexpr (is_optional<T>::value) {
    return value.has_value();
  } else if constexpr (is_vector<T>::value) {
    return f.write == Write::Always || !value.empty();
  } else {
    return true;
  }
}

template <class T>
const auto& inner(const T& value) {
  if constexpr (is_optional<T>::value)
    return *value;
  else
    return value;
}

}  // namespace detail

// Writes the record's members, each preceded by a comma unless `first`.
template <class R>
void write_members(std::string& out, const R& r, bool& first) {
  std::apply(
      [&](const auto&... f) {
        (
            [&] {
              const auto& value = r.*(f.member);
              if (!detail::written(f, value)) return;
              if (!first) out += ',';
              first = false;
              out += '"';
              out += f.name;
              out += "\":";
              write_into(out, detail::inner(value));
            }(),
            ...);
      },
      Schema<R>::fields);
}

template <class T>
void write_into(std::string& out, const T& v) {
  if constexpr (std::is_same_v<T, std::string>) {
    write_string(out, v);
  } else if constexpr (std::is_same_v<T, bool>) {
    out += v ? "true" : "false";
  } else if constexpr (std::is_unsigned_v<T>) {
    write_uint(out, v);
  } else if constexpr (detail::is_vector<T>::value) {
    out += '[';
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i) out += ',';
      write_into(out, v[i]);
    }
    out += ']';
  } else if constexpr (NamedEnum<T>) {
    out += '"';
    out += variant_names(v)[static_cast<std::size_t>(v)];
    out += '"';
  } else {
    out += '{';
    bool first = true;
    write_members(out, v, first);
    out += '}';
  }
}

// Compact JSON text of a value, the same text as `dump(to_tree(v))`.
template <class T>
std::string write_text(const T& v) {
  std::string out;
  write_into(out, v);
  return out;
}

}  // namespace tolvane::json
