/*
 * Checks how the outcome of a translation import is put into words for the user and laid out on
 * cards. An import result, or the error text of a failed one, is turned into a list of issues, and
 * each issue supplies its own title, explanation, badge and card height. The cases build issues
 * directly to pin the wording, then build small translations to see which issues come out and in
 * what order.
 */
#include "app/sheets/import_issues.h"

#include <gtest/gtest.h>

#include "core/scripture/builder.h"
#include "tests/support/ui_harness.h"

namespace tolvane::import_sheet {
namespace {

// Both ends are included, and books count from 0: 0 to 38 is the 39 books of the Old Testament, 39
// to 65 the 27 of the New. The counter is wider than the arguments, so a last of 255 would still
// end the loop.
std::vector<books::BookId> range(std::uint8_t first, std::uint8_t last) {
  std::vector<books::BookId> out;
  for (unsigned b = first; b <= last; ++b) out.push_back(books::BookId(static_cast<std::uint8_t>(b)));
  return out;
}

TEST(ImportIssues, TitlesAndExplanations) {
  struct Case {
    Issue issue;
    std::string title, detail;
  };
  // A testament is named only when exactly its books are missing; 0 to 26 is also 27 books but
  // gets a plain count. Four names are listed and the rest counted: 39 - 4 = 35. Skipped codes
  // match in either case, and the title says deuterocanonical only if each one is a known code,
  // which Enoch and the full name Tobit are not. Trailing dots in an error shrink to one.
  const std::vector<Case> cases = {
      {{Issue::MissingBooks{range(0, 38)}}, "No Old Testament in this file",
       "Genesis, Exodus, Leviticus, Numbers and 35 more will be missing."},
      {{Issue::MissingBooks{range(39, 65)}}, "No New Testament in this file",
       "Matthew, Mark, Luke, John and 23 more will be missing."},
      {{Issue::MissingBooks{range(0, 26)}}, "27 books not in this file",
       "Genesis, Exodus, Leviticus, Numbers and 23 more will be missing."},
      {{Issue::MissingBooks{{books::PSALMS}}}, "1 book not in this file", "Psalms will be missing."},
      {{Issue::MissingBooks{{books::BookId(7), books::BookId(16)}}}, "2 books not in this file",
       "Ruth and Esther will be missing."},
      {{Issue::Skipped{{"TOB", "jdt", "1macc"}}}, "3 deuterocanonical books skipped",
       "Tobit, Judith and 1 Maccabees aren\u2019t supported and were left out."},
      {{Issue::Skipped{{"Tobit"}}}, "1 book skipped", "Tobit isn\u2019t supported and was left out."},
      {{Issue::Skipped{{"SIR", "Enoch"}}}, "2 books skipped",
       "Sirach and Enoch aren\u2019t supported and were left out."},
      {{Issue::Failed{"no XML document found"}}, "Couldn\u2019t read this file", "no XML document found."},
      {{Issue::Failed{"it broke..."}}, "Couldn\u2019t read this file", "it broke."},
      {{Issue::Adjusted{{"Genesis 1:1 appears twice; later copy skipped"}}}, "1 verse adjusted",
       "Genesis 1:1 appears twice; later copy skipped"},
      {{Issue::Adjusted{{"first", "second", "third"}}}, "3 verses adjusted", "first \u2014 and 2 more."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.issue.title(), c.title);
    EXPECT_EQ(c.issue.detail(), c.detail);
    EXPECT_EQ(c.issue.report_line(), "- " + c.title + ": " + c.detail);
  }
}

TEST(ImportIssues, BadgesByKind) {
  EXPECT_EQ(Issue{Issue::Failed{"x"}}.badge(), "Failed");
  EXPECT_EQ(Issue{Issue::Failed{"x"}}.badge_kind(), widgets::BadgeKind::Danger);
  // The badge depends on the kind of issue alone, so empty lists will do here.
  EXPECT_EQ(Issue{Issue::MissingBooks{}}.badge(), "Partial");
  EXPECT_EQ(Issue{Issue::MissingBooks{}}.badge_kind(), widgets::BadgeKind::Outline);
  EXPECT_EQ(Issue{Issue::Skipped{}}.badge(), "Skipped");
  EXPECT_EQ(Issue{Issue::Adjusted{}}.badge(), "Adjusted");
}

TEST(ImportIssues, NamesAndSummary) {
  EXPECT_EQ(join_names(std::vector<std::string>{}), "");
  EXPECT_EQ(join_names(std::vector<std::string>{"Genesis"}), "Genesis");
  EXPECT_EQ(join_names(std::vector<std::string>{"Tobit", "Judith", "Wisdom"}), "Tobit, Judith and Wisdom");
  // Known codes become names; other text comes back unchanged, its case included.
  EXPECT_EQ(display_name("addesth"), "Esther (Greek)");
  EXPECT_EQ(display_name("tobit"), "tobit");

  import::Peek usfm;
  // Sizes are in units of 1024 * 1024 bytes: 1'572'864 is exactly 1.5 of them.
  usfm.size = 1'572'864;
  EXPECT_EQ(peek_summary(usfm), "USFM \u00b7 1.5 MB");
  import::Peek sword;
  sword.format = import::Format::Sword;
  // The summary doesn't follow this order: zText goes before the size and the versification after
  // it.
  sword.features = {"KJV versification", "zText"};
  sword.size = 2'411'725;
  EXPECT_EQ(peek_summary(sword), "SWORD module \u00b7 zText \u00b7 2.3 MB \u00b7 KJV versification");
}

// A translation with one verse in each of the given books.
import::Imported imported_with(const std::vector<books::BookId>& present) {
  model::TranslationBuilder b(model::TranslationMeta{});
  for (books::BookId book : present) {
    // Order matters to the builder: a book, then a chapter in it, then a verse, and then the text
    // that belongs to that verse.
    b.begin_book(book);
    b.begin_chapter(1);
    b.begin_verse(1, 0);
    b.text("In the beginning");
  }
  import::Imported out;
  // finish() consumes the builder, hence the move.
  out.translation = std::move(b).finish();
  return out;
}

TEST(ImportIssues, ListFollowsTheResult) {
  // A string stands for a failed import and gives a single issue.
  EXPECT_EQ(issues_of(std::string("bad")).size(), 1u);

  std::vector<books::BookId> all = range(0, 65);
  import::Imported clean = imported_with(all);
  EXPECT_TRUE(issues_of(&clean).empty());

  import::Imported nt = imported_with(range(39, 65));
  // All three kinds at once, to fix their order: missing books, then skipped books, then adjusted
  // verses.
  nt.skipped_books = {"TOB"};
  nt.warnings = {"w"};
  const auto issues = issues_of(&nt);
  ASSERT_EQ(issues.size(), 3u);
  EXPECT_EQ(issues[0].title(), "No Old Testament in this file");
  EXPECT_EQ(issues[1].badge(), "Skipped");
  EXPECT_EQ(issues[2].badge(), "Adjusted");
}

TEST(ImportIssues, CardHeightGrowsWithTheExplanation) {
  test::UiHarness h;
  const ui::Painter painter(h.fonts(), 1);
  const Issue short_one{Issue::Failed{"short"}};
  const Issue long_one{Issue::Failed{std::string(400, 'a') + " " + std::string(400, 'b')}};
  EXPECT_FLOAT_EQ(short_one.card_height(painter, 512), 16 + 50);
  EXPECT_GT(long_one.card_height(painter, 512), 2 * 16 + 50 - 0.5f);
}

}  // namespace
}  // namespace tolvane::import_sheet
