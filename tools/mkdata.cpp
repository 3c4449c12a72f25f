// Builds the seven built-in translation files (data/translations/<id>.bbl)
// from the public sources in a shared data folder:
//
//   tolvane_mkdata <data-folder> <output-folder> [id ...]
//
// <data-folder> holds translations/<id>/… as collected. Each source is read
// with the program's own importer; the header then gets the built-in
// metadata, 66 short and long book titles, the credit line and a source
// line naming what the text was built from with its SHA-256. The output is
// deterministic: the same sources give the same bytes.
//
// For a folder the digest is that of its `sha256sum` listing, sorted by
// path: (cd DIR && find . -type f | sed 's|^\./||' | LC_ALL=C sort |
// xargs sha256sum) | sha256sum.

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "core/scripture/books.h"
#include "core/scripture/builder.h"
#include "core/error.h"
#include "core/scripture/format.h"
#include "core/import/driver.h"
#include "core/scripture/model.h"
#include "core/unicode.h"

namespace tolvane::mkdata {
namespace {

namespace fs = std::filesystem;

// Level of the built-in files: slower to write than an install (9), a
// smaller program, and decoding is as fast.
constexpr int LEVEL = 19;

// One row per built-in translation. The id picks the row on the command line, names the output
// file (kjv gives kjv.bbl) and, when it is "bsb", turns on the merge with the plain text. The
// other strings end up in the header through build(). The three flags do not: build() only prints
// them beside what the imported text was found to have.
struct Spec {
  std::string_view id;
  std::string_view abbrev;
  std::string_view name;
  std::string_view license;
  std::string_view credit;
  // Relative to <data-folder>/translations.
  std::string_view source_path;
  // What the source is, before its digest.
  std::string_view source_text;
  // The flags the reader shows for the translation.
  bool red_letters, paragraphs, headings;
};

// Files are built in this order, whatever the order of the ids on the command line.
constexpr std::array<Spec, 7> SPECS{{
    {"kjv", "KJV", "King James Version", "Public Domain (outside the United Kingdom)",
     "King James Version (1769 text), brought to you courtesy of the Crosswire Bible Society and eBible.org",
     "kjv/engKJV2006eb",
     "SWORD module engKJV2006eb 14.3 (eBible.org, 2022-12-21) from the Debian package sword-text-kjv 14.3-1",
     true, true, true},
    {"web", "WEB", "World English Bible", "Public Domain",
     "World English Bible, a public domain translation from eBible.org; \"World English Bible\" is a trademark "
     "of eBible.org",
     "web/eng-web_usfm.zip", "eng-web_usfm.zip (eBible.org USFM, 2023-06-06)", true, true, true},
    {"bsb", "BSB", "Berean Standard Bible", "Public Domain (dedicated April 30, 2023)",
     "The Holy Bible, Berean Standard Bible, BSB, produced in cooperation with Bible Hub, Discovery Bible, "
     "OpenBible.com and the Berean Bible Translation Committee; dedicated to the public domain",
     "bsb/bsb_usfm",
     "bsb_usfm (the Paratext USFM project of the BSB, 2020 edition) for headings, psalm titles and poetry", false,
     false, true},
    {"asv", "ASV", "American Standard Version", "Public Domain",
     "American Standard Version (1901), public domain, from eBible.org", "asv/eng-asv_usfm.zip",
     "eng-asv_usfm.zip (eBible.org USFM, 2024-03-05)", false, true, true},
    {"ylt", "YLT", "Young's Literal Translation", "Public Domain",
     "Young's Literal Translation of the Holy Bible by Robert Young (1862, 1898); SWORD module of the CrossWire "
     "Bible Society",
     "ylt/YLT.zip", "YLT.zip (CrossWire SWORD module YLT 1.1, 2006-10-25)", false, false, false},
    {"dby", "DBY", "Darby Bible", "Public Domain",
     "A literal translation of the Old Testament (1890) and the New Testament (1884) by John Nelson Darby; text "
     "from bibliquest.net, SWORD module of the CrossWire Bible Society",
     "dby/Darby.zip", "Darby.zip (CrossWire SWORD module Darby 2.0, 2020-12-21)", false, false, false},
    {"wbs", "WBS", "Webster Bible", "Public Domain",
     "The Holy Bible in the common version with amendments of the language by Noah Webster (1833); SWORD module "
     "of the CrossWire Bible Society",
     "wbs/Webster.zip", "Webster.zip (CrossWire SWORD module Webster 1.2, 2003-05-08)", false, false, false},
}};

// The current BSB wording, one verse a line, merged into the USFM edition.
constexpr std::string_view BSB_TEXT = "bsb/scrollmapper-BSB.txt.zst";
// Added with its own digest after the USFM source, so the header of the BSB names both inputs.
constexpr std::string_view BSB_TEXT_SOURCE =
    "verse text from BSB.txt of scrollmapper/bible_databases (2024-11, scrollmapper-BSB.txt.zst)";

// Long titles for sources that carry none: those of the King James Version.
constexpr std::array<std::string_view, 66> LONG_TITLES{
    "The First Book of Moses, called Genesis",
    "The Second Book of Moses, called Exodus",
    "The Third Book of Moses, called Leviticus",
    "The Fourth Book of Moses, called Numbers",
    "The Fifth Book of Moses, called Deuteronomy",
    "The Book of Joshua",
    "The Book of Judges",
    "The Book of Ruth",
    "The First Book of Samuel, otherwise called the First Book of the Kings",
    "The Second Book of Samuel, otherwise called the Second Book of the Kings",
    "The First Book of the Kings, commonly called the Third Book of the Kings",
    "The Second Book of the Kings, commonly called the Fourth Book of the Kings",
    "The First Book of the Chronicles",
    "The Second Book of the Chronicles",
    "Ezra",
    "The Book of Nehemiah",
    "The Book of Esther",
    "The Book of Job",
    "The Book of Psalms",
    "The Proverbs",
    "Ecclesiastes, or, the Preacher",
    "The Song of Solomon",
    "The Book of the Prophet Isaiah",
    "The Book of the Prophet Jeremiah",
    "The Lamentations of Jeremiah",
    "The Book of the Prophet Ezekiel",
    "The Book of Daniel",
    "Hosea",
    "Joel",
    "Amos",
    "Obadiah",
    "Jonah",
    "Micah",
    "Nahum",
    "Habakkuk",
    "Zephaniah",
    "Haggai",
    "Zechariah",
    "Malachi",
    "The Gospel according to St. Matthew",
    "The Gospel according to St. Mark",
    "The Gospel according to St. Luke",
    "The Gospel according to St. John",
    "The Acts of the Apostles",
    "The Epistle of Paul the Apostle to the Romans",
    "The First Epistle of Paul the Apostle to the Corinthians",
    "The Second Epistle of Paul the Apostle to the Corinthians",
    "The Epistle of Paul the Apostle to the Galatians",
    "The Epistle of Paul the Apostle to the Ephesians",
    "The Epistle of Paul the Apostle to the Philippians",
    "The Epistle of Paul the Apostle to the Colossians",
    "The First Epistle of Paul the Apostle to the Thessalonians",
    "The Second Epistle of Paul the Apostle to the Thessalonians",
    "The First Epistle of Paul the Apostle to Timothy",
    "The Second Epistle of Paul the Apostle to Timothy",
    "The Epistle of Paul to Titus",
    "The Epistle of Paul to Philemon",
    "The Epistle of Paul the Apostle to the Hebrews",
    "The General Epistle of James",
    "The First Epistle General of Peter",
    "The Second Epistle General of Peter",
    "The First Epistle General of John",
    "The Second Epistle of John",
    "The Third Epistle of John",
    "The General Epistle of Jude",
    "The Revelation of St. John the Divine",
};

// ---------------------------------------------------------------- digests

std::string hex(std::span<const unsigned char> bytes) {
  std::string out;
  // Two digits a byte, zero-padded: 0x0a gives "0a". Without the padding the digest would differ
  // from what sha256sum prints.
  for (unsigned char b : bytes) out += fmt::format("{:02x}", b);
  return out;
}

std::string sha256(std::span<const std::uint8_t> bytes) {
  // Room for the longest digest OpenSSL has. EVP_Digest sets len to the length really written, 32
  // bytes for SHA-256, and only those go into the 64 hex digits.
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha256(), nullptr) != 1) die("SHA-256 failed");
  return hex({md, len});
}

