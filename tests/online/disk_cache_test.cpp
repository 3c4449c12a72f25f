/*
 * Checks the SQLite cache of online chapters against the storage terms of different translations.
 * Each test opens a new database in its own temporary folder with a clock it controls, stores
 * chapters of a chosen verse count and looks at what is left. A policy limits the total verses,
 * the age and the share of a book, and the cache makes room by dropping the oldest chapters first.
 */
#include "core/online/disk_cache.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "core/online/http.h"
#include "core/scripture/builder.h"
#include "tests/online/support.h"

namespace tolvane::online {
namespace {

namespace fs = std::filesystem;

// The third value is the longest age in seconds: 2,592,000 is 30 days of 86,400. The last one
// selects the book rule, where 1 keeps at most half of a book and 2 never a whole one.
const Policy ESV{Duration{1, 50'000'000}, 500, 2'592'000, 1};
const Policy NLT{Duration{}, 500, 2'592'000, 2};
const Policy NET{Duration{1, 0}, 31'102, 2'592'000, 0};

books::ChapterIdx ch(std::uint8_t book, std::uint8_t chapter) {
  return *books::ChapterIdx::make(books::BookId(book), chapter);
}

using test::chapter_of;

struct Fixture : ::testing::Test {
  // A random name keeps tests that run side by side out of each other's database.
  fs::path dir = fs::temp_directory_path() / ("disk-cache-" + random_id());
  std::shared_ptr<test::FakeClock> clock = std::make_shared<test::FakeClock>();
  std::shared_ptr<DiskCache> cache;
  void SetUp() override {
    // Neither folder exists yet, so opening the cache has to create them.
    auto opened = DiskCache::open(dir / "sub" / "online-cache.sqlite", clock);
    ASSERT_TRUE(opened) << opened.error().full();
    cache = *opened;
  }
  void TearDown() override {
    // The cache is released before its folder is deleted, so the database isn't still held by the
    // fixture.
    cache.reset();
    fs::remove_all(dir);
  }
  void put(books::ChapterIdx c, std::uint32_t verses, const Policy& p, std::string_view id = "t") {
    // Success here doesn't mean the chapter was kept: one that the terms rule out is skipped
    // without an error.
    ASSERT_TRUE(cache->put(id, c, chapter_of(c, verses), std::nullopt, p));
  }
};

TEST_F(Fixture, StoresAndReadsBackWithTheToken) {
  const auto john3 = ch(42, 3);
  ASSERT_TRUE(cache->put("t", john3, chapter_of(john3, 36), "tok", NET));
  auto got = cache->get("t", john3, NET);
  ASSERT_TRUE(got && *got);
  EXPECT_EQ((*got)->translation.verse_count(), 36u);
  EXPECT_EQ((*got)->usage_token, "tok");
  EXPECT_EQ(cache->stored_verses("t"), 36u);
  EXPECT_EQ(cache->stored_verses("other"), 0u);
  // A chapter that isn't cached is a successful result holding nothing, so callers can tell a miss
  // from a database failure.
  auto none = cache->get("other", john3, NET);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  ASSERT_TRUE(cache->clear("t"));
  EXPECT_EQ(cache->stored_verses("t"), 0u);
}

TEST_F(Fixture, NewChaptersAloneOutsideTheTermsAreNotStored) {
  put(ch(56, 1), 25, ESV);   // Philemon is one chapter: half the book at most
  put(ch(30, 1), 21, NLT);   // Obadiah: never a whole book
  // 176 verses are under both the cap of 500 and half of Psalms, so this is the only chapter kept.
  put(ch(18, 119), 176, ESV);
  Policy tiny = NET;
  tiny.verse_cap = 100;
  put(ch(0, 1), 101, tiny);  // more than the cap
  EXPECT_EQ(cache->stored_verses("t"), 176u);
}

TEST_F(Fixture, EvictsOldestUntilTheBookRuleHolds) {
  // Ruth has 85 verses in 4 chapters; ESV keeps at most half of a book.
  put(ch(0, 1), 31, ESV);   // Genesis 1, oldest
  put(ch(7, 1), 22, ESV);
  put(ch(7, 2), 23, ESV);   // 45 of 85 verses: Genesis 1 goes first, then Ruth 1
  // Eviction goes by age alone, so Genesis 1 is lost although it does nothing for Ruth's share.
  // Half of 85 is 42.5, and after Ruth 1 goes only 23 verses remain.
  EXPECT_EQ(cache->chapters("t", ESV), (std::vector<books::ChapterIdx>{ch(7, 2)}));
}

TEST_F(Fixture, EvictsUntilNoBookIsWhole) {
  put(ch(0, 1), 31, NLT);   // Genesis 1, oldest of all
  put(ch(7, 1), 22, NLT);
  put(ch(7, 2), 23, NLT);
  put(ch(7, 3), 18, NLT);
  put(ch(7, 4), 22, NLT);   // the whole of Ruth: oldest rows go until one of Ruth's does
  // The list runs from newest to oldest. The total of 116 verses is far below the cap, so the book
  // rule alone forces the eviction.
  EXPECT_EQ(cache->chapters("t", NLT), (std::vector<books::ChapterIdx>{ch(7, 4), ch(7, 3), ch(7, 2)}));
}

TEST_F(Fixture, EvictsUntilTheTotalFitsButKeepsTheNewChapter) {
  put(ch(0, 1), 200, NET);
  put(ch(0, 2), 200, NET);
  Policy small = NET;
  small.verse_cap = 450;
  // With this chapter the total is 700. Dropping Genesis 1 leaves 500, still over 450, so Genesis
  // 2 goes too and 300 remain.
  put(ch(0, 3), 300, small);
  EXPECT_EQ(cache->chapters("t", small), (std::vector<books::ChapterIdx>{ch(0, 3)}));
  put(ch(1, 1), 10, NET, "other");
  EXPECT_EQ(cache->stored_verses("other"), 10u);  // translations never evict each other
}

TEST_F(Fixture, StaleChaptersGoOnTheNextRead) {
  Policy month = NET;
  put(ch(0, 1), 31, month);
  clock->set_unix(clock->unix_secs() + 1);
  put(ch(0, 2), 25, month);
  clock->set_unix(clock->unix_secs() + 2'592'000);  // exactly 30 days after the second
  // The first chapter is now 2,592,001 seconds old and the second 2,592,000. An age equal to the
  // limit is still allowed.
  EXPECT_EQ(cache->chapters("t", month), (std::vector<books::ChapterIdx>{ch(0, 2)}));
  auto old = cache->get("t", ch(0, 1), month);
  ASSERT_TRUE(old);
  EXPECT_FALSE(*old);
  // The stale row has been deleted, not just hidden, so its 31 verses no longer count.
  EXPECT_EQ(cache->stored_verses("t"), 25u);
}

TEST_F(Fixture, SameSecondOrderIsInsertionOrder) {
  put(ch(0, 1), 1, NET);
  put(ch(0, 2), 1, NET);
  put(ch(0, 3), 1, NET);
  // The clock hasn't moved, so time can't order these rows. Storing a chapter again must give it a
  // new place at the end.
  put(ch(0, 1), 1, NET);  // stored again: the newest
  EXPECT_EQ(cache->chapters("t", NET), (std::vector<books::ChapterIdx>{ch(0, 1), ch(0, 3), ch(0, 2)}));
}

}  // namespace
}  // namespace tolvane::online
