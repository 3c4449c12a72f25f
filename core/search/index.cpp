#include "core/search/index.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <span>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

#include "core/error.h"
#include "core/scripture/model.h"
#include "core/search/kept.h"
#include "core/search/query.h"
#include "core/unicode.h"

namespace tolvane::search {

namespace {

// --- folding -----------------------------------------------------------------

enum class Kind : std::uint8_t { Separator, Apostrophe, Word };

// ASCII: 0 separates, 1 is the apostrophe, anything else is the folded byte.
constexpr std::array<char, 128> ASCII = [] {
  std::array<char, 128> t{};
  for (char c = '0'; c <= '9'; ++c) t[static_cast<std::size_t>(c)] = c;
  for (char c = 'a'; c <= 'z'; ++c) t[static_cast<std::size_t>(c)] = c;
  for (char c = 'A'; c <= 'Z'; ++c) t[static_cast<std::size_t>(c)] = static_cast<char>(c - 'A' + 'a');
  t['\''] = 1;
  return t;
}();

// Folds of U+00C0..=U+017F that drop the accent; nullptr where the letter
// is only lower-cased (or is no letter at all).
constexpr std::array<const char*, 0xC0> LATIN = [] {
  std::array<const char*, 0xC0> t{};
  auto set = [&t](char32_t from, char32_t to, const char* fold) {
    for (char32_t c = from; c <= to; ++c) t[c - 0xC0] = fold;
  };
  set(0xC0, 0xC5, "a"), set(0xE0, 0xE5, "a"), set(0x100, 0x105, "a");
  set(0xC6, 0xC6, "ae"), set(0xE6, 0xE6, "ae");
  set(0xC7, 0xC7, "c"), set(0xE7, 0xE7, "c"), set(0x106, 0x107, "c"), set(0x10C, 0x10D, "c");
  set(0xC8, 0xCB, "e"), set(0xE8, 0xEB, "e"), set(0x112, 0x113, "e"), set(0x116, 0x11B, "e");
  set(0xCC, 0xCF, "i"), set(0xEC, 0xEF, "i"), set(0x12A, 0x12B, "i"), set(0x12E, 0x12F, "i");
  set(0x141, 0x142, "l");
  set(0xD1, 0xD1, "n"), set(0xF1, 0xF1, "n"), set(0x143, 0x144, "n"), set(0x147, 0x148, "n");
  set(0xD2, 0xD6, "o"), set(0xD8, 0xD8, "o"), set(0xF2, 0xF6, "o"), set(0xF8, 0xF8, "o");
  set(0x14C, 0x14D, "o"), set(0x150, 0x151, "o");
  set(0x152, 0x153, "oe");
  set(0x15A, 0x15B, "s"), set(0x160, 0x161, "s");
  set(0xDF, 0xDF, "ss");
  set(0xD9, 0xDC, "u"), set(0xF9, 0xFC, "u"), set(0x16A, 0x16B, "u"), set(0x16E, 0x171, "u");
  set(0xDD, 0xDD, "y"), set(0xFD, 0xFD, "y"), set(0xFF, 0xFF, "y"), set(0x178, 0x178, "y");
  set(0x179, 0x17E, "z");
  return t;
}();

bool is_apostrophe(char32_t c) { return c == 0x27 || c == 0x2BC || c == 0x2018 || c == 0x2019; }

// A character's class and fold. Folds are short: the longest full
// lower-case mapping of one character is three characters.
struct Folded {
  char32_t c = 0;
  Kind kind = Kind::Separator;
  std::uint8_t len = 0;
  char bytes[14] = {};
};

Folded classify_slow(char32_t c) {
  Folded f;
  f.c = c;
  // The apostrophe test comes first: U+02BC is also a letter to Unicode,
  // but here it joins or separates words like the others.
  if (is_apostrophe(c)) {
    f.kind = Kind::Apostrophe;
    return f;
  }
  if (!unicode::is_alphanumeric(c)) return f;
  f.kind = Kind::Word;
  std::string fold;
  if (c >= 0xC0 && c <= 0x17F && LATIN[c - 0xC0] != nullptr) {
    fold = LATIN[c - 0xC0];
  } else {
    unicode::append_lower(fold, c);
  }
  if (fold.size() > sizeof f.bytes) fold.resize(unicode::floor_char_boundary(fold, sizeof f.bytes));
  f.len = static_cast<std::uint8_t>(fold.size());
  std::memcpy(f.bytes, fold.data(), fold.size());
  return f;
}

// Non-ASCII characters repeat a lot within a text (Greek, Hebrew, accented
// Latin), and classifying one takes a few lookups and a string. The cache
// is made on a thread's first such character: as a thread_local array it
// would be part of every thread's static TLS, which the loader clears at
// each start (20 KiB, five pages) whether or not the thread folds any text.
const Folded& classify(char32_t c) {
  thread_local std::unique_ptr<std::array<Folded, 1024>> cache;
  if (!cache) cache = std::make_unique<std::array<Folded, 1024>>();
  Folded& slot = (*cache)[c & 1023];
  if (slot.c != c) slot = classify_slow(c);
  return slot;
}

// One character of a text, classified.
struct Char {
  Kind kind = Kind::Separator;
  const char* fold = nullptr;
  std::size_t fold_len = 0;
};

// Reads the character at `i` and advances past it.
inline Char read_char(std::string_view text, std::size_t& i) {
  auto b = static_cast<unsigned char>(text[i]);
  if (b < 0x80) {
    ++i;
    char f = ASCII[b];
    if (f == 0) return {};
    if (f == 1) return {Kind::Apostrophe};
    return {Kind::Word, &ASCII[b], 1};
  }
  const Folded& f = classify(unicode::next_char(text, i));
  return {f.kind, f.bytes, f.len};
}

// The one walk behind both folding functions. The sink hears each word
// character (its fold and byte range) and each separating character (its
// start).
template <class Sink>
void walk(std::string_view text, Sink& sink, std::size_t i = 0, bool in_word = false) {
  while (i < text.size()) {
    const std::size_t start = i;
    const Char ch = read_char(text, i);
    if (ch.kind == Kind::Word) {
      sink.word(ch.fold, ch.fold_len, start, i);
      in_word = true;
      continue;
    }
    if (ch.kind == Kind::Apostrophe && in_word && i < text.size()) {
      std::size_t next = i;
      // Dropped between two word characters: the word goes on.
      if (read_char(text, next).kind == Kind::Word) continue;
    }
    sink.separator(start);
    in_word = false;
  }
  sink.finish(text.size());
}

struct NormalizeSink {
  std::string& out;
  void word(const char* fold, std::size_t len, std::size_t, std::size_t) {
    if (len == 1) {
      out.push_back(*fold);
    } else {
      out.append(fold, len);
    }
  }
  void separator(std::size_t) {
    if (out.empty() || out.back() != ' ') out.push_back(' ');
  }
  void finish(std::size_t) {}
};

struct WordsSink {
  std::vector<WordRange>& out;
  bool open = false;
  void word(const char* fold, std::size_t len, std::size_t start, std::size_t end) {
    if (!open) {
      out.push_back(WordRange{{}, start, end});
      open = true;
    }
    out.back().word.append(fold, len);
    out.back().end = end;
  }
  void separator(std::size_t) { open = false; }
  void finish(std::size_t) {}
};

void end_with_space(std::string& out) {
  if (out.empty() || out.back() != ' ') out.push_back(' ');
}

// --- needle scan -------------------------------------------------------------

// How common a byte is in folded text, higher is more common: the space,
// then English letters by frequency; digits and other bytes are rare.
constexpr std::array<std::uint8_t, 256> BYTE_RANK = [] {
  std::array<std::uint8_t, 256> t{};
  constexpr std::string_view order = "zqxjkvbpygfwmucldrhsnioate";
  for (std::size_t i = 0; i < order.size(); ++i) t[static_cast<unsigned char>(order[i])] = static_cast<std::uint8_t>(10 + i);
  t[' '] = 255;
  return t;
}();

// Finds one needle, built once and used for many scans. The two rarest
// bytes of the needle are compared 32 or 16 positions at a time; only where
// both agree is the whole needle compared.
class Finder {
 public:
  explicit Finder(std::string_view needle) : needle_(needle) {
    for (std::size_t i = 0; i < needle.size(); ++i) {
      const auto r = BYTE_RANK[static_cast<unsigned char>(needle[i])];
      if (r < BYTE_RANK[static_cast<unsigned char>(needle[first_])]) first_ = i;
    }
    second_ = first_ == 0 ? std::min<std::size_t>(1, needle.size() - 1) : 0;
    for (std::size_t i = 0; i < needle.size(); ++i) {
      if (i == first_) continue;
      const auto r = BYTE_RANK[static_cast<unsigned char>(needle[i])];
      if (r < BYTE_RANK[static_cast<unsigned char>(needle[second_])]) second_ = i;
    }
  }