Result<std::vector<std::uint8_t>> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("reading {}", path.string());
  // The extra parentheses round the first iterator keep this from being parsed as the declaration
  // of a function. An empty file gives an empty vector, not an error.
  std::vector<std::uint8_t> out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return fail("reading {}", path.string());
  return out;
}

// A file's digest is that of its bytes; a folder's is that of a listing with one line for each
// regular file below it, so a renamed, added or changed file changes the result.
Result<std::string> digest(const fs::path& path) {
  std::error_code ec;
  // The error code is not looked at here: a path that does not exist is no directory either, so it
  // goes to read_file, which reports the failure.
  if (!fs::is_directory(path, ec)) return sha256(TRY(read_file(path)));
  std::vector<std::string> names;
  for (fs::recursive_directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
    // Names are relative to the folder and use forward slashes, so neither the place of the data
    // folder nor the platform's separator gets into the digest.
    if (it->is_regular_file()) names.push_back(fs::relative(it->path(), path).generic_string());
  }
  // The loop also stops on an error, so this check keeps a half-read folder from getting a digest
  // that looks complete.
  if (ec) return fail("listing {}: {}", path.string(), ec.message());
  // Directory iteration has no fixed order. std::string compares byte by byte, which is the order
  // of LC_ALL=C sort.
  std::sort(names.begin(), names.end());
  std::string listing;
  for (const std::string& name : names) {
    // Hash, two blanks, name, line feed: the layout of sha256sum, needed for the shell command to
    // give the same digest.
    listing += fmt::format("{}  {}\n", sha256(TRY(read_file(path / name))), name);
  }
  return sha256({reinterpret_cast<const std::uint8_t*>(listing.data()), listing.size()});
}

