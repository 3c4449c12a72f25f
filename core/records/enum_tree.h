#pragma once
// A record enum as a JSON value (core/records/enum.h has its text forms).

#include "core/json_tree.h"
#include "core/records/enum.h"

namespace tolvane::records {

// A JSON string holding the enum's text.
template <json::NamedEnum E>
json::Ordered to_value(E e) {
  return json::to_tree(e);
}

}  // namespace tolvane::records
