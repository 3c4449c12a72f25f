#pragma once
// The one JSON layer. Writing goes through nlohmann's ordered_json so keys
// keep the order they are set in. Reading goes through `parse`, which keeps
// what a plain DOM loses (repeated keys, integer versus float, where each
// value ends) so record readers can report exact, positioned errors:
// "missing field `id` at line 1 column 40".

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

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
  bool boolean = false;
  std::int64_t integer = 0;    // Int: negative integers
  std::uint64_t unsigned_ = 0;  // Uint: integers from 0 up
  double number = 0;           // Float
  std::string string;
  std::vector<Value> items;     // Array
  std::vector<Member> members;  // Object, in document order, repeated keys kept
  Position pos;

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
};

// Parses one JSON document (strict: no comments, no trailing text, nesting
// at most 128 deep).
Result<Value> parse(std::string_view text);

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

template <class T>
  requires std::is_unsigned_v<T>
Result<T> read_uint(const Value& v) {
  constexpr std::string_view name = sizeof(T) == 1   ? "u8"
                                    : sizeof(T) == 2 ? "u16"
                                    : sizeof(T) == 4 ? "u32"
                                                     : "u64";
  if (v.kind == Kind::Uint) {
    if (v.unsigned_ > std::numeric_limits<T>::max()) return fail(invalid_value(v, name));
    return static_cast<T>(v.unsigned_);
  }
  if (v.kind == Kind::Int) return fail(invalid_value(v, name));
  return fail(invalid_type(v, name));
}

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

}  // namespace tolvane::json
