#pragma once
// Full-text search index of one translation, built once per translation and
// kept in its once-cell.

namespace tolvane::model {
struct Translation;
}

namespace tolvane::search {

// Placeholder: the index body (normalised verse text with per-verse offsets)
// arrives with full-text search. Until then it holds nothing.
class SearchIndex {
 public:
  // Reads the translation's rows in order; never fails.
  static SearchIndex build(const model::Translation& translation);
};

}  // namespace tolvane::search
