#pragma once
// The built-in table of cross references: for a verse, other passages that
// speak to it, each with the readers' votes. Decoded once per process and
// then shared read-only.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/scripture/books.h"
#include "core/error.h"

namespace tolvane::crossrefs {

struct Link {
  books::VerseRef from;
  books::VerseRef to_first;
  books::VerseRef to_last;  // equal to to_first for a single verse
  std::int32_t votes = 0;

  bool operator==(const Link&) const = default;
};

class CrossRefs {
 public:
  static constexpr std::string_view BUNDLED_PATH = "crossrefs/crossrefs.zst";

  static Result<CrossRefs> parse(std::string_view text);
  // Decompresses (every zstd frame), checks UTF-8 and parses.
  static Result<CrossRefs> decode(std::span<const std::uint8_t> bytes);
  // The program-wide table, decoded from the bundled data on the first
  // successful call; a failed decode is not kept, so the next call retries.
  static Result<const CrossRefs*> bundled();

  // Links in file order, hence sorted by `from`.
  const std::vector<Link>& links() const { return links_; }

  // The links whose `from` lies in [first, last], in list order; empty when
  // last comes before first.
  std::span<const Link> from_range(books::VerseRef first, books::VerseRef last) const;

 private:
  std::vector<Link> links_;
};

}  // namespace tolvane::crossrefs
