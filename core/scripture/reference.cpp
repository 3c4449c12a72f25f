#include "core/scripture/reference.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <ostream>
#include <ranges>

#include "core/unicode.h"

namespace tolvane::reference {

namespace {

using books::BOOKS;
using books::BookId;

// ---------------------------------------------------------------- book keys

// Per-book matching data, derived once at compile time from BOOKS:
// N (lower-cased name, letters and digits only), R (N without its leading
// digits), the base score, and letter masks for the edit-distance filter.
constexpr std::size_t MAX_NAME = 16;
constexpr std::size_t MAX_R = 13;

constexpr bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_alnum(char c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Bit of a character in a letter mask: a..z, then one bit shared by
// everything else (R holds only a..z, so that bit is never in R's mask).
constexpr std::uint32_t OTHER_BIT = 1u << 26;
constexpr std::uint32_t letter_bit(char32_t c) {
  return c >= 'a' && c <= 'z' ? 1u << (c - 'a') : OTHER_BIT;
}

struct BookKey {
  std::array<char, MAX_NAME> n{};
  std::uint8_t n_len = 0;
  std::uint8_t r_start = 0;  // R = n[r_start, n_len)
  char digit = 0;            // leading digit of the name, 0 if none
  std::int32_t base = 0;
  // The book's row, and how many leading digits each alias has: the table
  // holds no pointers, so a start of the program does not relocate it.
  std::uint8_t book = 0;
  std::array<std::uint8_t, books::Aliases::CAPACITY> alias_digits{};
  std::uint8_t alias_count = 0;
  // First letters of R and of the stripped aliases: the name-prefix,
  // alias-prefix and in-order rules all need q to begin with one of them.
  std::uint32_t first_letters = 0;
  std::uint32_t r_mask = 0;
  // Mask of the first k bytes of R, k = 0..=MAX_R.
  std::array<std::uint32_t, MAX_R + 1> prefix_mask{};
  // Positions of each letter in R, for the bit-vector edit distance.
  std::array<std::uint64_t, 26> peq{};

  constexpr std::string_view full() const { return {n.data(), n_len}; }
  // Alias `i` without its leading digits.
  constexpr std::string_view stripped(std::size_t i) const { return BOOKS[book].aliases[i].substr(alias_digits[i]); }
  constexpr std::string_view rest() const { return {n.data() + r_start, std::size_t(n_len - r_start)}; }
};

constexpr std::string_view strip_digits(std::string_view s) {
  std::size_t d = 0;
  while (d < s.size() && is_ascii_digit(s[d])) ++d;
  return s.substr(d);
}

constexpr std::array<BookKey, 66> BOOK_KEYS = [] {
  std::array<BookKey, 66> keys{};
  for (std::size_t b = 0; b < BOOKS.size(); ++b) {
    const auto& book = BOOKS[b];
    BookKey& k = keys[b];
    k.book = static_cast<std::uint8_t>(b);
    for (char c : book.name) {
      if (is_ascii_alnum(c)) k.n[k.n_len++] = ascii_lower(c);
    }
    while (k.r_start < k.n_len && is_ascii_digit(k.n[k.r_start])) ++k.r_start;
    k.digit = is_ascii_digit(book.name[0]) ? book.name[0] : 0;
    k.base = (b >= 39 ? 3 : 0) + std::min<int>(book.chapters, 40) / 4;
    std::string_view r = k.rest();
    for (std::size_t i = 0; i < r.size(); ++i) {
      k.prefix_mask[i + 1] = k.prefix_mask[i] | letter_bit(static_cast<char32_t>(r[i]));
    }
    for (std::size_t i = r.size(); i < MAX_R; ++i) k.prefix_mask[i + 1] = k.prefix_mask[i];
    for (std::size_t i = 0; i < r.size(); ++i) k.peq[static_cast<std::size_t>(r[i] - 'a')] |= std::uint64_t{1} << i;
    k.r_mask = k.prefix_mask[r.size()];
    k.first_letters = letter_bit(static_cast<char32_t>(r[0]));
    for (std::string_view alias : book.aliases) {
      k.alias_digits[k.alias_count] = static_cast<std::uint8_t>(alias.size() - strip_digits(alias).size());
      k.first_letters |= letter_bit(static_cast<char32_t>(strip_digits(alias)[0]));
      ++k.alias_count;
    }
  }
  return keys;
}();

static_assert(BOOK_KEYS[21].full() == "songofsolomon");
static_assert(BOOK_KEYS[8].rest() == "samuel");
// The first-letter gate needs R and every stripped alias to begin with a..z.
static_assert(std::ranges::all_of(BOOK_KEYS, [](const BookKey& k) {
  if (k.rest().empty() || k.rest().size() > MAX_R) return false;
  for (std::size_t i = 0; i < k.alias_count; ++i) {
    if (k.stripped(i).empty() || k.stripped(i)[0] < 'a' || k.stripped(i)[0] > 'z') return false;
  }
  return (k.first_letters & OTHER_BIT) == 0;
}));

constexpr bool equal_bytes(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

constexpr bool starts_with_bytes(std::string_view s, std::string_view prefix) {
  if (prefix.size() > s.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (s[i] != prefix[i]) return false;
  }
  return true;
}

// Every alias and lower-cased name N names exactly one book, so the exact
// rule is one look-up in this open-addressing table instead of a comparison
// with each book's aliases.
constexpr std::size_t EXACT_SLOTS = 1024;

constexpr std::uint32_t fnv1a(std::string_view s) {
  std::uint32_t h = 2166136261u;
  for (char c : s) {
    h ^= static_cast<unsigned char>(c);
    h *= 16777619u;
  }
  return h;
}

// A slot names its text by book and alias (-1: the lower-cased name), not
// by pointer, so the table needs no relocating at start.
struct ExactSlot {
  std::uint8_t book_plus_one = 0;  // 0: empty slot
  std::int8_t alias = -1;

  constexpr std::string_view key() const {
    const std::size_t b = book_plus_one - 1u;
    return alias < 0 ? BOOK_KEYS[b].full() : BOOKS[b].aliases[static_cast<std::size_t>(alias)];
  }
};

struct ExactTable {
  std::array<ExactSlot, EXACT_SLOTS> slots{};
  bool unique = true;  // no text names two books

  constexpr void insert(std::size_t book, int alias) {
    const ExactSlot slot{static_cast<std::uint8_t>(book + 1), static_cast<std::int8_t>(alias)};
    const std::string_view key = slot.key();
    std::size_t i = fnv1a(key) % EXACT_SLOTS;
    while (slots[i].book_plus_one != 0) {
      if (equal_bytes(slots[i].key(), key)) {
        if (slots[i].book_plus_one != book + 1) unique = false;
        return;
      }
      i = (i + 1) % EXACT_SLOTS;
    }
    slots[i] = slot;
  }

  // The book that `key` names exactly, or -1.
  constexpr int find(std::string_view key) const {
    std::size_t i = fnv1a(key) % EXACT_SLOTS;
    while (slots[i].book_plus_one != 0) {
      if (equal_bytes(slots[i].key(), key)) return slots[i].book_plus_one - 1;
      i = (i + 1) % EXACT_SLOTS;
    }
    return -1;
  }

  constexpr std::size_t size() const {
    return static_cast<std::size_t>(std::ranges::count_if(slots, [](const ExactSlot& s) { return s.book_plus_one != 0; }));
  }
};

constexpr ExactTable EXACT = [] {
  ExactTable t;
  for (std::size_t b = 0; b < BOOKS.size(); ++b) {
    t.insert(b, -1);
    for (std::size_t a = 0; a < BOOKS[b].aliases.size(); ++a) t.insert(b, static_cast<int>(a));
  }
  return t;
}();

static_assert(EXACT.unique && EXACT.size() == 280);
// A numbered book's aliases begin with its digit and other books' with a
// letter, so an exact hit on "{ordinal}{q}" is always an eligible book.
static_assert(std::ranges::all_of(std::views::iota(std::size_t{0}, BOOKS.size()), [](std::size_t b) {
  for (std::string_view alias : BOOKS[b].aliases) {
    const char d = BOOK_KEYS[b].digit;
    if (d != 0 ? (alias[0] != d || is_ascii_digit(alias[1])) : is_ascii_digit(alias[0])) return false;
  }
  return true;
}));
static_assert(EXACT.find("co") == 50 && EXACT.find("1co") == 45 && EXACT.find("songofsolomon") == 21);

// ------------------------------------------------------------ edit distance

// Optimal-string-alignment distance with three rolling rows; the result is
// the last cell of the full table.
std::size_t osa_distance(const char32_t* a, std::size_t n, const char32_t* b, std::size_t m) {
  constexpr std::size_t STACK = 64;
  std::array<std::uint32_t, 3 * STACK> small;
  std::vector<std::uint32_t> big;
  std::uint32_t* rows = small.data();
  if (m + 1 > STACK) {
    big.resize(3 * (m + 1));
    rows = big.data();
  }
  const std::size_t w = m + 1;
  std::uint32_t* prev2 = rows;
  std::uint32_t* prev = rows + w;
  std::uint32_t* cur = rows + 2 * w;
  for (std::size_t j = 0; j <= m; ++j) prev[j] = static_cast<std::uint32_t>(j);
  for (std::size_t i = 1; i <= n; ++i) {
    cur[0] = static_cast<std::uint32_t>(i);
    for (std::size_t j = 1; j <= m; ++j) {
      const std::uint32_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      std::uint32_t d = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d = std::min(d, prev2[j - 2] + 1);
      }
      cur[j] = d;
    }
    std::uint32_t* t = prev2;
    prev2 = prev;
    prev = cur;
    cur = t;
  }
  return prev[m];
}

// The same distance for a pattern of at most 64 ASCII letters given by its
// position masks (bit i of peq[c] set when pattern[i] is letter c), in
// O(len(text)) word operations: Hyyrö's bit-vector form of the table above.
std::size_t osa_bits(const std::array<std::uint64_t, 26>& peq, std::size_t m, const char32_t* text,
                     std::size_t n) {
  if (m == 0) return n;
  const std::uint64_t keep = m == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << m) - 1;
  const std::uint64_t last = std::uint64_t{1} << (m - 1);
  std::uint64_t vp = ~std::uint64_t{0};
  std::uint64_t vn = 0;
  std::uint64_t d0 = 0;
  std::uint64_t pm_old = 0;
  std::size_t dist = m;
  for (std::size_t j = 0; j < n; ++j) {
    const char32_t c = text[j];
    const std::uint64_t pm = c >= 'a' && c <= 'z' ? peq[c - 'a'] & keep : 0;
    const std::uint64_t tr = (((~d0) & pm) << 1) & pm_old;
    d0 = ((((pm & vp) + vp) ^ vp) | pm | vn) | tr;
    std::uint64_t hp = vn | ~(d0 | vp);
    std::uint64_t hn = d0 & vp;
    if (hp & last) ++dist;
    if (hn & last) --dist;
    hp = (hp << 1) | 1;
    hn = hn << 1;
    vp = hn | ~(d0 | hp);
    vn = hp & d0;
    pm_old = pm;
  }
  return dist;
}

std::u32string decode(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) out.push_back(unicode::next_char(s, i));
  return out;
}

// ------------------------------------------------------------ book scoring

// The book text prepared once for scoring all 66 books. A text of more than
// MAX_NEAR characters is at least 3 edits from every R, so it needs no
// characters for the near rule.
constexpr std::size_t MAX_NEAR = MAX_R + 2;

struct Query {
  std::string_view q;  // bytes
  bool near = false;   // the near rule may apply
  std::array<char32_t, MAX_NEAR> chars{};
  std::size_t char_count = 0;
  std::uint32_t mask = 0;
};

constexpr std::int32_t NO_MATCH = -1;

// Every byte of q occurs in r in the same order.
bool in_order(std::string_view q, std::string_view r) {
  std::size_t j = 0;
  for (char c : q) {
    while (j < r.size() && r[j] != c) ++j;
    if (j == r.size()) return false;
    ++j;
  }
  return true;
}

// At least three bits set (x & (x - 1) clears the lowest one).
constexpr bool three_or_more(std::uint32_t x) {
  x &= x - 1;
  x &= x - 1;
  return x != 0;
}

// Whether q may be within two edits of a text of m letters with letter mask
// r_mask. Each bound is a lower bound of the distance: the length gap, and
// the number of distinct letters on one side that the other lacks (each
// costs at least one edit). Branch-free, since most books fail it.
bool may_be_near(const Query& query, std::size_t m, std::uint32_t r_mask) {
  const std::size_t n = query.char_count;
  const std::size_t len_gap = n > m ? n - m : m - n;
  return (len_gap < 3) & !three_or_more(query.mask & ~r_mask) & !three_or_more(r_mask & ~query.mask);
}

std::int32_t score_inexact(const Query& query, std::size_t b) {
  const BookKey& key = BOOK_KEYS[b];
  const std::string_view q = query.q;
  const std::string_view r = key.rest();
  const auto len_q = static_cast<std::int32_t>(q.size());
  const auto len_r = static_cast<std::int32_t>(r.size());

  if (q.empty() || (key.first_letters & letter_bit(static_cast<unsigned char>(q[0]))) != 0) {
    if (starts_with_bytes(r, q)) return 900 + len_q - len_r + key.base;
    for (std::size_t i = 0; i < key.alias_count; ++i) {
      if (starts_with_bytes(key.stripped(i), q)) return 800 + key.base;
    }
    if (q.size() > 1 && q[0] == r[0] && in_order(q, r)) return 600 + len_q - len_r + key.base;
  }
  if (query.near) {
    // D = the smaller distance to R and to R's first len(q) bytes.
    const std::size_t k = std::min(q.size(), r.size());
    const bool full = may_be_near(query, r.size(), key.r_mask);
    const bool prefix = k < r.size() && may_be_near(query, k, key.prefix_mask[k]);
    if (!(full | prefix)) return NO_MATCH;
    std::size_t d = 3;
    if (full) d = osa_bits(key.peq, r.size(), query.chars.data(), query.char_count);
    if (prefix && d > 0) d = std::min(d, osa_bits(key.peq, k, query.chars.data(), query.char_count));
    if (d < 3) return 500 + key.base - 60 * static_cast<std::int32_t>(d);
  }
  return NO_MATCH;
}

void collect_candidates(std::string_view book_text, bool has_ordinal, std::uint8_t ordinal,
                        std::vector<BookCandidate>& out) {
  out.clear();
  out.reserve(BOOKS.size());
  char digit = 0;
  if (has_ordinal) {
    // Book names begin with one digit; other ordinals name no book.
    if (ordinal == 0 || ordinal > 9) return;
    digit = static_cast<char>('0' + ordinal);
  }
  Query query;
  query.q = book_text;
  if (book_text.size() > 3) {
    std::size_t i = 0;
    query.near = true;
    while (i < book_text.size()) {
      if (query.char_count == MAX_NEAR) {
        query.near = false;
        break;
      }
      const char32_t c = unicode::next_char(book_text, i);
      query.chars[query.char_count++] = c;
      query.mask |= letter_bit(c);
    }
  }
  // Q: the ordinal's digit in front of q.
  int exact;
  if (has_ordinal) {
    std::string big_q;
    big_q.reserve(book_text.size() + 1);
    big_q.push_back(digit);
    big_q.append(book_text);
    exact = EXACT.find(big_q);
  } else {
    exact = EXACT.find(book_text);
  }
  for (std::size_t b = 0; b < BOOKS.size(); ++b) {
    if (has_ordinal && BOOK_KEYS[b].digit != digit) continue;
    const std::int32_t score = static_cast<int>(b) == exact ? 1000 : score_inexact(query, b);
    if (score != NO_MATCH) out.push_back({BookId(static_cast<std::uint8_t>(b)), score});
  }
  // Candidates were added in canon order, so a stable sort keeps ties in it.
  // Insertion sort: stable, no scratch buffer, and the list is short.
  for (std::size_t i = 1; i < out.size(); ++i) {
    const BookCandidate c = out[i];
    std::size_t j = i;
    while (j > 0 && out[j - 1].score < c.score) {
      out[j] = out[j - 1];
      --j;
    }
    out[j] = c;
  }
}

// ------------------------------------------------------------------ split

struct Split {
  std::string book_text;
  bool has_ordinal = false;
  std::uint8_t ordinal = 0;
  std::array<std::uint32_t, 3> numbers{};
  std::size_t number_count = 0;
};

struct Prefix {
  std::string_view text;
  std::uint8_t ordinal;
};

constexpr std::array<Prefix, 12> ORDINAL_PREFIXES{{
    {"first ", 1}, {"second ", 2}, {"third ", 3}, {"1st", 1}, {"2nd", 2}, {"3rd", 3},
    {"iii ", 3}, {"ii ", 2}, {"i ", 1}, {"1", 1}, {"2", 2}, {"3", 3},
}};

void append_normalized(std::string& out, std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (static_cast<unsigned char>(c) < 0x80) {
      if (is_ascii_alnum(c)) out.push_back(c);
      ++i;
      continue;
    }
    const std::size_t start = i;
    const char32_t ch = unicode::next_char(text, i);
    if (unicode::is_alphanumeric(ch)) out.append(text.substr(start, i - start));
  }
}

