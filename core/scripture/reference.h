// The one parser of references that people type or write ("jn 3:16",
// "1 Cor 13", "Jhon 3:16"), the finder of references in free text, and the
// display of parsed references and verse ranges.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "core/scripture/books.h"

namespace tolvane::reference {

// A parsed passage. The parser never yields chapter 0 (a bare book name is
// chapter 1). `verse` is 1..=255 when present; `verse_end` may be smaller
// than `verse` or present without it, and then shows no range.
struct Reference {
  books::BookId book{};
  std::uint8_t chapter = 1;
  std::optional<std::uint8_t> verse;
  std::optional<std::uint8_t> verse_end;

  // The book's first chapter when the chapter is 0 or past the book's end.
  books::ChapterIdx chapter_idx() const;
  // "John 3", "John 3:16", "John 3:16–18", "Psalm 23".
  std::string display() const;

  bool operator==(const Reference&) const = default;
};

struct BookCandidate {
  books::BookId book{};
  std::int32_t score = 0;

  bool operator==(const BookCandidate&) const = default;
};

// A reference inside a searched text: [start, end) in bytes, from the first
// character of the book name to the last digit or dash of the numbers.
struct FoundReference {
  std::size_t start = 0;
  std::size_t end = 0;
  Reference reference;

  bool operator==(const FoundReference&) const = default;
};

// The best reading of `text`, if any.
std::optional<Reference> parse(std::string_view text);
// At most `limit` readings (at least one is asked for), one per book, best first.
std::vector<Reference> suggest(std::string_view text, std::size_t limit);
// Books that `book_text` (already normalised) may name, best first.
std::vector<BookCandidate> book_candidates(std::string_view book_text, bool has_ordinal,
                                           std::uint8_t ordinal);
// References written in free text, in text order, never overlapping.
std::vector<FoundReference> find_all(std::string_view text);
// Whether what find_all finds in `text` followed by anything is what it
// finds in each apart: true when `text` ends with white space and its last
// word in punctuation (ASCII), which no reference reaches across, or when it
// has no word. A long text can then be searched again in part after an edit.
bool closes_references(std::string_view text);
// "John 3:16–18", "Psalms 22:31–23:6", or the first verse alone.
std::string format_range(books::VerseRef first, books::VerseRef last);

// The letters and digits of `text`, in order, case unchanged.
std::string normalize(std::string_view text);
// Optimal-string-alignment distance over characters.
std::size_t edit_distance(std::string_view a, std::string_view b);

// Debug forms in the record style:
// "Reference { book: BookId(42), chapter: 3, verse: Some(16), verse_end: None }".
std::ostream& operator<<(std::ostream& os, const Reference& r);
std::ostream& operator<<(std::ostream& os, const BookCandidate& c);
std::ostream& operator<<(std::ostream& os, const FoundReference& f);

}  // namespace tolvane::reference

// "{}" of a Reference is its display form.
template <>
struct fmt::formatter<tolvane::reference::Reference> : fmt::formatter<std::string_view> {
  auto format(const tolvane::reference::Reference& r, format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(r.display(), ctx);
  }
};