// ---------------------------------------------------------------- titles

// "THE GOSPEL ACCORDING TO ST. MATTHEW" → "The Gospel according to St. Matthew".
std::string unshout(std::string_view title) {
  // One ASCII lower-case letter is enough to take the title as already set in mixed case and
  // return it untouched.
  bool has_lower = std::any_of(title.begin(), title.end(), [](char c) { return c >= 'a' && c <= 'z'; });
  if (has_lower) return std::string(title);
  // Words that stay in lower case unless they open the title. The comparison is with the whole
  // word, punctuation included, so "or," is not found here and becomes "Or,".
  static constexpr std::array<std::string_view, 6> SMALL{"of", "the", "to", "and", "or", "according"};
  std::string out;
  std::size_t i = 0;
  bool first = true;
  while (i < title.size()) {
    std::size_t j = title.find(' ', i);
    if (j == std::string_view::npos) j = title.size();
    std::string word(title.substr(i, j - i));
    for (char& c : word) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    bool small = std::find(SMALL.begin(), SMALL.end(), word) != SMALL.end();
    // THE is lowered to "the" and, being first, becomes "The"; ACCORDING stays "according"; ST.
    // becomes "St.". A word that begins with anything but a letter, such as "(called", keeps that
    // first character and stays lower case.
    if ((first || !small) && !word.empty() && word[0] >= 'a' && word[0] <= 'z') word[0] = static_cast<char>(word[0] - 'a' + 'A');
    if (!out.empty()) out += ' ';
    out += word;
    first = false;
    // Steps over the blank. After the last word j is title.size(), so i passes the end and the
    // loop stops.
    i = j + 1;
  }
  return out;
}

// Gives each book of the canon both titles. A short title from the source is kept and the
// canonical name fills a gap; a long title from the source goes through unshout, and LONG_TITLES
// fills a gap. Both tables are indexed by the book's place in the canon, so their orders must
// agree.
void fill_titles(model::TranslationMeta& meta) {
  meta.books.resize(books::BOOKS.size());
  for (std::size_t b = 0; b < books::BOOKS.size(); ++b) {
    model::BookTitle& t = meta.books[b];
    if (t.short_title.empty()) t.short_title = std::string(books::BOOKS[b].name);
    t.long_title = t.long_title.empty() ? std::string(LONG_TITLES[b]) : unshout(t.long_title);
  }
}

// ---------------------------------------------------------------- bsb merge


std::string collapse(std::string_view text) { return std::string(unicode::trim(unicode::collapse_white_space(text))); }