  // The first occurrence in [begin, end), or nullptr.
  const char* find(const char* begin, const char* end) const {
    const std::size_t m = needle_.size();
    if (m == 0) return begin;
    if (static_cast<std::size_t>(end - begin) < m) return nullptr;
    const char* last_start = end - m;
    const char* p = begin;
#if defined(__x86_64__)
    if (last_start - p >= 31 && has_avx2()) {
      if (const char* hit = find_avx2(p, last_start)) return hit;
    }
#endif
#if defined(__SSE2__)
    {
      const __m128i va = _mm_set1_epi8(needle_[first_]);
      const __m128i vb = _mm_set1_epi8(needle_[second_]);
      while (last_start - p >= 15) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + first_));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + second_));
        auto mask =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(x, va), _mm_cmpeq_epi8(y, vb))));
        while (mask != 0) {
          const int bit = __builtin_ctz(mask);
          if (std::memcmp(p + bit, needle_.data(), m) == 0) return p + bit;
          mask &= mask - 1;
        }
        p += 16;
      }
    }
#endif
    const char a = needle_[first_];
    const char b = needle_[second_];
    for (; p <= last_start; ++p) {
      if (p[first_] == a && p[second_] == b && std::memcmp(p, needle_.data(), m) == 0) return p;
    }
    return nullptr;
  }

 private:
