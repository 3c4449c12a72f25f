/*
 * Turns search text into required and excluded terms and answers them in two ways. For a whole
 * translation, run parses the text and hands the query to the index together with the scope. For a
 * single text, first_match and match_ranges cut it into folded words with byte ranges, test terms
 * against them through occurs_at, and take the bytes to show from range_at. Both ways rest on
 * parse storing no term without words.
 */
#include "core/search/query.h"

#include <algorithm>

#include "core/scripture/model.h"
#include "core/search/index.h"
#include "core/unicode.h"

namespace tolvane::search {

namespace {

// Its first verse index splits the two testaments: the old one ends just before it, the new one
// runs from it to the last verse.
constexpr books::BookId MATTHEW{39};

// Any of the three opens a phrase, and any of them closes it.
bool is_quote(char32_t c) { return c == U'"' || c == U'\u201C' || c == U'\u201D'; }

// The character at `i`, without moving.
char32_t peek(std::string_view text, std::size_t i) { return unicode::next_char(text, i); }

// Byte position after the character at `i`.
std::size_t after(std::string_view text, std::size_t i) {
  unicode::next_char(text, i);
  return i;
}

std::vector<std::string> split_words(std::string_view folded) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < folded.size()) {
    std::size_t space = folded.find(' ', i);
    if (space == std::string_view::npos) space = folded.size();
    // Leading, trailing and doubled spaces give no empty words.
    if (space > i) words.emplace_back(folded.substr(i, space - i));
    i = space + 1;
  }
  return words;
}

// Whether the term occurs at word position p.
bool occurs_at(const Term& term, const std::vector<WordRange>& words, std::size_t p) {
  // Has to come first, as the loop below reads words[p + k] unchecked. A two-word term cannot
  // start at the last word.
  if (p + term.words.size() > words.size()) return false;
  for (std::size_t k = 0; k < term.words.size(); ++k) {
    const std::string& have = words[p + k].word;
    const std::string& want = term.words[k];
    // Only the last word may match as a prefix: "in beg", not whole, occurs in "in beginning", but
    // "i beg" does not.
    const bool prefix = !term.whole && k + 1 == term.words.size();
    if (prefix ? !have.starts_with(want) : have != want) return false;
  }
  return true;
}

// Needs a position that occurs_at accepted. The range ends with the whole last word, so "beg"
// found in "beginning" covers all nine bytes.
Range range_at(const Term& term, const std::vector<WordRange>& words, std::size_t p) {
  return {words[p].start, words[p + term.words.size() - 1].end};
}

}  // namespace

std::pair<std::uint32_t, std::uint32_t> Scope::range(const model::Translation& translation) const {
  const std::uint32_t count = translation.verse_count();
  switch (kind) {
    case Kind::All: return {0, count};
    case Kind::OldTestament: return {0, translation.book_verse_range(MATTHEW).first};
    case Kind::NewTestament: return {translation.book_verse_range(MATTHEW).first, count};
    case Kind::Book: return translation.book_verse_range(book);
  }
  // Only a kind outside the four cases gets here; it covers no verses.
  return {0, 0};
}

// The words "in" and "beg" give " in beg", or " in beg " when whole. The leading space keeps a hit
// from starting in the middle of a word.
std::string Term::needle() const {
  std::string out;
  for (const std::string& w : words) {
    out.push_back(' ');
    out += w;
  }
  if (whole) out.push_back(' ');
  return out;
}

