#include "core/search/suggest.h"

#include <gtest/gtest.h>

#include "tests/search/sample.h"

namespace tolvane::search {
namespace {

using testing::make_translation;

const model::Translation& sample() {
  static const model::Translation t = make_translation({
      {"Gen 1:1", "the lovely one"},
      {"Gen 1:2", "bat bat"},
      {"Gen 1:3", "bat and hat"},
      {"Gen 1:4", "bat"},
      {"Ps 23:1", "The LORD is my shepherd; I shall not want."},
      {"Ps 23:2", "shepherd wand"},
      {"Ps 23:3", "shepherx want"},
      {"John 1:1", "love is kind"},
      {"John 1:2", "the shepherds come"},
  });
  return t;
}

TEST(SearchSuggest, Cases) {
  struct Case {
    const char* query;
    bool whole;
    Scope scope;
    std::optional<Suggestion> suggestion;
  };
  const Scope all = Scope::all();
  const Case cases[] = {
      {"", false, all, std::nullopt},
      {"  ", false, all, std::nullopt},
      {"Shepard", false, all, Suggestion{"shepherd", 3, 4}},
      // The typed words stay as typed; the replaced one is folded.
      {"The LORD is my Shepard", false, all, Suggestion{"The LORD is my shepherd", 1, 4}},
      // One wrong letter in a long word outranks one in a short word.
      {"shepherx wand", false, all, Suggestion{"shepherd wand", 1, 5}},
      // Equal scores: the more frequent word.
      {"cat", false, all, Suggestion{"bat", 3, 1}},
      // A word that exists is never its own correction.
      {"lovely kind", false, all, Suggestion{"love kind", 1, 7}},
      {"lovr one", false, all, Suggestion{"love one", 1, 0}},
      // With whole words the replacement must match a whole word.
      {"lovr one", true, all, std::nullopt},
      // Two wrong words: one replacement cannot find anything.
      {"shepard wnt", false, all, std::nullopt},
      // Only outside the scope.
      {"Shepard", false, Scope::of_book(books::BookId(0)), std::nullopt},
      {"shepard", false, Scope::of_book(books::BookId(42)), Suggestion{"shepherd", 1, 8}},
      {"\"shepard\"", false, all, std::nullopt},
      {"\u201Cshepard", false, all, std::nullopt},
      {"shepard\u201D", false, all, Suggestion{"shepherd", 3, 4}},
      {"-shepard", false, all, std::nullopt},
      {"the -shepard", false, all, std::nullopt},
      // Sixteen words are still a query; seventeen are a paste.
      {"the the the the the the the the the the the the LORD is my Shepard", false, all,
       Suggestion{"the the the the the the the the the the the the LORD is my shepherd", 1, 4}},
      {"the the the the the the the the the the the the the LORD is my Shepard", false, all, std::nullopt},
  };
  const model::Translation& t = sample();
  for (const Case& c : cases) {
    const std::optional<Suggestion> got = suggest(t, c.query, c.scope, c.whole);
    EXPECT_EQ(got.has_value(), c.suggestion.has_value()) << c.query;
    if (got && c.suggestion) {
      EXPECT_EQ(got->query, c.suggestion->query) << c.query;
      EXPECT_EQ(got->hits, c.suggestion->hits) << c.query;
      EXPECT_EQ(got->first, c.suggestion->first) << c.query;
    }
  }
}

TEST(SearchSuggest, EditBoundGrowsWithTheWord) {
  // Three bytes allow one edit, four to six two, seven or more three.
  const model::Translation t = make_translation({
      {"Gen 1:1", "abc"},
      {"Gen 1:2", "abcdef"},
      {"Gen 1:3", "abcdefghij"},
  });
  struct Case {
    const char* query;
    const char* suggested;  // nullptr: none
  };
  const Case cases[] = {
      {"xbc", "abc"},     {"xyc", nullptr},      {"xbcdef", "abcdef"}, {"xycdef", "abcdef"},
      {"xyzdef", nullptr}, {"xyzdefghij", "abcdefghij"}, {"xyzwefghij", nullptr},
  };
  for (const Case& c : cases) {
    const std::optional<Suggestion> got = suggest(t, c.query, Scope::all(), false);
    if (c.suggested == nullptr) {
      EXPECT_FALSE(got) << c.query << " gave " << got->query;
    } else {
      ASSERT_TRUE(got) << c.query;
      EXPECT_EQ(got->query, c.suggested);
    }
  }
}

TEST(SearchSuggest, KingJames) {
  const model::Translation* t = testing::kjv();
  ASSERT_NE(t, nullptr);
  const std::optional<Suggestion> s = suggest(*t, "Jesus wepts", Scope::all(), false);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->query, "Jesus wept");
  EXPECT_EQ(s->hits, 3u);
  EXPECT_EQ(t->verse_view(s->first)->reference().display(), "Matthew 26:75");
}

}  // namespace
}  // namespace tolvane::search
