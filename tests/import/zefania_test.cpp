/*
 * Feeds Zefania XML text to the reader and compares the resulting translation, printed by render,
 * with expected strings. run is the common path: it builds a translation from one document and
 * returns it with the book information, the warnings and the list of skipped books. genesis wraps
 * a fragment as Genesis 1 for tests that only care about verse content. In the printed form, marks
 * such as [p] stand at their place in the text, while styled spans follow the verse as
 * {style:words}. The last test reads real archives and is skipped without the shared sample data.
 */
#include "tests/support/paths.h"
#include "tests/support/render.h"
#include "core/import/zefania.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <zip.h>

#include "core/scripture/builder.h"
#include "core/scripture/model.h"

namespace tolvane::import::zefania {
namespace {

using model::MarkKind;
using model::Style;

using test_support::render;

struct Result {
  model::Translation t;
  Info info;
  std::vector<std::string> warnings;
  std::vector<std::string> skipped;
};

// Warnings and skipped books are moved out of the builder before finish() consumes it, so those
// steps must stay in this order.
Result run(std::string_view doc) {
  model::TranslationBuilder b{model::TranslationMeta{}};
  Result r;
  r.info = read(b, doc);
  r.warnings = std::move(b.warnings);
  r.skipped = std::move(b.skipped_books);
  r.t = std::move(b).finish();
  return r;
}

std::string genesis(std::string_view chapter_body) {
  return fmt::format("<XMLBIBLE><BIBLEBOOK bnumber='1'><CHAPTER cnumber='1'>{}</CHAPTER></BIBLEBOOK></XMLBIBLE>",
                     chapter_body);
}

TEST(ZefaniaReader, Documents) {
  struct Case {
    std::string_view name;
    std::string doc;
    std::string_view verses;
  };
  // A number may have spaces and a plus sign around it. A verse range ends at vend, and aix is
  // consulted only when vend is missing: vend='x' with aix='9' leaves verse 8 on its own. A
  // self-closing BR makes a break, but the pair <BR></BR> adds nothing, so "d e" keeps just its
  // space. When a style gives both red and italic, red wins; underline keeps the words and drops
  // the style.
  const Case cases[] = {
      {"verses", genesis("<VERS vnumber='1'>In the beginning</VERS><vers vnumber=' +2 '>And</vers>"),
       "Genesis 1:1 In the beginning\nGenesis 1:2 And"},
      {"ranges",
       genesis("<VERS vnumber='3' vend='5'>a</VERS><VERS vnumber='6' aix='7'>b</VERS>"
               "<VERS vnumber='8' vend='x' aix='9'>c</VERS>"),
       "Genesis 1:3-5 a\nGenesis 1:6-7 b\nGenesis 1:8 c"},
      {"verse without number", genesis("<VERS vnumber='1'>a</VERS><VERS>lost</VERS><VERS vnumber='-2'>lost</VERS>"),
       "Genesis 1:1 a"},
      {"notes, cross references and media dropped",
       genesis("<VERS vnumber='1'>a <NOTE>note <NOTE>inner</NOTE><XREF/>still note</NOTE>b "
               "<MEDIA>pic</MEDIA>c <xref fscope='x'>ref</xref>d</VERS>"),
       "Genesis 1:1 a b c d"},
      {"line and paragraph breaks",
       genesis("<VERS vnumber='1'>a<BR art='x-p'/>b<BR art='x-nl'/>c<br/>d <BR></BR>e</VERS>"),
       "Genesis 1:1 a[p]b[q1]c[q1]d e"},
      {"styles",
       genesis("<VERS vnumber='1'><STYLE css='color:red'>r</STYLE> <STYLE fs='italic'>i</STYLE> x "
               "<STYLE css='font-variant:small-caps'>LORD</STYLE> <STYLE fs='underline'>u</STYLE> "
               "<STYLE css='FONT-WEIGHT:BOLD'>b</STYLE> <STYLE fs='divine-name'>God</STYLE> "
               "<STYLE css='color:#FF0000' fs='italic'>w</STYLE></VERS>"),
       "Genesis 1:1 r i x LORD u b God w {wj:r} {it:i} {nd:LORD} {bd:b} {nd:God} {wj:w}"},
      {"caption before the first verse",
       genesis("<CAPTION> The  Creation </CAPTION><VERS vnumber='1'>In</VERS>"),
       "Genesis 1:1 [h1:The Creation]In"},
      {"text outside verses is lost", genesis("stray<VERS vnumber='1'>In</VERS>between<VERS vnumber='2'>x</VERS>"),
       "Genesis 1:1 In\nGenesis 1:2 x"},
      {"transparent elements", genesis("<VERS vnumber='1'><gram str='H1'>In</gram> the <SUP>b</SUP></VERS>"),
       "Genesis 1:1 In the b"},
      {"title outside information is text", genesis("<VERS vnumber='1'>a <TITLE>b</TITLE> c</VERS>"),
       "Genesis 1:1 a b c"},
  };
  for (const Case& c : cases) {
    Result r = run(c.doc);
    EXPECT_EQ(render(r.t), c.verses) << c.name;
    // The streamed text is evaluated only when the check fails, so front() is never called on an
    // empty list.
    EXPECT_TRUE(r.warnings.empty()) << c.name << ": " << r.warnings.front();
  }
}

TEST(ZefaniaReader, Information) {
  // Element names match in either case, values are trimmed, and the second title replaces the
  // first. The book's bname becomes its short title.
  Result r = run(
      "<XMLBIBLE><INFORMATION><Title> First </Title><title>Second</title><IDENTIFIER> KJV </IDENTIFIER>"
      "<rights>\n Public domain \n</rights><description>x</description></INFORMATION>"
      "<BIBLEBOOK bnumber='1' bname='Genèse'><CHAPTER cnumber='1'><VERS vnumber='1'>Au</VERS></CHAPTER>"
      "</BIBLEBOOK></XMLBIBLE>");
  EXPECT_EQ(r.info.title, "Second");
  EXPECT_EQ(r.info.abbrev, "KJV");
  EXPECT_EQ(r.info.rights, "Public domain");
  EXPECT_EQ(r.t.meta.books[0].short_title, "Genèse");
}

TEST(ZefaniaReader, BooksOutsideTheCanon) {
  // Valid numbers run from 1 to 66, and '+1' is read as 1. Text that is not a number counts as 0,
  // hence "book 0", while a bname is reported in place of the number. The last book, whose number
  // overflows, adds no entry of its own. Skipped books go to their own list and do not count as
  // warnings.
  Result r = run(
      "<XMLBIBLE><BIBLEBOOK bnumber='67'><CHAPTER cnumber='1'><VERS vnumber='1'>a</VERS></CHAPTER></BIBLEBOOK>"
      "<BIBLEBOOK bnumber='x'><CHAPTER cnumber='1'><VERS vnumber='1'>b</VERS></CHAPTER></BIBLEBOOK>"
      "<BIBLEBOOK bnumber='-1' bname='Tobit'><CAPTION>c</CAPTION></BIBLEBOOK>"
      "<BIBLEBOOK bnumber='+1'><CHAPTER cnumber='1'><VERS vnumber='1'>d</VERS></CHAPTER></BIBLEBOOK>"
      "<BIBLEBOOK bnumber='99999999999999999999'/></XMLBIBLE>");
  EXPECT_EQ(render(r.t), "Genesis 1:1 d");
  EXPECT_EQ(r.skipped, (std::vector<std::string>{"book 67", "book 0", "Tobit"}));
  EXPECT_TRUE(r.warnings.empty());
}

TEST(ZefaniaReader, GridProblemsAreWarnings) {
  // Book 57 is Philemon. An unreadable chapter number becomes 0, and the whole chapter is dropped
  // with a single warning. For a repeated verse the first copy is kept.
  Result r = run(
      "<XMLBIBLE><BIBLEBOOK bnumber='57'><CHAPTER cnumber='x'><VERS vnumber='1'>a</VERS></CHAPTER>"
      "<CHAPTER cnumber='1'><VERS vnumber='1'>b</VERS><VERS vnumber='1'>c</VERS></CHAPTER></BIBLEBOOK></XMLBIBLE>");
  EXPECT_EQ(render(r.t), "Philemon 1:1 b");
  EXPECT_EQ(r.warnings, (std::vector<std::string>{"Philemon 0: chapter outside the canonical grid, skipped",
                                                  "Philemon 1:1 appears twice; later copy skipped"}));
}

TEST(ZefaniaReader, StylesStayOpenAcrossVerses) {
  // The STYLE element opens in one verse and closes in the next, which is not well-formed XML. The
  // reader accepts it and gives each verse its own part of the span.
  Result r = run(genesis("<VERS vnumber='1'>a <STYLE fs='red'>b</VERS><VERS vnumber='2'>c</STYLE> d</VERS>"));
  EXPECT_EQ(render(r.t), "Genesis 1:1 a b {wj:b}\nGenesis 1:2 c d {wj:c}");
}

TEST(ZefaniaReader, DeepStylesStayCheap) {
  std::string body = "<VERS vnumber='1'>";
  // Each piece of text sits one style deeper than the one before. Going through all open styles
  // for each piece would take about five billion steps, so the cost per piece must not grow with
  // the depth.
  for (int i = 0; i < 100'000; ++i) body += "<STYLE fs='red'>a ";
  for (int i = 0; i < 100'000; ++i) body += "</STYLE>";
  Result r = run(genesis(body + "</VERS>"));
  ASSERT_EQ(r.t.verse_count(), 1u);
  // The full text has 200,000 characters. The limit is odd, so the cut falls right after an "a"
  // and no trailing space is left to trim.
  EXPECT_EQ(r.t.verse_view(0)->text.size(), 65'535u);  // cut to the verse limit
}

// Real files: skipped when the shared sample data is not present.

using test_support::shared_data;

// The first member of a ZIP archive.
std::string first_member(const std::filesystem::path& path) {
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &err);
  if (z == nullptr) return {};
  std::string data;
  zip_stat_t st;
  if (zip_stat_index(z, 0, 0, &st) == 0) {
    if (zip_file_t* f = zip_fopen_index(z, 0, 0)) {
      // The size comes from the archive's directory, so the buffer has its full length before
      // reading. The member is closed before the archive it belongs to.
      data.resize(st.size);
      zip_fread(f, data.data(), st.size);
      zip_fclose(f);
    }
  }
  zip_close(z);
  return data;
}

TEST(ZefaniaReader, RealBibles) {
  struct Case {
    std::string_view file;
    std::string_view title;
    std::string_view abbrev;
    std::string_view genesis_1_1;
    std::uint32_t verses;
  };
  const Case cases[] = {
      {"SF_2009-01-20_FRE_FREN_(FRENCH LOUIS SEGOND).zip", "French Louis Segond", "FREN",
       "Au commencement, Dieu créa les cieux et la terre.", 31102},
      {"SF_2013-12-05_ENG_WBS_(WEBSTER).zip", "Webster", "WBS",
       "In the beginning God created the heaven and the earth.", 31168},
  };
  for (const Case& c : cases) {
    auto path = shared_data() / "import-samples/zefania" / c.file;
    // GTEST_SKIP leaves the whole test, so if the first file is absent the second is not tried
    // either.
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "no sample data at " << path;
    Result r = run(first_member(path));
    EXPECT_EQ(r.info.title, c.title);
    EXPECT_EQ(r.info.abbrev, c.abbrev);
    EXPECT_EQ(r.info.rights, "");
    // Webster numbers the psalms' titles as verses.
    EXPECT_EQ(r.t.verse_count(), c.verses) << c.file;
    EXPECT_TRUE(r.warnings.empty()) << c.file << ": " << r.warnings.front();
    auto v = r.t.find(books::VerseRef{books::BookId(0), 1, 1});
    ASSERT_TRUE(v);
    EXPECT_EQ(v->text, c.genesis_1_1);
  }
}

}  // namespace
}  // namespace tolvane::import::zefania
