/*
 * Checks how search hits, cross references and word occurrences become JSON items, and how
 * range_texts() collects the texts of a span of verses. The item tests take their expected verse
 * text from the same sample translation they pass in, so they check selection and layout rather
 * than wording. Most compare dumped strings, which makes the order of the keys part of the
 * contract.
 */
#include "core/chat/tools.h"

#include <gtest/gtest.h>

#include "core/json_tree.h"
#include "core/scripture/builder.h"
#include "tests/search/sample.h"

namespace tolvane::chat {
namespace {

using books::BookId;
using books::VerseRef;

constexpr BookId GENESIS{0};
constexpr BookId PSALMS{18};
constexpr BookId MATTHEW{39};
constexpr BookId JOHN{42};
constexpr BookId ROMANS{44};

class PassageTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp() keeps the test body from running, so the tests can use t_ without
  // checking it.
  void SetUp() override {
    t_ = search::testing::kjv();
    ASSERT_NE(t_, nullptr);
  }
  // Only for verses the translation has, since the result of find() is used unchecked. Cases about
  // a missing verse write out "" instead.
  std::string text(VerseRef v) const { return t_->find(v)->plain_text(); }

  const model::Translation* t_ = nullptr;
};

TEST_F(PassageTest, SearchHit) {
  const std::uint32_t row = t_->find(VerseRef{PSALMS, 23, 1})->index;
  const std::optional<json::Ordered> item = search_hit_item(*t_, row);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->dump(), json::Ordered({{"reference", "Psalm 23:1"}, {"text", text({PSALMS, 23, 1})}}).dump());
  // Rows count from 0, so verse_count() is the first one past the end and gives no item.
  EXPECT_FALSE(search_hit_item(*t_, t_->verse_count()));
}

TEST_F(PassageTest, CrossReferences) {
  const VerseRef jn316{JOHN, 3, 16};
  const VerseRef jn317{JOHN, 3, 17};
  struct Case {
    crossrefs::Link link;
    VerseRef asked_last;
    json::Ordered item;
  };
  // "from" appears only when more than one verse was asked about, here 3:16 to 3:17. Text stops
  // after three verses: Matthew 5:3–12 gives verses 3, 4 and 5 and sets "text_truncated". It also
  // stops at the end of the chapter, so Genesis 1:31–2:3 gives one verse, cut as well. Negative
  // votes pass through unchanged.
  const Case cases[] = {
      {{jn316, {ROMANS, 5, 8}, {ROMANS, 5, 8}, 312},
       jn316,
       {{"reference", "Romans 5:8"}, {"votes", 312}, {"text", text({ROMANS, 5, 8})}}},
      {{jn316, {ROMANS, 5, 8}, {ROMANS, 5, 8}, 312},
       jn317,
       {{"reference", "Romans 5:8"}, {"votes", 312}, {"text", text({ROMANS, 5, 8})}, {"from", "John 3:16"}}},
      {{jn316, {ROMANS, 5, 8}, {ROMANS, 5, 9}, -4},
       jn316,
       {{"reference", "Romans 5:8\u20139"},
        {"votes", -4},
        {"text", text({ROMANS, 5, 8}) + " " + text({ROMANS, 5, 9})}}},
      {{jn316, {MATTHEW, 5, 3}, {MATTHEW, 5, 12}, 7},
       jn316,
       {{"reference", "Matthew 5:3\u201312"},
        {"votes", 7},
        {"text", text({MATTHEW, 5, 3}) + " " + text({MATTHEW, 5, 4}) + " " + text({MATTHEW, 5, 5})},
        {"text_truncated", true}}},
      {{jn316, {GENESIS, 1, 31}, {GENESIS, 2, 3}, 1},
       jn316,
       {{"reference", "Genesis 1:31\u20132:3"}, {"votes", 1}, {"text", text({GENESIS, 1, 31})}, {"text_truncated", true}}},
      // No such verse in this translation: an empty text.
      {{jn316, {BookId(63), 1, 15}, {BookId(63), 1, 15}, 2},
       jn316,
       {{"reference", "3 John 1:15"}, {"votes", 2}, {"text", ""}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cross_reference_item(*t_, c.link, jn316, c.asked_last).dump(), c.item.dump());
  }
}

TEST_F(PassageTest, Occurrence) {
  // Two matching words in one verse make a single item, their forms joined by an ellipsis.
  const Occurrence found{{JOHN, 1, 1}, {"\u03BB\u03CC\u03B3\u03BF\u03C2", "\u03BB\u03CC\u03B3\u03BF\u03BD"}, {"Word", "Word"}};
  EXPECT_EQ(occurrence_item(*t_, found).dump(),
            json::Ordered({{"reference", "John 1:1"},
                           {"original", "\u03BB\u03CC\u03B3\u03BF\u03C2 \u2026 \u03BB\u03CC\u03B3\u03BF\u03BD"},
                           {"english", "Word \u2026 Word"},
                           {"text", text({JOHN, 1, 1})}})
                .dump());
  const Occurrence missing{{BookId(63), 1, 15}, {"x"}, {"y"}};
  EXPECT_EQ(occurrence_item(*t_, missing)["text"], "");
}

TEST(PassageRangeTexts, RowsThatHoldSeveralVerses) {
  model::TranslationBuilder b{model::TranslationMeta{}};
  b.begin_book(JOHN);
  b.begin_chapter(3);
  // The second argument of begin_verse() is the last verse of a row, with 0 for a row of one
  // verse. Below, 16 and 17 share a row.
  for (std::uint32_t v : {14u, 15u}) {
    b.begin_verse(v, 0);
    b.text(fmt::format("v{}", v));
  }
  b.begin_verse(16, 17);
  b.text("v16-17");
  b.begin_verse(18, 0);
  b.text("v18");
  const model::Translation t = std::move(b).finish();
  const books::ChapterIdx chapter = *books::ChapterIdx::make(JOHN, 3);
  struct Case {
    std::uint8_t first;
    std::uint8_t last;
    std::vector<std::string> texts;
  };
  // A shared row comes back whole and once if the range touches any of its verses, so 17–20 still
  // starts with "v16-17". 255 is the largest value a byte holds, so a byte counter running up to
  // it would wrap.
  const Case cases[] = {
      {17, 20, {"v16-17", "v18"}},
      {15, 16, {"v15", "v16-17"}},
      {1, 13, {}},
      {18, 255, {"v18"}},
  };
  // The cast prints the verse as a number; a std::uint8_t would print as a character.
  for (const Case& c : cases) EXPECT_EQ(range_texts(t, chapter, c.first, c.last), c.texts) << int{c.first};
}

}  // namespace
}  // namespace tolvane::chat
