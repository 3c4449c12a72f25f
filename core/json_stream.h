#pragma once
// Reading a document piece by piece: long lists taken one element at a
// time, and values a reader ignores never built, so a large document costs
// memory for what is kept, not for a tree of the whole text.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "core/error.h"
#include "core/json.h"

namespace tolvane::json {

// Where a streamed element stands: in the array that is the value of the
// top-level object's member `key`, or, in a top-level array, the array at
// `index`.
struct Slot {
  std::string_view key;
  std::size_t index = 0;  // of the member, or of the element
  bool member = false;    // in a top-level object
};
// Takes one element of a streamed array; may move out of it. An error ends
// the parse with that error.
using ItemSink = std::function<Result<void>(const Slot& slot, Value& item)>;

// As parse_first, except that the elements of every array one level below
// the top (a member's value of the top-level object, or an element of a
// top-level array) go to `sink` one at a time as they are parsed and are
// not kept: such an array is left empty in the result. A long list so
// costs memory for one element at a time, not for a tree of all of them.
Result<Value> parse_streaming(std::string_view text, std::optional<Error>& rest, const ItemSink& sink);

// A reader that walks a document step by step and builds only what its
// caller asks for: a value the caller does not want is checked to its end
// and dropped (`skip`), so a reader that ignores what it does not know
// costs memory for what it keeps, not for the text. The errors are those of
// `parse`, positioned the same way. Every step after a failed one fails.
//
//   Cursor c(text);
//   TRY(c.begin_object());
//   std::string key;
//   json::Position at;
//   while (TRY(c.next_member(key, at))) {
//     if (key == "name") TRY(c.value(name)); else TRY(c.skip());
//   }
//   if (auto rest = c.rest()) return fail(std::move(*rest));
class Cursor {
 public:
  explicit Cursor(std::string_view text);
  ~Cursor();
  Cursor(const Cursor&) = delete;
  Cursor& operator=(const Cursor&) = delete;

  // What the next value is (after white space): Null, Bool, String, Array,
  // Object, or Float for any number; "EOF while parsing a value" or
  // "expected value" otherwise. Consumes nothing.
  Result<Kind> peek();
  // The next value, built whole (containers as `parse` builds them, nested
  // at most MAX_DEPTH deep counting the ones the cursor is in).
  Result<void> value(Value& out);
  // The next value checked to its end without being kept. `stub`, when
  // given, is a scalar read whole, or a container's kind and end position
  // without its elements (what a reader needs to name it in an error).
  Result<void> skip(Value* stub = nullptr);
  // Enters the array or object that comes next ("expected value" when
  // something else does).
  Result<void> begin_array();
  Result<void> begin_object();
  // In an array: true when an element follows (read it next, with any step
  // above); false once the array has closed.
  Result<bool> next_item();
  // In an object: true with the next member's key and the key's position
  // (its value is read next); false once the object has closed.
  Result<bool> next_member(std::string& key, Position& key_pos);
  // The position of the last closing bracket or brace passed.
  Position closed_at() const;
  // Bytes read so far.
  std::size_t offset() const;
  // After the document: "trailing characters at line {} column {}" when
  // anything but white space follows.
  std::optional<Error> rest();

 private:
  struct State;
  std::unique_ptr<State> state_;
  std::optional<Error> failed_;
};

}  // namespace tolvane::json
