/*
 * Covers reading sessions, plans and display preferences through the store and its database.
 * Sessions are keyed by their start time, and the reader passes over rows it cannot represent
 * rather than failing. Reading history has a revision counter of its own. Preferences live in a
 * single row shared by reading settings and appearance, so setting one half must keep the other,
 * and only a real change is queued for sending.
 */
#include <gtest/gtest.h>

#include "core/study/store.h"
#include "tests/core/study/study_support.h"

namespace tolvane::study {
namespace {

using test::exec;
using test::int_of;
using test::TempFolder;
using test::text_of;

TEST(StudyReading, SameStartUpdatesTheSession) {
  TempFolder dir;
  auto store = test::open_store(dir.db());
  ASSERT_TRUE(store.record_reading({"kjv", 1000, 30, books::BookId(42), 3, 10, 36}));
  // The equal start, 1000, makes this an update. Translation, seconds and the last two numbers are
  // replaced, but book and chapter stay John 3 from the first call, not Genesis 1.
  ASSERT_TRUE(store.record_reading({"web", 1000, 60, books::BookId(0), 1, 20, 31}));
  auto got = store.reading_since(0);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], (ReadingSession{"web", 1000, 60, books::BookId(42), 3, 20, 31}));
  // The table holds a three-letter book code, not the zero-based id.
  EXPECT_EQ(text_of(store.connection(), "SELECT book FROM reading"), "JHN");
}

TEST(StudyReading, EveryHistoryChangeMovesTheReadingRevision) {
  TempFolder dir;
  auto store = test::open_store(dir.db());
  std::uint64_t seen = store.reading_revision();
  // Also takes the current value as the new baseline, so each check covers only the step since the
  // last one. The comparison must come before the assignment.
  auto moved = [&] {
    const bool m = store.reading_revision() != seen;
    seen = store.reading_revision();
    return m;
  };
  ASSERT_TRUE(store.record_reading({"kjv", 1000, 30, books::BookId(42), 3, 10, 36}));
  EXPECT_TRUE(moved());
  ASSERT_TRUE(store.record_reading({"kjv", 1000, 40, books::BookId(42), 3, 12, 36}));  // the same session, longer
  EXPECT_TRUE(moved());
  ASSERT_TRUE(store.clear_reading(0));
  EXPECT_TRUE(moved());
  // Another connection's write is seen at the next reload.
  exec(store.connection(), "INSERT INTO reading VALUES (10, 'GEN', 1, 'kjv', 5, 3, 31)");
  ASSERT_TRUE(store.reload_cache());
  EXPECT_TRUE(moved());
}

TEST(StudyReading, RowsThatDoNotReadAreSkipped) {
  TempFolder dir;
  auto store = test::open_store(dir.db());
  auto& db = store.connection();
  // Two of the eight rows read: ' gen ', with spaces and case ignored, and the one with 4294967295
  // seconds, the largest unsigned 32-bit value. Passed over are an unknown book, a negative start
  // or duration, 4294967296 seconds, and a 256 as chapter or in the column after the seconds, one
  // more than 8 bits can hold.
  exec(db, "INSERT INTO reading VALUES (10, ' gen ', 1, 'kjv', 5, 3, 31), (20, 'XYZ', 1, 'kjv', 5, 3, 31), "
           "(-5, 'GEN', 1, 'kjv', 5, 3, 31), (30, 'EXO', 256, 'kjv', 5, 3, 31), "
           "(40, 'EXO', 1, 'kjv', 4294967296, 3, 31), (50, 'EXO', 1, 'kjv', 5, 256, 31), "
           "(60, 'EXO', 1, 'kjv', -1, 3, 31), (70, 'Rev', 22, 'kjv', 4294967295, 21, 21)");
  auto got = store.reading_since(0);
  ASSERT_EQ(got.size(), 2u);
  // The newest start comes first, 70 before 10; asking from 15 on leaves only 70.
  EXPECT_EQ(got[0].started, 70);
  EXPECT_EQ(got[0].book, books::BookId(65));
  EXPECT_EQ(got[0].seconds, 4294967295u);
  EXPECT_EQ(got[1].started, 10);
  EXPECT_EQ(got[1].book, books::BookId(0));
  EXPECT_EQ(store.reading_since(15).size(), 1u);
  // Clearing reaches the rows the reader skips.
  ASSERT_TRUE(store.clear_reading(0));
  EXPECT_EQ(int_of(db, "SELECT COUNT(*) FROM reading"), 1);  // only the negative start is left
}

