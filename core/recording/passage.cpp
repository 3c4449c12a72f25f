#include "core/recording/passage.h"

#include <algorithm>
#include <array>
#include <functional>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/scripture/books.h"
#include "core/unicode.h"

namespace tolvane::transcribe {

namespace {

struct Pattern {
  std::vector<std::string> tokens;
  books::BookId book;
};

std::vector<std::string> split_lower(std::string_view name) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find(' ', start);
    if (end == std::string_view::npos) end = name.size();
    if (end > start) out.push_back(unicode::to_lower(name.substr(start, end - start)));
    start = end + 1;
  }
  return out;
}

// Longest names first, so "song of solomon" and "1 john" win over shorter
// names that start the same words.
const std::vector<Pattern>& patterns() {
  static const std::vector<Pattern> table = [] {
    std::vector<Pattern> out;
    for (std::uint8_t b = 0; b < books::BOOKS.size(); ++b) {
      const books::BookId id(b);
      auto tokens = split_lower(books::BOOKS[b].name);
      static constexpr std::string_view ORDINALS[] = {"first", "second", "third"};
      if (!tokens.empty() && tokens[0].size() == 1 && tokens[0][0] >= '1' && tokens[0][0] <= '3') {
        auto spoken = tokens;
        spoken[0] = std::string(ORDINALS[tokens[0][0] - '1']);
        out.push_back({std::move(spoken), id});
      }
      if (b == 18) out.push_back({{"psalm"}, id});
      out.push_back({std::move(tokens), id});
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const Pattern& a, const Pattern& b) { return a.tokens.size() > b.tokens.size(); });
    return out;
  }();
  return table;
}

bool ascii_alnum(unsigned char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); }

// The word without the non-alphanumeric characters at its ends, lowercased.
// Plain ASCII words (nearly all) go into `buf` without decoding or case
// tables; the rest, and words too long for it, into `slow`.
std::string_view stripped(std::string_view word, std::array<char, 32>& buf, std::string& slow) {
  if (std::all_of(word.begin(), word.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::size_t b = 0, e = word.size();
    while (b < e && !ascii_alnum(static_cast<unsigned char>(word[b]))) ++b;
    while (e > b && !ascii_alnum(static_cast<unsigned char>(word[e - 1]))) --e;
    char* out = buf.data();
    if (e - b > buf.size()) {
      slow.assign(word.substr(b, e - b));
      out = slow.data();
    }
    for (std::size_t i = b; i < e; ++i) {
      const char c = word[i];
      out[i - b] = c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c;
    }
    return {out, e - b};
  }
  std::size_t begin = 0;
  while (begin < word.size()) {
    std::size_t i = begin;
    if (unicode::is_alphanumeric(unicode::next_char(word, i))) break;
    begin = i;
  }
  std::size_t end = word.size();
  while (end > begin) {
    std::size_t i = end;
    if (unicode::is_alphanumeric(unicode::prev_char(word, i))) break;
    end = i;
  }
  slow = unicode::to_lower(word.substr(begin, end - begin));
  return slow;
}

struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// The patterns by their first token, each list in the table's order.
const std::unordered_map<std::string, std::vector<const Pattern*>, StringHash, std::equal_to<>>& by_first() {
  static const auto index = [] {
    std::unordered_map<std::string, std::vector<const Pattern*>, StringHash, std::equal_to<>> out;
    for (const auto& p : patterns()) out[p.tokens[0]].push_back(&p);
    return out;
  }();
  return index;
}

struct Tally {
  std::uint32_t count = 0;
  books::ChapterIdx chapter;
};

}  // namespace

std::optional<std::string> main_passage(std::span<const records::Segment> segments) {
  // A name can run on into the next segment, so the words go in one list;
  // kept between calls, since an hour's list is past malloc's mmap size and
  // would be mapped and unmapped again for every transcript.
  thread_local std::vector<std::string_view> words;
  words.clear();
  for (const auto& seg : segments) unicode::append_words(seg.text, words);
  const auto& index = by_first();
  std::vector<Tally> tallies;
  // Only a capitalised word or a number can start a name, and few do: their
  // stripped forms are made when needed, in buffers reused for every word.
  std::array<char, 32> buf;
  std::string slow;
  const std::size_t n = words.size();
  std::size_t h = 0;
  while (h < n) {
    std::size_t first = 0;
    const auto lead = static_cast<unsigned char>(words[h][0]);
    const char32_t c = lead < 0x80 ? lead : unicode::next_char(words[h], first);
    if (!(unicode::is_uppercase(c) || (c >= '0' && c <= '9'))) {
      ++h;
      continue;
    }
    auto candidates = index.find(stripped(words[h], buf, slow));
    if (candidates == index.end()) {
      ++h;
      continue;
    }
    const Pattern* match = nullptr;
    for (const Pattern* pp : candidates->second) {
      const Pattern& p = *pp;
      const std::size_t m = p.tokens.size();
      if (h + m >= n) continue;
      bool ok = true;
      for (std::size_t i = 1; i < m && ok; ++i) ok = stripped(words[h + i], buf, slow) == p.tokens[i];
      if (ok) {
        match = &p;
        break;
      }
    }
    if (!match) {
      ++h;
      continue;
    }
    const std::size_t m = match->tokens.size();
    std::string_view next = words[h + m];
    unsigned value = 0;
    std::size_t digits = 0;
    while (digits < next.size() && next[digits] >= '0' && next[digits] <= '9' && value <= 255) {
      value = value * 10 + static_cast<unsigned>(next[digits] - '0');
      ++digits;
    }
    if (digits > 0 && value <= 255) {
      if (auto chapter = books::ChapterIdx::make(match->book, static_cast<std::uint8_t>(value))) {
        auto it = std::find_if(tallies.begin(), tallies.end(), [&](const Tally& t) { return t.chapter == *chapter; });
        if (it == tallies.end())
          tallies.push_back({1, *chapter});
        else
          ++it->count;
      }
    }
    h += m + 1;
  }
  const Tally* best = nullptr;
  for (const auto& t : tallies)
    if (t.count >= 2 && (!best || t.count > best->count)) best = &t;
  if (!best) return std::nullopt;
  return best->chapter.display();
}

}  // namespace tolvane::transcribe