// Byte offsets of the words of a verse: runs without blanks, also split
// where a layout mark breaks the line (the text has no blank there).
std::vector<std::size_t> word_starts(std::string_view text, std::span<const model::Mark> marks = {}) {
  // One place more than there are bytes, since a mark may sit at the very end of the text.
  std::vector<bool> breaks(text.size() + 1, false);
  for (const model::Mark& m : marks) {
    if (model::is_layout(m.kind) && m.offset <= text.size()) breaks[m.offset] = true;
  }
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // In "one.Two" with a layout mark at offset 4 the words start at 0 and 4; without the mark the
    // whole would count as one word and could not be aligned with "one. Two".
    if (text[i] != ' ' && (i == 0 || text[i - 1] == ' ' || breaks[i])) out.push_back(i);
  }
  return out;
}

// Verse texts of the plain-text edition by chapter and verse: "### Book"
// lines in canon order, then "[c:v] text".
Result<std::vector<std::map<std::uint8_t, std::string>>> read_plain(const fs::path& path) {
  auto packed = TRY(read_file(path));
  auto unpacked = TRY(format::decompress_all(packed));
  std::string_view all(reinterpret_cast<const char*>(unpacked.data()), unpacked.size());
  // FIRST_CHAPTER[66] is one past the last chapter of the last book, hence the number of chapters
  // in the canon. The vector is indexed by ChapterIdx, and chapters without verses keep an empty
  // map.
  std::vector<std::map<std::uint8_t, std::string>> out(books::FIRST_CHAPTER[66]);
  // No book yet. Each "### " line moves on by one; the name on it is not read, so only the order
  // of the headings decides which book the verses belong to.
  int book = -1;
  std::size_t pos = 0;
  while (pos < all.size()) {
    std::size_t end = all.find('\n', pos);
    if (end == std::string_view::npos) end = all.size();
    std::string_view line = all.substr(pos, end - pos);
    pos = end + 1;
    if (line.starts_with("### ")) {
      if (++book >= 66) return fail("more than 66 books in {}", path.string());
      continue;
    }
    if (!line.starts_with("[") || book < 0) continue;
    unsigned c = 0, v = 0;
    int used = 0;
    // sscanf needs a terminated string, which a view into the file is not. The first 16 characters
    // hold the verse reference.
    std::string head(line.substr(0, std::min<std::size_t>(line.size(), 16)));
    // %n does not count towards the result, so 2 means that both numbers were read, and used is
    // still 0 when the closing bracket is missing. "[3:16] For" gives c = 3, v = 16, used = 6.
    // Lines of another shape are skipped.
    if (std::sscanf(head.c_str(), "[%u:%u]%n", &c, &v, &used) != 2 || used == 0) continue;
    auto chapter = books::ChapterIdx::make(books::BookId(static_cast<std::uint8_t>(book)), static_cast<std::uint8_t>(c));
    if (!chapter || v == 0 || v > 255) return fail("verse [{}:{}] off the grid in {}", c, v, path.string());
    std::string text = collapse(line.substr(static_cast<std::size_t>(used)));
    // A verse with a number but no words is left out, so the merge treats it as one this edition
    // lacks. If a verse comes twice, the later text wins.
    if (!text.empty()) out[chapter->value][static_cast<std::uint8_t>(v)] = std::move(text);
  }
  // book counts from zero, so 65 means that all 66 headings were seen. Fewer would point to a file
  // that was cut short.
  if (book != 65) return fail("{} books in {}", book + 1, path.string());
  return out;
}

// One verse as the builder is fed it: the text with its marks and spans.
struct Event {
  // Byte offset in the verse text.
  std::size_t at;
  int order;  // span ends, then marks, then span starts
  // Of mark and span one is set and the other null; feed() uses this to tell them apart.
  const model::Mark* mark;
  const model::Span* span;
};