bool split(std::string_view text, Split& out) {
  const std::string_view trimmed = unicode::trim(text);
  // Short ASCII texts (nearly all of them) are lower-cased on the stack.
  std::array<char, 128> buffer;
  std::string heap;
  std::string_view source;
  const bool ascii = std::ranges::all_of(trimmed, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii && trimmed.size() <= buffer.size()) {
    for (std::size_t i = 0; i < trimmed.size(); ++i) buffer[i] = ascii_lower(trimmed[i]);
    source = std::string_view(buffer.data(), trimmed.size());
  } else {
    heap = unicode::to_lower(trimmed);
    source = heap;
  }
  for (const Prefix& p : ORDINAL_PREFIXES) {
    if (!starts_with_bytes(source, p.text)) continue;
    std::string_view rest = unicode::trim_start(source.substr(p.text.size()));
    if (rest.empty()) continue;
    std::size_t i = 0;
    if (!unicode::is_alphabetic(unicode::next_char(rest, i))) continue;
    out.has_ordinal = true;
    out.ordinal = p.ordinal;
    source = rest;
    break;
  }
  std::size_t digit = 0;
  while (digit < source.size() && !is_ascii_digit(source[digit])) ++digit;
  append_normalized(out.book_text, source.substr(0, digit));
  if (out.book_text.empty()) return false;

  std::string_view tail = source.substr(digit);
  std::size_t i = 0;
  while (i < tail.size() && out.number_count < out.numbers.size()) {
    if (!is_ascii_digit(tail[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < tail.size() && is_ascii_digit(tail[j])) ++j;
    std::uint32_t value = 0;
    auto [end, ec] = std::from_chars(tail.data() + i, tail.data() + j, value);
    if (ec == std::errc() && end == tail.data() + j) out.numbers[out.number_count++] = value;
    i = j;
  }
  return true;
}

// The book that the split's book text names exactly (score 1000), or -1.
int exact_book(const Split& s) {
  if (!s.has_ordinal) return EXACT.find(s.book_text);
  std::string key;
  key.reserve(s.book_text.size() + 1);
  key.push_back(static_cast<char>('0' + s.ordinal));
  key.append(s.book_text);
  return EXACT.find(key);
}

// --------------------------------------------------------------- suggest

// The reference that the split's numbers give in `book`, if the chapter exists.
std::optional<Reference> reference_in(BookId book, const Split& s) {
  const std::uint8_t chapters = book.info().chapters;
  const auto& n = s.numbers;
  Reference r{book, 1, std::nullopt, std::nullopt};
  if (s.number_count == 0) return r;
  if (s.number_count == 1 && chapters == 1 && n[0] >= 2 && n[0] <= 255) {
    r.verse = static_cast<std::uint8_t>(n[0]);
    return r;
  }
  if (n[0] == 0 || n[0] > chapters) return std::nullopt;
  r.chapter = static_cast<std::uint8_t>(n[0]);
  if (s.number_count >= 2 && n[1] >= 1 && n[1] <= 255) r.verse = static_cast<std::uint8_t>(n[1]);
  if (s.number_count >= 3 && n[2] <= 255) r.verse_end = static_cast<std::uint8_t>(n[2]);
  return r;
}

// Algorithm of `suggest` after the split; also hands back the candidates.
std::vector<Reference> suggest_split(const Split& s, std::size_t limit,
                                     std::vector<BookCandidate>& candidates) {
  std::vector<Reference> out;
  collect_candidates(s.book_text, s.has_ordinal, s.ordinal, candidates);
  for (const BookCandidate& c : candidates) {
    if (auto r = reference_in(c.book, s)) {
      out.push_back(*r);
      if (out.size() >= limit) break;
    }
  }
  return out;
}

// -------------------------------------------------------------- find_all

struct Token {
  std::size_t start;
  std::size_t end;
};

bool is_trim_char(char32_t c) {
  switch (c) {
    case ',': case '.': case ';': case ':': case '!': case '?': case '"': case '\'':
    case U'\u201D': case U'\u2019': case U'\u2014': case U'\u2013': case '-':
      return true;
    default:
      return false;
  }
}

bool ends_with_trim_char(std::string_view s) {
  if (s.empty()) return false;
  if (static_cast<unsigned char>(s.back()) < 0x80) return is_trim_char(static_cast<char32_t>(s.back()));
  std::size_t i = s.size();
  return is_trim_char(unicode::prev_char(s, i));
}

bool all_alphabetic(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (static_cast<unsigned char>(c) < 0x80) {
      if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
      ++i;
    } else if (!unicode::is_alphabetic(unicode::next_char(s, i))) {
      return false;
    }
  }
  return true;
}

bool starts_upper(std::string_view s) {
  std::size_t i = 0;
  return !s.empty() && unicode::is_uppercase(unicode::next_char(s, i));
}

// Short words that look like abbreviations but are ordinary words in notes.
constexpr std::array<std::string_view, 13> STOP_WORDS{
    "is", "am", "so", "ex", "le", "ho", "ma", "na", "ob", "re", "ac", "ge", "de"};

bool is_stop_word(std::string_view token) {
  // Every stop word is two ASCII letters. Only A-Z and the Kelvin sign (3
  // bytes) lower-case to one of those, so longer tokens never match.
  if (token.size() > 6) return false;
  char lower[2];
  if (token.size() == 2 && static_cast<unsigned char>(token[0]) < 0x80 &&
      static_cast<unsigned char>(token[1]) < 0x80) {
    lower[0] = ascii_lower(token[0]);
    lower[1] = ascii_lower(token[1]);
    return std::ranges::find(STOP_WORDS, std::string_view(lower, 2)) != STOP_WORDS.end();
  }
  const std::string folded = unicode::to_lower(token);
  return std::ranges::find(STOP_WORDS, folded) != STOP_WORDS.end();
}

std::vector<Token> tokenize(std::string_view text) {
  std::vector<Token> tokens;
  std::size_t i = 0;
  std::size_t start = std::string_view::npos;
  while (i < text.size()) {
    const std::size_t at = i;
    const char c = text[i];
    bool sep;
    if (static_cast<unsigned char>(c) < 0x80) {
      ++i;
      sep = c == '(' || c == ')' || c == '[' || c == ']' || c == ' ' || (c >= '\t' && c <= '\r');
    } else {
      sep = unicode::is_white_space(unicode::next_char(text, i));
    }
    if (sep) {
      if (start != std::string_view::npos) tokens.push_back({start, at});
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = at;
    }
  }
  if (start != std::string_view::npos) tokens.push_back({start, text.size()});
  return tokens;
}

// The number token without its trailing punctuation, when what is left is
// made of digits, colons and dashes and starts with a digit.
std::optional<std::string_view> number_part(std::string_view token) {
  // What is left after trimming starts where the token starts.
  if (token.empty() || !is_ascii_digit(token[0])) return std::nullopt;
  std::size_t end = token.size();
  while (end > 0) {
    std::size_t i = end;
    if (!is_trim_char(unicode::prev_char(token, i))) break;
    end = i;
  }
  std::string_view rest = token.substr(0, end);
  if (rest.empty() || !is_ascii_digit(rest[0])) return std::nullopt;
  std::size_t i = 0;
  while (i < rest.size()) {
    const char32_t c = unicode::next_char(rest, i);
    if (!((c >= '0' && c <= '9') || c == ':' || c == '-' || c == U'\u2013' || c == U'\u2014')) {
      return std::nullopt;
    }
  }
  return rest;
}

}  // namespace

