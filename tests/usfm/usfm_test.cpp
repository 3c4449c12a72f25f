/*
 * Feeds USFM text through `UsfmParser` into a `TranslationBuilder` and compares the finished
 * translation with compact expected text. `parse` and `parse_all` do the feeding and gather the
 * verses, warnings and skipped books in one `Parsed`. Other tests call the marker, number and
 * title helpers directly, without a document. The last two parse real sample files and are skipped
 * when those are absent.
 */
#include "tests/support/paths.h"
#include "tests/support/render.h"
#include "core/usfm/usfm.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <zip.h>

#include "core/scripture/builder.h"
#include "core/scripture/model.h"

namespace tolvane::usfm {
namespace {

using model::MarkKind;
using model::Style;

// What a parse leaves behind: the finished translation and the two lists that the builder collects
// on the way.
struct Parsed {
  model::Translation t;
  std::vector<std::string> warnings;
  std::vector<std::string> skipped;
};

// Every file gets a new parser over the same builder, so books add up across files while parser
// state such as open styles starts afresh.
Parsed parse_all(const std::vector<std::string_view>& files) {
  model::TranslationBuilder b{model::TranslationMeta{}};
  for (std::string_view f : files) UsfmParser(b).parse(f);
  Parsed p;
  // The lists are moved out first because `finish` is called on an rvalue and uses up the builder.
  p.warnings = std::move(b.warnings);
  p.skipped = std::move(b.skipped_books);
  p.t = std::move(b).finish();
  return p;
}

Parsed parse(std::string_view text) { return parse_all({text}); }

using test_support::render;

TEST(UsfmParser, Documents) {
  struct Case {
    std::string_view name;
    std::string_view usfm;
    std::string_view verses;
  };
  // Expected text has one line per verse. Block marks stand in square brackets where they occur,
  // with headings carrying their level, and styled spans follow the text in braces. In the nested
  // case, `\wj` covers "the beginning" and `\+add` only "beginning", so the verse text appears
  // once and two spans come after it.
  const Case cases[] = {
      {"no id, nothing", "\\c 1\n\\v 1 lost", ""},
      {"lower-case id", "\\id gen\n\\c 1\n\\v 1 In the beginning", "Genesis 1:1 In the beginning"},
      {"nested character styles", "\\id GEN\n\\c 1\n\\v 1 In \\wj the \\+add beginning\\+add*\\wj*",
       "Genesis 1:1 In the beginning {wj:the beginning} {add:beginning}"},
      {"footnote dropped", "\\id GEN\n\\c 1\n\\v 2 word\\f + \\fr 1:2 \\ft note\\f* more", "Genesis 1:2 word more"},
      {"cross reference and figure dropped",
       "\\id GEN\n\\c 1\n\\v 1 a\\x - \\xo 1:1 \\xt John 1:1\\x* b \\fig pic|src=\"x\"\\fig* c",
       "Genesis 1:1 a b c"},
      {"heading then paragraph", "\\id GEN\n\\c 1\n\\s1 The Creation\n\\p\n\\v 1 In",
       "Genesis 1:1 [h1:The Creation][p]In"},
      {"poetry, blank and nb", "\\id PSA\n\\c 1\n\\q2\n\\v 1 Blessed\n\\b\n\\q1 is\n\\nb\n\\v 2 the man",
       "Psalm 1:1 [q2]Blessed[b][q1]is\nPsalm 1:2 the man"},
      {"heading kinds",
       "\\id PSA\n\\c 119\n\\ms BOOK V\n\\qa Aleph\n\\d A psalm.\n\\s3 Deep\n\\v 1 x\n\\sp Job\n\\v 2 y",
       "Psalm 119:1 [h0:BOOK V][h3:Aleph][d:A psalm.][h2:Deep]x\nPsalm 119:2 [sp:Job]y"},
      {"verse range", "\\id GEN\n\\c 1\n\\v 3-5 joined", "Genesis 1:3-5 joined"},
      {"verse without number continues the last",
       "\\id GEN\n\\c 1\n\\v 1 one\n\\v 0 zero\n\\v b bee", "Genesis 1:1 one zero bee"},
      {"published verse number dropped", "\\id GEN\n\\c 1\n\\v 1 \\vp 1b\\vp* text", "Genesis 1:1 text"},
      {"word attributes dropped",
       "\\id GEN\n\\c 1\n\\v 1 \\w grace|lemma=\"x\"\\w* and \\w peace|strong=\"G1\"\\w*",
       "Genesis 1:1 grace and peace"},
      {"chapter closes open styles", "\\id MAT\n\\c 1\n\\v 1 \\wj open\n\\c 2\n\\v 1 plain",
       "Matthew 1:1 open {wj:open}\nMatthew 2:1 plain"},
      {"skipped marker drops its text", "\\id GEN\n\\c 1\n\\v 1 keep \\rem dropped\n\\v 2 also \\cl x \\p kept",
       "Genesis 1:1 keep\nGenesis 1:2 also[p]kept"},
      {"lone backslash is text", "\\id GEN\n\\c 1\n\\v 1 a \\ b", "Genesis 1:1 a \\ b"},
      {"alternate numbers dropped", "\\id GEN\n\\c 1\n\\v 1 a \\va 2\\va* b \\ca 3\\ca*", "Genesis 1:1 a b"},
      {"crlf delimiters", "\\id GEN\r\n\\c 1\r\n\\p\r\n\\v 1 x\r\ny", "Genesis 1:1 [p]x y"},
      {"closing marker without opening", "\\id GEN\n\\c 1\n\\v 1 a\\nd* b", "Genesis 1:1 a b"},
      {"plain character marker keeps text", "\\id GEN\n\\c 1\n\\v 1 \\pn Adam\\pn* \\nd Lord\\nd*",
       "Genesis 1:1 Adam Lord {nd:Lord}"},
      {"byte order mark", "\xEF\xBB\xBF\\id GEN\n\\c 1\n\\v 1 x", "Genesis 1:1 x"},
      {"unclosed note swallows the rest", "\\id GEN\n\\c 1\n\\v 1 a\\f note\n\\v 2 b", "Genesis 1:1 a"},
      {"heading before chapter stays", "\\id GEN\n\\s Start\n\\c 1\n\\v 1 x", "Genesis 1:1 [h1:Start]x"},
  };
  for (const Case& c : cases) {
    Parsed p = parse(c.usfm);
    EXPECT_EQ(render(p.t), c.verses) << c.name;
    // The streamed message is evaluated only when the check fails, so `front()` is never called on
    // an empty list.
    EXPECT_TRUE(p.warnings.empty()) << c.name << ": " << p.warnings.front();
  }
}

// XXA and FRT are dropped without a trace, while both spellings of TOB are recorded as skipped,
// exactly as written. None of them gives a warning, and Ruth after them must still be read.
TEST(UsfmParser, BooksOutsideTheCanon) {
  Parsed p = parse(
      "\\id XXA\n\\c 1\n\\v 1 a\n"
      "\\id FRT\n\\c 1\n\\v 1 b\n"
      "\\id TOB\n\\mt Tobit\n\\c 1\n\\v 1 c\n"
      "\\id tob\n"
      "\\id RUT\n\\c 1\n\\v 1 d\n");
  EXPECT_EQ(render(p.t), "Ruth 1:1 d");
  EXPECT_EQ(p.skipped, (std::vector<std::string>{"TOB", "tob"}));
  EXPECT_TRUE(p.warnings.empty());
}

// Text that does not fit the canonical grid is left out with a warning and parsing goes on. The
// first copy of a repeated verse wins. Philemon has one chapter, so the verse under `\c 2` is lost
// with its chapter and gets no warning of its own.
TEST(UsfmParser, GridProblemsAreWarnings) {
  Parsed p = parse("\\id PHM\n\\c 1\n\\v 1 a\n\\v 1 again\n\\v 300 far\n\\c 2\n\\v 1 lost");
  EXPECT_EQ(render(p.t), "Philemon 1:1 a");
  EXPECT_EQ(p.warnings, (std::vector<std::string>{"Philemon 1:1 appears twice; later copy skipped",
                                                  "Philemon 1: verse 300 out of range",
                                                  "Philemon 2: chapter outside the canonical grid, skipped"}));
}

// `\h` and `\toc2` both supply the short title and the first one met wins: "John" in the first
// case, "Jn" in the third, where the order is reversed. `\mt1` and `\mt2` are joined and put in
// title case, but a `\toc1` line before them is kept instead.
TEST(UsfmParser, BookTitles) {
  struct Case {
    std::string_view usfm;
    std::string_view short_title;
    std::string_view long_title;
  };
  const Case cases[] = {
      {"\\id JHN\n\\h John\n\\toc2 Jn\n\\mt1 THE GOSPEL\n\\mt2 ACCORDING TO JOHN\n\\c 1\n\\v 1 x", "John",
       "The Gospel According to John"},
      {"\\id JHN\n\\toc1 The Gospel of John\n\\mt1 JOHN\n\\c 1\n\\v 1 x", "John", "The Gospel of John"},
      {"\\id JHN\n\\toc2 Jn\n\\h John\n\\c 1\n\\v 1 x", "Jn", ""},
      // Titles after the first chapter still reach the book.
      {"\\id JHN\n\\c 1\n\\v 1 x\n\\mt THE WORD", "John", "The Word"},
  };
  for (const Case& c : cases) {
    Parsed p = parse(c.usfm);
    // Books are indexed from zero in canonical order, so John, the 43rd, is at 42.
    const model::BookTitle& title = p.t.meta.books[42];
    EXPECT_EQ(title.short_title, c.short_title) << c.usfm;
    EXPECT_EQ(title.long_title, c.long_title) << c.usfm;
  }
}

// The first file ends with `\wj` still open and in chapter 28. The second must inherit neither:
// its verse before any `\c` is dropped, and Mark 1:1 has no red-letter span.
TEST(UsfmParser, StylesDoNotLeakIntoTheNextFile) {
  Parsed p = parse_all({"\\id MAT\n\\c 28\n\\v 20 \\wj I am with you", "\\id MRK\n\\v 1 no chapter\n\\c 1\n\\v 1 x"});
  EXPECT_EQ(render(p.t), "Matthew 28:20 I am with you {wj:I am with you}\nMark 1:1 x");
}

// Guards against work that grows with the square of the input: a parser that walked through all
// open markers for each new or closing one would take far too long here.
TEST(UsfmParser, UnclosedMarkersStayCheap) {
  // 100,000 unclosed character markers, then as many unmatched closings.
  std::string usfm = "\\id GEN\n\\c 1\n\\v 1 ";
  // Each round adds at least one letter to the single verse, so its text is sure to pass the
  // length limit checked below.
  for (int i = 0; i < 100'000; ++i) usfm += "\\wj \\w a";
  for (int i = 0; i < 100'000; ++i) usfm += "\\nd*";
  Parsed p = parse(usfm);
  ASSERT_EQ(p.t.verse_count(), 1u);
  EXPECT_EQ(p.t.verse_view(0)->text.size(), 65'535u);  // cut to the verse limit
}

// The lookup is exact and case-sensitive. A marker without a style of its own, such as `w`, gives
// nothing, and so does one that still has the `+` used for nesting.
TEST(UsfmHelpers, CharStyle) {
  struct Case {
    std::string_view marker;
    std::optional<Style> style;
  };
  const Case cases[] = {
      {"wj", Style::WordsOfJesus}, {"add", Style::Added},  {"nd", Style::DivineName}, {"qs", Style::Selah},
      {"it", Style::Italic},       {"sls", Style::Italic}, {"k", Style::Italic},      {"bd", Style::Bold},
      {"bdit", Style::Bold},       {"sc", Style::SmallCaps}, {"w", std::nullopt},     {"WJ", std::nullopt},
      {"+wj", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(char_style(c.marker), c.style) << c.marker;
}

// `leading_number` reads the digits at the start and ignores what follows. It gives nothing when
// there are no digits or when the value passes 4294967295, the largest 32-bit number.
TEST(UsfmHelpers, Numbers) {
  EXPECT_EQ(leading_number("12a"), 12u);
  EXPECT_EQ(leading_number("a12"), std::nullopt);
  EXPECT_EQ(leading_number(""), std::nullopt);
  EXPECT_EQ(leading_number("4294967295"), 4294967295u);
  EXPECT_EQ(leading_number("4294967296"), std::nullopt);

  struct Case {
    std::string_view text;
    std::uint32_t first;
    std::uint32_t last;
  };
  // The result is the first and last verse. A hyphen, comma or en dash may separate them, and
  // anything after the second number is ignored, so "3-5-7" gives 3 to 5. A last verse that is
  // missing, unreadable, too large or below the first falls back to the first: "5-3" gives 5 to 5.
  // Text without a leading number gives 0 and 0.
  const Case cases[] = {
      {"3", 3, 3},     {"3-5", 3, 5},      {"3,4", 3, 4}, {"3\u20135", 3, 5}, {"5-3", 5, 5},
      {"3-", 3, 3},    {"3a", 3, 3},       {"x", 0, 0},   {"3-5-7", 3, 5},   {"3-x", 3, 3},
      {"3,4\u20139", 3, 4}, {"1-99999999999", 1, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(verse_range(c.text), std::make_pair(c.first, c.last)) << c.text;
  }
}

// Splits a marker into its name and trailing level. A missing or zero level counts as 1, and large
// ones are capped: `q9` becomes poetry level 4 and `s3` heading level 2. `q256` falls back to 1
// instead of being capped. The digit can also change the meaning, since `toc1` is the long title,
// `toc2` the short one and `toc3` is skipped. Unknown and empty markers are skipped with their
// text.
TEST(UsfmHelpers, SplitLevel) {
  using C = MarkerClass;
  struct Case {
    std::string_view marker;
    MarkerClass cls;
  };
  const Case cases[] = {
      {"p", {C::Mark{MarkKind::Paragraph, 0}}},   {"pi2", {C::Mark{MarkKind::Paragraph, 0}}},
      {"m", {C::Mark{MarkKind::Flush, 0}}},       {"lim1", {C::Mark{MarkKind::Flush, 0}}},
      {"q", {C::Mark{MarkKind::Poetry, 1}}},      {"q0", {C::Mark{MarkKind::Poetry, 1}}},
      {"q3", {C::Mark{MarkKind::Poetry, 3}}},     {"q9", {C::Mark{MarkKind::Poetry, 4}}},
      {"qm2", {C::Mark{MarkKind::Poetry, 2}}},    {"qr", {C::Mark{MarkKind::Right, 0}}},
      {"cls", {C::Mark{MarkKind::Right, 0}}},     {"qc", {C::Mark{MarkKind::Center, 0}}},
      {"li5", {C::Mark{MarkKind::ListItem, 4}}},  {"b", {C::Mark{MarkKind::Blank, 0}}},
      {"nb", {C::Plain{}}},                       {"s", {C::Heading{MarkKind::Heading, 1}}},
      {"s1", {C::Heading{MarkKind::Heading, 1}}}, {"s3", {C::Heading{MarkKind::Heading, 2}}},
      {"ms2", {C::Heading{MarkKind::Heading, 0}}}, {"qa", {C::Heading{MarkKind::Heading, 3}}},
      {"d", {C::Heading{MarkKind::Title, 0}}},    {"sp", {C::Heading{MarkKind::Speaker, 0}}},
      {"mt2", {C::Title{TitleSlot::Main, 2}}},    {"mt", {C::Title{TitleSlot::Main, 1}}},
      {"h", {C::Title{TitleSlot::Short, 1}}},     {"toc1", {C::Title{TitleSlot::Long, 1}}},
      {"toc", {C::Title{TitleSlot::Long, 1}}},    {"toc2", {C::Title{TitleSlot::Short, 2}}},
      {"toc3", {C::Skip{}}},                      {"mr", {C::Skip{}}},
      {"ip", {C::Skip{}}},                        {"zfoo", {C::Skip{}}},
      {"q256", {C::Mark{MarkKind::Poetry, 1}}},   {"", {C::Skip{}}},
  };
  for (const Case& c : cases) EXPECT_EQ(split_level(c.marker), c.cls) << c.marker;
}

// Small words such as "of", "to" and "the" go to lower case unless they come first, so "A BOOK"
// keeps its "A". Runs of white space become one space. Letters outside ASCII are cased too, as
// "ÉPÎTRE" shows.
TEST(UsfmHelpers, SmartTitleCase) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  const Case cases[] = {
      {"THE GOSPEL ACCORDING TO JOHN", "The Gospel According to John"},
      {"THE FIRST BOOK OF MOSES", "The First Book of Moses"},
      {"Genesis", "Genesis"},
      {"THE  BOOK\tOF (THE) PSALMS", "The Book of (the) Psalms"},
      {"A BOOK", "A Book"},
      {"ÉPÎTRE AUX ROMAINS", "Épître Aux Romains"},
      {"1 JOHN", "1 John"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(smart_title_case(c.in), c.out) << c.in;
}

// Real files: skipped when the shared sample data is not present.

using test_support::shared_data;
using test_support::read_file;


// Every file member of a ZIP archive, by name.
std::map<std::string, std::string> unzip(const std::filesystem::path& path) {
  std::map<std::string, std::string> out;
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &err);
  // An archive that cannot be opened gives an empty map, which the caller then notices through its
  // verse count.
  if (z == nullptr) return out;
  zip_int64_t n = zip_get_num_entries(z, 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    zip_stat_t st;
    if (zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st) != 0) continue;
    std::string name = st.name;
    // Directory entries have names ending in a slash and hold no data.
    if (name.ends_with('/')) continue;
    // The buffer is sized from the entry's uncompressed length, so the stat call has to come
    // before the read.
    std::string data(st.size, '\0');
    zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
    if (f == nullptr) continue;
    zip_fread(f, data.data(), st.size);
    zip_fclose(f);
    out.emplace(std::move(name), std::move(data));
  }
  zip_close(z);
  return out;
}

TEST(UsfmParser, RealPhilemon) {
  auto path = shared_data() / "import-samples/usfm-single/87-PHMeng-web.usfm";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "no sample data at " << path;
  Parsed p = parse(read_file(path));
  EXPECT_EQ(p.t.verse_count(), 25u);
  EXPECT_TRUE(p.warnings.empty());
  EXPECT_EQ(p.t.meta.books[56].short_title, "Philemon");
  EXPECT_EQ(p.t.meta.books[56].long_title, "Paul’s Letter to Philemon");
  // The footnote after verse 10 is gone.
  std::string_view v10 = p.t.verse_view(9)->text;
  EXPECT_EQ(v10.find("useful"), std::string_view::npos) << v10;
  EXPECT_TRUE(v10.ends_with("Onesimus,")) << v10;
}

TEST(UsfmParser, RealWholeBible) {
  auto path = shared_data() / "import-samples/usfm-folder/worldenglishbible-2013-usfm.zip";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "no sample data at " << path;
  auto files = unzip(path);
  model::TranslationBuilder b{model::TranslationMeta{}};
  // The map is sorted by name, so the files reach the shared builder in name order, whatever their
  // order in the archive.
  for (const auto& [name, text] : files) {
    if (name.ends_with(".usfm")) UsfmParser(b).parse(text);
  }
  // Copied before `finish` uses up the builder.
  std::vector<std::string> skipped = b.skipped_books;
  std::vector<std::string> warnings = b.warnings;
  model::Translation t = std::move(b).finish();
  // 31,103 verse markers, of which five hold only a footnote (Luke 17:36 …).
  EXPECT_EQ(t.verse_count(), 31098u);
  EXPECT_TRUE(warnings.empty()) << warnings.front();
  for (std::uint8_t book = 0; book < 66; ++book) {
    // The range is half-open, so equal ends would mean a book without verses.
    auto [first, end] = t.book_verse_range(books::BookId(book));
    EXPECT_LT(first, end) << books::BOOKS[book].name;
  }
  EXPECT_TRUE(t.meta.red_letters);
  EXPECT_TRUE(t.meta.paragraphs);
  EXPECT_TRUE(t.meta.headings);
  // FRT must not be listed at all, while TOB must be listed exactly once.
  EXPECT_EQ(std::count(skipped.begin(), skipped.end(), "FRT"), 0);
  EXPECT_EQ(skipped.size(), 18u);
  EXPECT_EQ(std::count(skipped.begin(), skipped.end(), "TOB"), 1);
  // John 3:16 carries red letters and no footnote text.
  auto john = books::ChapterIdx::make(books::BookId(42), 3);
  auto v = t.find(books::VerseRef{books::BookId(42), 3, 16});
  // Stops the test here if the verse is missing, because the checks below dereference it.
  ASSERT_TRUE(john && v);
  EXPECT_TRUE(v->text.starts_with("For God so loved the world")) << v->text;
  ASSERT_FALSE(v->spans.empty());
  EXPECT_EQ(v->spans[0].style, Style::WordsOfJesus);
}

}  // namespace
}  // namespace tolvane::usfm