// Turns a stored verse back into builder calls: marks and span ends become events sorted by
// offset, and the text between two events is passed on before the later one. It must be called
// between begin_verse and end_verse, and t must be the translation the marks come from, since
// headings are read from its extra text.
void feed(model::TranslationBuilder& b, const model::Translation& t, std::string_view text,
          std::span<const model::Mark> marks, std::span<const model::Span> spans) {
  std::vector<Event> events;
  for (const model::Mark& m : marks) events.push_back({m.offset, 1, &m, nullptr});
  for (const model::Span& s : spans) {
    events.push_back({s.end, 0, nullptr, &s});
    events.push_back({s.start, 2, nullptr, &s});
  }
  // Where a span ends, a paragraph starts and another span starts at the same offset, the calls
  // are pop, mark, push, so no style runs across the break. Events equal in both keep the order
  // they were added in.
  std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
    return a.at != b.at ? a.at < b.at : a.order < b.order;
  });
  std::size_t pos = 0;
  for (const Event& e : events) {
    // An offset past the end is taken as the end, so substr never starts out of range.
    std::size_t at = std::min(e.at, text.size());
    if (at > pos) {
      b.text(text.substr(pos, at - pos));
      pos = at;
    }
    if (e.mark) {
      if (model::is_layout(e.mark->kind)) {
        b.mark(e.mark->kind, e.mark->level);
      } else {
        // The words of a heading are not in the verse text: the payload is a slice of t.extra.
        b.heading(e.mark->kind, e.mark->level,
                  std::string_view(t.extra).substr(e.mark->payload.start, e.mark->payload.len));
      }
    } else if (e.order == 0) {
      b.pop_style(e.span->style);
    } else {
      b.push_style(e.span->style);
    }
  }
  if (pos < text.size()) b.text(text.substr(pos));
}

// Offsets of `marks` and `spans` moved from `old_text` to `new_text`. The
// two wordings are aligned word by word (longest common subsequence over
// words compared by their letters and digits); an offset at an old word
// goes to the new word aligned with it, or to where that word would have
// been. Layout marks pushed past the new text's end (the verse boundary
// moved) are carried to the start of the next verse.
struct Moved {
  // Offsets in marks and spans count in the new text.
  std::vector<model::Mark> marks;
  std::vector<model::Span> spans;
  // Still with their old offsets, which no longer mean anything: merge_bsb uses only kind and
  // level.
  std::vector<model::Mark> carried;
};

// One key per word start, even if it comes out empty, so that indexes into the keys are also
// indexes into the starts. "Lord," and "LORD" both give "lord"; a lone dash in ASCII gives an
// empty key.
std::vector<std::string> word_keys(std::string_view text, const std::vector<std::size_t>& starts) {
  std::vector<std::string> keys;
  for (std::size_t k = 0; k < starts.size(); ++k) {
    std::size_t end = k + 1 < starts.size() ? starts[k + 1] : text.size();
    std::string key;
    for (char c : text.substr(starts[k], end - starts[k])) {
      auto u = static_cast<unsigned char>(c);
      // Bytes from 0x80 up are parts of UTF-8 characters and are kept, so that accented letters
      // take part in the comparison. The cast to unsigned is needed because isalnum and tolower
      // are undefined for negative values.
      if (u >= 0x80 || std::isalnum(u)) key += static_cast<char>(std::tolower(u));
    }
    keys.push_back(std::move(key));
  }
  return keys;
}

// For each old word (and one past the last), the index of its new word.
std::vector<std::size_t> align(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  const std::size_t n = a.size(), m = b.size();
  // Cell (i, j) is the length of the longest common subsequence of a from i on and b from j on.
  // The extra last row and column stay 0 and stand for a used-up side.
  std::vector<std::uint32_t> lcs((n + 1) * (m + 1), 0);
  auto at = [&](std::size_t i, std::size_t j) -> std::uint32_t& { return lcs[i * (m + 1) + j]; };
  for (std::size_t i = n; i-- > 0;) {
    for (std::size_t j = m; j-- > 0;) {
      // Empty keys match nothing, or bits of punctuation would be taken for the same word.
      at(i, j) = (!a[i].empty() && a[i] == b[j]) ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
    }
  }
  // Starts with every entry one past the last new word. The entry n keeps that value and serves
  // offsets behind the last old word.
  std::vector<std::size_t> out(n + 1, m);
  std::size_t i = 0, j = 0;
  while (i < n && j < m) {
    if (!a[i].empty() && a[i] == b[j]) {
      out[i++] = j++;
    } else if (at(i + 1, j) >= at(i, j + 1)) {
      out[i++] = j;  // dropped word: where it would have stood
    } else {
      ++j;
    }
  }
  while (i < n) out[i++] = m;
  return out;
}

