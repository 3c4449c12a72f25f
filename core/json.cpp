#include "core/json.h"

#include <cmath>
#include <iterator>

#include <fmt/format.h>

namespace tolvane::json {

std::string dump(const Ordered& value, int indent) {
  return value.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

const Value* Value::find(std::string_view key) const {
  for (const auto& m : members)
    if (m.key == key) return &m.value;
  return nullptr;
}

namespace {

constexpr std::size_t MAX_DEPTH = 128;

// An input iterator over the text that publishes how far the parser has read.
struct TrackingIterator {
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  const char* p = nullptr;
  const char** cursor = nullptr;

  reference operator*() const { return *p; }
  TrackingIterator& operator++() {
    ++p;
    *cursor = p;
    return *this;
  }
  TrackingIterator operator++(int) {
    auto old = *this;
    ++*this;
    return old;
  }
  bool operator==(const TrackingIterator& o) const { return p == o.p; }
  bool operator!=(const TrackingIterator& o) const { return p != o.p; }
};

class Builder : public nlohmann::json_sax<nlohmann::json> {
 public:
  Builder(std::string_view text, const char** cursor) : text_(text), cursor_(cursor) {}

  bool null() override { return scalar(Value{}, false); }
  bool boolean(bool b) override {
    Value v;
    v.kind = Kind::Bool;
    v.boolean = b;
    return scalar(std::move(v), false);
  }
  bool number_integer(number_integer_t n) override {
    Value v;
    if (n < 0) {
      v.kind = Kind::Int;
      v.integer = n;
    } else {
      v.kind = Kind::Uint;
      v.unsigned_ = static_cast<std::uint64_t>(n);
    }
    return scalar(std::move(v), true);
  }
  bool number_unsigned(number_unsigned_t n) override {
    Value v;
    v.kind = Kind::Uint;
    v.unsigned_ = n;
    return scalar(std::move(v), true);
  }
  bool number_float(number_float_t x, const string_t&) override {
    Value v;
    v.kind = Kind::Float;
    v.number = x;
    return scalar(std::move(v), true);
  }
  bool string(string_t& s) override {
    Value v;
    v.kind = Kind::String;
    v.string = std::move(s);
    return scalar(std::move(v), false);
  }
  bool binary(binary_t&) override { return false; }

  bool start_object(std::size_t) override { return open(Kind::Object); }
  bool key(string_t& k) override {
    pending_key_ = std::move(k);
    pending_key_pos_ = here(false);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Kind::Array); }
  bool end_array() override { return close(); }

  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception& ex) override {
    std::string what = ex.what();
    // nlohmann's text: "[json.exception.parse_error.101] parse error at line 1, column 2: syntax error while parsing value - invalid literal; last read: '<U+0000>'"
    auto colon = what.find(": ", what.find("parse error"));
    std::string detail = colon == std::string::npos ? what : what.substr(colon + 2);
    auto last = detail.find("; last read");
    if (last != std::string::npos) detail.resize(last);
    std::size_t end = std::min(position, text_.size());
    if (end > 0 && text_[end - 1] == '\n') --end;  // the line the fault is on
    Position pos = position_of(end);
    error_ = Error(fmt::format("{} at line {} column {}", detail, pos.line, pos.column));
    return false;
  }

  Result<Value> take() {
    if (error_) return fail(std::move(*error_));
    return std::move(root_);
  }

 private:
  // Position of the last byte before `end` (a byte offset).
  Position position_of(std::size_t end) {
    if (end < scanned_) {  // rare: rescan from the start
      scanned_ = 0;
      line_ = 1;
      line_start_ = 0;
    }
    for (; scanned_ < end; ++scanned_) {
      if (text_[scanned_] == '\n') {
        ++line_;
        line_start_ = scanned_ + 1;
      }
    }
    return Position{line_, static_cast<std::uint32_t>(end - line_start_)};
  }

  Position here(bool number) {
    std::size_t end = static_cast<std::size_t>(*cursor_ - text_.data());
    if (number) {
      // The lexer reads one character past a number before it knows it ended.
      auto is_num = [](char c) { return (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-'; };
      while (end > 0 && !is_num(text_[end - 1])) --end;
    }
    return position_of(end);
  }

  bool scalar(Value v, bool number) {
    v.pos = here(number);
    return place(std::move(v));
  }

  bool place(Value v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return true;
    }
    Value& parent = *stack_.back();
    if (parent.kind == Kind::Array) {
      parent.items.push_back(std::move(v));
    } else {
      parent.members.push_back(Member{std::move(pending_key_), pending_key_pos_, std::move(v)});
    }
    return true;
  }

  bool open(Kind kind) {
    if (stack_.size() >= MAX_DEPTH) {
      Position pos = here(false);
      error_ = Error(fmt::format("recursion limit exceeded at line {} column {}", pos.line, pos.column));
      return false;
    }
    Value v;
    v.kind = kind;
    Value* slot;
    if (stack_.empty()) {
      root_ = std::move(v);
      slot = &root_;
    } else {
      Value& parent = *stack_.back();
      if (parent.kind == Kind::Array) {
        parent.items.push_back(std::move(v));
        slot = &parent.items.back();
      } else {
        parent.members.push_back(Member{std::move(pending_key_), pending_key_pos_, std::move(v)});
        slot = &parent.members.back().value;
      }
    }
    stack_.push_back(slot);
    return true;
  }

  bool close() {
    stack_.back()->pos = here(false);
    stack_.pop_back();
    return true;
  }

  std::string_view text_;
  const char** cursor_;
  Value root_;
  // Pointers stay valid: a container only grows while it is the innermost
  // open one, and its open children are always its last element.
  std::vector<Value*> stack_;
  std::string pending_key_;
  Position pending_key_pos_;
  std::optional<Error> error_;
  std::size_t scanned_ = 0;
  std::uint32_t line_ = 1;
  std::size_t line_start_ = 0;
};

std::string float_text(double x) {
  if (std::isfinite(x) && x == std::floor(x) && std::fabs(x) < 1e16) return fmt::format("{:.1f}", x);
  return fmt::format("{}", x);
}

}  // namespace

Result<Value> parse(std::string_view text) {
  const char* cursor = text.data();
  Builder builder(text, &cursor);
  TrackingIterator first{text.data(), &cursor};
  TrackingIterator last{text.data() + text.size(), &cursor};
  try {
    nlohmann::json::sax_parse(first, last, &builder, nlohmann::json::input_format_t::json, true, false);
  } catch (const std::exception& e) {
    return fail("invalid JSON: {}", e.what());
  }
  return builder.take();
}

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
      for (const auto& m : v.members) out[m.key] = to_ordered(m.value);
      return out;
    }
  }
  return nullptr;
}

