/*
 * Turns one tagged text into lookup tables and answers questions about words, verses, lexicon
 * entries and grammar codes from them. Decoding decompresses the bytes, checks that they are UTF-8
 * and parses them in a single pass that records byte ranges and index lists. Queries then slice
 * those ranges, so the views in a returned word or entry point into the text and must not outlive
 * the object holding it. Studies build on the id index: occurrences are gathered in text order,
 * filtered by scope, then grouped by book and by a cleaned-up English rendering.
 */
#include "core/original/original.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/scripture/bundled.h"
#include "core/scripture/format.h"
#include "core/once.h"
#include "core/unicode.h"

namespace tolvane::original {
namespace {

// Must match the whole first line byte for byte, so even a trailing blank or carriage return makes
// parse refuse the text.
constexpr std::string_view MAGIC = "tolvane-original 1";

enum class Section { None, Morph, Lexicon, Words };

// The n-th TAB-separated field (0-based), empty when the line is shorter.
std::string_view field(std::string_view line, std::size_t n) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < n; ++i) {
    std::size_t tab = line.find('\t', start);
    if (tab == std::string_view::npos) return {};
    start = tab + 1;
  }
  std::size_t end = line.find('\t', start);
  return line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

// Cuts a line into its first `N` TAB-separated fields.
template <std::size_t N>
std::array<std::string_view, N> fields(std::string_view line) {
  // Value-initialised, so fields that a short line lacks stay empty: three fields of "a TAB b" are
  // "a", "b" and "". Anything after the N-th field is dropped.
  std::array<std::string_view, N> out{};
  std::size_t start = 0;
  // The bound is inclusive because a line ending in a TAB leaves start equal to the size, where
  // substr is still valid and gives an empty last field.
  for (std::size_t i = 0; i < N && start <= line.size(); ++i) {
    std::size_t tab = line.find('\t', start);
    if (tab == std::string_view::npos) {
      out[i] = line.substr(start);
      break;
    }
    out[i] = line.substr(start, tab - start);
    start = tab + 1;
  }
  return out;
}

// Digits only, one leading "+" allowed, 0..=255.
std::optional<std::uint32_t> verse_number(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint32_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint32_t>(c - '0');
    // Checking after each digit keeps v at 255 or less before the next multiplication, so a long
    // digit string can't overflow. The limit also lets each number fill one byte of the packed
    // verse key.
    if (v > 255) return std::nullopt;
  }
  return v;
}

// Strips braces of either kind from both ends, so "{H0430G}" and "H0430G" become the same index
// key. Both parse and rendering use it, which keeps their ids comparable.
std::string_view trim_braces(std::string_view s) {
  while (!s.empty() && (s.front() == '{' || s.front() == '}')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == '{' || s.back() == '}')) s.remove_suffix(1);
  return s;
}

// Calls `f` for every non-empty piece of `s` between single spaces.
template <class F>
void for_each_piece(std::string_view s, F&& f) {
  std::size_t start = 0;
  // A trailing space leaves start equal to the size; that last pass finds an empty piece, skips it
  // and stops. Doubled spaces are skipped the same way.
  while (start <= s.size()) {
    std::size_t sp = s.find(' ', start);
    std::size_t end = sp == std::string_view::npos ? s.size() : sp;
    if (end > start) f(s.substr(start, end - start));
    if (sp == std::string_view::npos) break;
    start = sp + 1;
  }
}

std::string unit_separators_to_newlines(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c == '\x1f') c = '\n';
  return out;
}

// Offset of the first byte that does not start a valid UTF-8 sequence, or
// npos. The bundled text is mostly two-byte Hebrew and Greek letters between
// ASCII runs, so those two cases come first; ASCII runs are skipped eight
// bytes at a time.
std::size_t first_invalid_utf8(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    unsigned char b = s[i];
    if (b < 0x80) {
      ++i;
      while (i + 8 <= n) {
        std::uint64_t chunk;
        // Copying through memcpy allows a read at an unaligned offset. The mask tests the top bit
        // of all eight bytes alike, so the machine's byte order doesn't matter.
        std::memcpy(&chunk, s + i, 8);
        // A non-ASCII byte lies somewhere in these eight; the outer loop walks up to it one byte
        // at a time and then handles the sequence.
        if (chunk & 0x8080808080808080ULL) break;
        i += 8;
      }
      continue;
    }
    // Starting at 0xC2 leaves out 0xC0 and 0xC1, which could only begin overlong forms of ASCII
    // characters. They fall through to the final else and are reported.
    if (b >= 0xC2 && b <= 0xDF) {
      if (i + 1 >= n || (s[i + 1] & 0xC0) != 0x80) return i;
      i += 2;
      continue;
    }
    std::size_t len;
    // Bounds for the second byte, narrowed for four lead bytes: 0xE0 and 0xF0 would otherwise
    // admit overlong forms, 0xED the surrogates, and 0xF4 values above U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (b >= 0xE0 && b <= 0xEF) {
      len = 3;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      return i;
    }
    // The length test must come first, since it guards the read of s[i + 1]. The offset returned
    // is that of the lead byte, even when a later byte is the bad one.
    if (n - i < len || s[i + 1] < lo || s[i + 1] > hi) return i;
    for (std::size_t k = 2; k < len; ++k)
      if ((s[i + k] & 0xC0) != 0x80) return i;
    i += len;
  }
  return std::string_view::npos;
}