// ---------------------------------------------------------------- public

books::ChapterIdx Reference::chapter_idx() const {
  if (auto idx = books::ChapterIdx::make(book, chapter)) return *idx;
  book.info();  // aborts on an id outside the canon
  return books::ChapterIdx(books::FIRST_CHAPTER[book.value]);
}

std::string Reference::display() const {
  std::string out = fmt::format("{} {}", book.display_name(), unsigned{chapter});
  if (verse) {
    fmt::format_to(std::back_inserter(out), ":{}", unsigned{*verse});
    if (verse_end && *verse_end > *verse) {
      fmt::format_to(std::back_inserter(out), "\u2013{}", unsigned{*verse_end});
    }
  }
  return out;
}

std::string normalize(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_normalized(out, text);
  return out;
}

std::size_t edit_distance(std::string_view a, std::string_view b) {
  const std::u32string x = decode(a);
  const std::u32string y = decode(b);
  return osa_distance(x.data(), x.size(), y.data(), y.size());
}

std::vector<BookCandidate> book_candidates(std::string_view book_text, bool has_ordinal,
                                           std::uint8_t ordinal) {
  std::vector<BookCandidate> out;
  out.reserve(BOOKS.size());
  collect_candidates(book_text, has_ordinal, ordinal, out);
  return out;
}

