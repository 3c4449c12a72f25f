#pragma once
// A forgiving XML tokenizer for Bible documents and the markup of online
// services. It never fails and builds no tree: callers iterate tokens and
// keep their own element stacks. Names lose their namespace prefix; what
// cannot be read as markup becomes text. Tokens borrow from the input;
// only text holding "&" is rebuilt.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace tolvane::xml {

// Text borrowed from the input, or built when references were replaced.
class CowStr {
 public:
  CowStr() = default;
  explicit CowStr(std::string_view borrowed) : borrowed_(borrowed) {}
  explicit CowStr(std::string owned) : owned_(std::move(owned)), is_owned_(true) {}

  std::string_view view() const { return is_owned_ ? std::string_view(owned_) : borrowed_; }
  bool is_borrowed() const { return !is_owned_; }
  std::string into_string() && { return is_owned_ ? std::move(owned_) : std::string(borrowed_); }

  bool operator==(std::string_view other) const { return view() == other; }

 private:
  std::string_view borrowed_;
  std::string owned_;
  bool is_owned_ = false;
};

struct Start {
  std::string_view name;
  // Raw rest of the tag after the name, from the white space that ended it.
  std::string_view attrs;
};

// An empty-element tag; `attrs` is without the final "/".
struct Empty {
  std::string_view name;
  std::string_view attrs;
};

struct End {
  std::string_view name;
};

struct Text {
  CowStr text;
};

using Token = std::variant<Start, Empty, End, Text>;

class Tokens {
 public:
  explicit Tokens(std::string_view input) : input_(input) {}

  // Nothing at the end of the input.
  std::optional<Token> next();

 private:
  std::string_view input_;
  std::size_t pos_ = 0;
};

// The value of attribute `name` in a tag's `attrs`, references replaced.
// Keys lose their namespace prefix, so "lang" finds xml:lang.
std::optional<CowStr> attr(std::string_view attrs, std::string_view name);

// Character and entity references replaced; without "&" the input itself.
CowStr unescape(std::string_view text);

}  // namespace tolvane::xml