// Carries the layout and styles of one wording over to another. Offsets go through three lists:
// the old word starts, the index that align() gives, and the new word starts. The results are
// always starts of new words or the end of the new text.
Moved move_offsets(std::string_view old_text, std::string_view new_text, std::span<const model::Mark> marks,
                   std::span<const model::Span> spans) {
  // Only the old text is split at its layout marks; the new one is a single line with blanks
  // between the words.
  const std::vector<std::size_t> from = word_starts(old_text, marks);
  const std::vector<std::size_t> to = word_starts(new_text);
  const std::vector<std::size_t> index = align(word_keys(old_text, from), word_keys(new_text, to));
  auto map = [&](std::size_t offset) -> std::size_t {
    // The word that starts at or after the offset.
    auto k = static_cast<std::size_t>(std::lower_bound(from.begin(), from.end(), offset) - from.begin());
    // k may be one past the last old word, which is why align() returns one entry more than there
    // are words. With "In the beginning God" against "In beginning God", offset 7 is word 2, goes
    // to new word 1 and comes out as 3.
    std::size_t j = index[k];
    return j < to.size() ? to[j] : new_text.size();
  };
  Moved out;
  for (model::Mark m : marks) {
    std::size_t at = map(m.offset);
    // Only layout is carried on. A heading pushed to the end keeps its place in this verse.
    if (model::is_layout(m.kind) && at >= new_text.size() && at > 0) {
      out.carried.push_back(m);
      continue;
    }
    m.offset = static_cast<std::uint16_t>(at);
    out.marks.push_back(m);
  }
  for (model::Span s : spans) {
    // An end in the blank behind a word maps to the start of the next word, so the moved span may
    // take in that blank.
    std::size_t a = map(s.start), z = s.end >= old_text.size() ? new_text.size() : map(s.end);
    // Nothing of the styled words is left in the new text. An empty span must not go on either:
    // feed() sorts ends before starts and would pop the style before pushing it.
    if (a >= z) continue;
    s.start = static_cast<std::uint16_t>(a);
    s.end = static_cast<std::uint16_t>(z);
    out.spans.push_back(s);
  }
  return out;
}

struct MergeReport {
  std::size_t replaced = 0;  // verses whose wording came from the plain text
  std::size_t added = 0;     // verses only the plain text has
  std::size_t dropped = 0;   // verses only the USFM edition has
};

