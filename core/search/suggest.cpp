/*
 * Proposes a corrected query by swapping one typed word for a similar word of the translation's
 * search text. It counts the distinct words of that text once, then for each typed word collects
 * those within a few byte edits and ranks them by relative distance, then by frequency. The best
 * ranked are tried as real searches in the caller's scope, so a suggestion is given only if it
 * finds verses. Whether the query as typed finds any is not checked here.
 */
#include "core/search/suggest.h"

#include <algorithm>
#include <vector>

#include "core/scripture/model.h"
#include "core/search/index.h"
#include "core/unicode.h"

namespace tolvane::search {

namespace {

// Caps the searches per typed word; with MAX_WORDS, one call runs at most 16 * 24 = 384.
constexpr std::size_t MAX_TRIALS = 24;
// A text of more words is a paste, not a query with a typing error: each
// of its words would cost 24 searches of the whole text.
constexpr std::size_t MAX_WORDS = 16;

// Distinct words of the search text with how often each occurs, in an
// open-addressing table keyed by the word's bytes in the text.
class Frequencies {
 public:
  // Points at the word's first occurrence in the text; the bytes themselves are not copied.
  struct Entry {
    std::uint32_t start = 0;
    std::uint32_t len = 0;  // 0: free slot
    std::uint32_t count = 0;
  };

  // The slot count has to stay a power of two, as `size - 1` serves as the mask. The text must
  // outlive the table, which only views it.
  explicit Frequencies(std::string_view text) : text_(text), slots_(1 << 15) {
    const char* data = text.data();
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
      if (data[i] == ' ') {
        ++i;
        continue;
      }
      const std::size_t start = i;
      // grow() hashes the stored words again, so its seed and multiplier must equal these, or
      // later lookups would miss words already counted.
      std::uint64_t h = 0xcbf29ce484222325ull;
      while (i < n && data[i] != ' ') {
        h = (h ^ static_cast<unsigned char>(data[i])) * 0x100000001b3ull;
        ++i;
      }
      add(static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(i - start), h);
    }
  }

  std::string_view word(const Entry& e) const { return text_.substr(e.start, e.len); }
  const std::vector<Entry>& slots() const { return slots_; }

 private:
  void add(std::uint32_t start, std::uint32_t len, std::uint64_t h) {
    // Keeps at least half the slots free, so the probe below always reaches a free one and ends.
    // With 32768 slots, the first add after 16384 distinct words doubles the table.
    if (2 * (used_ + 1) > slots_.size()) grow();
    const std::string_view w = text_.substr(start, len);
    std::size_t mask = slots_.size() - 1;
    // The mask takes low bits only, so higher bits are folded in first. A taken slot sends the
    // search on to the next, wrapping at the end.
    for (std::size_t s = (h ^ (h >> 29)) & mask;; s = (s + 1) & mask) {
      Entry& e = slots_[s];
      if (e.len == 0) {
        e = {start, len, 1};
        ++used_;
        return;
      }
      if (e.len == len && word(e) == w) {
        ++e.count;
        return;
      }
    }
  }

  void grow() {
    std::vector<Entry> old = std::move(slots_);
    slots_.assign(old.size() * 2, Entry{});
    const std::size_t mask = slots_.size() - 1;
    // The stored words are already distinct, so each goes to the first free slot without
    // comparing, and `used_` stays as it is.
    for (const Entry& e : old) {
      if (e.len == 0) continue;
      std::uint64_t h = 0xcbf29ce484222325ull;
      for (char c : word(e)) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
      std::size_t s = (h ^ (h >> 29)) & mask;
      while (slots_[s].len != 0) s = (s + 1) & mask;
      slots_[s] = e;
    }
  }

  std::string_view text_;
  std::vector<Entry> slots_;
  std::size_t used_ = 0;
};

// Levenshtein distance over bytes, or nothing once it must exceed `k`.
// `row` is scratch space reused between calls.
std::optional<std::size_t> bounded_distance(std::string_view w, std::string_view c, std::size_t k,
                                            std::vector<std::size_t>& row) {
  // Before round i, row[j] is the distance between the first i - 1 bytes of `w` and the first j of
  // `c`. "lrod" to "lord" comes to 2, as swapped letters count as two substitutions.
  row.resize(c.size() + 1);
  for (std::size_t j = 0; j <= c.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= w.size(); ++i) {
    // One row serves for the whole matrix, so the value up and to the left is saved before it is
    // overwritten.
    std::size_t diagonal = row[0];
    row[0] = i;
    std::size_t least = row[0];
    for (std::size_t j = 1; j <= c.size(); ++j) {
      const std::size_t above = row[j];
      const std::size_t cost = w[i - 1] == c[j - 1] ? 0 : 1;
      row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + cost});
      diagonal = above;
      least = std::min(least, row[j]);
    }
    // The least value of a row never falls in later rows, so the final distance would exceed `k`
    // too.
    if (least > k) return std::nullopt;
  }
  if (row[c.size()] > k) return std::nullopt;
  return row[c.size()];
}