std::vector<Reference> suggest(std::string_view text, std::size_t limit) {
  Split s;
  if (limit == 0 || !split(text, s)) return {};
  std::vector<BookCandidate> candidates;
  return suggest_split(s, limit, candidates);
}

std::optional<Reference> parse(std::string_view text) {
  auto refs = suggest(text, 1);
  if (refs.empty()) return std::nullopt;
  return refs.front();
}

std::vector<FoundReference> find_all(std::string_view text) {
  std::vector<FoundReference> found;
  const std::vector<Token> tokens = tokenize(text);
  auto token_text = [&](std::size_t t) {
    return text.substr(tokens[t].start, tokens[t].end - tokens[t].start);
  };

  std::vector<BookCandidate> candidates;
  std::string candidate;
  std::size_t lowest_start = 0;

  for (std::size_t t = 0; t < tokens.size(); ++t) {
    const std::string_view token = token_text(t);
    const auto number = number_part(token);
    if (!number) continue;
    const bool colon = number->find(':') != std::string_view::npos;
    const bool trimmed = number->size() != token.size();
    if (!trimmed && !colon && t + 1 < tokens.size()) {
      const std::string_view next = token_text(t + 1);
      if (next != "&" && next != "or" && next != "and") continue;
    }

    // What a window of n tokens before the number token gives, whatever the
    // minimum score: the tiers below reuse it instead of parsing again.
    struct Outcome {
      bool tried = false;
      std::optional<Reference> ref;
      std::int32_t score = 0;  // of the first book candidate
    };
    std::array<Outcome, 4> outcomes{};

    auto shape = [&](std::size_t n) -> bool {
      if (t < n) return false;
      const std::size_t first = t - n;
      if (tokens[first].start < lowest_start) return false;
      bool upper = false;
      for (std::size_t w = first; w < t; ++w) {
        const std::string_view word = token_text(w);
        if (w > first && !all_alphabetic(word)) return false;
        if (ends_with_trim_char(word)) return false;
        upper = upper || starts_upper(word);
      }
      if (!colon && !upper) return false;
      if (n == 1 && is_stop_word(token_text(first))) return false;
      candidate.clear();
      for (std::size_t w = first; w < t; ++w) {
        candidate.append(token_text(w));
        candidate.push_back(' ');
      }
      candidate.append(*number);
      return true;
    };

    auto outcome = [&](std::size_t n, bool only_exact) -> const Outcome& {
      Outcome& o = outcomes[n];
      if (o.tried) return o;
      Split s;
      if (!shape(n) || !split(candidate, s)) {
        o.tried = true;
        return o;
      }
      std::optional<Reference> r;
      const int exact = exact_book(s);
      if (exact >= 0) {
        // The exact book leads the candidates alone (nothing else reaches
        // 1000), so either it gives the parse or the window fails.
        o.tried = true;
        r = reference_in(BookId(static_cast<std::uint8_t>(exact)), s);
        o.score = 1000;
      } else {
        // A score of 1000 needs a book named exactly; later tiers may still parse.
        if (only_exact) return o;
        o.tried = true;
        const auto refs = suggest_split(s, 1, candidates);
        if (!refs.empty() && candidates.front().book == refs.front().book) {
          r = refs.front();
          o.score = candidates.front().score;
        }
      }
      if (!r) return o;
      const bool one_chapter = r->book.info().chapters == 1;
      if (!one_chapter && r->verse.has_value() != colon) return o;
      if (r->verse && *r->verse > books::kjv_verse_count(r->chapter_idx())) return o;
      o.ref = r;
      return o;
    };

    auto accept = [&](std::size_t n, const Outcome& o) {
      const std::size_t end = tokens[t].start + number->size();
      found.push_back({tokens[t - n].start, end, *o.ref});
      lowest_start = end;
    };

    auto tier = [&](std::optional<std::int32_t> min_score) -> bool {
      for (std::size_t n = 3; n >= 1; --n) {
        if (!min_score && (n != 1 || t < 1 || token_text(t - 1).size() < 4)) continue;
        const Outcome& o = outcome(n, min_score == 1000);
        if (o.ref && (!min_score || o.score >= *min_score)) {
          accept(n, o);
          return true;
        }
      }
      return false;
    };

    if (tier(1000)) continue;
    if (colon && tier(800)) continue;
    if (colon) tier(std::nullopt);
  }
  return found;
}

