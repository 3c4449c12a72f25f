#pragma once
// The Hebrew, Aramaic and Greek words behind the Bible, with a morphology
// table and a lexicon, read from one data text that the object owns. The
// tables hold byte ranges into that text; fields are sliced on demand.
//
// The text: "tolvane-original 1", then sections "#morph" (code TAB
// description), "#lexicon" (id, lemma, transliteration, grammar, gloss,
// definition, Strong's text; TAB-separated, U+001F for line breaks) and
// "#words" ("=book chapter verse" lines, each followed by its word lines:
// text, transliteration, English, Strong ids, morphology, flags).

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/scripture/books.h"
#include "core/error.h"
#include "core/search/query.h"

namespace tolvane::original {

// Byte offsets [start, end) into the data text.
struct Range {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
};

struct VerseStart {
  std::uint32_t key = 0;         // book << 16 | chapter << 8 | verse
  std::uint32_t first_word = 0;  // index of the verse's first word
};

struct Word {
  std::string_view text;
  std::string_view transliteration;
  std::string_view english;
  std::string_view strong;
  std::string_view morphology;
  std::string_view flags;
  books::VerseRef verse;

  // The braced main ids when there are any, else every id as written.
  std::vector<std::string_view> roots() const;
};

struct Entry {
  std::string_view id;
  std::string_view lemma;
  std::string_view transliteration;
  std::string_view grammar;
  std::string_view gloss;
  std::string definition;          // U+001F turned back into line feeds
  std::string strongs_definition;  // likewise
};

struct Study {
  std::vector<std::pair<books::BookId, std::uint32_t>> by_book;  // ascending book
  std::vector<std::pair<std::string, std::uint32_t>> renderings;  // most first
  std::vector<Word> words;                                        // text order
  std::uint32_t total = 0;
};

inline constexpr std::uint32_t pack_verse(books::VerseRef v) {
  return std::uint32_t{v.book.value} << 16 | std::uint32_t{v.chapter} << 8 | v.verse;
}

class Original {
 public:
  static constexpr std::string_view BUNDLED_PATH = "original/original.zst";

  // Takes the whole text over; the tables point into it.
  static Result<Original> parse(std::string text);
  static Result<Original> decode(std::span<const std::uint8_t> bytes);
  // The process-wide instance, decoded from the bundled data on the first
  // successful call; a failed decode is not kept.
  static Result<const Original*> bundled();

  std::string_view text() const { return *text_; }
  std::uint32_t word_count() const { return static_cast<std::uint32_t>(words_.size()); }
  const std::vector<VerseStart>& verses() const { return verses_; }

  // `index` must come from these tables (below word_count()).
  Word word(std::uint32_t index) const;
  // Word indexes [first, end) of a verse; empty when it has no verse line.
  std::pair<std::uint32_t, std::uint32_t> verse_words(books::VerseRef verse) const;
  std::size_t occurrence_count(std::string_view id) const;
  // Exact, case-sensitive id.
  std::optional<Entry> entry(std::string_view id) const;
  // By Strong number (exact, else every sense of the number), else by lemma
  // or transliteration; sorted by id.
  std::vector<Entry> lookup(std::string_view query) const;
  // A code's words from the table; a Hebrew or Aramaic code the table
  // lacks is read letter by letter in the table's own words.
  std::string describe_grammar(std::string_view code) const;
  // Every word carrying any of the ids, once each, in text order.
  std::vector<Word> occurrences(std::span<const std::string_view> ids) const;
  // The occurrences in scope, counted by book and by English rendering.
  Study study(std::span<const std::string_view> ids, const search::Scope& scope) const;

 private:
  std::optional<std::string> decode_grammar(std::string_view code) const;
  std::optional<std::string> decode_verb(char language, char stem, std::string_view tail) const;
  std::string_view slice(Range r) const { return std::string_view(*text_).substr(r.start, r.end - r.start); }

  std::unique_ptr<std::string> text_ = std::make_unique<std::string>();  // never moves
  std::unordered_map<std::string_view, Range> morph_;
  std::unordered_map<std::string_view, Range> lexicon_;
  std::vector<Range> words_;
  std::vector<VerseStart> verses_;
  std::unordered_map<std::string_view, std::vector<std::uint32_t>> by_strong_;
};

// The English rendering of one occurrence for the studied ids.
std::string rendering(const Word& word, std::span<const std::string_view> ids);
// "g 25" -> G0025, "h430g" -> H0430G; nothing when the text names no number.
std::optional<std::string> normalize_strong(std::string_view text);

}  // namespace tolvane::original
