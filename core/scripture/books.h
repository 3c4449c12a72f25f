// The canon: 66 books, 1,189 chapters numbered across the whole Bible, and
// the identity of a verse. Pure data and arithmetic; only display allocates.
#pragma once

#include <algorithm>
#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace tolvane::books {

namespace detail {
// Out-of-range ids are programming errors: print and abort.
[[noreturn]] void bad_book(unsigned value);
[[noreturn]] void bad_chapter(unsigned value);
}  // namespace detail

struct Book;

// One book, 0..=65 in canon order; 0..=38 Old Testament, 39..=65 New.
struct BookId {
  std::uint8_t value = 0;

  constexpr BookId() = default;
  constexpr explicit BookId(std::uint8_t v) : value(v) {}

  // First book whose OSIS id equals `id`, ASCII case ignored.
  static std::optional<BookId> from_osis(std::string_view id);
  // First book whose USFM code ("GEN") equals `code`, ASCII case ignored.
  static std::optional<BookId> from_usfm(std::string_view code);

  // Row of BOOKS; aborts for values above 65.
  constexpr const Book& info() const;
  constexpr bool is_new_testament() const { return value >= 39; }
  // Name used in chapter and verse labels: "Psalm" for Psalms, else `name`.
  constexpr std::string_view display_name() const;

  friend constexpr auto operator<=>(BookId, BookId) = default;
};