std::string describe(const Value& v) {
  switch (v.kind) {
    case Kind::Null: return "unit value";
    case Kind::Bool: return fmt::format("boolean `{}`", v.boolean);
    case Kind::Int: return fmt::format("integer `{}`", v.integer);
    case Kind::Uint: return fmt::format("integer `{}`", v.unsigned_);
    case Kind::Float: return fmt::format("floating point `{}`", float_text(v.number));
    case Kind::String: return fmt::format("string {}", dump(Ordered(v.string)));
    case Kind::Array: return "sequence";
    case Kind::Object: return "map";
  }
  return "value";
}

Error at(std::string message, Position pos) {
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

Error unknown_variant(std::string_view got, std::span<const std::string_view> names, Position pos) {
  std::string list;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) list += ", ";
    list += fmt::format("`{}`", names[i]);
  }
  std::string expected = names.empty() ? "no variants" : "one of " + list;
  return at(fmt::format("unknown variant `{}`, expected {}", got, expected), pos);
}

Result<std::string> read_string(const Value& v) {
  if (v.kind != Kind::String) return fail(invalid_type(v, "a string"));
  return v.string;
}

Result<bool> read_bool(const Value& v) {
  if (v.kind != Kind::Bool) return fail(invalid_type(v, "a boolean"));
  return v.boolean;
}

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
  for (const auto& item : v.items) out.push_back(TRY(read_string(item)));
  return out;
}

Result<std::size_t> read_variant(const Value& v, std::span<const std::string_view> names) {
  if (v.kind != Kind::String) return fail(invalid_type(v, "variant identifier"));
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == v.string) return i;
  return fail(unknown_variant(v.string, names, v.pos));
}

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
      break;
    }
  }
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (fields[i].required && !seen[i]) return fail(missing_field(fields[i].name, v.pos));
  return {};
}

Field string_field(std::string_view name, std::string& out, bool required) {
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
