/*
 * Drives the reading tracker with hand-made frame times and a wall clock the test controls, then
 * compares the rows that reach the study store. The two clocks are separate: frame times decide
 * how many seconds a session gains, while the wall clock supplies its start. Frames for one
 * chapter and translation build up one session in memory, which is written at intervals, when the
 * chapter or translation changes, or on finish. Starts also keep stored rows apart, so several
 * tests check that two sessions do not share one.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/reader/tracker.h"
#include "core/scripture/builder.h"
#include "tests/core/study/study_support.h"

namespace tolvane::reading {
namespace {

// Books count from 0, so Genesis is 0 and John is 42.
constexpr books::BookId JOHN{42};
const books::ChapterIdx JOHN_3 = *books::ChapterIdx::make(JOHN, 3);
const books::ChapterIdx JOHN_4 = *books::ChapterIdx::make(JOHN, 4);

// The built-in translations plus "rows": John 3 with verse 1 and a last
// row that holds verses 2-3, and nothing else.
const library::Library& shared_library() {
  // The folder is declared before the library so that it is destroyed after it. Both are static:
  // the install runs once and the tests share the result.
  static test::TempFolder dir;
  static library::Library lib = [] {
    auto lib = library::Library::open(dir.path(), library::no_change());
    model::TranslationMeta meta;
    meta.id = "rows";
    meta.abbrev = "ROW";
    meta.name = "Rows";
    model::TranslationBuilder b(std::move(meta));
    b.begin_book(JOHN);
    b.begin_chapter(3);
    b.begin_verse(1, 1);
    b.text("One.");
    b.begin_verse(2, 3);
    b.text("Two and three.");
    auto id = lib.install(import::Imported{std::move(b).finish(), {}, {}, {}});
    EXPECT_TRUE(id && *id == "rows");
    return lib;
  }();
  return lib;
}

class TrackerTest : public ::testing::Test {
 protected:
  test::TempFolder dir_;
  // The store lives in dir_, so dir_ has to be declared first: members are built in this order and
  // destroyed in reverse.
  study::StudyStore store_ = test::open_store(dir_.db());
  std::int64_t wall_ = 1000;
  // The clock reads wall_ through this, so a test moves the time for later sessions by assigning
  // wall_.
  Tracker tracker_{[this] { return wall_; }};

  void tick(double now, books::ChapterIdx chapter = JOHN_3, std::uint8_t verse = 1, std::string_view tr = "kjv",
            bool focused = true) {
    tracker_.tick(focused, chapter, verse, tr, now, shared_library(), store_);
  }
  // Focused frames every `step` seconds from `from` to `to`, both included.
  void read(double from, double to, books::ChapterIdx chapter = JOHN_3, std::string_view tr = "kjv",
            double step = 0.5) {
    // Times are multiplied out from the start rather than summed, so rounding errors do not pile
    // up. 0 to 7.5 gives 16 frames.
    for (int i = 0; from + i * step <= to; ++i) tick(from + i * step, chapter, 1, tr);
  }
  // Newest start first.
  std::vector<study::ReadingSession> rows() { return store_.reading_since(0); }
  std::int64_t row_count() { return test::int_of(store_.connection(), "SELECT COUNT(*) FROM reading"); }
};

TEST_F(TrackerTest, KeepsASessionFromEightSecondsWithItsSecondsTruncated) {
  struct Case {
    double last_frame;
    bool kept;
    std::uint32_t seconds;
  };
  // Eight seconds is the smallest length kept, and fractions are cut, not rounded: 7.9 is dropped,
  // 12.6 is stored as 12 and 19.9 as 19. The largest case stays under 20 so that no periodic write
  // comes before the session ends.
  const Case cases[] = {{7.0, false, 0}, {7.9, false, 0}, {8.0, true, 8}, {12.6, true, 12}, {19.9, true, 19}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.last_frame);
    test::TempFolder dir;
    auto store = test::open_store(dir.db());
    Tracker tracker([] { return std::int64_t{1000}; });
    double t = 0;
    // These frames stop short of last_frame, and the extra tick below lands on it exactly. For
    // 12.6 that is 0 to 12.5, then 12.6.
    for (; t < c.last_frame; t += 0.5) tracker.tick(true, JOHN_3, 1, "kjv", t, shared_library(), store);
    tracker.tick(true, JOHN_3, 1, "kjv", c.last_frame, shared_library(), store);
    EXPECT_TRUE(store.reading_since(0).empty()) << "written before the session ended";
    // A new chapter ends the session. The half second before this frame goes to John 4, so the
    // seconds stored for John 3 do not grow.
    tracker.tick(true, JOHN_4, 1, "kjv", c.last_frame + 0.5, shared_library(), store);
    auto got = store.reading_since(0);
    if (!c.kept) {
      EXPECT_TRUE(got.empty());
      continue;
    }
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], (study::ReadingSession{"kjv", 1000, c.seconds, JOHN, 3, 1, 36}));
    // The column holds the book's text code, not the index 42.
    EXPECT_EQ(test::text_of(store.connection(), "SELECT book FROM reading"), "JHN");
  }
}

TEST_F(TrackerTest, CountsOnlyFocusedFramesWithoutLongPauses) {
  struct Frame {
    bool focused;
    double now;
  };
  struct Case {
    const char* what;
    std::vector<Frame> frames;
    double active;
  };
  // A gap counts if the frame that ends it is focused and the gap is above 0 and below 120
  // seconds. It is measured from the previous frame, focused or not: after the unfocused one at 5,
  // focus at 6 adds 1, not 6. A step back still moves the reference, so 10, 10, 5, 6 adds nothing
  // twice and then 1.
  const Case cases[] = {
      {"unfocused frames", {{true, 0}, {false, 5}, {false, 10}}, 0},
      {"the first focused frame after them", {{true, 0}, {false, 5}, {true, 6}}, 1},
      {"a gap of two minutes", {{true, 0}, {true, 120}}, 0},
      {"a gap just under", {{true, 0}, {true, 119.5}}, 119.5},
      {"zero and negative gaps", {{true, 10}, {true, 10}, {true, 5}, {true, 6}}, 1},
      {"after a long pause", {{true, 0}, {true, 500}, {true, 501.5}}, 1.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Tracker tracker([] { return std::int64_t{1000}; });
    for (auto f : c.frames) tracker.tick(f.focused, JOHN_3, 1, "kjv", f.now, shared_library(), store_);
    EXPECT_DOUBLE_EQ(tracker.active, c.active);
  }
}

TEST_F(TrackerTest, TheGapBeforeTheFirstFrameOfANewChapterCountsForIt) {
  read(0, 10);
  // The session for John 4 opens with the 3 seconds from 10 to 13, and John 3 keeps its 10.
  tick(13, JOHN_4);
  EXPECT_DOUBLE_EQ(tracker_.active, 3);
  ASSERT_EQ(rows().size(), 1u);
  EXPECT_EQ(rows()[0].seconds, 10u);
}

TEST_F(TrackerTest, SwitchingTheTranslationOpensANewSession) {
  read(0, 10, JOHN_3, "kjv");
  // The same wall-clock second: the new session still gets a row of its own.
  read(10.5, 20, JOHN_3, "web");
  // The web session has 10 active seconds, too few for a periodic write, so finish has to store
  // it.
  tracker_.finish(store_);
  auto got = rows();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1], (study::ReadingSession{"kjv", 1000, 10, JOHN, 3, 1, 36}));
  // The 0.5 second gap plus 9.5 seconds of frames make 10. The start moves to 1001 because the kjv
  // row already holds 1000.
  EXPECT_EQ(got[0], (study::ReadingSession{"web", 1001, 10, JOHN, 3, 1, 36}));
}

TEST_F(TrackerTest, AClearThatCoversTheOpenSessionStartsANewOne) {
  struct Case {
    const char* what;
    std::int64_t since;  // the clear's start; the session began at 1000
    bool covers;
  };
  const Case cases[] = {{"cleared from before it", 900, true},
                        {"cleared from its start", 1000, true},
                        {"cleared after it began", 1001, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempFolder dir;
    auto store = test::open_store(dir.db());
    std::int64_t wall = 1000;
    Tracker tracker([&wall] { return wall; });
    // 100 seconds are long enough for periodic writes, so the open session already has a row when
    // the clear comes.
    for (double t = 0; t <= 100; t += 0.5) tracker.tick(true, JOHN_3, 5, "kjv", t, shared_library(), store);
    ASSERT_EQ(store.reading_since(0).size(), 1u);
    ASSERT_TRUE(store.clear_reading(c.since));
    wall = 1100;
    // The tracker has to be told separately: it holds the session in memory, and a later write
    // would put the cleared reading back. The wall clock is moved to 1100 first because a covered
    // session takes its new start from it.
    tracker.cleared(c.since, 100, store);
    for (double t = 100.5; t <= 130; t += 0.5) tracker.tick(true, JOHN_3, 2, "kjv", t, shared_library(), store);
    tracker.finish(store);
    const auto got = store.reading_since(0);
    ASSERT_EQ(got.size(), 1u);
    if (c.covers) {
      // Only the reading after the clear, from its own start.
      EXPECT_EQ(got[0], (study::ReadingSession{"kjv", 1100, 30, JOHN, 3, 2, 36}));
    } else {
      // A clear from 1001 leaves a session begun at 1000 alone: its seconds run on to 130, and
      // furthest stays at 5 although the later frames show verse 2.
      EXPECT_EQ(got[0], (study::ReadingSession{"kjv", 1000, 130, JOHN, 3, 5, 36}));
    }
  }
}

TEST_F(TrackerTest, FurthestNeverDecreases) {
  const std::uint8_t verses[] = {5, 12, 3, 1, 9};
  double t = 0;
  // The frames fall at 2, 4, 6, 8 and 10. The first opens the session, so four gaps of 2 make 8
  // seconds, just enough for finish to keep the row.
  for (auto v : verses) tick(t += 2, JOHN_3, v);
  ASSERT_TRUE(tracker_.session);
  EXPECT_EQ(tracker_.session->furthest, 12);
  tracker_.finish(store_);
  ASSERT_EQ(rows().size(), 1u);
  EXPECT_EQ(rows()[0].furthest, 12);
}

TEST_F(TrackerTest, ALongSessionIsWrittenEveryTwentySecondsIntoOneRow) {
  // (frame time, stored seconds) whenever the stored row changes.
  std::vector<std::pair<int, std::int64_t>> writes;
  // Matches what is read while the table is still empty, so the list begins with the first real
  // write and not with frame 0.
  std::int64_t last = -1;
  for (int t = 0; t <= 63; ++t) {
    tick(t);
    auto seconds = test::int_of(store_.connection(), "SELECT seconds FROM reading");
    if (seconds != last) writes.emplace_back(t, seconds);
    last = seconds;
    ASSERT_LE(row_count(), 1);
  }
  // A write needs more than 20 seconds since the last one, so with frames a second apart it comes
  // at 21, 42 and 63.
  EXPECT_EQ(writes, (std::vector<std::pair<int, std::int64_t>>{{21, 21}, {42, 42}, {63, 63}}));
  tick(63.5, JOHN_3, 30);  // not saved by itself
  tick(64, JOHN_4);
  auto got = rows();
  ASSERT_EQ(got.size(), 1u);
  // Ending the session stores the verse 30 that no periodic write had caught, and 63.5 seconds are
  // cut to 63.
  EXPECT_EQ(got[0], (study::ReadingSession{"kjv", 1000, 63, JOHN, 3, 30, 36}));
}

TEST_F(TrackerTest, VersesIsTheChaptersHighestVerseNumber) {
  struct Case {
    const char* translation;
    books::ChapterIdx chapter;
    std::uint8_t verses;
  };
  const Case cases[] = {
      {"kjv", JOHN_3, 36},
      {"rows", JOHN_3, 3},   // the end of the last row's range
      {"rows", JOHN_4, 0},   // no rows in the chapter
      {"nope", JOHN_3, 0},   // not installed
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.translation);
    Tracker tracker([] { return std::int64_t{1000}; });
    // The session exists from its first frame, with the verse count already filled in. A count of
    // 0 does not keep it from opening.
    tracker.tick(true, c.chapter, 1, c.translation, 0, shared_library(), store_);
    ASSERT_TRUE(tracker.session);
    EXPECT_EQ(tracker.session->verses, c.verses);
    EXPECT_EQ(tracker.session->translation, c.translation);
  }
}

TEST_F(TrackerTest, FinishWritesAnActiveSessionAndDropsIt) {
  // 7.5 seconds are under the limit of 8, so finish drops the session without a row.
  read(0, 7.5);
  tracker_.finish(store_);
  EXPECT_FALSE(tracker_.session);
  EXPECT_EQ(row_count(), 0);

  // The tracker can be used again after finish. The time between 7.5 and 300 is not counted, and
  // 8.5 active seconds are stored as 8.
  read(300, 308.5);
  tracker_.finish(store_);
  EXPECT_FALSE(tracker_.session);
  ASSERT_EQ(rows().size(), 1u);
  EXPECT_EQ(rows()[0].seconds, 8u);
}

TEST_F(TrackerTest, AFailedWriteIsQuietAndTriedAgainLater) {
  auto& db = store_.connection();
  // Makes inserts and updates on the table fail while reads still work.
  test::exec(db,
             "CREATE TRIGGER no_insert BEFORE INSERT ON reading BEGIN SELECT RAISE(ABORT, 'locked'); END;"
             "CREATE TRIGGER no_update BEFORE UPDATE ON reading BEGIN SELECT RAISE(ABORT, 'locked'); END;");
  read(0, 21);  // the attempt at 20.5 s fails
  EXPECT_EQ(row_count(), 0);
  // The failed write must leave the session in memory, or its first 21 seconds would be lost.
  ASSERT_TRUE(tracker_.session);
  test::exec(db, "DROP TRIGGER no_insert; DROP TRIGGER no_update;");
  read(21.5, 42);  // the next one, at 41 s, goes through
  ASSERT_EQ(rows().size(), 1u);
  EXPECT_EQ(rows()[0].started, 1000);
  // The retry waits for the next interval and then writes the whole session. The second after 41
  // is not stored yet.
  EXPECT_EQ(rows()[0].seconds, 41u);
}

TEST_F(TrackerTest, AClockSteppedBackDoesNotOverwriteStoredSessions) {
  // Rows of an earlier run at 1000 and 1001; this run's clock reads 1000.
  const study::ReadingSession earlier[] = {{"web", 1000, 30, books::BookId(0), 1, 31, 31},
                                           {"asv", 1001, 40, books::BookId(1), 2, 25, 25}};
  for (const auto& s : earlier) ASSERT_TRUE(store_.record_reading(s));
  read(0, 10, JOHN_3);
  // The clock steps further back for the next session.
  wall_ = 990;
  read(10.5, 20, JOHN_4);
  tracker_.finish(store_);
  auto got = rows();
  ASSERT_EQ(got.size(), 4u);
  // A start is placed after the newest stored one when the clock is not past it. The clock's 990
  // is free, yet this session gets 1003 because 1002 was the newest; the one before it read 1000
  // and got 1002.
  EXPECT_EQ(got[0], (study::ReadingSession{"kjv", 1003, 10, JOHN, 4, 1, 54}));
  EXPECT_EQ(got[1], (study::ReadingSession{"kjv", 1002, 10, JOHN, 3, 1, 36}));
  EXPECT_EQ(got[2], earlier[1]);
  EXPECT_EQ(got[3], earlier[0]);
}

TEST_F(TrackerTest, AClockBefore1970StartsAtZero) {
  // A negative clock is raised to 0. rows() asks for starts from 0 on, so a negative start would
  // not be found here.
  wall_ = -5000;
  read(0, 10);
  tracker_.finish(store_);
  ASSERT_EQ(rows().size(), 1u);
  EXPECT_EQ(rows()[0].started, 0);
}

}  // namespace
}  // namespace tolvane::reading