// Walks the whole chapter grid and builds a new translation with the verses and wording of the
// plain text and the headings, layout and styles of the USFM edition. Verses are fed in order,
// since a layout mark that falls off one verse is placed at the start of the next one written.
Result<model::Translation> merge_bsb(const model::Translation& usfm, const fs::path& plain_path,
                                     MergeReport& report) {
  const auto plain = TRY(read_plain(plain_path));
  // Starts from the metadata of the USFM edition, so its book titles are still there when
  // fill_titles looks for gaps.
  model::TranslationBuilder b(usfm.meta);
  for (std::uint16_t c = 0; c < books::FIRST_CHAPTER[66]; ++c) {
    const books::ChapterIdx chapter(c);
    if (chapter.chapter() == 1) b.begin_book(chapter.book());
    const auto rows = usfm.verses_in(chapter);
    const auto& verses = plain[c];
    if (rows.empty() && verses.empty()) continue;
    b.begin_chapter(chapter.chapter());

    // Rows of both editions in verse order.
    std::vector<bool> covered(256, false);
    struct Item {
      std::uint8_t number;
      std::optional<model::VerseView> row;
    };
    std::vector<Item> items;
    for (const model::VerseView v : rows) {
      // A row may span several verses: 3 to 5 covers 3, 4 and 5, so the plain text's verses of
      // those numbers are joined into it below and not added on their own. The unsigned counter
      // can go past 255 without wrapping.
      for (unsigned n = v.number; n <= v.number_end; ++n) covered[n] = true;
      items.push_back({v.number, v});
    }
    for (const auto& [n, text] : verses) {
      if (!covered[n]) items.push_back({n, std::nullopt});
    }
    // Added verses were put behind all rows and have to move to their places. Their numbers are
    // covered by no row, so a row and an added verse never tie.
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& z) { return a.number < z.number; });

    // Lives for one chapter: a mark carried out of the last verse does not reach the next chapter.
    std::vector<model::Mark> carried;
    auto begin_verse = [&](unsigned number, unsigned end) {
      b.begin_verse(number, end);
      // Before the verse's own text and marks, so the break stands at its start. A dropped verse
      // never gets here, so the marks wait for the next verse that is written.
      for (const model::Mark& m : carried) b.mark(m.kind, m.level);
      carried.clear();
    };
    for (const Item& item : items) {
      if (!item.row) {
        ++report.added;
        begin_verse(item.number, item.number);
        b.text(verses.at(item.number));
        b.end_verse();
        continue;
      }
      const model::VerseView& v = *item.row;
      std::string wanted;
      // A row for 3 and 4 gets the text of both with a blank between them. Numbers the plain text
      // lacks are passed over.
      for (unsigned n = v.number; n <= v.number_end; ++n) {
        auto it = verses.find(static_cast<std::uint8_t>(n));
        if (it == verses.end()) continue;
        if (!wanted.empty()) wanted += ' ';
        wanted += it->second;
      }
      if (wanted.empty()) {
        ++report.dropped;
        continue;
      }
      begin_verse(v.number, v.number_end);
      // Both sides have their white space collapsed, so a difference in spacing alone does not
      // count. For equal wording the USFM text goes in as it is, with offsets that still fit.
      if (collapse(v.plain_text()) == wanted) {
        feed(b, usfm, v.text, v.marks, v.spans);
      } else {
        ++report.replaced;
        // Compare and move word by word over the one-line form, where a
        // layout mark is a blank.
        Moved moved = move_offsets(v.text, wanted, v.marks, v.spans);
        feed(b, usfm, wanted, moved.marks, moved.spans);
        carried = std::move(moved.carried);
      }
      b.end_verse();
    }
  }
  // Read before finish(), which is called on the builder as an rvalue and may take its contents.
  for (const std::string& w : b.warnings) fmt::print(stderr, "bsb merge warning: {}\n", w);
  return std::move(b).finish();
}

// ---------------------------------------------------------------- build

struct Counts {
  // Indexed by the enum's value; the MAX constants are the highest values, hence one more place.
  std::array<std::size_t, model::STYLE_MAX + 1> styles{};
  std::array<std::size_t, model::MARK_KIND_MAX + 1> marks{};
};

// Of the rows only: the builder may keep marks of verses it dropped.
Counts count(const model::Translation& t) {
  Counts c;
  for (const model::Verse& v : t.verses) {
    for (std::size_t i = 0; i < v.span_count; ++i) ++c.styles[static_cast<std::size_t>(t.spans[v.span_start + i].style)];
    for (std::size_t i = 0; i < v.mark_count; ++i) ++c.marks[static_cast<std::size_t>(t.marks[v.mark_start + i].kind)];
  }
  return c;
}

std::string_view yes(bool b) { return b ? "yes" : "no"; }

