#pragma once
// "Did you mean": when a plain word query finds nothing, the same query
// with one word replaced by a near word of the translation that does find
// verses in the same scope.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/search/query.h"

namespace tolvane::model {
struct Translation;
}

namespace tolvane::search {

struct Suggestion {
  // The typed words joined by single spaces, one of them replaced by a
  // folded word of the translation.
  std::string query;
  std::size_t hits = 0;     // verses the corrected query finds in the scope
  std::uint32_t first = 0;  // the first of them

  bool operator==(const Suggestion&) const = default;
};

// Nothing for queries with phrases or exclusions, or when no single
// replacement finds verses. Never fails.
std::optional<Suggestion> suggest(const model::Translation& translation, std::string_view query_text,
                                  const Scope& scope, bool whole_words);

}  // namespace tolvane::search
