/*
 * Builds SWORD Bible modules in memory, runs them through read_module and compares the rows,
 * warnings or error that come out. module_files turns a list of verses into index, block and data
 * files, with position and grid_size placing each verse's record; a test may then damage bytes
 * with put_at before wrapping the map in MemFiles. The settings given to conf and the Layout
 * describe one module twice, so driver, directory and file letter must agree or the reader finds
 * no data. Offsets such as position times 10 repeat the record layout written by module_files and
 * must change with it.
 */
#include "core/import/sword.h"

#include <cstring>
#include <functional>
#include <unordered_map>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include "core/scripture/builder.h"
#include "tests/support/hostile_inputs.h"

namespace tolvane::import::sword {
namespace {

using books::BookId;

// Book ids count from zero through the canon: 0 to 38 are the Old Testament and 39 to 65 the New.
constexpr BookId GENESIS{0};
constexpr BookId EXODUS{1};
constexpr BookId MATTHEW{39};
constexpr BookId THIRD_JOHN{63};
constexpr BookId JUDE{64};

// The text holds the bytes exactly as stored in the module, so it may be Latin-1, carry markup or
// be blank.
struct V {
  BookId book;
  std::uint8_t chapter;
  std::uint8_t verse;
  std::string text;
};

std::uint8_t count(books::ChapterIdx idx, bool nrsv) {
  return nrsv ? books::nrsv_verse_count(idx) : books::kjv_verse_count(idx);
}

// Grid position of a verse inside its testament's index.
std::uint64_t position(BookId book, std::uint8_t chapter, std::uint8_t verse, bool nrsv) {
  // Slots 0 and 1 belong to no book. Each book then takes one slot for itself and each chapter one
  // more ahead of its verses, so Genesis is slot 2, its chapter 1 is slot 3 and Genesis 1:1 is
  // slot 4.
  std::uint64_t p = 1;
  // The loop has no end test: the book and chapter have to exist, because the match inside is the
  // only way out.
  for (std::uint8_t b = book.is_new_testament() ? 39 : 0;; ++b) {
    ++p;
    for (std::uint8_t c = 1; c <= BookId(b).info().chapters; ++c) {
      ++p;
      books::ChapterIdx idx = *books::ChapterIdx::make(BookId(b), c);
      // This returns before the chapter's own verses are added, so p is still the chapter's slot
      // and verse 0 would name that slot itself.
      if (b == book.value && c == chapter) return p + verse;
      p += count(idx, nrsv);
    }
  }
}

// Number of records in a testament's index: the slot of the last verse of its last book, plus one
// because slots count from zero.
std::uint64_t grid_size(bool nt, bool nrsv) {
  BookId last = nt ? BookId(65) : BookId(38);
  std::uint8_t chapters = last.info().chapters;
  return position(last, chapters, 0, nrsv) + count(*books::ChapterIdx::make(last, chapters), nrsv) + 1;
}

// Appends the value least significant byte first, so 0x20 in 4 bytes becomes 20 00 00 00. Bits
// above the given width are dropped without notice.
void put(Bytes& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Overwrites bytes in place in the same order as put. It never grows the buffer, so at + bytes
// must lie within it.
void put_at(Bytes& out, std::size_t at, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

Bytes zlib(std::string_view s) {
  // compressBound gives the worst-case size for the output buffer. compress2 then replaces len
  // with the length really used, and the resize below cuts off the unused tail that would
  // otherwise be stored as part of the block.
  uLongf len = compressBound(static_cast<uLong>(s.size()));
  Bytes out(len);
  EXPECT_EQ(compress2(out.data(), &len, reinterpret_cast<const Bytef*>(s.data()), static_cast<uLong>(s.size()), 6),
            Z_OK);
  out.resize(len);
  return out;
}

// Choices that change the bytes or names of a module's files. The wide flag makes the size field
// of an index record 4 bytes instead of 2, and the letter goes into the names of compressed files,
// as the b in ot.bzv. The letter does not change how verses are grouped into blocks.
struct Layout {
  bool compressed = true;
  bool wide = false;
  bool nrsv = false;
  char letter = 'b';
  std::string dir = "modules/texts/ztext/test";
};

// The data files of a module holding `verses`, one block per book.
std::unordered_map<std::string, Bytes> module_files(const Layout& l, const std::vector<V>& verses) {
  std::unordered_map<std::string, Bytes> files;
  for (bool nt : {false, true}) {
    std::string t = nt ? "nt" : "ot";
    std::vector<const V*> mine;
    for (const V& v : verses)
      if (v.book.is_new_testament() == nt) mine.push_back(&v);
    // A testament without verses gets no files at all, which is how the tests produce a module
    // with only one testament.
    if (mine.empty()) continue;
    // Record sizes in bytes. Compressed: block number 4, offset inside the block 4, text size 2 or
    // 4, so 10 or 12. Raw: offset in the data file 4, text size 2 or 4, so 6 or 8.
    const std::uint64_t rs = l.compressed ? (l.wide ? 12 : 10) : (l.wide ? 8 : 6);
    // The index covers the whole grid and starts as zeros, so a verse that is not listed keeps a
    // record of size 0.
    Bytes index(grid_size(nt, l.nrsv) * rs, 0);
    Bytes data;
    if (!l.compressed) {
      for (const V* v : mine) {
        std::size_t at = position(v->book, v->chapter, v->verse, l.nrsv) * rs;
        // The record takes the data size before the text is appended, since that is where the text
        // will start.
        put_at(index, at, data.size(), 4);
        put_at(index, at + 4, v->text.size(), l.wide ? 4 : 2);
        data.insert(data.end(), v->text.begin(), v->text.end());
      }
      files[fmt::format("{}/{}.vss", l.dir, t)] = index;
      files[fmt::format("{}/{}", l.dir, t)] = data;
      continue;
    }
    Bytes blocks;
    // The map keeps books in canon order, which is also the order in which the blocks are written
    // further down.
    std::map<std::uint8_t, std::string> by_book;
    for (const V* v : mine) {
      std::string& block = by_book[v->book.value];
      // The block number is the count of books already in the map that sort before this one.
      // Verses must therefore arrive in book order: adding Genesis after Exodus would move Exodus
      // from block 0 to 1 while its records still said 0.
      std::uint32_t number = 0;
      for (auto& [b, s] : by_book) {
        if (b == v->book.value) break;
        ++number;
      }
      std::size_t at = position(v->book, v->chapter, v->verse, l.nrsv) * rs;
      put_at(index, at, number, 4);
      // The block's length before the append is the verse's offset. In the sample "In the
      // beginning" has 16 bytes, so Genesis 1:2 starts at 16.
      put_at(index, at + 4, block.size(), 4);
      put_at(index, at + 8, v->text.size(), l.wide ? 4 : 2);
      block += v->text;
    }
    for (auto& [b, s] : by_book) {
      Bytes z = zlib(s);
      // A block record is 12 bytes: start in the data file, compressed size, uncompressed size.
      // The start has to be taken before the compressed bytes are appended.
      put(blocks, data.size(), 4);
      put(blocks, z.size(), 4);
      put(blocks, s.size(), 4);
      data.insert(data.end(), z.begin(), z.end());
    }
    // The damage tests spell these names out, for example ot.bzv for the index, ot.bzs for the
    // block records and ot.bzz for the data.
    files[fmt::format("{}/{}.{}zv", l.dir, t, l.letter)] = index;
    files[fmt::format("{}/{}.{}zz", l.dir, t, l.letter)] = data;
    files[fmt::format("{}/{}.{}zs", l.dir, t, l.letter)] = blocks;
  }
  return files;
}

SwordConf conf(std::string_view body) {
  auto c = SwordConf::parse(fmt::format("[Test]\n{}", body));
  EXPECT_TRUE(c);
  return *c;
}

constexpr std::string_view ZTEXT = "ModDrv=zText\nDataPath=./modules/texts/ztext/test/\n";

struct Outcome {
  Result<void> result;
  std::string rows;
  std::vector<std::string> warnings;
};

// Runs one import and keeps whatever it produced. Rows and warnings are filled even when the
// result is an error, so a test can look at what was reported before the failure.
Outcome read(const SwordConf& c, const MemFiles& files) {
  model::TranslationBuilder b{model::TranslationMeta{}};
  Outcome out;
  out.result = read_module(b, c, files);
  // The warnings must be copied here, because finish() below consumes the builder.
  out.warnings = b.warnings;
  model::Translation t = std::move(b).finish();
  for (std::uint32_t i = 0; i < t.verse_count(); ++i) {
    model::VerseView v = *t.verse_view(i);
    if (!out.rows.empty()) out.rows += " | ";
    out.rows += fmt::format("{}:{} {}", v.chapter.display(), v.number, v.text);
  }
  return out;
}

// Listed in canon order, as module_files requires, with verses in two Old Testament and two New
// Testament books. SAMPLE_ROWS is the same list as read() prints it, so the two change together.
const std::vector<V> SAMPLE = {
    {GENESIS, 1, 1, "In the beginning"},
    {GENESIS, 1, 2, "And the earth"},
    {EXODUS, 2, 3, "ark of bulrushes"},
    {MATTHEW, 1, 1, "The book"},
    {JUDE, 1, 1, "Jude, a servant"},
};
constexpr std::string_view SAMPLE_ROWS =
    "Genesis 1:1 In the beginning | Genesis 1:2 And the earth | Exodus 2:3 ark of bulrushes | Matthew 1:1 The book | "
    "Jude 1:1 Jude, a servant";

TEST(SwordReader, DriversAndLayouts) {
  struct Case {
    std::string_view conf;
    Layout layout;
  };
  // Driver names match in either case, and trailing slashes on DataPath do not matter. The CHAPTER
  // and VERSE modules still hold one block per book, so the reader has to follow the block numbers
  // in the index rather than infer them from BlockType. CompressType is ignored for a raw driver,
  // which is why LZSS passes here but fails with zText in the next test.
  const Case cases[] = {
      {"ModDrv=zText\nDataPath=./modules/texts/ztext/test/\n", {}},
      {"ModDrv=ZTEXT4\nDataPath=modules/texts/ztext/test\n", {.wide = true}},
      {"ModDrv=RawText\nDataPath=modules/texts/ztext/test//\n", {.compressed = false}},
      {"ModDrv=rawtext4\nDataPath=modules/texts/ztext/test\n", {.compressed = false, .wide = true}},
      {"ModDrv=zText\nBlockType=CHAPTER\nDataPath=modules/texts/ztext/test\n", {.letter = 'c'}},
      {"ModDrv=zText\nBlockType=VERSE\nDataPath=modules/texts/ztext/test\n", {.letter = 'v'}},
      {"ModDrv=zText\nBlockType=PARAGRAPH\nDataPath=modules/texts/ztext/test\n", {.letter = 'b'}},
      {"ModDrv=zText\nVersification=kjva\nDataPath=modules/texts/ztext/test\n", {}},
      {"ModDrv=rawText\nCompressType=LZSS\nDataPath=modules/texts/ztext/test\n", {.compressed = false}},
      // Stored names differ in case and in a leading "./".
      {"ModDrv=zText\nDataPath=./modules/texts/ztext/kjv/\n", {.dir = "./modules/texts/ztext/KJV"}},
  };
  for (const Case& c : cases) {
    Outcome o = read(conf(c.conf), MemFiles(module_files(c.layout, SAMPLE)));
    ASSERT_TRUE(o.result) << c.conf << o.result.error().full();
    EXPECT_EQ(o.rows, SAMPLE_ROWS) << c.conf;
    EXPECT_TRUE(o.warnings.empty()) << c.conf;
  }
}

TEST(SwordReader, SettingsErrorsComeFirst) {
  struct Case {
    std::string_view conf;
    std::string_view error;
  };
  // The driver is reported in lower case but the versification as written. A conf without ModDrv
  // gives an empty driver name, hence the two spaces in that message.
  const Case cases[] = {
      {"ModDrv=RawCom\nDataPath=x\n", "unsupported SWORD driver rawcom (only Bible text modules are supported)"},
      {"DataPath=x\n", "unsupported SWORD driver  (only Bible text modules are supported)"},
      {"ModDrv=zText\nVersification=Catholic\nDataPath=x\n",
       "SWORD versification Catholic is not supported yet (KJV, KJVA, NRSV and NRSVA are)"},
      {"ModDrv=zText\nCompressType=LZSS\nDataPath=x\n", "SWORD compression LZSS is not supported (ZIP is)"},
      {"ModDrv=zText\n", "conf has no DataPath"},
  };
  for (const Case& c : cases) {
    Outcome o = read(conf(c.conf), MemFiles(module_files({}, SAMPLE)));
    ASSERT_FALSE(o.result) << c.conf;
    EXPECT_EQ(o.result.error().full(), c.error);
  }
}

TEST(SwordReader, NrsvGridShiftsLaterPositions) {
  // 3 John has 15 verses on the NRSV grid and 14 on the KJV one. On the KJV grid the slot of 3
  // John 1:15 is therefore Jude's book slot, whose text is not a verse and disappears, and the
  // slot of Jude 1:1, three further on, is Jude 1:2.
  const std::vector<V> verses = {{THIRD_JOHN, 1, 15, "Peace be to thee"}, {JUDE, 1, 1, "Jude"}};
  auto files = module_files({.nrsv = true}, verses);
  Outcome nrsv = read(conf("ModDrv=zText\nVersification=NRSVA\nDataPath=modules/texts/ztext/test\n"),
                      MemFiles(files));
  ASSERT_TRUE(nrsv.result);
  EXPECT_EQ(nrsv.rows, "3 John 1:15 Peace be to thee | Jude 1:1 Jude");

  // Read on the KJV grid every later position is one off.
  Outcome kjv = read(conf("ModDrv=zText\nDataPath=modules/texts/ztext/test\n"), MemFiles(files));
  ASSERT_TRUE(kjv.result);
  EXPECT_EQ(kjv.rows, "Jude 1:2 Jude");
}

TEST(SwordReader, AbsentVersesAndTestaments) {
  // Only New Testament files: no error, no warning.
  std::vector<V> nt = {{MATTHEW, 1, 1, "The book"}};
  Outcome only_nt = read(conf(ZTEXT), MemFiles(module_files({}, nt)));
  ASSERT_TRUE(only_nt.result);
  EXPECT_EQ(only_nt.rows, "Matthew 1:1 The book");
  EXPECT_TRUE(only_nt.warnings.empty());

  Outcome nothing = read(conf(ZTEXT), MemFiles());
  ASSERT_TRUE(nothing.result);
  EXPECT_EQ(nothing.rows, "");

  // Empty and white-space-only entries, and an index that ends early.
  std::vector<V> sparse = {{GENESIS, 1, 1, "one"}, {GENESIS, 1, 2, "\n"}, {GENESIS, 1, 3, ""}, {GENESIS, 1, 4, "four"},
                           {EXODUS, 1, 1, "cut off"}};
  auto files = module_files({}, sparse);
  Bytes& index = files["modules/texts/ztext/test/ot.bzv"];
  // Genesis 1:4 is slot 7, so 80 bytes remain and its record is the last one. Exodus keeps its
  // block and text but has no record, and that counts as absent rather than as damage.
  index.resize(position(GENESIS, 1, 4, false) * 10 + 10);
  Outcome o = read(conf(ZTEXT), MemFiles(files));
  ASSERT_TRUE(o.result);
  EXPECT_EQ(o.rows, "Genesis 1:1 one | Genesis 1:4 four");
}

TEST(SwordReader, Encodings) {
  // The byte E9 is a Latin-1 letter but an incomplete sequence in UTF-8. Without an Encoding
  // setting it is read as Latin-1; with UTF-8 declared it becomes the replacement character.
  const std::vector<V> verses = {{GENESIS, 1, 1, "caf\xE9"}};
  auto files = module_files({}, verses);
  Outcome latin = read(conf(ZTEXT), MemFiles(files));
  ASSERT_TRUE(latin.result);
  EXPECT_EQ(latin.rows, "Genesis 1:1 caf\u00E9");
  Outcome utf8 = read(conf(fmt::format("{}Encoding=utf-8\n", ZTEXT)), MemFiles(files));
  ASSERT_TRUE(utf8.result);
  EXPECT_EQ(utf8.rows, "Genesis 1:1 caf\uFFFD");
}

TEST(SwordReader, DamagedData) {
  // These must equal the names module_files builds. Indexing the map with another name would add
  // an empty file, and put_at would then write outside it.
  const std::string index = "modules/texts/ztext/test/ot.bzv";
  const std::string blocks = "modules/texts/ztext/test/ot.bzs";
  const std::string data = "modules/texts/ztext/test/ot.bzz";
  const std::size_t gen11 = position(GENESIS, 1, 1, false) * 10;
  struct Case {
    std::string_view label;
    std::function<void(std::unordered_map<std::string, Bytes>&)> damage;
    std::string_view error;
  };
  // In an index record, byte 0 is the block number and byte 8 the text size; in a block record,
  // byte 0 is the start and byte 4 the compressed size. The wrapping case adds 0xFFFFFFF0 and
  // 0x20: in 32 bits that gives 16, which looks like a position inside the file, so the sum needs
  // a wider type. Block 7 is out of range because the sample's Old Testament has only blocks 0 and
  // 1.
  const Case cases[] = {
      {"verse past its block", [&](auto& f) { put_at(f[index], gen11 + 8, 5000, 2); }, "verse outside its block"},
      {"block past the data file", [&](auto& f) { put_at(f[blocks], 4, 1u << 30, 4); }, "block out of range"},
      {"offset + size wraps in 32 bits",
       [&](auto& f) {
         put_at(f[blocks], 0, 0xFFFFFFF0u, 4);
         put_at(f[blocks], 4, 0x20, 4);
       },
       "block out of range"},
      {"block number past the block index", [&](auto& f) { put_at(f[index], gen11, 7, 4); }, "block index out of range"},
      {"garbage instead of zlib data", [&](auto& f) { std::memset(f[data].data(), 0x55, f[data].size()); },
       "could not decompress a module block"},
      {"truncated zlib stream",
       [&](auto& f) {
         put_at(f[blocks], 4, 6, 4);
       },
       "could not decompress a module block"},
  };
  for (const Case& c : cases) {
    auto files = module_files({}, SAMPLE);
    c.damage(files);
    Outcome o = read(conf(ZTEXT), MemFiles(files));
    ASSERT_FALSE(o.result) << c.label;
    // message() is compared because it leaves out the underlying cause, which full() appends after
    // a colon.
    EXPECT_EQ(o.result.error().message(), c.error) << c.label << ": " << o.result.error().full();
  }

  Layout raw{.compressed = false};
  auto files = module_files(raw, SAMPLE);
  put_at(files["modules/texts/ztext/test/ot.vss"], position(GENESIS, 1, 1, false) * 6, 0xFFFFFFFFu, 4);
  Outcome o = read(conf("ModDrv=RawText\nDataPath=modules/texts/ztext/test\n"), MemFiles(files));
  ASSERT_FALSE(o.result);
  EXPECT_EQ(o.result.error().message(), "verse out of range");
}

TEST(SwordReader, BlockSizesFromTheFileAreNotTrusted) {
  // A declared size of 4 GiB reserves nothing like it.
  auto files = module_files({}, SAMPLE);
  // Byte 8 of the first block record is the uncompressed size. The block still reads correctly, so
  // the stated size is not needed to find where the text ends.
  put_at(files["modules/texts/ztext/test/ot.bzs"], 8, 0xFFFFFFFFu, 4);
  Outcome huge = read(conf(ZTEXT), MemFiles(files));
  ASSERT_TRUE(huge.result) << huge.result.error().full();
  EXPECT_EQ(huge.rows, SAMPLE_ROWS);

  // A block that inflates past 64 MiB is refused.
  std::string bomb(65u << 20, ' ');
  bomb.replace(0, 3, "abc");
  Bytes z = zlib(bomb);
  Bytes& data = files["modules/texts/ztext/test/ot.bzz"];
  Bytes& blocks = files["modules/texts/ztext/test/ot.bzs"];
  // Block 0 is pointed at the end of the data file, so this has to run before the new stream is
  // appended there. The stated uncompressed size of 16 is far below the real one, which shows that
  // the limit applies to the bytes produced.
  put_at(blocks, 0, data.size(), 4);
  put_at(blocks, 4, z.size(), 4);
  put_at(blocks, 8, 16, 4);
  data.insert(data.end(), z.begin(), z.end());
  Outcome o = read(conf(ZTEXT), MemFiles(files));
  ASSERT_FALSE(o.result);
  EXPECT_EQ(o.result.error().full(), "could not decompress a module block: block larger than 64 MiB when decompressed");
}

TEST(SwordReader, TextHandedToTheFiltersIsBounded) {
  // Every verse of a raw module names the same 64 KiB: a GBF note, which
  // the filter drops cheaply while it still counts.
  auto files = testing::raw_shared_entry_module("<RF>" + std::string(65'531, 'n'));
  Outcome o = read(conf("ModDrv=RawText\nSourceType=GBF\nDataPath=modules/texts/hostile\n"), MemFiles(files));
  ASSERT_FALSE(o.result);
  EXPECT_EQ(o.result.error().full(), "SWORD module text is implausibly large");
}

TEST(SwordReader, ReadingTheCachedBlockAgainCountsAgainstTheBudget) {
  // One byte under the 64 MiB limit for a single block, so that limit does not trigger and the 1
  // GiB total for the module is what stops the read.
  auto files = testing::ztext4_whole_block_module((std::size_t{64} << 20) - 1);
  Outcome o = read(conf("ModDrv=zText4\nDataPath=modules/texts/hostile\n"), MemFiles(files));
  ASSERT_FALSE(o.result);
  EXPECT_EQ(o.result.error().full(),
            "could not decompress a module block: module text larger than 1 GiB when decompressed");
  ASSERT_FALSE(o.warnings.empty());
  EXPECT_EQ(o.warnings[0], "Genesis 1:1: entry longer than 64 KiB cut");
}

TEST(SwordReader, LongEntriesAreCutBeforeTheFilter) {
  struct Case {
    std::string_view label;
    std::string entry;
    std::string_view rows;
  };
  const std::string past = std::string(65'535, ' ');
  const Case cases[] = {
      // The note's end lies past the cut, so what follows it never shows.
      {"ThML note across the cut", "<note>" + std::string(70'000, 'n') + "</note>after", ""},
      // A UTF-8 character across the cut is dropped whole, not replaced.
      {"character across the cut", "x" + std::string(65'533, ' ') + "\u00E9" + "tail", "Genesis 1:1 x"},
      {"nothing but spaces before the cut", past + "text", ""},
  };
  for (const Case& c : cases) {
    auto files = module_files({}, {{GENESIS, 1, 1, c.entry}});
    // Only an entry that opens with a tag is read as ThML; the others go through without a markup
    // setting.
    std::string_view markup = c.entry.starts_with("<") ? "SourceType=ThML\n" : "";
    Outcome o = read(conf(fmt::format("{}{}Encoding=UTF-8\n", ZTEXT, markup)), MemFiles(files));
    ASSERT_TRUE(o.result) << c.label << ": " << o.result.error().full();
    EXPECT_EQ(o.rows, c.rows) << c.label;
  }
}

TEST(SwordReader, MemFilesLookup) {
  MemFiles files({{"./Modules/Texts/KJV/ot.bzs", Bytes{1, 2}}, {"mods.d/kjv.conf", Bytes{3}}});
  // Both the stored and the requested names are lower-cased and stripped of leading "./", even a
  // repeated one. The error for a miss shows the name in that normalised form.
  auto hit = files.read("././modules/texts/kjv/OT.bzs");
  ASSERT_TRUE(hit);
  EXPECT_EQ(*hit, (Bytes{1, 2}));
  auto miss = files.read("./Modules/texts/KJV/nt.bzs");
  ASSERT_FALSE(miss);
  EXPECT_EQ(miss.error().message(), "module file modules/texts/kjv/nt.bzs not found in archive");
}

}  // namespace
}  // namespace tolvane::import::sword
