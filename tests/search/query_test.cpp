/*
 * Checks search queries from parsing to the verses found. Query strings are parsed into terms and
 * exclusions, matched against single texts, and then run through the index of a small sample
 * translation. The index answers by scanning folded text, so the larger tests compare it with
 * brute_force, which asks first_match about one verse at a time. Both ways must return the same
 * verses in the same order, whatever the scope or the number of candidates.
 */
#include "core/search/query.h"

#include <random>

#include <gtest/gtest.h>

#include "core/search/index.h"
#include "tests/search/sample.h"

namespace tolvane::search {
namespace {

using testing::make_translation;
using testing::refs;
using Refs = std::vector<std::string>;

// "+in the begin|-love*": terms then exclusions, "*" for whole words.
std::string describe(const Query& q) {
  std::string out;
  auto add = [&out](char sign, const Term& t) {
    if (!out.empty()) out += '|';
    out += sign;
    for (std::size_t i = 0; i < t.words.size(); ++i) out += (i ? " " : "") + t.words[i];
    if (t.whole) out += '*';
  };
  for (const Term& t : q.terms) add('+', t);
  for (const Term& t : q.excluded) add('-', t);
  return out;
}

TEST(SearchQuery, Parse) {
  struct Case {
    const char* text;
    bool whole;
    const char* parsed;
  };
  // An excluded single word is matched whole even when whole is false, but an excluded phrase
  // follows the flag. A minus counts as an exclusion at the start of a word: "- love" merely
  // searches for love, and "co-operate" becomes the phrase "co operate". Any straight or curly
  // double quote opens or closes a phrase, and an unclosed phrase runs to the end. A quote inside
  // a bare word opens nothing, so a"b c" gives "a b" and "c".
  const Case cases[] = {
      {"", false, ""},
      {"   \u3000 ", false, ""},
      {", . !", false, ""},
      {"love", false, "+love"},
      {"love", true, "+love*"},
      {"light  God", false, "+light|+god"},
      {"-love", false, "-love*"},
      {"--love", false, "-love*"},
      {"- love", false, "+love"},
      {"-", false, ""},
      {"love -", false, "+love"},
      {"\"love one\"", false, "+love one"},
      {"\"love one\"", true, "+love one*"},
      {"-\"love one\"", false, "-love one"},
      {"-\"love one\"", true, "-love one*"},
      {"\u201Cin the begin\u201D", false, "+in the begin"},
      {"\u201Cin the begin\"", false, "+in the begin"},
      {"\"in the begin\u201D", false, "+in the begin"},
      {"\u201Din the begin\u201C", false, "+in the begin"},
      {"\"in the begin", false, "+in the begin"},
      {"\"love\"one", false, "+love|+one"},
      {"\"\" love", false, "+love"},
      {"a\"b c\"", false, "+a b|+c"},
      {"co-operate", false, "+co operate"},
      {"Don\u2019t -hate", true, "+dont*|-hate*"},
  };
  for (const Case& c : cases) EXPECT_EQ(describe(Query::parse(c.text, c.whole)), c.parsed) << c.text;
}

TEST(SearchQuery, Needle) {
  // The leading space ties the needle to the start of a word. Without a trailing space the last
  // word is a prefix, so " in the begin" is found in " in the beginning "; whole words add the
  // trailing space.
  EXPECT_EQ((Term{{"in", "the", "begin"}, false}).needle(), " in the begin");
  EXPECT_EQ((Term{{"love"}, true}).needle(), " love ");
}

TEST(SearchQuery, FirstMatch) {
  struct Case {
    const char* query;
    const char* text;
    std::optional<Range> match;
  };
  // All terms must occur, in any order, and the earliest match is returned. When two terms start
  // at the same place, the one written first in the query wins: "The LORD" gives 0 to 3 or 0 to 8
  // depending on the order. A prefix match covers the complete word, so "in the begin" ends at 16,
  // after "beginning". "hatred" does not trigger -hate, which is matched whole.
  const Case cases[] = {
      {"light god", "God said, Let there be light", Range{0, 3}},
      {"light god", "God said", std::nullopt},
      {"", "anything", std::nullopt},
      {"-love", "love", std::nullopt},
      {"love -hate", "love and hate", std::nullopt},
      {"love -hate", "I love hatred", Range{2, 6}},
      {"\"in the begin\"", "In the beginning God", Range{0, 16}},
      {"\"i the beginning\"", "In the beginning God", std::nullopt},
      {"the \"the lord\"", "The LORD", Range{0, 3}},
      {"\"the lord\" the", "The LORD", Range{0, 8}},
      {"dont", "Don\u2019t panic", Range{0, 7}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Query::parse(c.query, false).first_match(c.text), c.match) << c.query << " / " << c.text;
  }
}

TEST(SearchQuery, MatchRanges) {
  struct Case {
    const char* query;
    const char* text;
    std::vector<Range> ranges;
  };
  // Ranges come back sorted and overlaps are merged. "a a" matches "a a a" at 0 to 3 and again at
  // 2 to 5, which becomes 0 to 5, and "the" disappears inside "the lord". A query without positive
  // terms marks nothing.
  const Case cases[] = {
      {"the \"the lord\"", "The LORD the Lord", {{0, 8}, {9, 17}}},
      {"love", "love lovely love", {{0, 4}, {5, 11}, {12, 16}}},
      {"\"a a\"", "a a a", {{0, 5}}},
      {"-love", "love", {}},
      {"", "love", {}},
      {"love -love", "love", {{0, 4}}},  // exclusions play no part
      {"\"don't\"", "Don\u2019t panic", {{0, 7}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Query::parse(c.query, false).match_ranges(c.text), c.ranges) << c.query << " / " << c.text;
  }
}

const model::Translation& sample() {
  // The verses hold love, love’s, loved, loveth and lovely, so prefix and whole-word searches give
  // different lists. Genesis 1:1 ends in "earth" and 1:2 begins with "And", which sets up the
  // check that a phrase stays within its verse.
  static const model::Translation t = make_translation({
      {"Gen 1:1", "In the beginning God created the heaven and the earth."},
      {"Gen 1:2", "And the earth was without form"},
      {"Gen 1:3", "And God said, Let there be light: and there was light."},
      {"Ps 23:1", "The LORD is my shepherd; I shall not want."},
      {"Song 1:2", "for thy love\u2019s sake"},
      {"Matt 3:17", "This is my beloved Son"},
      {"Matt 5:44", "But I say unto you, Love your enemies"},
      {"John 3:16", "For God so loved the world"},
      {"John 13:34", "That ye love one another"},
      {"John 13:35", "ye that love ones of the house"},
      {"Phil 4:8", "whatsoever things are lovely"},
      {"1 John 4:8", "He that loveth not knoweth not God; for God is love."},
  });
  return t;
}

TEST(SearchIndexSearch, Queries) {
  struct Case {
    const char* query;
    bool whole;
    Scope scope;
    Refs found;
  };
  const Scope all = Scope::all();
  // "love -love" without whole words finds the verses with a longer form but no plain "love",
  // since the term is a prefix and the exclusion is not. Excluding the phrase "love one" also
  // removes John 13:35 with its "love ones", unless whole words are asked for. "earth and" fails
  // because two spaces stand between neighbouring verses in the index text.
  const Case cases[] = {
      {"love", false, all,
       {"Song of Solomon 1:2", "Matthew 5:44", "John 3:16", "John 13:34", "John 13:35", "Philippians 4:8",
        "1 John 4:8"}},
      {"love", true, all, {"Matthew 5:44", "John 13:34", "John 13:35", "1 John 4:8"}},
      {"love -love", false, all, {"Song of Solomon 1:2", "John 3:16", "Philippians 4:8"}},
      {"love -love", true, all, {}},
      {"love -\"love one\"", false, all, {"Song of Solomon 1:2", "Matthew 5:44", "John 3:16", "Philippians 4:8",
                                          "1 John 4:8"}},
      {"love -\"love one\"", true, all, {"Matthew 5:44", "John 13:35", "1 John 4:8"}},
      {"-love", false, all, {}},
      {"", false, all, {}},
      {", ;", false, all, {}},
      {"\"in the begin\"", false, all, {"Genesis 1:1"}},
      {"\"in the begin\"", true, all, {}},
      {"\"i the beginning\"", false, all, {}},
      {"\u201Cthe earth\"", false, all, {"Genesis 1:1", "Genesis 1:2"}},
      {"\"earth and\"", false, all, {}},  // never across two verses
      {"light god", false, all, {"Genesis 1:3"}},
      {"god -light", false, all, {"Genesis 1:1", "John 3:16", "1 John 4:8"}},
      {"\"the lord is\"", false, all, {"Psalm 23:1"}},
      {"love", false, Scope::old_testament(), {"Song of Solomon 1:2"}},
      {"love", false, Scope::new_testament(),
       {"Matthew 5:44", "John 3:16", "John 13:34", "John 13:35", "Philippians 4:8", "1 John 4:8"}},
      {"love", false, Scope::of_book(books::BookId(42)), {"John 3:16", "John 13:34", "John 13:35"}},
      {"love", false, Scope::of_book(books::BookId(44)), {}},
  };
  const model::Translation& t = sample();
  for (const Case& c : cases) {
    // The same case goes through the index with a parsed query and through run with the raw text;
    // both must agree.
    EXPECT_EQ(refs(t, t.search_index().search(t, Query::parse(c.query, c.whole), c.scope)), c.found)
        << c.query << (c.whole ? " (whole words)" : "");
    EXPECT_EQ(refs(t, run(t, c.query, c.scope, c.whole).verses), c.found) << c.query;
  }
}

TEST(SearchIndexSearch, ABreakInsideAVerseSeparatesWords) {
  model::TranslationBuilder b{model::TranslationMeta{}};
  b.begin_book(books::BookId(0));
  b.begin_chapter(1);
  b.begin_verse(1, 0);
  b.text("earth");
  b.mark(model::MarkKind::Poetry, 1);
  b.text("The");
  const model::Translation t = std::move(b).finish();
  // The poetry mark leaves one space in the index, so the phrase matches across it and the joined
  // form does not.
  EXPECT_EQ(run(t, "\"earth the\"", Scope::all(), true).verses, std::vector<std::uint32_t>{0});
  EXPECT_TRUE(run(t, "earththe", Scope::all(), false).verses.empty());
}

TEST(SearchIndexSearch, ScopesMissingFromTheTranslation) {
  const model::Translation nt = make_translation({{"John 3:16", "For God so loved the world"}});
  const model::Translation ot = make_translation({{"Gen 1:1", "In the beginning God"}});
  // A testament or book that the translation lacks gives an empty result, not an error.
  EXPECT_TRUE(run(nt, "god", Scope::old_testament(), false).verses.empty());
  EXPECT_EQ(run(nt, "god", Scope::new_testament(), false).verses.size(), 1u);
  EXPECT_TRUE(run(ot, "god", Scope::new_testament(), false).verses.empty());
  EXPECT_EQ(run(ot, "god", Scope::old_testament(), false).verses.size(), 1u);
  EXPECT_TRUE(run(ot, "god", Scope::of_book(books::BookId(1)), false).verses.empty());
}

// Verse by verse with `first_match`: the answer the index must give.
std::vector<std::uint32_t> brute_force(const model::Translation& t, const Query& q, const Scope& scope) {
  std::vector<std::uint32_t> out;
  // The range is half-open, so a scope with no verses skips the loop.
  auto [start, end] = scope.range(t);
  for (std::uint32_t i = start; i < end; ++i) {
    // This tests whether a match exists, not where it is, so a match at offset 0 counts.
    if (q.first_match(t.verse_view(i)->plain_text())) out.push_back(i);
  }
  return out;
}

// More than 4,000 candidates after the first needle: the second needle is
// scanned over the scope and merged instead of searched verse by verse.
TEST(SearchIndexSearch, ManyCandidatesGiveTheSameVersesAsFewer) {
  const char* vocabulary[] = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta"};
  // A fixed seed and a plain remainder give the same verses on each run; the library's
  // distributions may differ between implementations.
  std::mt19937 rng(7);
  model::TranslationBuilder b{model::TranslationMeta{}};
  std::uint32_t rows = 0;
  for (std::uint16_t c = 0; c < 1189 && rows < 6000; ++c) {
    const books::ChapterIdx chapter(c);
    if (chapter.chapter() == 1) b.begin_book(chapter.book());
    b.begin_chapter(chapter.chapter());
    for (std::uint8_t v = 1; v <= books::kjv_verse_count(chapter) && rows < 6000; ++v, ++rows) {
      b.begin_verse(v, 0);
      // Every verse contains "common", so that needle alone yields all 6,000 rows as candidates.
      // "eta" is also the tail of "beta", "zeta" and "theta", which must not match inside those
      // words.
      std::string text = "common ";
      for (int w = 0; w < 6; ++w) {
        text += vocabulary[rng() % 8];
        text += ' ';
      }
      b.text(text);
    }
  }
  const model::Translation t = std::move(b).finish();
  ASSERT_EQ(t.verse_count(), 6000u);

  struct Case {
    const char* query;
    bool whole;
  };
  const Case cases[] = {
      {"common alpha", false}, {"common eta", true},       {"common eta", false}, {"\"common alpha\" beta", false},
      {"zeta eta", false},     {"common beta -gamma", false}, {"epsilon delta theta", true},
  };
  for (const Case& c : cases) {
    const Query q = Query::parse(c.query, c.whole);
    // The single book begins after row 0, so the rows found must be counted from the start of the
    // translation and not of the scope.
    for (const Scope& scope : {Scope::all(), Scope::old_testament(), Scope::of_book(books::BookId(3))}) {
      const std::vector<std::uint32_t> found = t.search_index().search(t, q, scope);
      EXPECT_EQ(found, brute_force(t, q, scope)) << c.query;
    }
  }
  // The first case really took the merging road.
  EXPECT_GT(run(t, "common", Scope::all(), false).verses.size(), 4000u);
}

TEST(SearchIndexSearch, KingJamesAgreesWithVerseByVerseMatching) {
  const model::Translation* t = testing::kjv();
  // Stops the test here, because the pointer is dereferenced below.
  ASSERT_NE(t, nullptr);
  const std::pair<const char*, bool> cases[] = {
      {"love", false}, {"love", true}, {"\"love one another\"", false}, {"lord -god", true}};
  for (const auto& [query, whole] : cases) {
    const Query q = Query::parse(query, whole);
    EXPECT_EQ(t->search_index().search(*t, q, Scope::all()), brute_force(*t, q, Scope::all())) << query;
  }
  EXPECT_EQ(refs(*t, run(*t, "\"jesus wept\"", Scope::all(), false).verses), Refs{"John 11:35"});
  // Without quotes the two words may stand anywhere in the verse, so two more verses join the one
  // that has the phrase.
  EXPECT_EQ(refs(*t, run(*t, "jesus wept", Scope::all(), true).verses),
            (Refs{"Matthew 26:75", "Mark 14:72", "John 11:35"}));
}

}  // namespace
}  // namespace tolvane::search
