#pragma once
// The JSON forms shared by every enum of the library records: an enum is
// written and read as its text. Each enum module provides an ADL
// `variant_names(E)` with its texts in declared order.

#include <cstddef>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/json.h"

namespace tolvane::records {

template <json::NamedEnum E>
std::string_view name(E e) {
  return variant_names(e)[static_cast<std::size_t>(e)];
}

// The same as JSON text: "\"note\"".
template <json::NamedEnum E>
std::string to_json(E e) {
  return json::write_text(e);
}

// From JSON text: a string, or {"name": null}; errors carry the position.
template <json::NamedEnum E>
Result<E> from_json(std::string_view text) {
  return json::read_text<E>(text);
}

// From a JSON value handed over whole (a stored column passed as a string).
template <json::NamedEnum E>
Result<E> from_value(const json::Value& v) {
  return json::read_as<E>(v, json::Form::Tree);
}

// The variant with exactly this text; any other fails with the
// unknown-variant text listing the enum's texts.
template <json::NamedEnum E>
Result<E> variant_of(std::string_view text) {
  auto names = variant_names(E{});
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == text) return static_cast<E>(i);
  return fail(json::unknown_variant(text, names, json::Position{}));
}

}  // namespace tolvane::records