#if defined(__x86_64__)
  // Asked on first use: the compiler's own check is a constructor that
  // runs at every start of the program, and each cpuid is slow under a
  // hypervisor. AVX2 wants the processor's flag and the system saving the
  // wide registers.
  static bool has_avx2() {
    static const bool yes = [] {
      unsigned a = 0, b = 0, c = 0, d = 0;
      if (!__get_cpuid(1, &a, &b, &c, &d) || (c & bit_OSXSAVE) == 0 || (c & bit_AVX) == 0) return false;
      unsigned lo = 0, hi = 0;
      __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
      if ((lo & 0x6) != 0x6) return false;
      return __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_AVX2) != 0;
    }();
    return yes;
  }

  // Scans whole blocks of 32 start positions and leaves `p` at the first
  // position it did not look at.
  __attribute__((target("avx2"))) const char* find_avx2(const char*& p, const char* last_start) const {
    const std::size_t m = needle_.size();
    const __m256i va = _mm256_set1_epi8(needle_[first_]);
    const __m256i vb = _mm256_set1_epi8(needle_[second_]);
    while (last_start - p >= 31) {
      const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + first_));
      const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + second_));
      auto mask = static_cast<unsigned>(
          _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(x, va), _mm256_cmpeq_epi8(y, vb))));
      while (mask != 0) {
        const int bit = __builtin_ctz(mask);
        if (std::memcmp(p + bit, needle_.data(), m) == 0) return p + bit;
        mask &= mask - 1;
      }
      p += 32;
    }
    return nullptr;
  }
#endif

  std::string_view needle_;
  std::size_t first_ = 0;
  std::size_t second_ = 0;
};

constexpr std::size_t FILTER_LIMIT = 4000;

}  // namespace

void normalize_into(std::string_view text, std::string& out) {
  // ASCII runs are folded straight into the buffer (they never grow); the
  // general walk takes over at the first other character.
  const std::size_t base = out.size();
  std::size_t i = 0;
  bool in_word = false;
  out.resize_and_overwrite(base + text.size(), [&](char* buf, std::size_t) {
    char* w = buf + base;
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    for (; i < n; ++i) {
      const unsigned char b = s[i];
      if (b >= 0x80) break;
      const char f = ASCII[b];
      if (f > 1) {
        *w++ = f;
        in_word = true;
        continue;
      }
      if (f == 1 && in_word && i + 1 < n) {
        if (s[i + 1] >= 0x80) break;  // the walk looks at what follows
        if (ASCII[s[i + 1]] > 1) continue;
      }
      if (w == buf || w[-1] != ' ') *w++ = ' ';
      in_word = false;
    }
    return static_cast<std::size_t>(w - buf);
  });
  if (i < text.size()) {
    NormalizeSink sink{out};
    walk(text, sink, i, in_word);
  }
}

std::vector<WordRange> words_with_ranges(std::string_view text) {
  std::vector<WordRange> out;
  WordsSink sink{out};
  walk(text, sink);
  return out;
}