bool is_ascii_punctuation(char32_t c) {
  return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
         (c >= 0x7B && c <= 0x7E);
}

// Trimmed from both ends by rendering's step 6.
bool is_trimmed_mark(char32_t c) {
  // Angle brackets are ASCII punctuation too, so they have to be let through before the general
  // test below would trim them.
  if (c == '<' || c == '>') return false;
  return is_ascii_punctuation(c) || c == U'\u201C' || c == U'\u201D' || c == U'\u2018' ||
         c == U'\u2019' || c == U'\u2014';
}

// Id base: the first character and the run of ASCII digits after it.
std::string_view id_base(std::string_view id) {
  // For "H0430G" the result is "H0430", which lets lookup gather the lettered senses of one
  // number. The first character is stepped over whole, whatever its byte length.
  if (id.empty()) return id;
  std::size_t i = 0;
  unicode::next_char(id, i);
  while (i < id.size() && id[i] >= '0' && id[i] <= '9') ++i;
  return id.substr(0, i);
}

}  // namespace

Result<Original> Original::parse(std::string text) {
  Original out;
  *out.text_ = std::move(text);
  // Views are taken only after the text has reached its final heap string. Moving the Original
  // moves just the pointer to that string, so map keys viewing it stay valid.
  const std::string_view all = *out.text_;
  // Ranges hold 32-bit offsets, so this check has to precede the narrowing casts below.
  if (all.size() > 0xFFFF'FFFFu) return fail("the original-language text is too large");

  std::size_t nl = all.find('\n');
  if (all.substr(0, nl) != MAGIC) return fail("not an original-language file");
  // A text with nothing after its first line is accepted and gives empty tables.
  if (nl == std::string_view::npos || nl + 1 == all.size()) return out;

  // Word lines average about 58 bytes in the bundled text; reserving for 48
  // keeps the one pass free of regrowth.
  out.words_.reserve(all.size() / 48);

  Section section = Section::None;
  // Lives outside the section switch, so verse order is enforced across the whole text even if a
  // words section appears more than once.
  std::optional<std::uint32_t> last_key;
  std::size_t s = nl + 1;
  while (s < all.size()) {
    std::size_t lf = all.find('\n', s);
    std::size_t e = lf == std::string_view::npos ? all.size() : lf;
    const std::string_view line = all.substr(s, e - s);
    const auto start = static_cast<std::uint32_t>(s);
    const auto end = static_cast<std::uint32_t>(e);
    // Moves on before the line is handled, so the continue below can't repeat a line. A final line
    // feed puts s at the end and adds no empty line.
    s = lf == std::string_view::npos ? all.size() : lf + 1;

    // Tested before the section is considered, so a line starting with "#" is taken as a section
    // header everywhere and can't be data.
    if (!line.empty() && line.front() == '#') {
      std::string_view name = line.substr(1);
      if (name == "morph") {
        section = Section::Morph;
      } else if (name == "lexicon") {
        section = Section::Lexicon;
      } else if (name == "words") {
        section = Section::Words;
      } else {
        return fail("unknown section {}", name);
      }
      continue;
    }
    switch (section) {
      case Section::None: return fail("a line before the first section");
      case Section::Morph: {
        std::size_t tab = line.find('\t');
        std::string_view code = line.substr(0, tab);
        // A code without a TAB gets an empty range, hence an empty description. When a code
        // repeats, the later description replaces the earlier one.
        Range r = tab == std::string_view::npos
                      ? Range{end, end}
                      : Range{start + static_cast<std::uint32_t>(tab) + 1, end};
        out.morph_.insert_or_assign(code, r);
        break;
      }
      case Section::Lexicon:
        // The range covers the whole line, id included, so entry and lookup can split it with the
        // id as field 0. A repeated id keeps its last line.
        out.lexicon_.insert_or_assign(line.substr(0, line.find('\t')), Range{start, end});
        break;
      case Section::Words: {
        if (!line.empty() && line.front() == '=') {
          std::uint32_t numbers[3] = {};
          std::size_t count = 0;
          for (std::size_t p = 1; p <= line.size();) {
            std::size_t sp = line.find(' ', p);
            std::size_t q = sp == std::string_view::npos ? line.size() : sp;
            // Pieces that verse_number refuses, such as the empty one between two spaces, are not
            // counted. A fourth number is counted but not stored, which makes the count test below
            // fail without writing past the array.
            if (auto v = verse_number(line.substr(p, q - p))) {
              if (count < 3) numbers[count] = *v;
              ++count;
            }
            p = q + 1;
          }
          if (count != 3) return fail("bad verse line {}", line);
          if (numbers[0] >= books::BOOKS.size()) return fail("bad book in {}", line);
          // With each number below 256, comparing keys compares book, then chapter, then verse.
          // Book 1, chapter 2, verse 3 gives 65536 + 512 + 3 = 66051.
          std::uint32_t key = numbers[0] << 16 | numbers[1] << 8 | numbers[2];
          // Keys must rise strictly, which also refuses a repeated verse. The binary searches in
          // word and verse_words depend on this order.
          if (last_key && key <= *last_key) return fail("verses out of order at {}", line);
          last_key = key;
          // The verse starts at the next word to be added. If no words follow, the next verse line
          // records the same first_word.
          out.verses_.push_back(VerseStart{key, static_cast<std::uint32_t>(out.words_.size())});
          break;
        }
        // Ensures that the first verse starts at word 0, so word always finds a verse at or before
        // its index.
        if (!last_key) return fail("a word before the first verse");
        const auto n = static_cast<std::uint32_t>(out.words_.size());
        out.words_.push_back(Range{start, end});
        for_each_piece(field(line, 3), [&](std::string_view piece) {
          auto& list = out.by_strong_[trim_braces(piece)];
          // Word indexes are added in rising order, so a repeat of an id within one word can only
          // be the last element. The check keeps each list sorted and free of duplicates.
          if (list.empty() || list.back() != n) list.push_back(n);
        });
        break;
      }
    }
  }
  out.words_.shrink_to_fit();
  return out;
}

Result<Original> Original::decode(std::span<const std::uint8_t> bytes) {
  std::string text;
  {
    // The inner block releases the decompressed buffer once it has been copied, before the text is
    // checked and parsed.
    auto raw = format::decompress_all(bytes);
    if (!raw) return fail(std::move(raw).error().context("decompressing the original-language text"));
    text.assign(reinterpret_cast<const char*>(raw->data()), raw->size());
  }
  // Done here because parse works on bytes and doesn't check the encoding itself; a caller handing
  // text straight to parse skips this test.
  std::size_t bad = first_invalid_utf8(text);
  if (bad != std::string_view::npos) {
    return fail(Error(fmt::format("invalid UTF-8 at byte {}", bad))
                    .context("the original-language text isn't UTF-8"));
  }
  return parse(std::move(text));
}

Result<const Original*> Original::bundled() {
  static OnceCell<Original> cell;
  return cell.get_or_try_init([]() -> Result<Original> {
    return decode(TRY(bundled::data_bytes(BUNDLED_PATH)));
  });
}

Word Original::word(std::uint32_t index) const {
  TOLVANE_ASSERT(index < words_.size(), "word index out of range");
  // Finds the first verse starting after the word; the one before it holds the word. Where verses
  // share a first_word because some are empty, this lands on the last of them, the one that has
  // words.
  auto it = std::upper_bound(verses_.begin(), verses_.end(), index,
                             [](std::uint32_t i, const VerseStart& v) { return i < v.first_word; });
  const VerseStart& v = *(it - 1);
  auto f = fields<6>(slice(words_[index]));
  // Undoes the key packing by keeping one byte at a time: 66051 gives back book 1, chapter 2,
  // verse 3.
  return Word{f[0], f[1], f[2], f[3], f[4], f[5],
              books::VerseRef{books::BookId(static_cast<std::uint8_t>(v.key >> 16)),
                              static_cast<std::uint8_t>(v.key >> 8), static_cast<std::uint8_t>(v.key)}};
}

std::pair<std::uint32_t, std::uint32_t> Original::verse_words(books::VerseRef verse) const {
  const std::uint32_t key = pack_verse(verse);
  auto it = std::lower_bound(verses_.begin(), verses_.end(), key,
                             [](const VerseStart& v, std::uint32_t k) { return v.key < k; });
  if (it == verses_.end() || it->key != key) return {0, 0};
  // A verse ends where the next one begins, and the last verse ends at the word count. A verse
  // line without words therefore gives two equal indexes.
  std::uint32_t end = it + 1 == verses_.end() ? word_count() : (it + 1)->first_word;
  return {it->first_word, end};
}

std::size_t Original::occurrence_count(std::string_view id) const {
  auto it = by_strong_.find(id);
  // Counts words, not mentions, since parse lists a word once per id. The id has to be written
  // without braces and in the case the text uses.
  return it == by_strong_.end() ? 0 : it->second.size();
}

std::optional<Entry> Original::entry(std::string_view id) const {
  auto it = lexicon_.find(id);
  if (it == lexicon_.end()) return std::nullopt;
  auto f = fields<7>(slice(it->second));
  // The last two fields are copied because their separators have to be replaced; the other five
  // remain views into the text.
  return Entry{f[0], f[1], f[2], f[3], f[4], unit_separators_to_newlines(f[5]),
               unit_separators_to_newlines(f[6])};
}

std::vector<Entry> Original::lookup(std::string_view query) const {
  std::vector<std::string_view> ids;
  // A query that reads as a Strong number is searched only as one; the lemma and transliteration
  // search is not tried even if the number finds nothing.
  if (auto id = normalize_strong(query)) {
    if (lexicon_.contains(*id)) {
      // Takes the map's own key rather than a view of *id, because that string is gone by the time
      // ids is used below.
      ids.push_back(lexicon_.find(*id)->first);
    } else {
      // With no exact entry, "h430" becomes "H0430" and collects ids such as "H0430G". A query
      // that itself carries a letter finds nothing here, because id_base drops the letter from the
      // keys it compares.
      for (const auto& [key, range] : lexicon_)
        if (id_base(key) == *id) ids.push_back(key);
    }
  } else {
    std::string_view trimmed = unicode::trim(query);
    if (trimmed.empty()) return {};
    const std::string lowered = unicode::to_lower(trimmed);
    for (const auto& [key, range] : lexicon_) {
      auto f = fields<3>(slice(range));
      // The lemma has to match exactly apart from outer white space, while the transliteration is
      // compared in lower case.
      if (unicode::trim(f[1]) == trimmed || unicode::to_lower(f[2]) == lowered) ids.push_back(key);
    }
  }
  // The map is walked in no fixed order, so sorting is what makes the result repeatable.
  std::sort(ids.begin(), ids.end());
  std::vector<Entry> out;
  out.reserve(ids.size());
  // Dereferencing is sound because each id was taken from the lexicon's own keys.
  for (std::string_view id : ids) out.push_back(*entry(id));
  return out;
}

namespace {

// The letters of a Hebrew or Aramaic code; "x" (or a letter the slot does
// not take) gives nothing.
std::string_view person_word(char c) {
  switch (c) {
    case '1': return "First";
    case '2': return "Second";
    case '3': return "Third";
    default: return {};
  }
}
std::string_view gender_word(char c) {
  switch (c) {
    case 'm': return "Masculine";
    case 'f': return "Feminine";
    case 'b':
    case 'c': return "Either gender";
    default: return {};
  }
}
std::string_view number_word(char c) {
  switch (c) {
    case 's': return "Singular";
    case 'p': return "Plural";
    case 'd': return "Dual";
    default: return {};
  }
}
std::string_view state_word(char c) {
  switch (c) {
    case 'a': return "Absolute";
    case 'c': return "Construct";
    case 'd': return "Definite";
    default: return {};
  }
}

// An "x" is accepted in any slot. The word functions return nothing for it, so with_parts leaves
// that slot out instead of the code being refused.
bool fits(char c, std::string_view letters) { return c == 'x' || letters.find(c) != std::string_view::npos; }

// "{name} ({parts})": groups joined by ", ", words within a group by a
// blank; the empty ones left out.
std::string with_parts(std::string_view name, std::initializer_list<std::initializer_list<std::string_view>> groups) {
  std::string inner;
  for (const auto& group : groups) {
    std::string words;
    for (std::string_view w : group)
      if (!w.empty()) words += (words.empty() ? "" : " ") + std::string(w);
    if (!words.empty()) inner += (inner.empty() ? "" : ", ") + words;
  }
  // Without any words to show, the name stands alone, with no empty parentheses.
  if (inner.empty()) return std::string(name);
  return fmt::format("{} ({})", name, inner);
}

// Gender, number and state, as nouns and adjectives carry them.
std::optional<std::string> inflected(std::string_view name, std::string_view label, std::string_view r) {
  // The code gives gender before number, but the description puts number first: "msa" under "Noun"
  // becomes "Noun (Singular Masculine, Absolute)". A wrong length or letter refuses the whole
  // code.
  if (r.size() != 3 || !fits(r[0], "mfbc") || !fits(r[1], "spd") || !fits(r[2], "acd")) return std::nullopt;
  return with_parts(name, {{label}, {number_word(r[1]), gender_word(r[0])}, {state_word(r[2])}});
}

// Person, gender and number, as pronouns and suffixes carry them.
std::optional<std::string> personal(std::string_view name, std::string_view r) {
  // Three letters are required: "3ms" under "Suffix" becomes "Suffix (Third Singular Masculine)".
  if (r.size() != 3 || !fits(r[0], "123") || !fits(r[1], "mfbc") || !fits(r[2], "spd")) return std::nullopt;
  return with_parts(name, {{person_word(r[0]), number_word(r[2]), gender_word(r[1])}});
}

// The text most often seen, the least in byte order among equals.
std::optional<std::string_view> most_seen(const std::vector<std::pair<std::string_view, int>>& seen) {
  // Ties go to the lesser text because the candidates come from an unordered map; without that
  // rule equal totals could give different answers.
  std::optional<std::pair<std::string_view, int>> best;
  for (const auto& s : seen)
    if (!best || s.second > best->second || (s.second == best->second && s.first < best->first)) best = s;
  if (!best) return std::nullopt;
  return best->first;
}

// Adds the weight to the text's running total, or starts one. The stored views point at the
// morphology descriptions.
void count(std::vector<std::pair<std::string_view, int>>& seen, std::string_view text, int weight) {
  for (auto& s : seen)
    if (s.first == text) {
      s.second += weight;
      return;
    }
  seen.emplace_back(text, weight);
}

}  // namespace

// A verb's description is its stem's words and its form's words: the stem
// as the table describes it for the same language, the form as the table
// describes it for any stem.
std::optional<std::string> Original::decode_verb(char language, char stem, std::string_view tail) const {
  constexpr std::string_view VERB = "Verb : ";
  std::vector<std::pair<std::string_view, int>> stems, forms;
  for (const auto& [key, range] : morph_) {
    // At least four characters are needed, since key[2] is read as the stem and key[3] as the
    // start of the form.
    if (key.size() < 4 || (key[0] != 'H' && key[0] != 'A') || key[1] != 'V') continue;
    const std::string_view d = slice(range);
    if (!d.starts_with(VERB)) continue;
    const std::size_t close = d.find(')');
    // Skips descriptions with no closing parenthesis or nothing after it, as they can't be cut in
    // two. "Verb : X (Y) Z" gives the stem words "X (Y)" and the form words "Z".
    if (close == std::string_view::npos || close + 2 > d.size()) continue;
    const std::string_view stem_words = d.substr(VERB.size(), close + 1 - VERB.size());
    const std::string_view form_words = unicode::trim(d.substr(close + 1));
    // A stem's voice may follow its form (a passive participle): the
    // stem's words from the same form count most.
    if (key[0] == language && key[2] == stem) count(stems, stem_words, key[3] == tail[0] ? 100 : 1);
    // The other language may supply the form's words too, but one row of the same language
    // outweighs up to 99 rows of the other that agree on a different wording.
    if (key.substr(3) == tail && !form_words.empty()) count(forms, form_words, key[0] == language ? 100 : 1);
  }
  const std::optional<std::string_view> s = most_seen(stems), f = most_seen(forms);
  // Both halves are needed; a stem or form that the table never describes leaves the verb
  // undecoded.
  if (!s || !f) return std::nullopt;
  return fmt::format("{}{} {}", VERB, *s, *f);
}

std::optional<std::string> Original::decode_grammar(std::string_view code) const {
  if (code.size() < 2 || (code[0] != 'H' && code[0] != 'A')) return std::nullopt;
  // Compound codes are refused here because describe_grammar takes them apart and asks for each
  // part separately.
  if (code.find_first_of("/ ") != std::string_view::npos) return std::nullopt;
  const char language = code[0];
  const char part = code[1];
  const std::string_view r = code.substr(2);
  switch (part) {
    case 'N':
      if (r.empty()) return "Noun";
      if (r[0] == 'p') {
        if (r.size() == 1) return "Proper Noun";
        if (r.size() != 2) return std::nullopt;
        switch (r[1]) {
          case 'm': return "Proper Noun (Masculine individual)";
          case 'f': return "Proper Noun (Feminine individual)";
          case 'l': return "Proper Noun (Location)";
          case 't': return "Proper Noun (Title)";
          default: return std::nullopt;
        }
      }
      // The remaining letters must be exactly gender, number and state; inflected checks that, so
      // a shortened code gives nothing.
      if (r[0] == 'g') return inflected("Noun", "Gentilic", r.substr(1));
      if (r[0] == 't') return inflected("Noun", "Title", r.substr(1));
      if (r[0] == 'c' || r[0] == 'x') return inflected("Noun", {}, r.substr(1));
      return std::nullopt;
    case 'A':
      if (r.empty()) return "Adjective";
      switch (r[0]) {
        case 'a': return inflected("Adjective", {}, r.substr(1));
        case 'c': return inflected("Numerical Adjective", {}, r.substr(1));
        case 'g': return inflected("Gentilic Adjective", {}, r.substr(1));
        case 'o': return inflected("Numerical position Adjective", {}, r.substr(1));
        default: return std::nullopt;
      }
    case 'P': {
      if (r.empty()) return "Pronoun";
      std::string_view name;
      switch (r[0]) {
        case 'p': name = "Pronoun"; break;
        case 'd': name = "Demonstrative Pronoun"; break;
        case 'f': name = "Indefinite Pronoun"; break;
        case 'i': name = "Interrogative Pronoun"; break;
        case 'r': name = "Relative Pronoun"; break;
        default: return std::nullopt;
      }
      // A pronoun type alone is complete; anything after it must be a full person, gender and
      // number.
      if (r.size() == 1) return std::string(name);
      return personal(name, r.substr(1));
    }
    case 'S':
      if (r == "d") return "Directional Suffix";
      if (r == "h") return "Paragogic H\u00e9";
      if (r == "n") return "Paragogic Nun";
      if (r.starts_with('p')) return personal("Suffix", r.substr(1));
      return std::nullopt;
    case 'T':
      if (r.empty()) return "Particle";
      if (r.size() != 1) return std::nullopt;
      switch (r[0]) {
        case 'a': return "Affirmation Particle";
        case 'c': return "Conditional Particle";
        case 'd': return language == 'A' ? "Definite article (Aramaic)" : "Definite article (Hebrew)";
        case 'e': return "Exhortation Particle";
        case 'i': return "Interrogative Particle";
        case 'j': return "Interjection";
        case 'm': return "Demonstrative Particle";
        case 'n': return "Negative Particle";
        case 'o': return "Object indicator";
        case 'r': return "Relative Particle";
        default: return std::nullopt;
      }
    case 'R':
      if (r.empty()) return "Preposition";
      if (r == "d") return "Preposition (Definite)";
      return std::nullopt;
    case 'C':
      if (r.empty()) return "Conjunction";
      return std::nullopt;
    // Case matters in the part letter: "c" and "C" are different conjunctions.
    case 'c':
      if (r.empty()) return "Consecutive Conjunction";
      return std::nullopt;
    case 'D':
      if (r.empty()) return "Adverb";
      return std::nullopt;
    case 'V':
      if (r.size() < 2) return std::nullopt;
      // The size check above guarantees a non-empty tail, which decode_verb relies on when it
      // reads tail[0].
      return decode_verb(language, r[0], r.substr(1));
    default: return std::nullopt;
  }
}

std::string Original::describe_grammar(std::string_view code) const {
  // The table is asked first, so its wording wins over the letter-by-letter reading.
  auto find = [&](std::string_view c) -> std::optional<std::string> {
    auto it = morph_.find(c);
    if (it != morph_.end()) return std::string(slice(it->second));
    return decode_grammar(c);
  };
  // The whole code is tried before any splitting, so a table row for a compound code takes
  // precedence over its parts.
  if (auto d = find(code)) return std::move(*d);

  std::string out;
  if (code.find(" + ") != std::string_view::npos) {
    std::size_t p = 0;
    for (;;) {
      std::size_t q = code.find(" + ", p);
      std::string_view part = code.substr(p, q == std::string_view::npos ? std::string_view::npos : q - p);
      if (p > 0) out += " + ";
      // Each part between plus signs is looked up as it stands, with no language letter added. One
      // that can't be read is shown as written.
      out += find(part).value_or(std::string(part));
      if (q == std::string_view::npos) break;
      p = q + 3;
    }
    return out;
  }

  std::size_t prefix_len = 0;
  // Only the first segment carries the language letter. In "HR/Ncmsa" the second is looked up as
  // "HNcmsa"; with neither in the table, the result is "Preposition / Noun (Singular Masculine,
  // Absolute)".
  if (!code.empty()) unicode::next_char(code, prefix_len);
  const std::string_view prefix = code.substr(0, prefix_len);
  std::string key;
  std::size_t p = 0;
  for (bool first = true;; first = false) {
    std::size_t q = code.find('/', p);
    std::string_view segment = code.substr(p, q == std::string_view::npos ? std::string_view::npos : q - p);
    if (!first) out += " / ";
    if (first) {
      out += find(segment).value_or(std::string(segment));
    } else {
      key.assign(prefix);
      key += segment;
      // The fallback shows the segment itself, without the language letter that was added for the
      // lookup.
      out += find(key).value_or(std::string(segment));
    }
    if (q == std::string_view::npos) break;
    p = q + 1;
  }
  return out;
}

std::vector<Word> Original::occurrences(std::span<const std::string_view> ids) const {
  std::vector<std::uint32_t> indexes;
  for (std::string_view id : ids) {
    auto it = by_strong_.find(id);
    if (it != by_strong_.end()) indexes.insert(indexes.end(), it->second.begin(), it->second.end());
  }
  // Each id's list is sorted, but joining several is not. Sorting restores text order and brings
  // equal indexes together, which unique needs in order to drop a word found under two ids.
  std::sort(indexes.begin(), indexes.end());
  indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
  std::vector<Word> out;
  out.reserve(indexes.size());
  for (std::uint32_t i : indexes) out.push_back(word(i));
  return out;
}

Study Original::study(std::span<const std::string_view> ids, const search::Scope& scope) const {
  auto in_scope = [&](books::BookId b) {
    switch (scope.kind) {
      case search::Scope::Kind::All: return true;
      case search::Scope::Kind::OldTestament: return !b.is_new_testament();
      case search::Scope::Kind::NewTestament: return b.is_new_testament();
      case search::Scope::Kind::Book: return b == scope.book;
    }
    return false;
  };
  Study out;
  for (Word& w : occurrences(ids))
    if (in_scope(w.verse.book)) out.words.push_back(std::move(w));

  std::unordered_map<std::string, std::uint32_t> counts;
  for (const Word& w : out.words) {
    // Comparing with the last book is enough because words arrive in text order, where book
    // numbers never fall.
    if (out.by_book.empty() || out.by_book.back().first != w.verse.book)
      out.by_book.emplace_back(w.verse.book, 0);
    ++out.by_book.back().second;
    std::string r = rendering(w, ids);
    // Words with an empty rendering are left out, so these counts can add up to less than the
    // total.
    if (!r.empty()) ++counts[std::move(r)];
  }
  out.renderings.assign(counts.begin(), counts.end());
  // Equal counts are ordered by text, since the hash map gives no order of its own.
  std::sort(out.renderings.begin(), out.renderings.end(), [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second > b.second : a.first < b.first;
  });
  out.total = static_cast<std::uint32_t>(out.words.size());
  return out;
}

// A piece counts as main only when braces enclose it completely: "H0001 {H0002}" gives just
// "H0002". The views point into the same text as the strong field.
std::vector<std::string_view> Word::roots() const {
  std::vector<std::string_view> pieces;
  for_each_piece(strong, [&](std::string_view p) { pieces.push_back(p); });
  std::vector<std::string_view> main;
  for (std::string_view p : pieces)
    if (p.size() > 1 && p.front() == '{' && p.back() == '}') main.push_back(p.substr(1, p.size() - 2));
  return main.empty() ? pieces : main;
}

std::string rendering(const Word& word, std::span<const std::string_view> ids) {
  std::vector<std::string_view> english;
  for (std::size_t p = 0;;) {
    std::size_t q = word.english.find('/', p);
    // Empty parts are kept so that positions still line up with the ids.
    english.push_back(unicode::trim(
        word.english.substr(p, q == std::string_view::npos ? std::string_view::npos : q - p)));
    if (q == std::string_view::npos) break;
    p = q + 1;
  }
  std::vector<std::string_view> pieces;
  for_each_piece(word.strong, [&](std::string_view p) { pieces.push_back(trim_braces(p)); });

  // The whole English text is the default, used when no studied id matches or the parts can't be
  // paired with the ids.
  std::string_view chosen = unicode::trim(word.english);
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (std::find(ids.begin(), ids.end(), pieces[i]) == ids.end()) continue;
    // Pairing by position needs equal counts. With English "in/house", ids "H0001 {H0002}" and a
    // search for "H0002", the choice is "house". The first matching id decides, even if a later
    // one matches too.
    if (pieces.size() != 1 && pieces.size() == english.size()) chosen = english[i];
    break;
  }

  // Text outside square brackets.
  std::string outside;
  // Counting depth rather than setting a flag keeps nested brackets out as a whole: "a [b [c] d]
  // e" leaves "a  e", whose double space is reduced below.
  int depth = 0;
  for (std::size_t i = 0; i < chosen.size();) {
    std::size_t at = i;
    char32_t c = unicode::next_char(chosen, i);
    if (c == '[') {
      ++depth;
    } else if (c == ']') {
      --depth;
    } else if (depth == 0) {
      outside.append(chosen.substr(at, i - at));
    }
  }

  // One space between words.
  std::string joined;
  for (std::size_t i = 0; i < outside.size();) {
    std::size_t at = i;
    char32_t c = unicode::next_char(outside, i);
    if (unicode::is_white_space(c)) {
      // Leading white space is dropped because nothing has been joined yet, and a run adds a
      // single space. One left at the end is removed after the loop.
      if (!joined.empty() && joined.back() != ' ') joined.push_back(' ');
    } else {
      joined.append(outside, at, i - at);
    }
  }
  if (!joined.empty() && joined.back() == ' ') joined.pop_back();

  std::string_view r = joined;
  for (;;) {
    std::size_t i = 0;
    // The empty test guards the decoding. next_char leaves i at the mark's byte length, so a
    // multi-byte quotation mark is removed whole; a space ends the run.
    if (r.empty() || !is_trimmed_mark(unicode::next_char(r, i))) break;
    r.remove_prefix(i);
  }
  for (;;) {
    // Starts at the end, and prev_char moves i back to where the last character begins, so the
    // difference is that character's length in bytes.
    std::size_t i = r.size();
    if (r.empty() || !is_trimmed_mark(unicode::prev_char(r, i))) break;
    r.remove_suffix(r.size() - i);
  }
  r = unicode::trim(r);
  // If brackets and marks were all there was, the chosen text is returned untouched: "[the]" stays
  // "[the]" instead of becoming empty.
  return r.empty() ? std::string(chosen) : std::string(r);
}

