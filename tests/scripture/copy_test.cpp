/*
 * Checks the text format_verses makes from a list of verse references, using a small translation
 * built in memory. A table pairs reference lists with expected strings. One matching row gives a
 * quotation followed by its reference; several give a reference line, then the verses, each after
 * its number.
 */
#include "core/scripture/copy.h"

#include <gtest/gtest.h>

#include "core/scripture/builder.h"

namespace tolvane::copy {
namespace {

using books::BookId;
using books::VerseRef;

// Ids count from 0 in canon order: John, the 43rd book, is 42.
constexpr BookId JOHN{42};
constexpr BookId PSALMS{18};
constexpr BookId ROMANS{44};

model::Translation sample() {
  model::TranslationMeta meta;
  meta.id = "kjv";
  meta.abbrev = "KJV";
  model::TranslationBuilder b(std::move(meta));
  b.begin_book(PSALMS);
  b.begin_chapter(22);
  // Sits right before 23:1 in the sample, so a selection can run across a chapter boundary.
  b.begin_verse(31, 31);
  b.text("They shall come.");
  b.begin_chapter(23);
  b.begin_verse(1, 1);
  b.text("The LORD is my shepherd;");
  b.mark(model::MarkKind::Poetry, 2);
  b.text("I shall not want.");
  b.begin_book(JOHN);
  b.begin_chapter(3);
  b.begin_verse(16, 16);
  b.text("For God so loved the world.");
  b.begin_verse(17, 17);
  b.text("For God sent not his Son.");
  b.begin_verse(18, 18);
  b.text("He that believeth.");
  b.begin_book(ROMANS);
  b.begin_chapter(16);
  b.begin_verse(16, 17);
  b.text("Salute one another.");
  return std::move(b).finish();
}

TEST(Copy, FormatsVerses) {
  auto t = sample();
  struct Case {
    std::vector<VerseRef> refs;
    // nullopt when no reference finds a row; an empty string would not compare equal to it.
    std::optional<std::string> text;
  } cases[] = {
      {{{JOHN, 3, 16}}, "\u201CFor God so loved the world.\u201D \u2014 John 3:16 (KJV)"},
      {{{JOHN, 3, 16}, {JOHN, 3, 17}, {JOHN, 3, 18}},
       "John 3:16\u201318 (KJV)\n16 For God so loved the world. 17 For God sent not his Son. 18 He that believeth."},
      {{{PSALMS, 23, 1}}, "\u201CThe LORD is my shepherd; I shall not want.\u201D \u2014 Psalm 23:1 (KJV)"},
      {{{PSALMS, 22, 31}, {PSALMS, 23, 1}},
       "Psalms 22:31\u201323:1 (KJV)\n31 They shall come. 1 The LORD is my shepherd; I shall not want."},
      // Both halves of a combined row copy as the row, once.
      {{{ROMANS, 16, 16}, {ROMANS, 16, 17}}, "\u201CSalute one another.\u201D \u2014 Romans 16:16 (KJV)"},
      // Verses the translation lacks are skipped.
      {{{JOHN, 3, 40}, {JOHN, 3, 17}, {BookId{0}, 1, 1}}, "\u201CFor God sent not his Son.\u201D \u2014 John 3:17 (KJV)"},
      {{{JOHN, 3, 40}, {BookId{0}, 1, 1}}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(format_verses(t, c.refs), c.text);
}

}  // namespace
}  // namespace tolvane::copy
