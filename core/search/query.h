#pragma once
// What a user types into the search box, parsed into required and excluded
// terms, and its answers: over a whole translation through its index, or
// over any single text (for highlighting and the library search).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/scripture/books.h"

namespace tolvane::model {
struct Translation;
}

namespace tolvane::search {

class SearchIndex;

// The verses a search covers.
struct Scope {
  enum class Kind : std::uint8_t { All, OldTestament, NewTestament, Book };

  Kind kind = Kind::All;
  books::BookId book{};  // only for Kind::Book

  static constexpr Scope all() { return {}; }
  static constexpr Scope old_testament() { return {Kind::OldTestament, {}}; }
  static constexpr Scope new_testament() { return {Kind::NewTestament, {}}; }
  static constexpr Scope of_book(books::BookId b) { return {Kind::Book, b}; }

  // Half-open range of the translation's verse indices; empty when the
  // translation lacks those books.
  std::pair<std::uint32_t, std::uint32_t> range(const model::Translation& translation) const;

  bool operator==(const Scope&) const = default;
};

// A byte range [start, end) in a text.
struct Range {
  std::size_t start = 0;
  std::size_t end = 0;

  bool operator==(const Range&) const = default;
};

// One required or forbidden item: folded words that must stand in a row.
struct Term {
  std::vector<std::string> words;  // never empty
  // False: the last word may be the start of a longer word.
  bool whole = false;

  // " w1 w2", plus a final space when whole: with the search text's
  // spaces around every word, a hit is exactly an occurrence.
  std::string needle() const;

  bool operator==(const Term&) const = default;
};

struct Query {
  std::vector<Term> terms;     // every one must occur
  std::vector<Term> excluded;  // none may occur

  // Never fails; pieces that fold to nothing are dropped.
  static Query parse(std::string_view text, bool whole_words);

  // Where the earliest-starting term occurs in `text`; nothing when a term
  // is missing, an excluded term occurs, or there are no terms.
  std::optional<Range> first_match(std::string_view text) const;
  // Every occurrence of every term, merged into ascending ranges that
  // neither overlap nor touch.
  std::vector<Range> match_ranges(std::string_view text) const;

  bool operator==(const Query&) const = default;
};

struct SearchResults {
  std::vector<std::uint32_t> verses;  // ascending
  std::chrono::nanoseconds elapsed{0};
};

// Parses, takes the translation's index (building it on first use) and
// searches; `elapsed` covers all of that.
SearchResults run(const model::Translation& translation, std::string_view query_text, const Scope& scope,
                  bool whole_words);
// The same over an index at hand (`translation` gives the scope's verses).
SearchResults run(const SearchIndex& index, const model::Translation& translation, std::string_view query_text,
                  const Scope& scope, bool whole_words);

}  // namespace tolvane::search
