/*
 * Feeds small texts to Original and checks what comes back: the words of a verse, dictionary
 * entries, lookups by number or by word, spelled-out grammar codes and word studies. Several tests
 * share one read-only object parsed from FIXTURE, so adding or moving a line there shifts the word
 * indexes and counts they expect. Others parse a text of their own, or fill in a Word by hand for
 * roots() and rendering(). The last tests read the bundled data and, on request, check that it can
 * be regenerated.
 */
#include "tests/support/paths.h"
#include "core/original/original.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>
#include <zstd.h>

namespace tolvane::original {
namespace {

using books::BookId;
using books::VerseRef;

// Books count from 0, so 0 is Genesis, 39 Matthew and 42 John, while chapters and verses count
// from 1. The casts silently wrap a value above 255, so keep the arguments within a byte.
constexpr VerseRef v(int b, int c, int vv) {
  return VerseRef{BookId(static_cast<std::uint8_t>(b)), static_cast<std::uint8_t>(c),
                  static_cast<std::uint8_t>(vv)};
}

// A small text in the bundled layout: a few codes, senses and words.
const std::string FIXTURE =
    "tolvane-original 1\n"
    "#morph\n"
    "HC\tConjunction\n"
    "HTo\tObject indicator\n"
    "HR\tPreposition\n"
    "CONJ\tConjunction\n"
    "D-NSM\tDemonstrative Nominative Singular Masculine\n"
    "A-APF\tAdjective\n"
    "A-APF\tAdjective Accusative Plural Feminine\n"
    "BARE\n"
    "#lexicon\n"
    "G0007G\tἈβιά\tAbia\tN:N-M-P\tAbijah\tA king\x1fof Judah\t\n"
    "G0007H\tἈβιά\tAbia\tN:N-M-P\tAbijah\tA priest\tStrong's text\x1fsecond line\textra\n"
    "G0025\tἀγαπάω\tagapaō\tG:V\tto love\n"
    "G0026\tἀγάπη\tagapē\tG:N-F\tlove\t\tfrom G0025\n"
    "G3056\t λόγος \tlogos\tG:N-M\tword\n"
    "H2148v\tזְכַרְיָה\tze.khar.yah\tN:N-M-P\tZechariah\n"
    "H8064\tשָׁמַיִם\tsha.ma.yim\tH:N-M\theaven\n"
    "#words\n"
    "=0 1 1\n"
    "הַ/שָּׁמַיִם\tha/shamayim\tthe/ heavens\tH9009 {H8064}\tHTd/Ncmpa\n"
    "וְ/אֵת\tve/et\tand/[obj.]\tH9002 H9002 {H0853}\tHC/To\n"
    "=0 1 2\n"
    "=0  1 3\n"
    "short\tline\n"
    "\n"
    "=39 1 1\n"
    "ἀγάπη\tagapē\tlove,\tG0026\tN-NSF\tk\textra\n"
    "ἀγαπᾷ\tagapa\t[he] loves\tG0025\tV-PAI-3S\n"
    "#morph\n"
    "HC\tAnd\n"
    "#words\n"
    "λόγος\tlogos\tword\t{G3056} G3056\tN-NSM\n";

// Parses FIXTURE on the first call and returns the same object afterwards. A parse error is
// recorded as a failure of whichever test happens to call first.
const Original& fixture() {
  static const Original o = [] {
    auto r = Original::parse(FIXTURE);
    if (!r) ADD_FAILURE() << r.error().full();
    return std::move(*r);
  }();
  return o;
}

// Keeps the order of the entries, so comparisons also check the order lookup() returns. The result
// only views the ids: the calls below nest lookup() inside the assertion, which keeps its
// temporary vector alive until the comparison is done.
std::vector<std::string_view> ids_of(const std::vector<Entry>& entries) {
  std::vector<std::string_view> out;
  for (const Entry& e : entries) out.push_back(e.id);
  return out;
}

TEST(Original, FirstLineAndEmptyText) {
  // The line break after the first line is optional, and a text with no sections is valid but
  // empty. Queries on it give empty results rather than errors.
  for (std::string_view text : {"tolvane-original 1", "tolvane-original 1\n"}) {
    auto r = Original::parse(std::string(text));
    ASSERT_TRUE(r) << text;
    EXPECT_EQ(r->word_count(), 0u);
    EXPECT_TRUE(r->verses().empty());
    EXPECT_TRUE(r->lookup("G0025").empty());
    EXPECT_FALSE(r->entry("G0025"));
    EXPECT_EQ(r->verse_words(v(0, 1, 1)), (std::pair<std::uint32_t, std::uint32_t>{0, 0}));
  }
  // The first line must match in full. A byte order mark, a carriage return or a further digit
  // spoils it: "tolvane-original 10" begins with the right text and is still refused.
  for (std::string_view text : {"", "tolvane-original 2\n", "tolvane-original 1\r\n#words\n",
                                "\xEF\xBB\xBFtolvane-original 1\n", "tolvane-original 10"}) {
    auto r = Original::parse(std::string(text));
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().full(), "not an original-language file");
  }
}

TEST(Original, ParseErrors) {
  struct Case {
    std::string_view body;
    std::string_view error;
  };
  // The section name is everything after "#", so "# morph" keeps its space and the message shows
  // two. Books run from 0 to 65, which makes 66 the first bad one, and verse 300 does not fit in a
  // byte. Verses must strictly ascend, so a repeated verse counts as out of order. That order also
  // holds across sections: 0 1 9 after 0 2 1 fails even with "#morph" in between.
  const Case cases[] = {
      {"# morph\n", "unknown section  morph"},
      {"#\n", "unknown section "},
      {"#Words\n", "unknown section Words"},
      {"=0 1 1\n", "a line before the first section"},
      {"\n#words\n", "a line before the first section"},
      {"#words\nword\n", "a word before the first verse"},
      {"#words\n=0 1\n", "bad verse line =0 1"},
      {"#words\n=0 1 300\n", "bad verse line =0 1 300"},
      {"#words\n=0 1 1 1\n", "bad verse line =0 1 1 1"},
      {"#words\n=66 1 1\n", "bad book in =66 1 1"},
      {"#words\n=0 1 1\n=0 1 1\n", "verses out of order at =0 1 1"},
      {"#words\n=0 2 1\n#morph\n#words\n=0 1 9\n", "verses out of order at =0 1 9"},
  };
  for (const Case& c : cases) {
    auto r = Original::parse("tolvane-original 1\n" + std::string(c.body));
    ASSERT_FALSE(r) << c.body;
    EXPECT_EQ(r.error().full(), c.error) << c.body;
  }
}

TEST(Original, WordsAndVerses) {
  const Original& o = fixture();
  // Two words in Genesis 1:1, two in 1:3 and three in Matthew 1:1, the last of them from the
  // second "#words" section.
  ASSERT_EQ(o.word_count(), 7u);
  Word first = o.word(0);
  EXPECT_EQ(first.text, "הַ/שָּׁמַיִם");
  EXPECT_EQ(first.transliteration, "ha/shamayim");
  EXPECT_EQ(first.english, "the/ heavens");
  EXPECT_EQ(first.strong, "H9009 {H8064}");
  EXPECT_EQ(first.morphology, "HTd/Ncmpa");
  EXPECT_EQ(first.flags, "");
  EXPECT_EQ(first.verse, v(0, 1, 1));

  // Two spaces in a verse line are skipped; Genesis 1:2 has no words.
  EXPECT_EQ(o.verse_words(v(0, 1, 2)), (std::pair<std::uint32_t, std::uint32_t>{2, 2}));
  // Ranges are half open: {2, 4} means words 2 and 3.
  EXPECT_EQ(o.verse_words(v(0, 1, 3)), (std::pair<std::uint32_t, std::uint32_t>{2, 4}));
  // A verse without a line of its own gives {0, 0}, while 1:2, which has a line but no words, gave
  // an empty range at its place in the text. Test for first == second to find out whether a verse
  // has words, not for zero.
  EXPECT_EQ(o.verse_words(v(0, 1, 4)), (std::pair<std::uint32_t, std::uint32_t>{0, 0}));
  // The line "short" has two fields. Those it lacks read as empty, and an empty strong field gives
  // no roots.
  Word shortw = o.word(2);
  EXPECT_EQ(shortw.verse, v(0, 1, 3));
  EXPECT_EQ(shortw.english, "");
  EXPECT_TRUE(shortw.roots().empty());
  // A blank line inside "#words" is a word with empty fields, not a separator. Dropping such lines
  // would shift the index of each later word.
  Word blank = o.word(3);
  EXPECT_EQ(blank.text, "");
  EXPECT_EQ(blank.flags, "");

  Word greek = o.word(4);
  EXPECT_EQ(greek.flags, "k");  // what follows the sixth field is ignored
  EXPECT_EQ(greek.verse, v(39, 1, 1));
  // Back in "#words" after "#morph", words need no new verse line.
  EXPECT_EQ(o.word(6).verse, v(39, 1, 1));
  EXPECT_EQ(o.verse_words(v(39, 1, 1)), (std::pair<std::uint32_t, std::uint32_t>{4, 7}));
}

TEST(Original, StrongIndex) {
  const Original& o = fixture();
  EXPECT_EQ(o.occurrence_count("H9002"), 1u);  // listed twice in one word
  EXPECT_EQ(o.occurrence_count("H8064"), 1u);  // braces removed
  EXPECT_EQ(o.occurrence_count("G3056"), 1u);  // {G3056} and G3056 are one id
  // Braces are absent from the indexed ids and are not stripped from the query, so the braced
  // spelling finds nothing. Unknown ids count as 0.
  EXPECT_EQ(o.occurrence_count("{H8064}"), 0u);
  EXPECT_EQ(o.occurrence_count("G9999"), 0u);
}

// Lexicon fields come in the order id, lemma, transliteration, grammar, gloss, definition,
// Strong's definition. The byte 0x1F stands for a line break within a field, since a real one
// would end the entry. Fields missing at the end of a line read as empty, and anything after the
// seventh is ignored.
TEST(Original, Entries) {
  const Original& o = fixture();
  auto e = o.entry("G0007H");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->lemma, "Ἀβιά");
  EXPECT_EQ(e->grammar, "N:N-M-P");
  EXPECT_EQ(e->definition, "A priest");
  EXPECT_EQ(e->strongs_definition, "Strong's text\nsecond line");
  EXPECT_EQ(o.entry("G0007G")->definition, "A king\nof Judah");
  auto brief = o.entry("G0025");
  ASSERT_TRUE(brief);
  EXPECT_EQ(brief->gloss, "to love");
  EXPECT_EQ(brief->definition, "");
  EXPECT_EQ(brief->strongs_definition, "");
  // entry() takes the id exactly as stored, case included: the lexicon has H2148v, so H2148V
  // misses. Looser spellings are the business of lookup().
  EXPECT_FALSE(o.entry("g0025"));
  EXPECT_FALSE(o.entry("H2148V"));
}