std::optional<std::string> normalize_strong(std::string_view text) {
  std::string s;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t at = i;
    char32_t c = unicode::next_char(text, i);
    if (!unicode::is_white_space(c)) s.append(text.substr(at, i - at));
  }
  if (s.empty()) return std::nullopt;
  char letter = s[0];
  // In ASCII a lower-case letter lies 32 above its capital.
  if (letter == 'g' || letter == 'h') letter = static_cast<char>(letter - 32);
  if (letter != 'G' && letter != 'H') return std::nullopt;
  std::size_t i = 1;
  std::uint64_t number = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    number = number * 10 + static_cast<std::uint64_t>(s[i] - '0');
    // Testing after each digit keeps the number within 32 bits before it is multiplied again, so
    // the 64-bit value can't wrap however many digits follow.
    if (number > 0xFFFF'FFFFu) return std::nullopt;
    ++i;
  }
  if (i == 1) return std::nullopt;
  std::string suffix;
  if (i < s.size()) {
    char c = s[i];
    // At most one ASCII letter may follow the digits, and it must end the text: "h430g" passes,
    // while "h430gg" and "h430-" do not.
    if (i + 1 != s.size() || !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return std::nullopt;
    suffix.push_back(c >= 'a' ? static_cast<char>(c - 32) : c);
  }
  // Four digits is a minimum width: 25 becomes "0025" and 12345 stays as it is. Extra leading
  // zeros vanish because the number is printed afresh, so "h00430" gives "H0430".
  return fmt::format("{}{:04}{}", letter, number, suffix);
}

}  // namespace tolvane::original