namespace detail {

inline constexpr std::size_t MAX_ALIASES = 8;

// The book table as written. It is read only while compiling, to lay out
// BOOK_TEXT and BOOKS.
struct BookRow {
  std::string_view usfm, osis, name, short_name;
  std::array<std::string_view, MAX_ALIASES> aliases;
  std::uint8_t chapters;
};

inline constexpr std::array<BookRow, 66> ROWS{{
    {"GEN", "Gen", "Genesis", "Gen", {"gen", "ge", "gn"}, 50},
    {"EXO", "Exod", "Exodus", "Exod", {"ex", "exo", "exod", "exd"}, 40},
    {"LEV", "Lev", "Leviticus", "Lev", {"lev", "le", "lv"}, 27},
    {"NUM", "Num", "Numbers", "Num", {"num", "nu", "nm", "nb"}, 36},
    {"DEU", "Deut", "Deuteronomy", "Deut", {"deut", "deu", "de", "dt"}, 34},
    {"JOS", "Josh", "Joshua", "Josh", {"josh", "jos", "jsh"}, 24},
    {"JDG", "Judg", "Judges", "Judg", {"judg", "jdg", "jg", "jdgs"}, 21},
    {"RUT", "Ruth", "Ruth", "Ruth", {"ruth", "rth", "ru", "rut"}, 4},
    {"1SA", "1Sam", "1 Samuel", "1 Sam", {"1sam", "1sa", "1sm", "1s", "1kgdms"}, 31},
    {"2SA", "2Sam", "2 Samuel", "2 Sam", {"2sam", "2sa", "2sm", "2s"}, 24},
    {"1KI", "1Kgs", "1 Kings", "1 Kgs", {"1kgs", "1ki", "1kin", "1k", "1kg"}, 22},
    {"2KI", "2Kgs", "2 Kings", "2 Kgs", {"2kgs", "2ki", "2kin", "2k", "2kg"}, 25},
    {"1CH", "1Chr", "1 Chronicles", "1 Chr", {"1chr", "1ch", "1chron", "1chro"}, 29},
    {"2CH", "2Chr", "2 Chronicles", "2 Chr", {"2chr", "2ch", "2chron", "2chro"}, 36},
    {"EZR", "Ezra", "Ezra", "Ezra", {"ezra", "ezr", "ez"}, 10},
    {"NEH", "Neh", "Nehemiah", "Neh", {"neh", "ne"}, 13},
    {"EST", "Esth", "Esther", "Esth", {"esth", "est", "es"}, 10},
    {"JOB", "Job", "Job", "Job", {"job", "jb"}, 42},
    {"PSA", "Ps", "Psalms", "Ps", {"ps", "psa", "psalm", "pss", "psm", "pslm"}, 150},
    {"PRO", "Prov", "Proverbs", "Prov", {"prov", "pro", "prv", "pr"}, 31},
    {"ECC", "Eccl", "Ecclesiastes", "Eccl", {"eccl", "ecc", "ec", "eccles", "qoh", "qoheleth"}, 12},
    {"SNG", "Song", "Song of Solomon", "Song",
     {"song", "sng", "sos", "so", "songofsongs", "canticles", "cant", "canticleofcanticles"}, 8},
    {"ISA", "Isa", "Isaiah", "Isa", {"isa", "is"}, 66},
    {"JER", "Jer", "Jeremiah", "Jer", {"jer", "je", "jr"}, 52},
    {"LAM", "Lam", "Lamentations", "Lam", {"lam", "la"}, 5},
    {"EZK", "Ezek", "Ezekiel", "Ezek", {"ezek", "eze", "ezk"}, 48},
    {"DAN", "Dan", "Daniel", "Dan", {"dan", "da", "dn"}, 12},
    {"HOS", "Hos", "Hosea", "Hos", {"hos", "ho"}, 14},
    {"JOL", "Joel", "Joel", "Joel", {"joel", "jl", "jol"}, 3},
    {"AMO", "Amos", "Amos", "Amos", {"amos", "am", "amo"}, 9},
    {"OBA", "Obad", "Obadiah", "Obad", {"obad", "ob", "oba"}, 1},
    {"JON", "Jonah", "Jonah", "Jonah", {"jonah", "jnh", "jon"}, 4},
    {"MIC", "Mic", "Micah", "Mic", {"mic", "mc"}, 7},
    {"NAM", "Nah", "Nahum", "Nah", {"nah", "na", "nam"}, 3},
    {"HAB", "Hab", "Habakkuk", "Hab", {"hab", "hb"}, 3},
    {"ZEP", "Zeph", "Zephaniah", "Zeph", {"zeph", "zep", "zp"}, 3},
    {"HAG", "Hag", "Haggai", "Hag", {"hag", "hg"}, 2},
    {"ZEC", "Zech", "Zechariah", "Zech", {"zech", "zec", "zc"}, 14},
    {"MAL", "Mal", "Malachi", "Mal", {"mal", "ml"}, 4},
    {"MAT", "Matt", "Matthew", "Matt", {"matt", "mat", "mt"}, 28},
    {"MRK", "Mark", "Mark", "Mark", {"mark", "mrk", "mk", "mr", "mar"}, 16},
    {"LUK", "Luke", "Luke", "Luke", {"luke", "luk", "lk", "lu"}, 24},
    {"JHN", "John", "John", "John", {"john", "jhn", "jn", "joh", "jo"}, 21},
    {"ACT", "Acts", "Acts", "Acts", {"acts", "act", "ac"}, 28},
    {"ROM", "Rom", "Romans", "Rom", {"rom", "ro", "rm"}, 16},
    {"1CO", "1Cor", "1 Corinthians", "1 Cor", {"1cor", "1co"}, 16},
    {"2CO", "2Cor", "2 Corinthians", "2 Cor", {"2cor", "2co"}, 13},
    {"GAL", "Gal", "Galatians", "Gal", {"gal", "ga"}, 6},
    {"EPH", "Eph", "Ephesians", "Eph", {"eph", "ephes"}, 6},
    {"PHP", "Phil", "Philippians", "Phil", {"phil", "php", "pp", "philip"}, 4},
    {"COL", "Col", "Colossians", "Col", {"col", "co"}, 4},
    {"1TH", "1Thess", "1 Thessalonians", "1 Thess", {"1thess", "1th", "1thes", "1ts"}, 5},
    {"2TH", "2Thess", "2 Thessalonians", "2 Thess", {"2thess", "2th", "2thes", "2ts"}, 3},
    {"1TI", "1Tim", "1 Timothy", "1 Tim", {"1tim", "1ti", "1tm"}, 6},
    {"2TI", "2Tim", "2 Timothy", "2 Tim", {"2tim", "2ti", "2tm"}, 4},
    {"TIT", "Titus", "Titus", "Titus", {"titus", "tit", "ti"}, 3},
    {"PHM", "Phlm", "Philemon", "Phlm", {"phlm", "phm", "philem", "pm"}, 1},
    {"HEB", "Heb", "Hebrews", "Heb", {"heb", "he"}, 13},
    {"JAS", "Jas", "James", "Jas", {"jas", "jm", "jam", "james"}, 5},
    {"1PE", "1Pet", "1 Peter", "1 Pet", {"1pet", "1pe", "1pt", "1p"}, 5},
    {"2PE", "2Pet", "2 Peter", "2 Pet", {"2pet", "2pe", "2pt", "2p"}, 3},
    {"1JN", "1John", "1 John", "1 John", {"1john", "1jn", "1jhn", "1j", "1jo"}, 5},
    {"2JN", "2John", "2 John", "2 John", {"2john", "2jn", "2jhn", "2j", "2jo"}, 1},
    {"3JN", "3John", "3 John", "3 John", {"3john", "3jn", "3jhn", "3j", "3jo"}, 1},
    {"JUD", "Jude", "Jude", "Jude", {"jude", "jud", "jd"}, 1},
    {"REV", "Rev", "Revelation", "Rev", {"rev", "re", "rv", "revelations", "apocalypse", "apoc"}, 22},
}};

// Calls `take` with every text of row `b`, in the order BOOK_TEXT keeps
// them. (Indices, not range loops: GCC 12 refuses those over ROWS in a
// constant expression.)
template <class Take>
constexpr void each_text(std::size_t b, Take&& take) {
  take(ROWS[b].usfm);
  take(ROWS[b].osis);
  take(ROWS[b].name);
  take(ROWS[b].short_name);
  for (std::size_t i = 0; i < ROWS[b].aliases.size(); ++i)
    if (!ROWS[b].aliases[i].empty()) take(ROWS[b].aliases[i]);
}

constexpr std::size_t book_text_size() {
  std::size_t n = 0;
  for (std::size_t b = 0; b < ROWS.size(); ++b) each_text(b, [&n](std::string_view s) { n += s.size(); });
  return n;
}

}  // namespace detail

