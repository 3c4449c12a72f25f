/*
 * Walks the fixed verse grid of each testament and finds a verse's index record by its computed
 * position, since the records carry no verse names. The conf is first turned into settings, which
 * decide file names, record width, grid, decoding and markup; then a testament's files are loaded
 * whole and read in order. A compressed module goes from verse record to block record to an
 * inflated block kept for the next verses, a raw one straight to its data. The entry is cut,
 * decoded and handed to the markup filter. Two budgets, for inflated bytes and for filter text,
 * run across both testaments.
 */
#include "core/import/sword.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <span>

#include <zlib.h>

#include "core/scripture/books.h"
#include "core/import/driver.h"
#include "core/import/osis.h"
#include "core/import/sword_filters.h"
#include "core/unicode.h"

namespace tolvane::import::sword {

namespace {

// Outside data decides how much a block inflates to, so both one block and
// the whole module are capped; the declared size only hints the reserve.
constexpr std::size_t BLOCK_LIMIT = std::size_t{64} << 20;
constexpr std::size_t MODULE_INFLATE_LIMIT = std::size_t{1} << 30;
constexpr std::size_t RESERVE_LIMIT = std::size_t{8} << 20;
// A verse keeps at most this much of its entry: the builder would cut the
// text there anyway, and filtering more only costs time.
constexpr std::size_t ENTRY_LIMIT = 65'535;
// Index records may all point at the same bytes, so what the filters are
// given is counted too. The heaviest real markup (Strong's numbers and
// morphology on every word) stays well below this; hostile modules fail
// within a second.
constexpr std::size_t MODULE_TEXT_LIMIT = std::size_t{128} << 20;
constexpr const char* INFLATE_BUDGET_SPENT = "module text larger than 1 GiB when decompressed";

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

std::string_view strip_dot_slash(std::string_view s) {
  while (s.starts_with("./")) s.remove_prefix(2);
  return s;
}

enum class Grid { Kjv, Nrsv };

struct Settings {
  bool compressed = false;
  bool wide = false;
  Grid grid = Grid::Kjv;
  Markup markup = Markup::Plain;
  bool utf8 = false;
  std::string data_path;
  char block_letter = 'b';
};

Result<Settings> settings_of(const SwordConf& conf) {
  Settings s;
  std::string driver = ascii_lower(conf.get("ModDrv").value_or(""));
  if (driver == "ztext" || driver == "ztext4") {
    s.compressed = true;
  } else if (driver != "rawtext" && driver != "rawtext4") {
    return fail("unsupported SWORD driver {} (only Bible text modules are supported)", driver);
  }
  // The final 4 means a 32-bit size field; the driver is one of four known names by now, so the
  // last character is enough to tell.
  s.wide = driver.ends_with('4');

  std::string_view v11n = conf.get("Versification").value_or("KJV");
  std::string grid = ascii_upper(v11n);
  if (grid == "KJV" || grid == "KJVA") {
    s.grid = Grid::Kjv;
  } else if (grid == "NRSV" || grid == "NRSVA") {
    s.grid = Grid::Nrsv;
  } else {
    return fail("SWORD versification {} is not supported yet (KJV, KJVA, NRSV and NRSVA are)", v11n);
  }

  if (s.compressed) {
    std::string_view compress = conf.get("CompressType").value_or("ZIP");
    if (!iequals(compress, "ZIP")) return fail("SWORD compression {} is not supported (ZIP is)", compress);
  }

  s.markup = markup_of(conf.get("SourceType").value_or("Plaintext"));
  s.utf8 = iequals(conf.get("Encoding").value_or(""), "UTF-8");

  auto data_path = conf.get("DataPath");
  if (!data_path) return fail("conf has no DataPath");
  std::string_view dp = *data_path;
  while (!dp.empty() && dp.back() == '/') dp.remove_suffix(1);
  s.data_path = std::string(dp);

  std::string block = ascii_upper(conf.get("BlockType").value_or("BOOK"));
  // An unknown BlockType counts as BOOK. The letter becomes part of the file names, so BOOK reads
  // "ot.bzv", "ot.bzz" and "ot.bzs".
  s.block_letter = block == "VERSE" ? 'v' : block == "CHAPTER" ? 'c' : 'b';
  return s;
}

std::uint32_t le32(const Bytes& b, std::size_t at) {
  return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
         std::uint32_t{b[at + 3]} << 24;
}

std::uint32_t le16(const Bytes& b, std::size_t at) { return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8; }

// One zlib stream read to its end, into at most BLOCK_LIMIT bytes and what
// is left of the module's budget.
Result<Bytes> inflate_block(std::span<const std::uint8_t> in, std::uint32_t declared, std::size_t& budget) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return fail("zlib could not start");
  std::unique_ptr<z_stream, decltype(&inflateEnd)> guard(&z, &inflateEnd);
  const std::size_t limit = std::min(BLOCK_LIMIT, budget);

