#pragma once
// Parsing a document whose long lists are taken one element at a time: a
// large export costs memory for its records, not for a tree of all of them.

#include <cstddef>
#include <functional>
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

}  // namespace tolvane::json