bool closes_references(std::string_view text) {
  // Back over the separators find_all's tokens end at (ASCII only: any
  // other byte leaves it undecided, so false); a last word with none after
  // it may go on in what follows.
  const auto separator = [](char c) {
    return c == '(' || c == ')' || c == '[' || c == ']' || c == ' ' || (c >= '\t' && c <= '\r');
  };
  if (!text.empty() && !separator(text.back())) return false;
  std::size_t i = text.size();
  while (i > 0) {
    const char c = text[i - 1];
    if (static_cast<unsigned char>(c) >= 0x80) return false;
    if (!separator(c)) break;
    --i;
  }
  // A last word ending in punctuation is no word of a book's name (the
  // window before a number refuses it) and, as a number, looks no further.
  return i == 0 || is_trim_char(static_cast<unsigned char>(text[i - 1]));
}

std::string format_range(books::VerseRef first, books::VerseRef last) {
  if (first.book == last.book && first.chapter == last.chapter && first.verse != last.verse) {
    return fmt::format("{} {}:{}\u2013{}", first.book.display_name(), unsigned{first.chapter},
                       unsigned{first.verse}, unsigned{last.verse});
  }
  if (first.book == last.book && first.chapter != last.chapter) {
    return fmt::format("{} {}:{}\u2013{}:{}", first.book.info().name, unsigned{first.chapter},
                       unsigned{first.verse}, unsigned{last.chapter}, unsigned{last.verse});
  }
  return first.display();
}

namespace {

void print_opt(std::ostream& os, const std::optional<std::uint8_t>& v) {
  if (v) {
    os << "Some(" << unsigned{*v} << ')';
  } else {
    os << "None";
  }
}

}  // namespace

std::ostream& operator<<(std::ostream& os, const Reference& r) {
  os << "Reference { book: " << r.book << ", chapter: " << unsigned{r.chapter} << ", verse: ";
  print_opt(os, r.verse);
  os << ", verse_end: ";
  print_opt(os, r.verse_end);
  return os << " }";
}

std::ostream& operator<<(std::ostream& os, const BookCandidate& c) {
  return os << '(' << c.book << ", " << c.score << ')';
}

std::ostream& operator<<(std::ostream& os, const FoundReference& f) {
  return os << f.start << ".." << f.end << ' ' << f.reference;
}

}  // namespace tolvane::reference