TEST(StudyReading, PlansAndTheirReadMarks) {
  TempFolder dir;
  auto store = test::open_store(dir.db());
  auto& db = store.connection();
  exec(db, "INSERT INTO plans VALUES ('m', 100, NULL), ('y', 200, 300)");
  exec(db, "INSERT INTO plan_reads VALUES ('m', 1, 0, 5), ('m', 1, 1, 5), ('m', 70000, 0, 5), ('y', 2, 0, 5)");
  auto plans = store.plans();
  ASSERT_EQ(plans.size(), 2u);
  // The later start comes first (200 before 100), and a NULL finish reads as no value.
  EXPECT_EQ(plans[0].id, "y");
  EXPECT_EQ(plans[0].finished, 300);
  EXPECT_FALSE(plans[1].finished);
  // The mark numbered 70000 is dropped without an error, and plan y's mark does not show up under
  // m.
  EXPECT_EQ(store.plan_reads("m"), (std::set<PlanRead>{{1, 0}, {1, 1}}));
  EXPECT_TRUE(store.plan_reads("none").empty());
}

TEST(StudyPreferences, UnchangedValuesWriteNothing) {
  TempFolder dir;
  auto store = test::open_store(dir.db());
  int calls = 0;
  store.on_outbox([&] { ++calls; });
  // These values equal what a store without a preferences row already reports, so no row is made
  // and nothing is queued.
  ASSERT_TRUE(store.set_appearance(records::Scheme::System, records::Theme::Tolvane));
  EXPECT_EQ(int_of(store.connection(), "SELECT COUNT(*) FROM preferences"), 0);
  EXPECT_EQ(store.pending_changes(), 0u);
  EXPECT_EQ(calls, 0);

  records::Reading r{"kjv", 100, 150, 32, false, true, true, true, true, false, {"Promises"}};
  ASSERT_TRUE(store.set_reading(r));
  auto rev = store.revision();
  ASSERT_TRUE(store.set_reading(r));
  // Unlike set_note, saving equal settings leaves the revision alone.
  EXPECT_EQ(store.revision(), rev);
  EXPECT_EQ(calls, 1);
}

TEST(StudyPreferences, ReadingAndAppearanceShareOneRow) {
  TempFolder dir;
  auto store = test::open_store(dir.db());
  auto& db = store.connection();
  exec(db, "INSERT INTO items(uid, kind, created, updated, record) VALUES ('x', 'note', 1, 1, '{}')");
  records::Reading r{"web", 120, 150, 32, true, false, true, true, false, false, {}};
  ASSERT_TRUE(store.set_reading(r));
  // Saving only the reading settings creates the row with the default scheme and theme.
  EXPECT_EQ(text_of(db, "SELECT scheme || '/' || theme FROM preferences WHERE uid = 'preferences'"), "system/tolvane");
  exec(db, "UPDATE preferences SET seq = 6");
  ASSERT_TRUE(store.set_appearance(records::Scheme::Dark, records::Theme::Forest));
  EXPECT_EQ(text_of(db, "SELECT scheme || '/' || theme FROM preferences"), "dark/forest");
  // Changing the appearance must leave the stored reading settings as they were.
  EXPECT_EQ(text_of(db, "SELECT reading FROM preferences"), r.to_json());
  EXPECT_EQ(int_of(db, "SELECT COUNT(*) FROM outbox WHERE kind = 'preferences' AND key = 'preferences'"), 1);
  // The two saves share one outbox row, which goes from rev 0 to 1.
  EXPECT_EQ(int_of(db, "SELECT rev FROM outbox"), 1);
  EXPECT_EQ(int_of(db, "SELECT base_seq FROM outbox"), 0);  // first queued before the server knew it
  EXPECT_EQ(store.scheme(), records::Scheme::Dark);
  // A second store reads the same row back.
  auto again = test::open_store(dir.db());
  EXPECT_EQ(again.theme(), records::Theme::Forest);
  EXPECT_EQ(again.reading(), r);
}

}  // namespace
}  // namespace tolvane::study