TEST(Original, NormalizeStrong) {
  struct Case {
    std::string_view text;
    std::optional<std::string> id;
  };
  // The result is G or H in upper case, the number padded to four digits, then at most one sense
  // letter in upper case. "G00025" is read as the number 25 and written back as G0025, while
  // "G12345" keeps its five digits. The number must fit in 32 bits: 4294967295 passes and
  // 4294967296 gives nullopt. Spaces around and after the first letter are skipped. A second
  // trailing letter, a missing number, a sign or a non-ASCII letter gives nullopt.
  const Case cases[] = {
      {"g 25", "G0025"},          {"h430g", "H0430G"},     {"G12345", "G12345"},
      {" H 0001 ", "H0001"},      {"G00025", "G0025"},     {"g4294967295", "G4294967295"},
      {"h2148v", "H2148V"},       {"G4294967296", std::nullopt}, {"G12ab", std::nullopt},
      {"X123", std::nullopt},     {"G", std::nullopt},     {"", std::nullopt},
      {"\u3000", std::nullopt},   {"G25-", std::nullopt},  {"G25\u00e9", std::nullopt},
      {"Gad", std::nullopt},      {"G-25", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(normalize_strong(c.text), c.id) << c.text;
}

TEST(Original, LookupByNumber) {
  const Original& o = fixture();
  using Ids = std::vector<std::string_view>;
  EXPECT_EQ(ids_of(o.lookup("g3056")), Ids{"G3056"});
  EXPECT_EQ(ids_of(o.lookup("G 3056")), Ids{"G3056"});
  EXPECT_EQ(ids_of(o.lookup("G25")), Ids{"G0025"});
  // A number without a sense letter finds each sense of it, in lexicon order. With the letter, as
  // in "g0007h", only that sense is found.
  EXPECT_EQ(ids_of(o.lookup("G0007")), (Ids{"G0007G", "G0007H"}));
  EXPECT_EQ(ids_of(o.lookup("G7")), (Ids{"G0007G", "G0007H"}));
  EXPECT_EQ(ids_of(o.lookup("g0007h")), Ids{"G0007H"});
  // An unknown sense letter finds nothing. It does not fall back to the senses of G0007.
  EXPECT_TRUE(o.lookup("G0007Z").empty());
  // A lower-case sense letter is reached through the bare number only.
  EXPECT_TRUE(o.lookup("h2148v").empty());
  EXPECT_EQ(ids_of(o.lookup("H2148")), Ids{"H2148v"});
}

TEST(Original, LookupByWord) {
  const Original& o = fixture();
  using Ids = std::vector<std::string_view>;
  // A word is compared with the lemma and the transliteration, without regard to case or
  // surrounding spaces. The stored lemma has spaces around it too.
  EXPECT_EQ(ids_of(o.lookup("  λόγος ")), Ids{"G3056"});
  EXPECT_EQ(ids_of(o.lookup("AGAPĒ")), Ids{"G0026"});
  // Case folding covers letters such as Ē, but accents still count, so "agape" is not "agapē".
  EXPECT_TRUE(o.lookup("agape").empty());
  EXPECT_EQ(ids_of(o.lookup("abia")), (Ids{"G0007G", "G0007H"}));
  EXPECT_EQ(ids_of(o.lookup("ZE.KHAR.YAH")), Ids{"H2148v"});
  // Blank input must be caught rather than matched against entries. "G12ab" below is no valid
  // number, so it is tried as a word and finds none.
  EXPECT_TRUE(o.lookup("").empty());
  EXPECT_TRUE(o.lookup("  ").empty());
  EXPECT_TRUE(o.lookup("G12ab").empty());
}

TEST(Original, DescribeGrammar) {
  const Original& o = fixture();
  struct Case {
    std::string_view code, words;
  };
  // Only the first part of a code carries the language letter, and later parts borrow it: in
  // "HR/C/To", C is looked up as HC and To as HTo. A part that isn't found is shown as written,
  // without the borrowed letter, hence "Zz" and not "HZz". BARE is in the table without words, so
  // it gives an empty text, unlike the unknown XYZ, which comes back unchanged. Codes joined by "
  // + " are described one by one.
  const Case cases[] = {
      {"HC", "And"},  // the later line wins
      {"A-APF", "Adjective Accusative Plural Feminine"},
      {"HC/To", "And / Object indicator"},
      {"HC/Zz", "And / Zz"},
      {"HR/C/To", "Preposition / And / Object indicator"},
      {"XYZ", "XYZ"},
      {"", ""},
      {"BARE", ""},
      {"CONJ + D-NSM", "Conjunction + Demonstrative Nominative Singular Masculine"},
      {"CONJ + Q", "Conjunction + Q"},
  };
  for (const Case& c : cases) EXPECT_EQ(o.describe_grammar(c.code), c.words) << c.code;
}

// Hebrew and Aramaic codes the table lacks read letter by letter; a verb
// takes its stem's words from the same language and its form's words from
// any stem, the stem's voice from the same form first.
TEST(Original, DescribeGrammarOfCodesTheTableLacks) {
  // The Aramaic rows have no active participle; only the Hebrew HVqrmsa has one. AVarmsa must
  // therefore take "Aphel (Causative/declarative, Active)" from AVap3ms and "Participle" from
  // HVqrmsa, then read "msa" by letter. AVqsmsa finds its passive voice in AVqsmpa, which has the
  // same stem and form, although AVqp3ms has that stem as active.
  auto parsed = Original::parse(
      "tolvane-original 1\n"
      "#morph\n"
      "ANcfsd\tNoun (Singular Feminine, Definite)\n"
      "AVqp3ms\tVerb : Peal (Simple, Active) Perfect (Past/present Indicative) Third Singular Masculine\n"
      "AVqsmpa\tVerb : Peal (Simple, Passive) Participle passive (Plural Masculine, Absolute)\n"
      "AVap3ms\tVerb : Aphel (Causative/declarative, Active) Perfect (Past/present Indicative) Third Singular Masculine\n"
      "HVqrmsa\tVerb : Qal (Simple, Active) Participle (Singular Masculine, Absolute)\n"
      "HVqsmsa\tVerb : Qal (Simple, Passive) Participle passive (Singular Masculine, Absolute)\n"
      "#lexicon\n#words\n");
  ASSERT_TRUE(parsed) << parsed.error().full();
  const Original& o = *parsed;
  struct Case {
    std::string_view code, words;
  };
  // In ANcmsd the letters after A and N are type, gender, number and state, but the words put
  // number before gender. An x adds no word, so ANxxxa leaves only "Absolute", and a code may stop
  // early, as ANp does. The language is named for the article alone, taken from the letter of the
  // first part: the same "Td" is Aramaic after A and Hebrew after H. One unreadable letter, such
  // as the q in ANcmsq, leaves that whole code as written.
  const Case cases[] = {
      {"ANcmsd/Td", "Noun (Singular Masculine, Definite) / Definite article (Aramaic)"},
      {"HNcmsd/Td", "Noun (Singular Masculine, Definite) / Definite article (Hebrew)"},
      {"ANcfsd", "Noun (Singular Feminine, Definite)"},  // the table's own words
      {"AC/Ngmpa", "Conjunction / Noun (Gentilic, Plural Masculine, Absolute)"},
      {"ANxxxa", "Noun (Absolute)"},
      {"ANp", "Proper Noun"},
      {"HNpl", "Proper Noun (Location)"},
      {"AAamsd", "Adjective (Singular Masculine, Definite)"},
      {"HAcmdc", "Numerical Adjective (Dual Masculine, Construct)"},
      {"APdxms", "Demonstrative Pronoun (Singular Masculine)"},
      {"AR/Sp1bs", "Preposition / Suffix (First Singular Either gender)"},
      {"HTa", "Affirmation Particle"},
      {"AT", "Particle"},
      {"AVarmsa", "Verb : Aphel (Causative/declarative, Active) Participle (Singular Masculine, Absolute)"},
      {"AVqsmsa", "Verb : Peal (Simple, Passive) Participle passive (Singular Masculine, Absolute)"},
      {"AVqrmsa", "Verb : Peal (Simple, Active) Participle (Singular Masculine, Absolute)"},
      // What cannot be read letter by letter stays as written.
      {"AVzp3ms", "AVzp3ms"},
      {"ANcmsq", "ANcmsq"},
      {"HZz", "HZz"},
      {"A-NSM", "A-NSM"},
      {"ANcmsd + A-NSM", "Noun (Singular Masculine, Definite) + A-NSM"},
  };
  for (const Case& c : cases) EXPECT_EQ(o.describe_grammar(c.code), c.words) << c.code;
}

TEST(Original, Roots) {
  struct Case {
    std::string_view strong;
    std::vector<std::string_view> roots;
  };
  // If any id stands in braces, only the braced ones are roots, and the others are left out.
  // Without braces each id is a root. Double spaces make no empty ids, and a lone "{" is not a
  // braced id, so "{ H1" falls back to both pieces.
  const Case cases[] = {
      {"H9002 H9009 {H0776G}", {"H0776G"}},
      {"H1254A", {"H1254A"}},
      {"{H1121A} H9023", {"H1121A"}},
      {"G1473  G2532", {"G1473", "G2532"}},
      {"{ H1", {"{", "H1"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    Word w;
    w.strong = c.strong;
    EXPECT_EQ(w.roots(), c.roots) << c.strong;
  }
}

TEST(Original, Rendering) {
  struct Case {
    std::string_view english, strong, id, rendering;
  };
  // The English is split at "/" and paired with the ids by position when there are as many parts
  // as ids: "the/ heavens" with "H9009 {H8064}" gives "heavens" for H8064. Three parts against two
  // ids, or an id the word lacks, give the whole text. Bracketed words are dropped unless nothing
  // else would remain, as with "[the]". Outer punctuation and quotes are trimmed and runs of
  // spaces become one, but angle brackets stay.
  const Case cases[] = {
      {"the/ heavens", "H9009 {H8064}", "H8064", "heavens"},
      {"the/ heavens", "H9009 {H8064}", "H9009", "the"},
      {"[was] over", "H5921A", "H5921A", "over"},
      {"firstborn,", "H1060", "H1060", "firstborn"},
      {"<obj.>", "H0853", "H0853", "<obj.>"},
      {"[the]", "H9009", "H9009", "[the]"},
      {"in/ the/ beginning", "H9003 {H7225G}", "H7225G", "in/ the/ beginning"},
      {"  “the  Word” ", "G3056", "G3056", "the Word"},
      {"of [the] genealogy", "G1078", "G9999", "of genealogy"},
      {"and  [he]] said", "G2532", "G2532", "and"},
  };
  for (const Case& c : cases) {
    Word w;
    w.english = c.english;
    w.strong = c.strong;
    std::string_view ids[] = {c.id};
    EXPECT_EQ(rendering(w, ids), c.rendering) << c.english;
  }
}

TEST(Original, OccurrencesAndStudy) {
  const Original& o = fixture();
  // A repeated id must not repeat its words. The result follows the text, not the list of ids:
  // ἀγάπη comes first although its G0026 is listed last.
  std::string_view twice[] = {"G0025", "G0025", "G0026"};
  auto words = o.occurrences(twice);
  ASSERT_EQ(words.size(), 2u);
  EXPECT_EQ(words[0].text, "ἀγάπη");

  // One word carries both ids and is returned once.
  std::string_view both[] = {"H9002", "H0853"};
  EXPECT_EQ(o.occurrences(both).size(), 1u);

  Study nt = o.study(twice, search::Scope::new_testament());
  EXPECT_EQ(nt.total, 2u);
  EXPECT_EQ(nt.by_book, (std::vector<std::pair<BookId, std::uint32_t>>{{BookId(39), 2}}));
  // The words read "love," and "[he] loves". Trimming the comma and dropping the bracket gives two
  // different renderings, counted once each.
  EXPECT_EQ(nt.renderings,
            (std::vector<std::pair<std::string, std::uint32_t>>{{"love", 1}, {"loves", 1}}));

  std::string_view hebrew[] = {"H8064"};
  // The scope filters the words themselves, so a Hebrew id yields an empty study here rather than
  // an error.
  Study none = o.study(hebrew, search::Scope::new_testament());
  EXPECT_EQ(none.total, 0u);
  EXPECT_TRUE(none.words.empty() && none.by_book.empty() && none.renderings.empty());
  Study all = o.study(hebrew, search::Scope::all());
  EXPECT_EQ(all.total, 1u);
  EXPECT_EQ(all.renderings, (std::vector<std::pair<std::string, std::uint32_t>>{{"heavens", 1}}));
  EXPECT_EQ(o.study(hebrew, search::Scope::old_testament()).total, 1u);
  EXPECT_EQ(o.study(hebrew, search::Scope::of_book(BookId(1))).total, 0u);
  EXPECT_EQ(o.study(twice, search::Scope::of_book(BookId(39))).total, 2u);
}

// ZSTD_compressBound() is the worst-case size, so the output always fits. The second resize cuts
// the buffer to the bytes actually written.
std::vector<std::uint8_t> compress(std::string_view text) {
  std::vector<std::uint8_t> out(ZSTD_compressBound(text.size()));
  out.resize(ZSTD_compress(out.data(), out.size(), text.data(), text.size(), 3));
  return out;
}

TEST(Original, Decode) {
  auto ok = Original::decode(compress(FIXTURE));
  ASSERT_TRUE(ok) << ok.error().full();
  EXPECT_EQ(ok->word_count(), 7u);
  // Two compressed frames back to back must decode as one text. The only word is in the second
  // frame, so stopping after the first would lose it.
  std::vector<std::uint8_t> two = compress("tolvane-original 1\n#words\n=0 1 1\n");
  auto more = compress("a\n");
  two.insert(two.end(), more.begin(), more.end());
  EXPECT_EQ(Original::decode(two)->word(0).text, "a");

  std::vector<std::uint8_t> garbage{0x28, 0xB5, 0x2F, 0xFD, 0x00};
  EXPECT_EQ(Original::decode(garbage).error().message(), "decompressing the original-language text");
  // The offset counts from 0 in the decompressed text: the three lines before the bad byte take
  // 19, 7 and 7 bytes, 33 together. 0xC3 starts a two-byte character, and "(" cannot continue it.
  EXPECT_EQ(Original::decode(compress("tolvane-original 1\n#words\n=0 1 1\n\xC3(\n")).error().full(),
            "the original-language text isn't UTF-8: invalid UTF-8 at byte 33");
}

TEST(Original, BundledData) {
  auto o = Original::bundled();
  ASSERT_TRUE(o) << o.error().full();
  // This compares pointers: a second call must hand out the object already loaded, not another
  // copy.
  EXPECT_EQ(*Original::bundled(), *o);
  const Original& data = **o;
  EXPECT_GT(data.word_count(), 400'000u);

  // Genesis 1:1: seven Hebrew words, "beginning" (H7225) among their roots.
  auto [first, end] = data.verse_words(v(0, 1, 1));
  ASSERT_EQ(end - first, 7u);
  bool beginning = false;
  // The prefix test also accepts an id with a sense letter after the number.
  for (std::uint32_t i = first; i < end; ++i)
    for (std::string_view root : data.word(i).roots()) beginning |= root.starts_with("H7225");
  EXPECT_TRUE(beginning);
  EXPECT_FALSE(data.lookup("H7225").empty());

  // John 3:16 has its Greek words, with "loved" from G0025.
  auto [j, jend] = data.verse_words(v(42, 3, 16));
  // Stops the test here if the verse is short, since the lines below read its third word by
  // position.
  ASSERT_GT(jend - j, 20u);
  std::string_view love[] = {"G0025"};
  EXPECT_EQ(rendering(data.word(j + 2), love), "loved");
  EXPECT_EQ(data.describe_grammar(data.word(j + 2).morphology), "Verb Aorist Active Indicative 3rd Singular");

  // Daniel 2:5, in Aramaic: "the king" is described like a Hebrew word.
  auto [d, dend] = data.verse_words(v(26, 2, 5));
  ASSERT_GT(dend - d, 2u);
  EXPECT_EQ(data.word(d + 1).morphology, "ANcmsd/Td");
  EXPECT_EQ(data.describe_grammar(data.word(d + 1).morphology),
            "Noun (Singular Masculine, Definite) / Definite article (Aramaic)");
  EXPECT_GT(data.study(love, search::Scope::new_testament()).total, 100u);
}

// Regenerating the data takes about a minute, so it runs only on request.
TEST(Original, CommittedDataIsRegenerated) {
  // Any value turns the test on, even an empty one, because only the presence of the variable is
  // checked.
  if (!std::getenv("TOLVANE_SLOW_TESTS")) GTEST_SKIP() << "set TOLVANE_SLOW_TESTS to run";
  if (!std::filesystem::exists(test_support::shared_data() / "original")) GTEST_SKIP() << "no source data";
  EXPECT_TRUE(test_support::regenerates("mk_original.py",
                                        test_support::repo_root() / "data" / "original" / "original.zst"));
}

}  // namespace
}  // namespace tolvane::original