Query Query::parse(std::string_view text, bool whole_words) {
  Query query;
  std::string folded;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (true) {
    while (i < n && unicode::is_white_space(peek(text, i))) i = after(text, i);
    if (i >= n) break;

    bool excluded = false;
    // A '-' excludes only when something other than white space follows it; a lone one is read as
    // an ordinary piece.
    if (text[i] == '-' && i + 1 < n && !unicode::is_white_space(peek(text, i + 1))) {
      excluded = true;
      ++i;
    }

    std::string_view piece;
    bool whole = whole_words;
    if (is_quote(peek(text, i))) {
      const std::size_t start = after(text, i);
      std::size_t j = start;
      while (j < n && !is_quote(peek(text, j))) j = after(text, j);
      piece = text.substr(start, j - start);
      // A quote that is never closed takes the rest of the text as its phrase.
      i = j < n ? after(text, j) : n;
    } else {
      const std::size_t start = i;
      while (i < n && !unicode::is_white_space(peek(text, i))) i = after(text, i);
      piece = text.substr(start, i - start);
      // An excluded bare word has to match whole, so "-he" does not throw out verses with
      // "heaven".
      whole = whole_words || excluded;
    }

    folded.clear();
    normalize_into(piece, folded);
    Term term{split_words(folded), whole};
    // A term without words would pass occurs_at at any position, and range_at would then read
    // words[p - 1].
    if (term.words.empty()) continue;
    (excluded ? query.excluded : query.terms).push_back(std::move(term));
  }
  return query;
}

std::optional<Range> Query::first_match(std::string_view text) const {
  // A query of exclusions alone matches nothing.
  if (terms.empty()) return std::nullopt;
  const std::vector<WordRange> words = words_with_ranges(text);
  for (const Term& t : excluded) {
    for (std::size_t p = 0; p < words.size(); ++p) {
      if (occurs_at(t, words, p)) return std::nullopt;
    }
  }
  std::optional<Range> best;
  for (const Term& t : terms) {
    std::optional<Range> first;
    for (std::size_t p = 0; p < words.size(); ++p) {
      if (occurs_at(t, words, p)) {
        first = range_at(t, words, p);
        break;
      }
    }
    if (!first) return std::nullopt;
    // The comparison is strict, so on equal starts the term typed first keeps its range.
    if (!best || first->start < best->start) best = first;
  }
  return best;
}

// Looks at the required terms only: an excluded word in the text, or a term that is missing, does
// not hold back the ranges of the others.
std::vector<Range> Query::match_ranges(std::string_view text) const {
  if (terms.empty()) return {};
  const std::vector<WordRange> words = words_with_ranges(text);
  std::vector<Range> found;
  for (const Term& t : terms) {
    for (std::size_t p = 0; p < words.size(); ++p) {
      if (occurs_at(t, words, p)) found.push_back(range_at(t, words, p));
    }
  }
  // The merge below compares with the last range only, so starts must ascend.
  std::stable_sort(found.begin(), found.end(), [](const Range& a, const Range& b) { return a.start < b.start; });
  std::vector<Range> merged;
  for (const Range& r : found) {
    // [0, 5) and [3, 9) become [0, 9). The max keeps a shorter range nested in a longer one from
    // cutting it.
    if (!merged.empty() && r.start <= merged.back().end) {
      merged.back().end = std::max(merged.back().end, r.end);
    } else {
      merged.push_back(r);
    }
  }
  return merged;
}

SearchResults run(const model::Translation& translation, std::string_view query_text, const Scope& scope,
                  bool whole_words) {
  const auto started = std::chrono::steady_clock::now();
  const Query query = Query::parse(query_text, whole_words);
  const SearchIndex& index = translation.search_index();
  SearchResults results;
  results.verses = index.search(translation, query, scope);
  const auto took = std::chrono::steady_clock::now() - started;
  results.elapsed = std::max(std::chrono::duration_cast<std::chrono::nanoseconds>(took), std::chrono::nanoseconds(0));
  return results;
}

// With the index already built, `elapsed` covers only parsing and searching.
SearchResults run(const SearchIndex& index, const model::Translation& translation, std::string_view query_text,
                  const Scope& scope, bool whole_words) {
  const auto started = std::chrono::steady_clock::now();
  const Query query = Query::parse(query_text, whole_words);
  SearchResults results;
  results.verses = index.search(translation, query, scope);
  const auto took = std::chrono::steady_clock::now() - started;
  results.elapsed = std::max(std::chrono::duration_cast<std::chrono::nanoseconds>(took), std::chrono::nanoseconds(0));
  return results;
}

}  // namespace tolvane::search