  Bytes out;
  // A declared size of 100 starts with 4096 bytes and one of 3 GiB with 8 MiB, each lowered to the
  // limit; a wrong value costs only further doublings. With the budget spent the buffer is empty
  // and the first turn fails.
  out.resize(std::min(limit, std::clamp<std::size_t>(declared, 4096, RESERVE_LIMIT)));
  z.next_in = const_cast<Bytef*>(in.data());
  std::size_t in_left = in.size();
  std::size_t produced = 0;
  for (;;) {
    if (produced == out.size()) {
      if (produced >= limit) {
        return fail(budget < BLOCK_LIMIT ? INFLATE_BUDGET_SPENT : "block larger than 64 MiB when decompressed");
      }
      out.resize(std::min(limit, out.size() * 2));
    }
    // zlib counts in 32-bit units; feed it in slices.
    auto in_now = static_cast<uInt>(std::min<std::size_t>(in_left, 1u << 30));
    auto out_now = static_cast<uInt>(std::min<std::size_t>(out.size() - produced, 1u << 30));
    z.avail_in = in_now;
    // resize may have moved the buffer, so the output pointer is set anew each turn, while zlib
    // itself advances next_in.
    z.next_out = out.data() + produced;
    z.avail_out = out_now;
    int rc = inflate(&z, Z_NO_FLUSH);
    in_left -= in_now - z.avail_in;
    produced += out_now - z.avail_out;
    if (rc == Z_STREAM_END) break;
    // With room left for output, no progress can only mean missing input; with none left, the next
    // turn grows the buffer.
    if (rc == Z_BUF_ERROR && z.avail_out != 0) return fail("compressed data is truncated");
    if (rc != Z_OK && rc != Z_BUF_ERROR) return fail(z.msg ? std::string(z.msg) : std::string(zError(rc)));
    if (in_left == 0 && z.avail_in == 0 && z.avail_out != 0) return fail("compressed data is truncated");
  }
  out.resize(produced);
  budget -= produced;
  return out;
}

bool all_ascii_white(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) {
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
  });
}

// Valid UTF-8 is borrowed as it is; otherwise `scratch` receives the text
// with invalid sequences replaced by U+FFFD.
std::string_view decode_utf8(std::string_view s, std::string& scratch) {
  if (is_utf8(s)) return s;
  scratch = lossy_utf8(s);
  return scratch;
}

// A Latin-1 byte is its own code point, so 0xE9 becomes the two bytes C3 A9. Pure ASCII is the
// same in both encodings and is borrowed without a copy. A returned view into `scratch` lasts
// until the next decode into it.
std::string_view decode_latin1(std::string_view s, std::string& scratch) {
  if (std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) return s;
  scratch.clear();
  scratch.reserve(s.size() * 2);
  for (char c : s) unicode::append_utf8(scratch, static_cast<unsigned char>(c));
  return scratch;
}

struct Testament {
  std::string_view name;
  std::uint8_t first_book;
  std::uint8_t end_book;
};

constexpr std::array<Testament, 2> TESTAMENTS{{{"ot", 0, 39}, {"nt", 39, 66}}};

struct Files {
  Bytes index;
  Bytes data;
  Bytes blocks;
};

