/*
 * Feeds small OSIS documents through OsisHandler into a TranslationBuilder and compares the
 * finished translation, rendered as text, with the expected verses. Most tests go through read(),
 * which also gathers the header fields, warnings and skipped books. The entry mode test drives the
 * builder itself, because there the caller opens the book, chapter and verse before feeding
 * markup. A separate table covers the reference parser, and the last two tests read whole sample
 * files.
 */
#include "tests/support/paths.h"
#include "tests/support/render.h"
#include "core/import/osis.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/scripture/builder.h"
#include "core/scripture/model.h"

namespace tolvane::import::osis {
namespace {

using books::BookId;
using model::MarkKind;
using model::Style;

using test_support::render;

// What one parse leaves behind, held by value so that it outlives the handler and the builder,
// which are locals of read().
struct Read {
  model::Translation t;
  std::vector<std::string> warnings;
  std::vector<std::string> skipped;
  std::string title, abbreviation, rights;
};

// Uses a fresh builder and handler for each document, so no open element or quotation can leak
// from one case into the next.
Read read(std::string_view doc) {
  model::TranslationBuilder b{model::TranslationMeta{}};
  OsisHandler h(b);
  h.feed(doc);
  Read r;
  r.title = h.title;
  r.abbreviation = h.abbreviation;
  r.rights = h.rights;
  // Warnings and skipped books are moved out before finish(), which is called on the builder as an
  // rvalue; afterwards the builder's fields should not be relied on.
  r.warnings = std::move(b.warnings);
  r.skipped = std::move(b.skipped_books);
  r.t = std::move(b).finish();
  return r;
}

// Leaves the division and the chapter open. Cases that start with it therefore also show that
// verses are kept when the document ends without the closing tags.
constexpr std::string_view GEN = "<div type='book' osisID='Gen'><chapter osisID='Gen.1'>";

// Two cases about notes set rules for white space. A note between two words parts them, so
// "beginning", note, "God" gives "beginning God". No space is added before a comma, so "said",
// note, ", and" stays "said, and", and none is doubled where the text already has one.
TEST(OsisReader, Documents) {
  struct Case {
    std::string_view name;
    // An owning string, because many cases are joined at run time from the shared prefix; a view
    // of such a temporary would dangle.
    std::string doc;
    // One verse per line: the reference, the text with block marks in square brackets where they
    // apply, then the styled runs repeated in braces.
    std::string_view verses;
  };
  const std::string gen(GEN);
  // Some expectations are easy to misread. Text between a verse's eID milestone and the next sID
  // belongs to no verse, so "between" is gone. A quotation opened by sID q1 crosses the verse
  // boundary and yields one wj run in each verse. Level 7 comes out as q4, and the non-numeric
  // level x as q1. A plain lb starts a q1 line inside a line group but an m line outside it.
  const Case cases[] = {
      {"containers",
       gen + "<verse osisID='Gen.1.1'>In the beginning</verse><verse osisID='Gen.1.2'>And the earth</verse>",
       "Genesis 1:1 In the beginning\nGenesis 1:2 And the earth"},
      {"milestones",
       "<div type='book' osisID='Gen'/><chapter sID='Gen.1' osisID='Gen.1'/>"
       "<verse sID='a' osisID='Gen.1.1'/>In the beginning<verse eID='a'/>between"
       "<verse sID='b' osisID='Gen.1.2'/>And the earth<verse eID='b'/><chapter eID='Gen.1'/>",
       "Genesis 1:1 In the beginning\nGenesis 1:2 And the earth"},
      {"range of references", gen + "<verse osisID='Gen.1.1 Gen.1.2'>joined</verse>", "Genesis 1:1-2 joined"},
      {"verses without divisions",
       "<verse osisID='John.3.16'>For God</verse><verse osisID='John.3.17'>For God sent</verse>",
       "John 3:16 For God\nJohn 3:17 For God sent"},
      {"words of Jesus", "<verse osisID='John.11.35'>He said <q who='Jesus'>Lazarus, come</q> out</verse>",
       "John 11:35 He said Lazarus, come out {wj:Lazarus, come}"},
      {"quotation milestones across verses",
       "<verse osisID='John.3.3'>Jesus: <q who='Jesus' sID='q1'/>Most certainly</verse>"
       "<verse osisID='John.3.4'>I tell you<q eID='q1'/> then</verse>",
       "John 3:3 Jesus: Most certainly {wj:Most certainly}\nJohn 3:4 I tell you then {wj:I tell you}"},
      {"other quotations", "<verse osisID='John.3.4'><q who='Nicodemus'>How</q> <q/>x</verse>", "John 3:4 How x"},
      {"apparatus dropped",
       gen + "<verse osisID='Gen.1.1'>a<note type='study'><reference osisRef='Gen.1.1'>1:1</reference>text"
             "<note>inner</note>more</note> b<rdg type='x'>alt</rdg> c<index name='x'/>"
             "<figure src='x'>pic</figure><catchWord>w</catchWord></verse>",
       "Genesis 1:1 a b c"},
      {"psalm title and chapter title",
       "<chapter osisID='Ps.3'><title type='chapter'>Psalm 3</title><title type='psalm' canonical='true'>A "
       "Psalm of David</title><verse osisID='Ps.3.1'>Yahweh</verse></chapter>",
       "Psalm 3:1 [d:A Psalm of David]Yahweh"},
      {"heading kinds",
       "<chapter osisID='Ps.119'><title type='major'>Book V</title><title type='acrostic'>ALEPH</title>"
       "<title>Blessed</title><title type='x-other' canonical='true'>Sung</title><title/>"
       "<title type='scope'>Gen 1</title><title type='parallel'>Mt 1</title>"
       "<verse osisID='Ps.119.1'><speaker>Psalmist</speaker>Blessed</verse></chapter>",
       "Psalm 119:1 [h0:Book V][h3:ALEPH][h1:Blessed][d:Sung][sp:Psalmist]Blessed"},
      {"poetry lines",
       "<verse osisID='Ps.3.2'><lg><l level='7'>Many</l><l type='x-selah'>Selah.</l><l level='x'>one</l>"
       "<l level='2'>two</l><lb/>three</lg><lb/>four <lb type='x-end-paragraph'/>five</verse>",
       "Psalm 3:2 [q4]Many[r]Selah.[q1]one[q2]two[q1]three[m]four five"},
      {"line group milestone ends the group",
       "<verse osisID='Ps.3.3'><lg sID='g'/><lb/>a<lg eID='g'/><lb/>b</verse>", "Psalm 3:3 [q1]a[m]b"},
      {"paragraphs and lists",
       gen + "<verse osisID='Gen.1.1'><p>a</p><milestone type='x-p'/>b<milestone type='Pilcrow'/>c "
             "<milestone type='other'/>d<item level='2'>e</item></verse>",
       "Genesis 1:1 [p]a[p]b[p]c d[li2]e"},
      {"character styles",
       gen + "<verse osisID='Gen.1.1'><hi type='bold'>b</hi> <hi type='italic'>i</hi> x <hi "
             "type='emphasis'>e</hi> <hi type='small-caps'>s</hi> <hi type='underline'>u</hi> "
             "<divineName>LORD</divineName> <transChange type='added'>was</transChange> "
             "<transChange type='deleted'>x</transChange></verse>",
       "Genesis 1:1 b i x e s u LORD was x {bd:b} {it:i} {it:e} {sc:s} {nd:LORD} {add:was}"},
      {"a note between two words keeps them apart",
       gen + "<verse osisID='Gen.1.1'><w>beginning</w><note>Elohim</note><w>God</w> said<note>x</note>, "
             "and<note>y</note> saw</verse>",
       "Genesis 1:1 beginning God said, and saw"},
      {"unknown elements are transparent",
       gen + "<verse osisID='Gen.1.1'><w lemma='H7225'>In</w> <seg>the</seg> <foo/>beginning</verse>",
       "Genesis 1:1 In the beginning"},
  };
  for (const Case& c : cases) {
    Read r = read(c.doc);
    EXPECT_EQ(render(r.t), c.verses) << c.name;
    // front() on an empty vector would be undefined, but the streamed message is evaluated only
    // when the expectation fails, and then there is at least one warning.
    EXPECT_TRUE(r.warnings.empty()) << c.name << ": " << r.warnings.front();
  }
}

// The division, the chapter and the verse all name Tob, yet the list must hold it once, and the
// book that follows must be read as usual.
TEST(OsisReader, BooksOutsideTheCanonAreDropped) {
  Read r = read(
      "<div type='book' osisID='Tob'><chapter osisID='Tob.1'><verse osisID='Tob.1.1'>Tobit</verse></chapter></div>"
      "<div type='book' osisID='Gen'><chapter osisID='Gen.1'><verse osisID='Gen.1.1'>In</verse></chapter></div>");
  EXPECT_EQ(render(r.t), "Genesis 1:1 In");
  EXPECT_EQ(r.skipped, std::vector<std::string>{"Tob"});
}

// The first title in the header wins, with its ends trimmed and the double space inside kept. A
// book's long title may come from a main title or from a head element, and it must not turn up as
// a heading on the first verse. Leviticus gets its title even though it has no verses.
TEST(OsisReader, HeaderAndBookTitles) {
  Read r = read(
      "<osis><osisText><header><work><title> The  Work </title><title>Second</title>"
      "<abbreviation>ABC</abbreviation><rights>Public domain</rights><p>ignored</p></work></header>"
      "<div type='book' osisID='Exod'><title type='main'>The Second Book of Moses</title>"
      "<chapter osisID='Exod.1'><verse osisID='Exod.1.1'>Now</verse></chapter></div>"
      "<div type='book' osisID='Lev'><head>Leviticus, the Third</head></div></osisText></osis>");
  EXPECT_EQ(r.title, "The  Work");
  EXPECT_EQ(r.abbreviation, "ABC");
  EXPECT_EQ(r.rights, "Public domain");
  // The books are indexed from zero in canonical order, so 1 is Exodus and 2 is Leviticus.
  EXPECT_EQ(r.t.meta.books[1].long_title, "The Second Book of Moses");
  EXPECT_EQ(r.t.meta.books[2].long_title, "Leviticus, the Third");
  EXPECT_EQ(render(r.t), "Exodus 1:1 Now");
}

// The first chapter has no osisID, only n. Ruth has four chapters, so chapter 9 lies outside the
// grid: its verse is dropped with a warning, and the rest of the book is kept.
TEST(OsisReader, ChapterNumberAttribute) {
  Read r = read(
      "<div type='book' osisID='Ruth'><chapter n='2'><verse osisID='Ruth.2.1'>Naomi</verse></chapter>"
      "<chapter osisID='Ruth.9'/><verse osisID='Ruth.9.1'>lost</verse></div>");
  EXPECT_EQ(render(r.t), "Ruth 2:1 Naomi");
  // An assertion rather than an expectation, since the next line calls front().
  ASSERT_FALSE(r.warnings.empty());
  EXPECT_EQ(r.warnings.front(), "Ruth 9: chapter outside the canonical grid, skipped");
}

// The second constructor argument turns on entry mode. The markup names Genesis 2:1, but the text
// must land in John 3:16, where the caller has placed the builder.
TEST(OsisReader, EntryModeLeavesStructureToTheCaller) {
  model::TranslationBuilder b{model::TranslationMeta{}};
  OsisHandler h(b, true);
  b.begin_book(BookId(42));
  b.begin_chapter(3);
  b.begin_verse(16, 16);
  h.feed("<div type='book' osisID='Gen'><chapter osisID='Gen.2'><verse osisID='Gen.2.1'>"
         "For God <q who='Jesus'>so loved");
  // The quotation is still open here and outlasts end_entry(). Its closing tag comes two entries
  // later, so verse 18 gets a wj run of its own.
  h.end_entry();
  b.begin_verse(17, 17);
  // The note left open in the last entry does not swallow this one.
  h.feed("<note>open");
  h.end_entry();
  b.begin_verse(18, 18);
  h.feed("the world</q> that");
  h.end_entry();
  model::Translation t = std::move(b).finish();
  // Verse 17 held nothing but the note, and a verse left without text does not appear in the
  // result.
  EXPECT_EQ(render(t), "John 3:16 For God so loved {wj:so loved}\nJohn 3:18 the world that {wj:the world}");
}

// Opens 100,000 nested w elements and as many quotation milestones, then sends 100,000 end tags
// that match none of them. Searching the whole stack for each end tag would take about ten billion
// steps. No time limit is checked, so a slowdown shows only in the running time. The text adds up
// to some 200,000 characters, well past the limit checked at the end.
TEST(OsisReader, DeepNestingStaysCheap) {
  std::string doc = "<verse osisID='Gen.1.1'>";
  for (int i = 0; i < 100'000; ++i) doc += "<w>a <q who='Jesus' sID='q" + std::to_string(i) + "'/>";
  for (int i = 0; i < 100'000; ++i) doc += "</x>";
  Read r = read(doc);
  ASSERT_EQ(r.t.verse_count(), 1u);
  EXPECT_EQ(r.t.verse_view(0)->text.size(), 65'535u);  // cut to the verse limit
}

TEST(OsisRef, Parse) {
  struct Case {
    std::string_view text;
    std::optional<OsisRef> ref;
  };
  // Only an unknown or empty book gives no reference. A missing or unreadable number becomes 0 and
  // the parts after it are still read, so "John.-3.16" is chapter 0, verse 16. A leading plus is
  // accepted, the case of the book name does not matter, and a "!a" suffix or a fourth part is
  // ignored.
  const Case cases[] = {
      {"Gen.1.1", OsisRef{BookId(0), 1, 1}},   {"Gen.1", OsisRef{BookId(0), 1, 0}},
      {"gen.1.1!a", OsisRef{BookId(0), 1, 1}}, {"Ps.23.x", OsisRef{BookId(18), 23, 0}},
      {"Foo.1.1", std::nullopt},               {"", std::nullopt},
      {"REV.+22.21.5", OsisRef{BookId(65), 22, 21}}, {"John", OsisRef{BookId(42), 0, 0}},
      {"John.-3.16", OsisRef{BookId(42), 0, 16}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_osis_ref(c.text), c.ref) << c.text;
}

// Real files: skipped when the shared sample data is not present.

using test_support::shared_data;
using test_support::read_file;


TEST(OsisReader, RealTyndale) {
  auto path = shared_data() / "import-samples/osis/gratis-bible-en-tyndale.xml";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "no sample data at " << path;
  Read r = read(read_file(path));
  EXPECT_EQ(r.title, "Willam Tyndale Bible");
  EXPECT_EQ(r.abbreviation, "");
  EXPECT_GT(r.t.verse_count(), 13'000u);
  EXPECT_LE(r.t.verse_count(), 13'847u);
  auto v = r.t.find(books::VerseRef{BookId(0), 1, 1});
  ASSERT_TRUE(v);
  EXPECT_EQ(v->text, "In the begynnynge God created heaven and erth.");
  auto [first, end] = r.t.book_verse_range(BookId(31));  // Jonah
  // The range is half open, so the difference is the number of verses: 17 + 10 + 10 + 11 = 48 for
  // Jonah's four chapters.
  EXPECT_EQ(end - first, 48u);
}

TEST(OsisReader, RealHebrewRuth) {
  auto path = shared_data() / "import-samples/osis/oshb-Ruth.xml";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "no sample data at " << path;
  Read r = read(read_file(path));
  // Ruth's four chapters have 22 + 23 + 18 + 22 = 85 verses.
  EXPECT_EQ(r.t.verse_count(), 85u);
  EXPECT_EQ(r.title, "Open Scriptures Hebrew Bible");
  EXPECT_TRUE(r.warnings.empty()) << r.warnings.front();
  // Notes are gone; the words remain, without the morphology.
  std::string_view text = r.t.verse_view(0)->text;
  // A Latin H cannot belong to the Hebrew text, so finding one would mean that note or attribute
  // content had leaked into the verse.
  EXPECT_EQ(text.find("H"), std::string_view::npos) << text;
  EXPECT_GT(text.size(), 40u);
}

}  // namespace
}  // namespace tolvane::import::osis