// A lower score is better; the word is a view into the index's text.
struct Candidate {
  std::string_view word;
  std::size_t score = 0;
  std::uint32_t frequency = 0;
};

std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t j = i;
    const char32_t c = unicode::next_char(text, j);
    if (unicode::is_white_space(c)) {
      i = j;
      continue;
    }
    const std::size_t start = i;
    while (i < text.size()) {
      j = i;
      // `j` reads ahead and `i` follows only past other characters, so the word ends before the
      // white space.
      if (unicode::is_white_space(unicode::next_char(text, j))) break;
      i = j;
    }
    words.push_back(text.substr(start, i - start));
  }
  return words;
}

}  // namespace

std::optional<Suggestion> suggest(const model::Translation& translation, std::string_view query_text,
                                  const Scope& scope, bool whole_words) {
  const std::vector<std::string_view> typed = split_white_space(query_text);
  if (typed.empty() || typed.size() > MAX_WORDS) return std::nullopt;
  if (query_text.find('"') != std::string_view::npos || query_text.find("\u201C") != std::string_view::npos) {
    return std::nullopt;
  }
  // A swap replaces the typed piece whole, so it would drop the '-' and turn an exclusion into a
  // required word.
  for (std::string_view w : typed) {
    if (w.starts_with('-')) return std::nullopt;
  }

  const SearchIndex& index = translation.search_index();
  // Counts cover the whole translation; the scope matters only in the trial searches.
  const Frequencies table(index.text());

  struct Best {
    Suggestion suggestion;
    std::size_t score = 0;
    std::uint32_t frequency = 0;
  };
  std::optional<Best> best;
  std::vector<std::size_t> row;
  std::vector<Candidate> candidates;
  std::string folded;

  for (std::size_t i = 0; i < typed.size(); ++i) {
    folded.clear();
    normalize_into(typed[i], folded);
    // A piece that folds to several words is compared as one run of letters.
    std::erase(folded, ' ');
    const std::string_view w = folded;
    // Longer words allow more edits: 1 up to three bytes, 2 for four to six, 3 from seven on.
    const std::size_t k = w.size() < 4 ? 1 : w.size() <= 6 ? 2 : 3;

    candidates.clear();
    for (const Frequencies::Entry& e : table.slots()) {
      if (e.len == 0) continue;
      const std::size_t len = e.len;
      // The distance is at least the difference in length, so this spares the costly comparison.
      if ((len > w.size() ? len - w.size() : w.size() - len) > k) continue;
      const std::string_view c = table.word(e);
      if (c == w) continue;
      const std::optional<std::size_t> d = bounded_distance(w, c, k, row);
      if (!d) continue;
      // Edits per thousand bytes typed, so that different typed words compare fairly: one edit in
      // five bytes scores 200, one in three 333. The max avoids dividing by zero when nothing is
      // left after folding.
      candidates.push_back({c, *d * 1000 / std::max<std::size_t>(w.size(), 1), e.count});
    }
    const auto tried = std::min(MAX_TRIALS, candidates.size());
    // Only the candidates to be tried need ordering: lowest score first, then the more frequent.
    std::partial_sort(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(tried), candidates.end(),
                      [](const Candidate& a, const Candidate& b) {
                        return a.score != b.score ? a.score < b.score : a.frequency > b.frequency;
                      });

    for (std::size_t n = 0; n < tried; ++n) {
      const Candidate& c = candidates[n];
      // Candidates come in preference order, so once one cannot beat the
      // best so far, none of the rest of this word can.
      if (best && !(c.score < best->score || (c.score == best->score && c.frequency > best->frequency))) break;
      // The other words stay as typed, so a second misspelled word can leave every trial without
      // verses.
      std::string trial;
      for (std::size_t j = 0; j < typed.size(); ++j) {
        if (j > 0) trial.push_back(' ');
        trial += j == i ? c.word : typed[j];
      }
      const std::vector<std::uint32_t> found =
          index.search(translation, Query::parse(trial, whole_words), scope);
      if (found.empty()) continue;
      // The test above let through only a candidate that beats the present best, so it can be
      // replaced outright.
      best = Best{{std::move(trial), found.size(), found.front()}, c.score, c.frequency};
      // The first of this word's trials that finds verses is its best.
      break;
    }
  }
  if (!best) return std::nullopt;
  return std::move(best->suggestion);
}

}  // namespace tolvane::search