// Needs the full set: if one file cannot be read, for whatever reason, the testament counts as
// absent.
std::optional<Files> read_testament(const ModuleFiles& files, const Settings& s, std::string_view testament) {
  Files out;
  if (s.compressed) {
    auto index = files.read(fmt::format("{}/{}.{}zv", s.data_path, testament, s.block_letter));
    if (!index) return std::nullopt;
    auto data = files.read(fmt::format("{}/{}.{}zz", s.data_path, testament, s.block_letter));
    if (!data) return std::nullopt;
    auto blocks = files.read(fmt::format("{}/{}.{}zs", s.data_path, testament, s.block_letter));
    if (!blocks) return std::nullopt;
    out.index = std::move(*index);
    out.data = std::move(*data);
    out.blocks = std::move(*blocks);
  } else {
    auto index = files.read(fmt::format("{}/{}.vss", s.data_path, testament));
    if (!index) return std::nullopt;
    auto data = files.read(fmt::format("{}/{}", s.data_path, testament));
    if (!data) return std::nullopt;
    out.index = std::move(*index);
    out.data = std::move(*data);
  }
  return out;
}

// Reads one testament. The OSIS handler lives as long as the reader, so character styles can run
// from one entry into the next but not across testaments.
class TestamentReader {
 public:
  // The budgets are the module's, shared by both testaments.
  TestamentReader(model::TranslationBuilder& builder, const Settings& s, const Files& files, std::size_t& budget,
                  std::size_t& text_budget)
      : builder_(builder), s_(s), f_(files), budget_(budget), text_budget_(text_budget) {
    if (s.markup == Markup::Osis) osis_ = std::make_unique<osis::OsisHandler>(builder, true);
  }

  // `p` is the last index slot passed. Two slots lead the file, then each book and each chapter
  // has one of its own before its verses. So Genesis 1:1 is slot 4 (book 2, chapter 3), its 31
  // verses fill 4 to 34, chapter 2 takes 35 and Genesis 2:1 is 36. The verse counts must therefore
  // match the module's grid exactly, as one verse too many shifts every later lookup.
  Result<void> read(const Testament& t) {
    std::uint64_t p = 1;
    for (std::uint8_t b = t.first_book; b < t.end_book; ++b) {
      books::BookId book(b);
      ++p;
      builder_.begin_book(book);
      for (std::uint8_t c = 1; c <= book.info().chapters; ++c) {
        ++p;
        (void)builder_.begin_chapter(c);
        books::ChapterIdx idx = *books::ChapterIdx::make(book, c);
        std::uint8_t n = s_.grid == Grid::Nrsv ? books::nrsv_verse_count(idx) : books::kjv_verse_count(idx);
        for (std::uint32_t v = 1; v <= n; ++v) TRY(verse(p + v, idx, v));
        p += n;
      }
    }
    return {};
  }