// Every text of the book table, one after another.
inline constexpr std::array<char, detail::book_text_size()> BOOK_TEXT = [] {
  std::array<char, detail::book_text_size()> out{};
  std::size_t at = 0;
  for (std::size_t b = 0; b < detail::ROWS.size(); ++b) {
    detail::each_text(b, [&](std::string_view s) {
      for (std::size_t i = 0; i < s.size(); ++i) out[at++] = s[i];
    });
  }
  return out;
}();

// A text of the book table, kept as its place in BOOK_TEXT: the table then
// holds no addresses, which the loader would relocate at every start. It
// reads as the std::string_view it stands for.
class BookText {
 public:
  constexpr BookText() = default;
  constexpr BookText(std::uint16_t at, std::uint8_t size) : at_(at), size_(size) {}

  constexpr std::string_view view() const { return {BOOK_TEXT.data() + at_, size_}; }
  constexpr operator std::string_view() const { return view(); }
  constexpr const char* data() const { return view().data(); }
  constexpr std::size_t size() const { return size_; }
  constexpr bool empty() const { return size_ == 0; }
  constexpr char operator[](std::size_t i) const { return view()[i]; }
  constexpr const char* begin() const { return data(); }
  constexpr const char* end() const { return data() + size_; }
  constexpr std::string_view substr(std::size_t pos, std::size_t n = std::string_view::npos) const {
    return view().substr(pos, n);
  }

  friend constexpr bool operator==(BookText a, std::string_view b) { return a.view() == b; }
  friend constexpr auto operator<=>(BookText a, std::string_view b) { return a.view() <=> b; }

 private:
  std::uint16_t at_ = 0;
  std::uint8_t size_ = 0;
};

// Lower-case abbreviations of a book, in table order.
class Aliases {
 public:
  static constexpr std::size_t CAPACITY = detail::MAX_ALIASES;

  constexpr Aliases() = default;
  constexpr const BookText* begin() const { return items_.data(); }
  constexpr const BookText* end() const { return items_.data() + count_; }
  constexpr std::size_t size() const { return count_; }
  constexpr std::string_view operator[](std::size_t i) const { return items_[i]; }

 private:
  friend struct Book;
  std::array<BookText, CAPACITY> items_{};
  std::uint8_t count_ = 0;
};

struct Book {
  BookText usfm;        // "GEN", "1SA"
  BookText osis;        // "Gen", "1Sam"
  BookText name;        // "Genesis", "1 Samuel"
  BookText short_name;  // "Gen", "1 Sam"
  Aliases aliases;
  std::uint8_t chapters = 0;

  // Row `b` of the written table, its texts found in BOOK_TEXT from `at` on.
  static constexpr Book laid_out(std::size_t b, std::uint16_t& at) {
    Book book;
    int field = 0;
    detail::each_text(b, [&](std::string_view s) {
      const BookText t(at, static_cast<std::uint8_t>(s.size()));
      at = static_cast<std::uint16_t>(at + s.size());
      switch (field++) {
        case 0: book.usfm = t; break;
        case 1: book.osis = t; break;
        case 2: book.name = t; break;
        case 3: book.short_name = t; break;
        default: book.aliases.items_[book.aliases.count_++] = t;
      }
    });
    book.chapters = detail::ROWS[b].chapters;
    return book;
  }
};

inline constexpr std::array<Book, 66> BOOKS = [] {
  std::array<Book, 66> out{};
  std::uint16_t at = 0;
  for (std::size_t b = 0; b < out.size(); ++b) out[b] = Book::laid_out(b, at);
  return out;
}();

static_assert(BOOK_TEXT.size() < 0x10000);

inline constexpr BookId PSALMS{18};

// Entry b is the index of book b's first chapter; entry 66 is 1,189.
// Computed at compile time, so it is built once and never written.
inline constexpr std::array<std::uint16_t, 67> FIRST_CHAPTER = [] {
  std::array<std::uint16_t, 67> out{};
  for (std::size_t b = 0; b < BOOKS.size(); ++b) {
    out[b + 1] = static_cast<std::uint16_t>(out[b] + BOOKS[b].chapters);
  }
  return out;
}();

