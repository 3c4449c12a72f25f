#pragma once
// Full-text search text of one translation: every verse folded into
// lower-case, accent-free words separated by single spaces, with a table of
// where each verse begins. Built once per translation and kept in its
// once-cell; queries fold the same way, so matching is a plain byte search.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane::model {
struct Translation;
}

namespace tolvane::search {

struct KeptLocation;
struct Query;
struct Scope;

// Appends the folded form of `text` to `out` (never clears it): words in
// their folded form, every run of other characters as one space, unless
// `out` already ends with a space.
void normalize_into(std::string_view text, std::string& out);

// One word of a text: its folded form and where it stood, [start, end) in
// bytes of the given text.
struct WordRange {
  std::string word;
  std::size_t start = 0;
  std::size_t end = 0;

  bool operator==(const WordRange&) const = default;
};

// The words that `normalize_into` would write, each with its byte range.
std::vector<WordRange> words_with_ranges(std::string_view text);

class SearchIndex {
 public:
  // Reads the translation's rows in order; never fails.
  static SearchIndex build(const model::Translation& translation);
  // The index kept at `at` for `translation` (of `verse_count` verses),
  // read in place from a file of at most `max_file` bytes and never built:
  // nothing unless the file is there and passes every check. For a
  // translation decoded in part, whose own text cannot build it.
  static std::optional<SearchIndex> kept(const KeptLocation& at, std::string_view id, std::uint32_t verse_count,
                                         std::uint64_t max_file);

  // Verse i's segment is text()[offsets()[i], offsets()[i + 1]): a space,
  // then each folded word followed by one space.
  std::string_view text() const { return kept_ ? kept_text_ : std::string_view(text_); }
  const std::vector<std::uint32_t>& offsets() const { return offsets_; }
  std::uint32_t verse_count() const { return static_cast<std::uint32_t>(offsets_.size() - 1); }

  // Ascending verse indices of the verses in `scope` that hold every term
  // of `query` and none of its excluded terms.
  std::vector<std::uint32_t> search(const model::Translation& translation, const Query& query,
                                    const Scope& scope) const;

 private:
  // Built here, or read in place from the kept file that `kept_` maps.
  std::string text_;
  std::shared_ptr<const void> kept_;
  std::string_view kept_text_;
  std::vector<std::uint32_t> offsets_{0};
};

}  // namespace tolvane::search