 private:
  Result<void> verse(std::uint64_t q, books::ChapterIdx idx, std::uint32_t v) {
    std::string_view entry;
    if (s_.compressed) {
      const std::uint64_t rs = s_.wide ? 12 : 10;
      // An index that ends early means no entry for this verse, not damage.
      if (f_.index.size() < (q + 1) * rs) return {};
      const std::size_t at = static_cast<std::size_t>(q * rs);
      std::uint32_t block = le32(f_.index, at);
      // Held in 64 bits so that offset plus size cannot wrap before the range check.
      std::uint64_t offset = le32(f_.index, at + 4);
      std::uint64_t size = s_.wide ? le32(f_.index, at + 8) : le16(f_.index, at + 8);
      if (size == 0) return {};
      // Verses are asked for in grid order, so neighbours tend to share a block and one cached
      // block is enough.
      const bool hit = cached_ && cached_number_ == block;
      if (!hit) TRY(load_block(block));
      if (offset + size > cache_.size()) return fail("verse outside its block");
      // Taking bytes again from the cached block costs like inflating them.
      if (hit) {
        if (size > budget_) return fail(Error(INFLATE_BUDGET_SPENT).context("could not decompress a module block"));
        budget_ -= static_cast<std::size_t>(size);
      }
      entry = std::string_view(reinterpret_cast<const char*>(cache_.data()) + offset, size);
    } else {
      const std::uint64_t rs = s_.wide ? 8 : 6;
      if (f_.index.size() < (q + 1) * rs) return {};
      const std::size_t at = static_cast<std::size_t>(q * rs);
      std::uint64_t offset = le32(f_.index, at);
      std::uint64_t size = s_.wide ? le32(f_.index, at + 4) : le16(f_.index, at + 4);
      if (size == 0) return {};
      if (offset + size > f_.data.size()) return fail("verse out of range");
      entry = std::string_view(reinterpret_cast<const char*>(f_.data.data()) + offset, size);
    }
    const bool cut = entry.size() > ENTRY_LIMIT;
    // A byte limit could split a UTF-8 character, so the cut moves back to a boundary; in Latin-1
    // each byte is a character.
    if (cut) entry = entry.substr(0, s_.utf8 ? unicode::floor_char_boundary(entry, ENTRY_LIMIT) : ENTRY_LIMIT);
    // Comes before begin_verse, so a blank entry begins no verse.
    if (all_ascii_white(entry)) return {};
    if (cut) builder_.warnings.push_back(fmt::format("{}:{}: entry longer than 64 KiB cut", idx.display(), v));
    std::string_view text = s_.utf8 ? decode_utf8(entry, scratch_) : decode_latin1(entry, scratch_);
    // Counted after decoding, when a Latin-1 byte of 0x80 or more has become two.
    if (text.size() > text_budget_) return fail("SWORD module text is implausibly large");
    text_budget_ -= text.size();
    builder_.begin_verse(v, v);
    filter_entry(builder_, s_.markup, text, osis_.get());
    return {};
  }

  // A block record is 12 bytes: offset and length of the compressed data, then the declared
  // inflated size, which is only a hint.
  Result<void> load_block(std::uint32_t block) {
    const std::uint64_t at = std::uint64_t{block} * 12;
    if (f_.blocks.size() < at + 12) return fail("block index out of range");
    std::uint64_t offset = le32(f_.blocks, at);
    std::uint64_t size = le32(f_.blocks, at + 4);
    std::uint32_t declared = le32(f_.blocks, at + 8);
    if (offset + size > f_.data.size()) return fail("block out of range");
    cached_ = false;
    auto inflated = inflate_block(std::span(f_.data).subspan(offset, size), declared, budget_);
    if (!inflated) return fail(std::move(inflated).error().context("could not decompress a module block"));
    cache_ = std::move(*inflated);
    cached_number_ = block;
    cached_ = true;
    return {};
  }

  model::TranslationBuilder& builder_;
  const Settings& s_;
  const Files& f_;
  std::size_t& budget_;
  std::size_t& text_budget_;
  std::unique_ptr<osis::OsisHandler> osis_;
  // Needed beside the number, since 0 is a valid block number.
  bool cached_ = false;
  std::uint32_t cached_number_ = 0;
  Bytes cache_;
  std::string scratch_;
};

}  // namespace

// Scans the keys one by one, as the map's own lookup is case-sensitive, and returns a copy. Of two
// keys that differ only in case or a leading "./", whichever the map yields first is taken.
Result<Bytes> MemFiles::read(std::string_view path) const {
  std::string wanted = ascii_lower(strip_dot_slash(path));
  for (const auto& [key, bytes] : files) {
    if (iequals(strip_dot_slash(key), wanted)) return bytes;
  }
  return fail("module file {} not found in archive", wanted);
}

// An error leaves the verses added so far in the builder. The budgets stand outside the loop so
// that the second testament gets only what the first left.
Result<void> read_module(model::TranslationBuilder& builder, const SwordConf& conf, const ModuleFiles& files) {
  Settings s = TRY(settings_of(conf));
  std::size_t budget = MODULE_INFLATE_LIMIT;
  std::size_t text_budget = MODULE_TEXT_LIMIT;
  for (const Testament& t : TESTAMENTS) {
    std::optional<Files> f = read_testament(files, s, t.name);
    if (!f) continue;
    TestamentReader reader(builder, s, *f, budget, text_budget);
    TRY(reader.read(t));
  }
  return {};
}

}  // namespace tolvane::import::sword