static_assert(FIRST_CHAPTER[66] == 1189);

constexpr const Book& BookId::info() const {
  if (value >= BOOKS.size()) detail::bad_book(value);
  return BOOKS[value];
}

constexpr std::string_view BookId::display_name() const {
  return *this == PSALMS ? std::string_view("Psalm") : info().name;
}

// One chapter of the canon, 0..=1188: 0 is Genesis 1, 1188 is Revelation 22.
struct ChapterIdx {
  std::uint16_t value = 0;

  constexpr ChapterIdx() = default;
  constexpr explicit ChapterIdx(std::uint16_t v) : value(v) {}

  // Nothing for chapter 0 or a chapter past the book's end.
  static constexpr std::optional<ChapterIdx> make(BookId book, std::uint8_t chapter) {
    if (chapter == 0 || chapter > book.info().chapters) return std::nullopt;
    return ChapterIdx(static_cast<std::uint16_t>(FIRST_CHAPTER[book.value] + chapter - 1));
  }

  // Aborts for values above 1188.
  constexpr BookId book() const {
    if (value >= FIRST_CHAPTER[66]) detail::bad_chapter(value);
    // Last entry not greater than the index.
    auto it = std::upper_bound(FIRST_CHAPTER.begin(), FIRST_CHAPTER.end(), value);
    return BookId(static_cast<std::uint8_t>(it - FIRST_CHAPTER.begin() - 1));
  }
  // 1-based within the book.
  constexpr std::uint8_t chapter() const {
    return static_cast<std::uint8_t>(value - FIRST_CHAPTER[book().value] + 1);
  }
  // "Genesis 1", "Psalm 23".
  std::string display() const;

  friend constexpr auto operator<=>(ChapterIdx, ChapterIdx) = default;
};

// One verse; chapter and verse are 1-based. Plain value, not validated.
// Ordering is canon order (book, chapter, verse).
struct VerseRef {
  BookId book{};
  std::uint8_t chapter = 0;
  std::uint8_t verse = 0;

  constexpr std::optional<ChapterIdx> chapter_idx() const {
    return ChapterIdx::make(book, chapter);
  }
  // "John 3:16", "Psalm 23:1".
  std::string display() const;

  friend constexpr auto operator<=>(const VerseRef&, const VerseRef&) = default;
};

// Verse counts per chapter in the KJV (1769) versification: 31,102 verses.
extern const std::array<std::uint8_t, 1189> KJV_VERSES;

std::uint8_t kjv_verse_count(ChapterIdx chapter);
// KJV counts except 3 John 1 (15) and Revelation 12 (18).
std::uint8_t nrsv_verse_count(ChapterIdx chapter);

// The text itself.
std::ostream& operator<<(std::ostream& os, BookText text);
// Debug forms: "BookId(42)", "ChapterIdx(500)", "VerseRef { book: BookId(42), chapter: 3, verse: 16 }".
std::ostream& operator<<(std::ostream& os, BookId id);
std::ostream& operator<<(std::ostream& os, ChapterIdx idx);
std::ostream& operator<<(std::ostream& os, const VerseRef& v);

}  // namespace tolvane::books

template <>
struct std::hash<tolvane::books::BookId> {
  std::size_t operator()(tolvane::books::BookId id) const noexcept { return id.value; }
};

template <>
struct std::hash<tolvane::books::ChapterIdx> {
  std::size_t operator()(tolvane::books::ChapterIdx idx) const noexcept { return idx.value; }
};

template <>
struct std::hash<tolvane::books::VerseRef> {
  std::size_t operator()(const tolvane::books::VerseRef& v) const noexcept {
    return (std::size_t{v.book.value} << 16) | (std::size_t{v.chapter} << 8) | v.verse;
  }
};

template <>
struct fmt::formatter<tolvane::books::BookText> : fmt::formatter<std::string_view> {
  auto format(tolvane::books::BookText text, format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(text.view(), ctx);
  }
};

// "{}" of a BookId is its debug form "BookId(42)".
template <>
struct fmt::formatter<tolvane::books::BookId> : fmt::formatter<std::string_view> {
  auto format(tolvane::books::BookId id, format_context& ctx) const {
    return fmt::format_to(ctx.out(), "BookId({})", unsigned{id.value});
  }
};

// "{}" of a ChapterIdx is its display form "Psalm 23".
template <>
struct fmt::formatter<tolvane::books::ChapterIdx> : fmt::formatter<std::string_view> {
  auto format(tolvane::books::ChapterIdx idx, format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(idx.display(), ctx);
  }
};

// "{}" of a VerseRef is its display form "John 3:16".
template <>
struct fmt::formatter<tolvane::books::VerseRef> : fmt::formatter<std::string_view> {
  auto format(const tolvane::books::VerseRef& v, format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(v.display(), ctx);
  }
};
