/*
 * Builds an ordered JSON tree from a record by mutual recursion: to_tree picks the JSON form from
 * the static type, and tree_members passes each schema field due for writing back to it.
 */
#pragma once
// nlohmann's ordered_json complete, and the record writers that build one
// from a record's schema (core/json.h has the readers and the text writer).

#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "core/json.h"

namespace tolvane::json {

template <class T>
Ordered to_tree(const T& v);

template <class R>
void tree_members(Ordered& out, const R& r) {
  std::apply(
      [&](const auto&... f) {
        (
            [&] {
              const auto& value = r.*(f.member);
              if (!detail::written(f, value)) return;
              out.emplace(std::string(f.name), to_tree(detail::inner(value)));
            }(),
            ...);
      },
      Schema<R>::fields);
}

template <class T>
Ordered to_tree(const T& v) {
  // Tested before the unsigned case, which bool also meets: true would come out as 1 there.
  if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, bool>) {
    return Ordered(v);
  } else if constexpr (std::is_unsigned_v<T>) {
    return Ordered(static_cast<std::uint64_t>(v));
  } else if constexpr (detail::is_vector<T>::value) {
    Ordered out = Ordered::array();
    for (const auto& item : v) out.push_back(to_tree(item));
    return out;
  } else if constexpr (NamedEnum<T>) {
    // The enum's value indexes the names, so it must be in range.
    return Ordered(std::string(variant_names(v)[static_cast<std::size_t>(v)]));
  } else {
    // Without this start, a record with nothing written would give null, not {}.
    Ordered out = Ordered::object();
    tree_members(out, v);
    return out;
  }
}

}  // namespace tolvane::json
