/*
 * Checks the sidebar's search cache, result rows, snippets, study sections and footer against
 * small translations built in memory. The fixture sets the query and calls compute, whose bool
 * tells whether it searched again; the tests then read results, entries and suggestion from the
 * Sidebar. Calls in a test share one Sidebar, so an expectation depends on the calls before it.
 * The snippet, number and footer tests call free functions and need no Sidebar.
 */
#include "app/sidebar/sidebar.h"

#include <gtest/gtest.h>

#include "tests/app/reader/fixtures.h"
#include "tests/support/ui_harness.h"

namespace tolvane::sidebar {
namespace {

using test::ChapterSpec;
using test::TranslationSpec;
using test::VerseSpec;

const books::BookId GEN(0), EXO(1), PSA(18), JHN(42);

// Genesis 1:1-3, Exodus 1:1-2, Psalms 23:1 and John 1:1 with "light" in
// four of them.
model::Translation small() {
  TranslationSpec spec;
  spec.chapters.push_back({GEN, 1, {{1, "In the beginning God created light."}, {2, "And the earth was void."},
                                    {3, "And God said, Let there be light: and there was light."}}});
  spec.chapters.push_back({EXO, 1, {{1, "These are the names."}, {2, "Light and dark."}}});
  spec.chapters.push_back({PSA, 23, {{1, "The LORD is my shepherd."}}});
  spec.chapters.push_back({JHN, 1, {{1, "In the beginning was the Word, the light of men."}}});
  return test::make_translation(spec);
}

struct SearchFixture {
  model::Translation t = small();
  Sidebar sb;
  // Leaves the Sidebar's other fields alone, so a test can change scope, book_first or the
  // selection between two calls. Returns true when compute searched again, false when the stored
  // results still fit.
  bool search(std::string q, bool whole = false, books::BookId book = GEN) {
    sb.search.query = std::move(q);
    return sb.compute(t, "tst", whole, book, test::shared_fonts(), 304);
  }
};

TEST(SidebarSearch, CacheKeyIsTheUntrimmedQueryScopeWordsAndOrder) {
  SearchFixture f;
  EXPECT_TRUE(f.search("light"));
  // A selection other than 0 marks the stored results: a call answered from the cache leaves it at
  // 2, while the new search below puts it back to 0.
  f.sb.search.current = 2;
  EXPECT_FALSE(f.search("light"));
  EXPECT_EQ(f.sb.selected(), 2u);
  EXPECT_TRUE(f.search("light "));  // a trailing space is another key
  EXPECT_EQ(f.sb.selected(), 0u);
  EXPECT_TRUE(f.search("light ", true));
  f.sb.scope = search::Scope::new_testament();
  EXPECT_TRUE(f.search("light ", true));
  // Reading on in another book does not search again in canonical order…
  EXPECT_FALSE(f.search("light ", true, EXO));
  // …but does with "This book first".
  f.sb.book_first = true;
  EXPECT_TRUE(f.search("light ", true, EXO));
  EXPECT_FALSE(f.search("light ", true, EXO));
  EXPECT_TRUE(f.search("light ", true, JHN));
  f.sb.invalidate_search();
  EXPECT_TRUE(f.search("light ", true, JHN));
}

TEST(SidebarSearch, EntriesGroupRunsOfABookWithHeadingsAndHeights) {
  SearchFixture f;
  f.search("light");
  ASSERT_EQ(f.sb.result_verses->size(), 4u);  // Gen 1:1, 1:3, Exo 1:2, John 1:1
  const auto& e = *f.sb.entries;
  // Three headings and four hits: Genesis, 1:1, 1:3, Exodus, 1:2, John, 1:1. That puts the Exodus
  // heading at index 3.
  ASSERT_EQ(e.size(), 7u);
  EXPECT_EQ(e[0].kind, Entry::Kind::Heading);
  EXPECT_EQ(e[0].count, 2u);
  EXPECT_EQ(e[0].height, 28);
  EXPECT_EQ(e[1].height, 60);  // short verses fit one snippet row
  EXPECT_EQ(e[3].book, EXO);
  EXPECT_EQ(f.sb.headings, 3u);
  float y = 0;
  for (const Entry& entry : e) {
    // Entries are stacked without gaps, each top being the sum of the heights above. With 28 for a
    // heading and 60 for a hit the tops run 0, 28, 88, 148, 176, 236, 264.
    EXPECT_EQ(entry.y, y);
    y += entry.height;
  }
  EXPECT_EQ(summary_text(f.sb.result_verses->size(), f.sb.headings), "4 verses in 3 books");

  // "This book first" puts the current book's results first, each group in
  // canonical order.
  f.sb.book_first = true;
  f.search("light", false, JHN);
  const auto& v = *f.sb.result_verses;
  EXPECT_EQ(f.t.verse_view(v[0])->chapter.book(), JHN);
  EXPECT_EQ(f.t.verse_view(v[1])->chapter.book(), GEN);
  EXPECT_LT(v[1], v[2]);
}

TEST(SidebarSearch, ResultsFromTwoThousandOnAreTwoRowsHigh) {
  TranslationSpec spec;
  ChapterSpec gen{GEN, 1, {}}, exo{EXO, 1, {}};
  // Verse numbers are cast to eight bits, so a chapter can't number past 255 and the long result
  // list has to be spread over chapters.
  for (int i = 1; i <= 200; ++i) gen.verses.push_back({static_cast<std::uint8_t>(i), "a b"});
  spec.chapters.push_back(gen);
  // 2,100 one-word verses over many chapters.
  for (std::uint8_t c = 1; c <= 12; ++c) {
    ChapterSpec ch{EXO, c, {}};
    for (int i = 1; i <= 175; ++i) ch.verses.push_back({static_cast<std::uint8_t>(i), "a"});
    spec.chapters.push_back(ch);
  }
  model::Translation t = test::make_translation(spec);
  Sidebar sb;
  sb.search.query = "a";
  sb.compute(t, "tst", false, GEN, test::shared_fonts(), 304);
  // 200 verses in Genesis and 12 × 175 = 2,100 in Exodus hold the word, so hits fall on both sides
  // of index 2000. Without this the loop could pass and not reach a taller row.
  ASSERT_GT(sb.result_verses->size(), 2001u);
  for (const Entry& e : *sb.entries) {
    if (e.kind == Entry::Kind::Hit) {
      EXPECT_EQ(e.height, e.index < 2000 ? 60 : 80) << e.index;
    }
  }
}

TEST(SidebarSearch, NoResultsAsksForASuggestion) {
  SearchFixture f;
  f.search("lighd");
  EXPECT_TRUE(f.sb.result_verses->empty());
  ASSERT_TRUE(f.sb.suggestion);
  EXPECT_EQ(f.sb.suggestion->word, "light");
  // Verses are counted, not occurrences: the word stands five times in the sample, two of them in
  // Genesis 1:3.
  EXPECT_EQ(f.sb.suggestion->count, 4u);
  f.search("light");
  EXPECT_FALSE(f.sb.suggestion);
}

TEST(SidebarSearch, HighlightRangesAndSnippetStart) {
  struct Case {
    std::string_view text, query;
    // Half-open offsets into text. Matched words parted by a space make one range, 4 to 16, while
    // the comma in "living, water" splits them into 0 to 6 and 8 to 13.
    std::vector<search::Range> ranges;
    // Where the snippet begins. A first match at 34 still lets it begin at 0; one at 40 moves it
    // to 14, the start of "four", so the cut falls between words.
    std::size_t start;
  } cases[] = {
      {"the living water here", "living water", {{4, 16}}, 0},
      {"living, water", "living water", {{0, 6}, {8, 13}}, 0},
      {"one two three four five six seven light", "light", {{34, 39}}, 0},
      {"one two three four five six seven eight light", "light", {{40, 45}}, 14},
      {"nothing here", "light", {}, 0},
  };
  for (const auto& c : cases) {
    const auto q = search::Query::parse(c.query, false);
    const auto r = highlight_ranges(c.text, q);
    EXPECT_EQ(r, c.ranges) << c.text;
    EXPECT_EQ(snippet_start(c.text, r), c.start) << c.text;
  }
}

TEST(SidebarSearch, SnippetMarksMatchesByCharacterAndOpensWithAnEllipsis) {
  const auto q = search::Query::parse("light", false);
  auto job = snippet_job("one two three four five six seven eight light end", q, 2, false, 0, 200);
  // The ellipsis takes three bytes in UTF-8 but is one character, so a byte count would put the
  // match at 29 instead of 27.
  EXPECT_TRUE(job.job.text.starts_with("\u2026four"));
  ASSERT_EQ(job.matches.size(), 1u);
  // "…four five six seven eight " is 27 characters.
  EXPECT_EQ(job.matches[0], (std::pair<std::size_t, std::size_t>{27, 32}));
  EXPECT_EQ(job.job.wrap.max_rows, 2u);
}

TEST(SidebarSearch, NumbersGroupByThree) {
  EXPECT_EQ(grouped(0), "0");
  EXPECT_EQ(grouped(999), "999");
  EXPECT_EQ(grouped(1234), "1,234");
  EXPECT_EQ(grouped(27435000), "27,435,000");
  EXPECT_EQ(summary_text(1, 1), "1 verse in 1 book");
  EXPECT_EQ(summary_text(1234, 3), "1,234 verses in 3 books");
}

TEST(Sidebar, FoldingKeepsTheLastOpenedSection) {
  Sidebar sb;
  EXPECT_FALSE(sb.expanded[0] || sb.expanded[1]);
  EXPECT_TRUE(sb.recents_open);
  EXPECT_EQ(sb.highlight_filter, 255);
  sb.open_study("bookmarks");
  sb.open_study("highlights");
  EXPECT_EQ(sb.last_opened, StudySection::Highlights);
  // Opening an open section folds it, and last_opened falls back to the section still open, here
  // Bookmarks.
  sb.open_study("highlights");
  EXPECT_EQ(sb.last_opened, StudySection::Bookmarks);
  sb.open_study("Bookmarks");  // names are exact
  EXPECT_TRUE(sb.expanded[0]);
  sb.open_study("bookmarks");
  // Both sections are folded now, so there is nothing to fall back to and the optional is empty.
  EXPECT_FALSE(sb.last_opened);
}

TEST(SidebarFooter, WhatEachStatusShows) {
  using L = FooterItems::Label;
  using K = SyncStatus::Kind;
  // Builds a Sync status: n is the number of changes waiting and m the error text.
  auto sync = [](K k, std::uint64_t n = 0, std::string m = {}) {
    return FooterStatus{FooterStatus::Kind::Sync, {k, n, std::move(m)}, {}};
  };
  // Waiting changes go to the details beside a plain label while syncing, but Offline with 3 of
  // them also puts the count into an accented label. Both kinds of failure share a label and a
  // Retry button and differ in their details.
  struct Case {
    std::optional<FooterStatus> status;
    L style;
    std::string label, details, button;
  } cases[] = {
      {std::nullopt, L::None, "", "", ""},
      {sync(K::SignedOut), L::None, "", "", ""},
      {sync(K::Synced), L::Plain, "Synced", "", ""},
      {sync(K::Syncing), L::Plain, "Syncing\u2026", "", ""},
      {sync(K::Syncing, 1), L::Plain, "Syncing\u2026", "1 change waiting", ""},
      {sync(K::Syncing, 2), L::Plain, "Syncing\u2026", "2 changes waiting", ""},
      {sync(K::Offline), L::Plain, "Offline", "", ""},
      {sync(K::Offline, 3), L::Accent, "3 waiting", "Offline \u00b7 3 changes waiting", ""},
      {sync(K::Error, 0, "no network"), L::Danger, "Sync failed", "no network", "Retry"},
      {FooterStatus{FooterStatus::Kind::Failed, {}, "Couldn't start syncing: x"}, L::Danger, "Sync failed",
       "Couldn't start syncing: x", "Retry"},
      {FooterStatus{FooterStatus::Kind::LocalOnly, {}, {}}, L::None, "", "Only on this computer", "Turn On Sync"},
  };
  for (const auto& c : cases) {
    const FooterItems items = footer_items(c.status);
    EXPECT_EQ(items.style, c.style) << c.label << c.details;
    EXPECT_EQ(items.label, c.label);
    EXPECT_EQ(items.details, c.details);
    EXPECT_EQ(items.button, c.button);
  }
  EXPECT_EQ(footer_items(FooterStatus{FooterStatus::Kind::LocalOnly, {}, {}}).action,
            actions::Action(actions::Action::ResetLibraryConsent{}));
}

}  // namespace
}  // namespace tolvane::sidebar
