/*
 * Pins down how text is folded for searching and how a translation's folded verses are laid out in
 * its index. Tables of inputs go through normalize_into and words_with_ranges, and the second is
 * checked against the first so the two cannot drift apart. The index tests build small
 * translations in memory and compare the whole index text and its offsets exactly, so a change in
 * folding can show up there too.
 */
#include "core/search/index.h"

#include <gtest/gtest.h>

#include "core/scripture/builder.h"
#include "core/scripture/model.h"

namespace tolvane::search {
namespace {

std::string fold(std::string_view text) {
  std::string out;
  normalize_into(text, out);
  return out;
}

TEST(SearchFold, Cases) {
  struct Case {
    const char* text;
    const char* folded;
  };
  // An apostrophe between two letters vanishes and joins them, but at a word's edge or doubled it
  // separates: "don't" gives "dont", "'tis" gives " tis" and "a''b" gives "a b". A run of
  // separators leaves a single space, also at the start and the end.
  const Case cases[] = {
      {"", ""},
      {"Don\u2019t", "dont"},
      {"don't", "dont"},
      {"don\u02BCt", "dont"},  // the modifier letter apostrophe joins too
      {"x\u2018y\u2019", "xy "},
      {"rock'n'roll", "rocknroll"},
      {"'tis", " tis"},
      {"\u02BCtis", " tis"},
      {"Jesus' feet", "jesus feet"},
      {"a''b", "a b"},
      {"don't!", "dont "},
      {"\u01FC", "\u01FD"},  // Ǽ is only lower-cased
      {"Stra\u00DFe", "strasse"},
      {"\u00C6sop", "aesop"},
      {"\u0141\u00F3d\u017A", "lodz"},
      {"\u00C0\u00C5\u0105 \u00C7\u010D \u00C8\u011B \u00CC\u012F \u00D1\u0148 \u00D8\u0151 \u0152 \u0160 \u00D9\u0171 "
       "\u00FF\u0178 \u017D",
       "aaa cc ee ii nn oo oe s uu yy z"},
      {"\u0108 \u015E \u0110 \u00D0 \u00DE", "\u0109 \u015F \u0111 \u00F0 \u00FE"},  // other marks stay
      {"\u039F\u0394\u039F\u03A3", "\u03BF\u03B4\u03BF\u03C3"},                  // Σ is always σ
      {"\u0130", "i\u0307"},                                                       // full mapping
      {"\u05D0\u05D1", "\u05D0\u05D1"},
      {"144,000", "144 000"},
      {"\u216B \u0663 \u00BD", "\u217B \u0663 \u00BD"},  // Nl, Nd and No are words
      {"cafe\u0301", "cafe "},                          // a combining accent ends the word
      {"a \u00D7 b", "a b"},
      {"  a ,, b\u00A0 ", " a b "},
      {"\xFF" "abc", " abc"},  // a malformed byte separates
      {"don'\u00E9 x", "done x"},  // ASCII and other characters meet at an apostrophe
      {"don'\u2014x", "don x"},
      {"\u00C9t\u00E9 'a' B", "ete a b"},
  };
  for (const Case& c : cases) EXPECT_EQ(fold(c.text), c.folded) << c.text;
}

TEST(SearchFold, AppendsWithoutDoublingSpaces) {
  // normalize_into appends, so a leading separator must look at what is already there: after "x"
  // it writes one space, after "x " none.
  std::string out = "x";
  normalize_into("  y", out);
  EXPECT_EQ(out, "x y");
  out = "x ";
  normalize_into(" y", out);
  EXPECT_EQ(out, "x y");
}

TEST(SearchFold, WordsWithRanges) {
  struct Case {
    const char* text;
    std::vector<WordRange> words;
  };
  // Ranges are half-open byte offsets into the original text, not the folded one. The curly
  // apostrophe takes three bytes, so "Don’t" spans 0 to 7 although its word has four letters.
  const Case cases[] = {
      {"Don't panic!", {{"dont", 0, 5}, {"panic", 6, 11}}},
      {"  ", {}},
      {"", {}},
      {"Jesus' feet", {{"jesus", 0, 5}, {"feet", 7, 11}}},
      {"Don\u2019t", {{"dont", 0, 7}}},
      {"'tis", {{"tis", 1, 4}}},
      {"Stra\u00DFe 144,000", {{"strasse", 0, 7}, {"144", 8, 11}, {"000", 12, 15}}},
      {"cafe\u0301s", {{"cafe", 0, 4}, {"s", 6, 7}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(words_with_ranges(c.text), c.words) << c.text;
    // The words are exactly what the folding writes.
    std::string joined;
    for (const WordRange& w : words_with_ranges(c.text)) joined += " " + w.word;
    std::string folded = " " + fold(c.text);
    std::string collapsed;
    for (char ch : folded) {
      // Drops leading spaces and repeated ones, because joined has exactly one space between
      // words.
      if (ch != ' ' || (!collapsed.empty() && collapsed.back() != ' ')) collapsed.push_back(ch);
    }
    if (!collapsed.empty() && collapsed.back() == ' ') collapsed.pop_back();
    // The empty case is split off because substr(1) throws on an empty string.
    EXPECT_EQ(joined.empty() ? "" : joined.substr(1), collapsed) << c.text;
  }
}

model::Translation build(const std::function<void(model::TranslationBuilder&)>& fill) {
  model::TranslationBuilder b{model::TranslationMeta{}};
  fill(b);
  return std::move(b).finish();
}

TEST(SearchIndex, SegmentsAndBreaks) {
  const model::Translation t = build([](model::TranslationBuilder& b) {
    b.begin_book(books::BookId(0));
    b.begin_chapter(1);
    b.begin_verse(1, 0);
    b.text("In the Beginning,");
    b.begin_verse(2, 0);
    b.text("earth");
    b.mark(model::MarkKind::Poetry, 1);
    b.text("The");
    b.begin_verse(3, 0);
    b.text("earth");
    b.heading(model::MarkKind::Heading, 1, "A Title");
    b.text("The");
    b.begin_verse(4, 0);
    b.text("\u2014 ! \u2014");
    b.begin_verse(5, 0);
    b.text("end");
  });
  ASSERT_EQ(t.verse_count(), 5u);
  const SearchIndex& index = t.search_index();
  // Each verse is its folded words with a space on both sides, so two spaces meet at a verse
  // boundary. A poetry mark separates words, while a heading neither separates them nor adds its
  // title, hence "earththe". Verse 4 has no words and shrinks to one space.
  EXPECT_EQ(index.text(), " in the beginning  earth the  earththe   end ");
  // One offset per verse plus the end of the text: verse 2 runs from 18 to 29, and the wordless
  // verse 4 from 39 to 40.
  EXPECT_EQ(index.offsets(), (std::vector<std::uint32_t>{0, 18, 29, 39, 40, 45}));
  EXPECT_EQ(index.verse_count(), 5u);
  // A second call must return the same object, not build another index.
  EXPECT_EQ(&t.search_index(), &index);
}

TEST(SearchIndex, EmptyTranslation) {
  const model::Translation t = build([](model::TranslationBuilder&) {});
  EXPECT_EQ(t.search_index().text(), "");
  // The closing offset is there even with no verses.
  EXPECT_EQ(t.search_index().offsets(), std::vector<std::uint32_t>{0});
}

}  // namespace
}  // namespace tolvane::search
