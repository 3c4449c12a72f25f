/*
 * These tests write a small names file as text, parse it and check what the lookups return. The
 * builder functions turn verses and JSON fragments into entity lines, and one shared parse of that
 * text feeds the lookup tests, which compare the ids found, in order. Parse errors, name folding
 * and decompression are tested on their own inputs. The last two tests turn to the real catalogue:
 * one reads the bundled copy, the other checks that the committed data file can be regenerated
 * from its source.
 */
#include "tests/support/paths.h"
#include "core/names/names.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>
#include <zstd.h>

#include "core/original/original.h"

namespace tolvane::names {
namespace {

using books::BookId;
using books::VerseRef;

// Books count from 0 while chapters and verses count from 1, so v(1, 4, 14) is Exodus 4:14. The
// casts keep only the low eight bits, so each argument has to stay at or below 255.
constexpr VerseRef v(int b, int c, int vv) {
  return VerseRef{BookId(static_cast<std::uint8_t>(b)), static_cast<std::uint8_t>(c),
                  static_cast<std::uint8_t>(vv)};
}

// Gives a verse as the packed integer that the "verses" lists of the file hold.
constexpr std::uint32_t p(int b, int c, int vv) { return original::pack_verse(v(b, c, vv)); }

// Builds one entry of an entity's "names" array. The english argument goes between the brackets as
// it is, so the caller passes JSON that is already quoted, while strong gets its quotes here.
std::string form(std::string_view english, std::string_view strong,
                 std::initializer_list<std::uint32_t> verses) {
  std::string list;
  // The comma is added only once the list has content, so no verses gives [] and two verses give
  // [a,b].
  for (std::uint32_t x : verses) list += (list.empty() ? "" : ",") + std::to_string(x);
  return fmt::format(R"({{"english":[{}],"original":"x","strong":"{}","verses":[{}]}})", english,
                     strong, list);
}

// Builds one entity line without its newline. The extra text lands straight after the kind value,
// so it must be empty or begin with a comma. Several forms have to be joined with commas by the
// caller, and an empty string gives an entity with no names.
std::string entity(std::string_view id, std::string_view category, std::string_view extra,
                   const std::string& forms) {
  return fmt::format(R"({{"id":"{}","category":"{}","kind":"Male"{},"names":[{}]}})", id, category,
                     extra, forms);
}

// The first line ends in CRLF and the others in LF, so parsing this also proves that both endings
// are accepted. The order of entities matters: tests reach Aaron at index 2 and the place Ham at
// index 6, and lookups with equal verse counts fall back on it. The place lists Genesis 14:5 twice
// and a verse in book 70, to show that repeats and unknown books are dropped.
const std::string FIXTURE = "tolvane-names 1\r\n" +
    entity("Mary_Magdalene@Mat.27.56", "person", R"(,"father":null)",
           form(R"("Mary Magdalene")", "G3137M", {p(39, 27, 56), p(40, 15, 40)})) + "\n" +
    entity("Zoë@Gen.1.1", "person", "", form(R"("Zoë")", "H9999", {p(0, 1, 1)})) + "\n" +
    entity("Aaron@Exo.4.14", "person", R"(,"father":"Amram@Exo.6.18","siblings":["Moses@Exo.2.10"])",
           form(R"("Aaron")", "H0175", {p(1, 4, 14), p(1, 4, 27), p(1, 4, 28)}) + "," +
               form(R"("Aaron")", "G0002", {p(41, 1, 5)})) + "\n" +
    entity("Gad@Gen.30.11", "person", "",
           form(R"("Gad")", "H1410G", {p(0, 30, 11)}) + "," + form(R"("Gad")", "H1410G", {p(0, 35, 26)})) +
    "\n" +
    entity("Gad@1Sa.22.5", "person", "", form(R"("Gad")", "H1410H", {p(8, 22, 5), p(9, 24, 11), p(9, 24, 13)})) +
    "\n" +
    entity("Ham@Gen.5.32", "person", "", form(R"("Ham")", "H2526", {p(0, 5, 32)})) + "\n" +
    entity("Ham@Gen.14.5", "place",
           R"(,"locations":[{"identification":"Ham","confidence":10,"lat_lon":[32.5,35.7]},{"kind":"hill","identification":"elsewhere","confidence":1,"lat_lon":null}])",
           form(R"("Ham")", "H1990", {p(0, 14, 5), p(70, 1, 1), p(0, 14, 5)})) + "\n";

const Names& fixture() {
  // Parsed on first use and then shared by the tests, which only read it.
  static const Names n = [] {
    auto r = Names::parse(FIXTURE);
    if (!r) ADD_FAILURE() << r.error().full();
    return std::move(*r);
  }();
  return n;
}

// Keeps the order of the results, so comparing with a list of ids checks the ranking as well as
// the matches.
std::vector<std::string> ids(const std::vector<const Entity*>& found) {
  std::vector<std::string> out;
  for (const Entity* e : found) out.push_back(e->id);
  return out;
}

using Ids = std::vector<std::string>;

TEST(Names, ReadsEntities) {
  const Names& n = fixture();
  ASSERT_EQ(n.entities().size(), 7u);
  const Entity& aaron = n.entities()[2];
  EXPECT_EQ(aaron.name(), "Aaron");
  EXPECT_EQ(aaron.category, Category::Person);
  EXPECT_EQ(aaron.father, "Amram@Exo.6.18");
  // Aaron's line has no mother at all, and that reads the same as Mary's explicit null father
  // below.
  EXPECT_EQ(aaron.mother, std::nullopt);
  EXPECT_EQ(aaron.siblings, Ids{"Moses@Exo.2.10"});
  EXPECT_TRUE(aaron.description.empty() && aaron.offspring.empty() && aaron.locations.empty());
  EXPECT_EQ(n.entities()[0].father, std::nullopt);

  const Entity& place = n.entities()[6];
  EXPECT_EQ(place.category, Category::Place);
  ASSERT_EQ(place.locations.size(), 2u);
  // The first location leaves out its kind, which reads as an empty string and not as an error.
  EXPECT_EQ(place.locations[0].kind, "");
  EXPECT_EQ(place.locations[0].confidence, 10);
  EXPECT_EQ(place.locations[0].lat_lon, (std::pair<double, double>{32.5, 35.7}));
  EXPECT_EQ(place.locations[1].lat_lon, std::nullopt);
  // Ascending, once each, books past the canon dropped.
  EXPECT_EQ(place.verses(), std::vector<VerseRef>{v(0, 14, 5)});
}

TEST(Names, FirstLineAndErrors) {
  // The first line must match exactly: another version, a lacking version or even a space after
  // the 1 is refused.
  for (std::string_view text : {"", "tolvane-names 2\n", "tolvane-names\n", "tolvane-names 1 \n"})
    EXPECT_EQ(Names::parse(text).error().full(), "not a names file") << text;
  // A first line with no newline and nothing after it is a valid file with no entities.
  EXPECT_TRUE(Names::parse("tolvane-names 1")->entities().empty());

  // A good entity comes first in each case, so the faulty one is number 2. The count starts at 1
  // and leaves out the first line.
  const std::string ok = entity("A@Gen.1.1", "person", "", "");
  struct Case {
    std::string line;
    // Only the start of the message is compared, since the parser may add more detail after it.
    std::string_view starts;
  };
  const Case cases[] = {
      {"", "entity 2: EOF while parsing a value"},
      {R"({"id":"A@Gen.1.1","category":"person","kind":"Male"})", "entity 2: missing field `names`"},
      {R"({"id":"A","id":"B","category":"person","kind":"Male","names":[]})", "entity 2: duplicate field `id`"},
      {R"({"id":"A","category":"angel","kind":"Male","names":[]})", "entity 2: unknown variant `angel`"},
      {R"({"id":7,"category":"person","kind":"Male","names":[]})", "entity 2: invalid type: integer `7`"},
      {R"({"id":"A","category":"place","kind":"Place","names":[],"locations":[{"identification":"x","confidence":300}]})",
       "entity 2: invalid value: integer `300`, expected u8"},
      {R"({"id":"A","category":"place","kind":"Place","names":[],"locations":[{"identification":"x","confidence":3,"lat_lon":[1]}]})",
       "entity 2: invalid length 1, expected a tuple of size 2"},
      {R"({"id":"A","category":"person","kind":"Male","names":[{"english":[],"original":"","strong":""}]})",
       "entity 2: missing field `verses`"},
      {ok + " x", "entity 2: trailing characters"},
  };
  for (const Case& c : cases) {
    // With the empty case the text ends in two newlines. The single newline that closes the file
    // starts no entity, but a blank line before it counts as one and fails.
    auto r = Names::parse("tolvane-names 1\n" + ok + "\n" + c.line + "\n");
    ASSERT_FALSE(r) << c.line;
    EXPECT_TRUE(r.error().full().starts_with(c.starts)) << r.error().full();
    // The message holds only the outermost context, while the full text adds the cause after a
    // colon.
    EXPECT_EQ(r.error().message(), "entity 2");
  }
  // Spaces after the JSON are allowed, unlike the stray x in the last case above.
  EXPECT_TRUE(Names::parse("tolvane-names 1\n" + ok + "  \n"));
}

TEST(Names, LookupByName) {
  const Names& n = fixture();
  // Case, spaces, underscores, hyphens and punctuation make no difference, because the query and
  // the stored name are compared in folded form.
  for (std::string_view q : {"Mary Magdalene", "mary_magdalene", "MARY-MAGDALENE", " Mary Magdalene!"})
    EXPECT_EQ(ids(n.lookup(q)), Ids{"Mary_Magdalene@Mat.27.56"}) << q;
  // Folding keeps accents, so a plain e doesn't find ë, though capital Ë does.
  EXPECT_TRUE(n.lookup("Zoe").empty());
  EXPECT_EQ(ids(n.lookup("ZOË")), Ids{"Zoë@Gen.1.1"});
  // A query with no letters or digits folds to nothing, and must find nothing instead of matching
  // everybody.
  EXPECT_TRUE(n.lookup("!!!").empty());
  EXPECT_TRUE(n.lookup("").empty());
  // Most verses first; equal counts keep file order.
  EXPECT_EQ(ids(n.lookup("Gad")), (Ids{"Gad@1Sa.22.5", "Gad@Gen.30.11"}));
  // Both Hams count one verse, so file order decides. If the place's repeated 14:5 counted twice,
  // it would come first.
  EXPECT_EQ(ids(n.lookup("ham")), (Ids{"Ham@Gen.5.32", "Ham@Gen.14.5"}));
}

TEST(Names, LookupById) {
  const Names& n = fixture();
  // An id is matched whatever its case, and outer spaces or text after the verse number are
  // ignored.
  for (std::string_view q : {"aaron@exo.4.14", "  Aaron@Exo.4.14 ", "Aaron@Exo.4.14-Heb",
                             "Aaron@Exo.4.14 (priest)", "AARON@EXO.4.14"})
    EXPECT_EQ(ids(n.lookup(q)), Ids{"Aaron@Exo.4.14"}) << q;
  // The book must be written with the short code that the id uses, and an id cut off after the @
  // finds nothing.
  EXPECT_TRUE(n.lookup("Aaron@Exodus.4.14").empty());
  EXPECT_TRUE(n.lookup("Aaron@").empty());
  EXPECT_TRUE(n.lookup("Mary@Magdalene").empty());
}

TEST(Names, LookupByStrong) {
  const Names& n = fixture();
  // Leading zeros don't matter, so H175 reaches H0175, and "g 2" reaches G0002 through Aaron's
  // second form.
  EXPECT_EQ(ids(n.lookup("H175")), Ids{"Aaron@Exo.4.14"});
  EXPECT_EQ(ids(n.lookup("g 2")), Ids{"Aaron@Exo.4.14"});
  // Without a closing letter the number covers both H1410G and H1410H. The Gad of 1 Samuel has
  // three verses against two, so he leads although he comes later in the file.
  EXPECT_EQ(ids(n.lookup("H1410")), (Ids{"Gad@1Sa.22.5", "Gad@Gen.30.11"}));
  EXPECT_EQ(ids(n.lookup("h1410g")), Ids{"Gad@Gen.30.11"});
  // A letter that no form carries finds nothing; the search doesn't fall back to the bare number.
  EXPECT_TRUE(n.lookup("H1410Z").empty());
}

TEST(Names, NamedIn) {
  const Names& n = fixture();
  // Aaron is named from Exodus 4:14; inside 4:20-4:30 he counts from 4:27.
  EXPECT_EQ(ids(n.named_in(v(1, 4, 20), v(1, 4, 30))), Ids{"Aaron@Exo.4.14"});
  // Results follow the first verse inside the range, not the file or the verse count: 1:1, 5:32,
  // 14:5, then 30:11 for Gad, who has the most verses here.
  EXPECT_EQ(ids(n.named_in(v(0, 1, 1), v(0, 50, 26))),
            (Ids{"Zoë@Gen.1.1", "Ham@Gen.5.32", "Ham@Gen.14.5", "Gad@Gen.30.11"}));
  // Both ends belong to the range, so a range of one verse still finds its names.
  EXPECT_EQ(ids(n.named_in(v(0, 14, 5), v(0, 14, 5))), Ids{"Ham@Gen.14.5"});
  // A range whose end lies before its start is empty, not an error.
  EXPECT_TRUE(n.named_in(v(0, 50, 26), v(0, 1, 1)).empty());
}

TEST(Names, FoldName) {
  EXPECT_EQ(fold_name("Mary-Magdalene's 2nd"), "marymagdalenes2nd");
  EXPECT_EQ(fold_name("Zoë"), "zoë");
  EXPECT_EQ(fold_name("ΟΔΟΣ"), "οδοσ");  // no final sigma across a folded name
  // Lower-casing this letter gives two code points, i and a combining dot, and the dot must
  // survive folding.
  EXPECT_EQ(fold_name("İ"), "i\u0307");
}

// The buffer starts at the largest size the compressed text could need and is then cut to the size
// really written.
std::vector<std::uint8_t> compress(std::string_view text) {
  std::vector<std::uint8_t> out(ZSTD_compressBound(text.size()));
  out.resize(ZSTD_compress(out.data(), out.size(), text.data(), text.size(), 3));
  return out;
}

TEST(Names, Decode) {
  auto ok = Names::decode(compress(FIXTURE));
  ASSERT_TRUE(ok) << ok.error().full();
  EXPECT_EQ(ok->entities().size(), 7u);
  std::vector<std::uint8_t> garbage{9, 9, 9};
  EXPECT_EQ(Names::decode(garbage).error().message(), "decompressing the names");
  // The first line and its newline fill bytes 0 to 15, so the bad byte is at offset 16, counted
  // from zero.
  EXPECT_EQ(Names::decode(compress("tolvane-names 1\n\xFF")).error().full(),
            "the names aren't UTF-8: invalid UTF-8 at byte 16");
}

TEST(Names, BundledCatalogue) {
  auto n = Names::bundled();
  ASSERT_TRUE(n) << n.error().full();
  // A second call hands back the same catalogue, not another copy.
  EXPECT_EQ(*Names::bundled(), *n);
  // The counts here are lower bounds, so the catalogue can grow without breaking the test.
  EXPECT_GT((*n)->entities().size(), 4000u);

  auto moses = (*n)->lookup("Moses");
  ASSERT_FALSE(moses.empty());
  EXPECT_EQ(moses[0]->id, "Moses@Exo.2.10");
  EXPECT_EQ(moses[0]->category, Category::Person);
  EXPECT_GT(moses[0]->verses().size(), 700u);

  auto jerusalem = (*n)->lookup("Jerusalem");
  ASSERT_FALSE(jerusalem.empty());
  EXPECT_EQ(jerusalem[0]->category, Category::Place);
  ASSERT_FALSE(jerusalem[0]->locations.empty());
  // Latitude comes first in the pair. The tolerance accepts 31.73 to 31.83 for it.
  auto [lat, lon] = *jerusalem[0]->locations[0].lat_lon;
  EXPECT_NEAR(lat, 31.78, 0.05);
  EXPECT_NEAR(lon, 35.23, 0.05);

  // John 1 names John, Moses, Elijah, Simon and more.
  EXPECT_FALSE((*n)->named_in(v(42, 1, 1), v(42, 1, 51)).empty());
}

TEST(Names, CommittedDataIsRegenerated) {
  // Without the source data there is nothing to regenerate from, so the test reports itself as
  // skipped instead of failed.
  if (!std::filesystem::exists(test_support::shared_data() / "names")) GTEST_SKIP() << "no source data";
  EXPECT_TRUE(test_support::regenerates("mk_names.py", test_support::repo_root() / "data" / "names" / "names.zst"));
}

}  // namespace
}  // namespace tolvane::names