// Makes one file's bytes: import, merge for the BSB, header, titles, encode. The header has to be
// complete before encode, as nothing is added to the bytes later. The counts go to stderr for a
// person to compare and change neither the output nor the result.
Result<std::vector<std::uint8_t>> build(const Spec& spec, const fs::path& data) {
  const fs::path translations = data / "translations";
  const fs::path source = translations / spec.source_path;
  import::Imported imported = TRY_CTX(import::import_path(source, {}), "importing {}", source.string());
  model::Translation t = std::move(imported.translation);
  // Taken from the source as it lies on disk, not from the imported text, so it can be checked
  // without this program.
  std::string source_line = fmt::format("{}; SHA-256 {}", spec.source_text, TRY(digest(source)));

  if (spec.id == "bsb") {
    MergeReport report;
    const fs::path plain = translations / BSB_TEXT;
    t = TRY(merge_bsb(t, plain, report));
    fmt::print(stderr, "bsb: wording from the plain text in {} verses; {} verses added, {} dropped\n",
               report.replaced, report.added, report.dropped);
    source_line = fmt::format("{}; {}, SHA-256 {}", source_line, BSB_TEXT_SOURCE, TRY(digest(plain)));
  }

  model::TranslationMeta& meta = t.meta;
  meta.id = std::string(spec.id);
  meta.abbrev = std::string(spec.abbrev);
  meta.name = std::string(spec.name);
  meta.language = "en";
  meta.license = std::string(spec.license);
  meta.copyright = std::string(spec.credit);
  meta.source = std::move(source_line);
  meta.origin = model::Origin{model::Origin::Bundled{}};
  fill_titles(meta);

  auto bytes = TRY(format::encode(t, LEVEL));

  const Counts c = count(t);
  // "Listed" is what SPECS claims and the value before it what the translation itself says. A
  // difference is only shown, it does not stop the build.
  fmt::print(stderr,
             "{}: {} verses, {} bytes, {} warnings; red letters {} (listed {}), paragraphs {} (listed {}), "
             "headings {} (listed {})\n",
             spec.id, t.verse_count(), bytes.size(), imported.warnings.size(), yes(meta.red_letters),
             yes(spec.red_letters), yes(meta.paragraphs), yes(spec.paragraphs), yes(meta.headings),
             yes(spec.headings));
  // The labels go by the numeric values of the style enum, as those of the marks below do; a
  // change in the order of either enum needs the same change here.
  fmt::print(stderr,
             "{}: spans: words of Jesus {}, added {}, divine name {}, selah {}, italic {}, bold {}, small caps {}\n",
             spec.id, c.styles[0], c.styles[1], c.styles[2], c.styles[3], c.styles[4], c.styles[5], c.styles[6]);
  fmt::print(stderr,
             "{}: marks: paragraph {}, flush {}, poetry {}, right {}, center {}, list {}, blank {}, heading {}, "
             "title {}, speaker {}\n",
             spec.id, c.marks[0], c.marks[1], c.marks[2], c.marks[3], c.marks[4], c.marks[5], c.marks[6], c.marks[7],
             c.marks[8], c.marks[9]);
  return bytes;
}

// Writes beside the target and then renames, so a write that fails half-way leaves an existing
// file of that name as it was.
Result<void> write(const fs::path& path, std::span<const std::uint8_t> bytes) {
  fs::path tmp = path;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Pushes the buffer out so that a full disk shows in the check below. A failed open is caught
    // there too. The block ends before the rename so that the file is closed by then.
    out.flush();
    if (!out) return fail("writing {}", tmp.string());
  }
  std::error_code ec;
  fs::rename(tmp, path, ec);
  if (ec) return fail("renaming {}: {}", tmp.string(), ec.message());
  return {};
}

// Returns 2 for a wrong call and 1 for a failed build or write. It stops at the first failure;
// files finished before it stay.
int main_(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: tolvane_mkdata <data-folder> <output-folder> [id ...]\n", stderr);
    return 2;
  }
  const fs::path data = argv[1];
  const fs::path out = argv[2];
  std::vector<std::string_view> ids(argv + 3, argv + argc);
  // All ids are checked before the first build, so a mistyped one at the end of the list does not
  // cost the time of those before it.
  for (std::string_view id : ids) {
    if (std::none_of(SPECS.begin(), SPECS.end(), [&](const Spec& s) { return s.id == id; })) {
      fmt::print(stderr, "error: no built-in translation {}\n", id);
      return 2;
    }
  }
  std::error_code ec;
  // A failure is not reported here; it shows when the first file cannot be written.
  fs::create_directories(out, ec);
  for (const Spec& spec : SPECS) {
    // No ids means all translations. An id given twice is built once, since the loop runs over
    // SPECS.
    if (!ids.empty() && std::find(ids.begin(), ids.end(), spec.id) == ids.end()) continue;
    auto bytes = build(spec, data);
    if (!bytes) {
      fmt::print(stderr, "error: {}: {:#}\n", spec.id, bytes.error());
      return 1;
    }
    if (auto written = write(out / fmt::format("{}.bbl", spec.id), *bytes); !written) {
      fmt::print(stderr, "error: {:#}\n", written.error());
      return 1;
    }
  }
  return 0;
}

}  // namespace
}  // namespace tolvane::mkdata

int main(int argc, char** argv) { return tolvane::mkdata::main_(argc, argv); }