SearchIndex SearchIndex::build(const model::Translation& translation) {
  SearchIndex index;
  // A translation whose index is kept reads it from the file when that
  // passes its checks, and else keeps what is built here.
  const std::optional<KeptLocation> kept = kept_location(translation);
  if (kept) {
    if (std::optional<KeptIndex> read = load_kept(*kept, translation)) {
      index.kept_ = std::move(read->mapping);
      index.kept_text_ = read->text;
      index.offsets_ = std::move(read->offsets);
      return index;
    }
  }
  const std::uint32_t count = translation.verse_count();
  index.text_.reserve(2 * static_cast<std::size_t>(count) + translation.text.size());
  index.offsets_.clear();
  index.offsets_.reserve(static_cast<std::size_t>(count) + 1);
  std::string& text = index.text_;
  for (std::uint32_t i = 0; i < count; ++i) {
    const model::Verse& v = translation.verses[i];
    index.offsets_.push_back(static_cast<std::uint32_t>(text.size()));
    text.push_back(' ');
    const std::string_view verse = std::string_view(translation.text).substr(v.text_start, v.text_len);
    const std::span<const model::Mark> marks = std::span(translation.marks).subspan(v.mark_start, v.mark_count);
    std::size_t done = 0;
    for (const model::Mark& m : marks) {
      // Headings and titles carry their own text, which is not searched.
      if (!model::is_layout(m.kind)) continue;
      const std::size_t e = std::min<std::size_t>(m.offset, verse.size());
      if (e <= done) continue;
      normalize_into(verse.substr(done, e - done), text);
      end_with_space(text);
      done = e;
    }
    normalize_into(verse.substr(done), text);
    end_with_space(text);
    TOLVANE_ASSERT(text.size() < (std::size_t{1} << 32), "search text of 4 GiB or more");
  }
  index.offsets_.push_back(static_cast<std::uint32_t>(text.size()));
  text.shrink_to_fit();
  if (kept) write_kept(*kept, translation, index.text_, index.offsets_);
  return index;
}

std::optional<SearchIndex> SearchIndex::kept(const KeptLocation& at, std::string_view id, std::uint32_t verse_count,
                                             std::uint64_t max_file) {
  std::optional<KeptIndex> read = load_kept(at, id, verse_count, max_file);
  if (!read) return std::nullopt;
  SearchIndex index;
  index.kept_ = std::move(read->mapping);
  index.kept_text_ = read->text;
  index.offsets_ = std::move(read->offsets);
  return index;
}

std::vector<std::uint32_t> SearchIndex::search(const model::Translation& translation, const Query& query,
                                               const Scope& scope) const {
  auto [start, end] = scope.range(translation);
  end = std::min(end, verse_count());
  if (query.terms.empty() || start >= end) return {};

  std::vector<std::string> needles;
  needles.reserve(query.terms.size());
  for (const Term& t : query.terms) needles.push_back(t.needle());
  std::stable_sort(needles.begin(), needles.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });

  const char* base = text().data();
  // Every verse of [start, end) whose segment holds the needle, each once:
  // after a hit the scan resumes at the next verse.
  auto scan = [&](const Finder& f) {
    std::vector<std::uint32_t> found;
    std::uint32_t v = start;
    const char* stop = base + offsets_[end];
    const char* p = base + offsets_[start];
    while (const char* hit = f.find(p, stop)) {
      const auto pos = static_cast<std::uint32_t>(hit - base);
      // Hits come in order: gallop forward from the last verse, then
      // narrow down by binary search.
      if (offsets_[v + 1] <= pos) {
        std::uint32_t step = 1;
        std::uint32_t lo = v + 1;
        while (lo + step < end && offsets_[lo + step] <= pos) {
          lo += step;
          step *= 2;
        }
        const std::uint32_t hi = std::min(lo + step, end);
        v = static_cast<std::uint32_t>(
            std::upper_bound(offsets_.begin() + lo, offsets_.begin() + hi, pos) - offsets_.begin() - 1);
      }
      found.push_back(v);
      p = base + offsets_[v + 1];
      ++v;
      if (v >= end) break;
    }
    return found;
  };
  auto holds = [&](const Finder& f, std::uint32_t v) {
    return f.find(base + offsets_[v], base + offsets_[v + 1]) != nullptr;
  };

  std::vector<std::uint32_t> candidates = scan(Finder(needles.front()));
  for (std::size_t n = 1; n < needles.size() && !candidates.empty(); ++n) {
    const Finder f(needles[n]);
    if (candidates.size() <= FILTER_LIMIT) {
      std::erase_if(candidates, [&](std::uint32_t v) { return !holds(f, v); });
    } else {
      const std::vector<std::uint32_t> other = scan(f);
      std::vector<std::uint32_t> both;
      both.reserve(std::min(candidates.size(), other.size()));
      std::set_intersection(candidates.begin(), candidates.end(), other.begin(), other.end(),
                            std::back_inserter(both));
      candidates = std::move(both);
    }
  }
  for (const Term& t : query.excluded) {
    if (candidates.empty()) break;
    const std::string needle = t.needle();
    const Finder f(needle);
    std::erase_if(candidates, [&](std::uint32_t v) { return holds(f, v); });
  }
  return candidates;
}

}  // namespace tolvane::search
