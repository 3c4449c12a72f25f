/*
 * Checks highlights and bookmarks as the store keeps them: a row per verse, an outbox entry for
 * the change and the values its read methods return. Most tests change a mark through the store,
 * then compare the row, the queued payload, the callback count and the revision. Where rows are
 * put in directly by SQL, reload_cache has to run before the store is asked about them. The last
 * test makes writes fail at two points and expects no trace of them.
 */
#include "core/json_tree.h"
#include "core/study/marks.h"

#include <gtest/gtest.h>

#include "core/study/store.h"
#include "tests/core/study/study_support.h"

namespace tolvane::study {
namespace {

using test::exec;
using test::int_of;
using test::TempFolder;
using test::text_of;
using records::HighlightColor;

constexpr books::VerseRef JOHN_3_16{books::BookId(42), 3, 16};
constexpr books::VerseRef JOHN_3_40{books::BookId(42), 3, 40};  // beyond the grid's 36

// Counts how often the store reports a change. The callback keeps a pointer to this object, so it
// must not be moved or copied elsewhere once installed.
struct Counting {
  int calls = 0;
  void install(StudyStore& s) {
    s.on_outbox([this] { ++calls; });
  }
};

TEST(StudyMarks, RecolouringKeepsTheFirstCreationTime) {
  TempFolder dir;
  auto store = test::open_store(dir.db());
  auto& db = store.connection();
  Counting n;
  n.install(store);
  ASSERT_TRUE(store.set_highlight(JOHN_3_16, HighlightColor::Green));
  exec(db, "UPDATE highlights SET created = 1000");  // as if set long ago
  ASSERT_TRUE(store.set_highlight(JOHN_3_16, HighlightColor::Blue));
  EXPECT_EQ(int_of(db, "SELECT COUNT(*) FROM highlights"), 1);
  // The row holds the colour as a number, here 2, while the queued payload spells it out as
  // "blue".
  EXPECT_EQ(int_of(db, "SELECT color FROM highlights"), 2);
  EXPECT_EQ(int_of(db, "SELECT created FROM highlights"), 1000);
  // The payload gives the creation time in milliseconds: 1000 in the row becomes 1000000. It is
  // the time set by hand above, so the second colour did not renew it.
  EXPECT_EQ(text_of(db, "SELECT payload FROM outbox"), "{\"verse\":42003016,\"color\":\"blue\",\"createdAt\":1000000}");
  // The second change rewrote the waiting entry and raised its rev from 0 to 1.
  EXPECT_EQ(int_of(db, "SELECT rev FROM outbox"), 1);
  EXPECT_EQ(store.highlight(JOHN_3_16), HighlightColor::Blue);
  EXPECT_EQ(n.calls, 2);
}

// With no mark to clear there is nothing to store or to send, so neither queue nor callback is
// touched, but readers that watch the revision still see it rise.
TEST(StudyMarks, ClearingNothingWritesNothingButRaisesTheRevision) {
  TempFolder dir;
  auto store = test::open_store(dir.db());
  Counting n;
  n.install(store);
  auto rev = store.revision();
  ASSERT_TRUE(store.set_highlight(JOHN_3_16, std::nullopt));
  EXPECT_EQ(int_of(store.connection(), "SELECT COUNT(*) FROM highlights"), 0);
  EXPECT_EQ(store.pending_changes(), 0u);
  EXPECT_EQ(n.calls, 0);
  EXPECT_EQ(store.revision(), rev + 1);
}

TEST(StudyMarks, ClearedMarkIsRevivedWithANewCreationTime) {
  TempFolder dir;
  auto store = test::open_store(dir.db());
  auto& db = store.connection();
  ASSERT_TRUE(store.set_highlight(JOHN_3_16, HighlightColor::Pink));
  exec(db, "UPDATE highlights SET created = 1000");
  ASSERT_TRUE(store.set_highlight(JOHN_3_16, std::nullopt));
  // Clearing keeps the row and flags it as deleted. The queued payload then has a null colour and
  // no creation time.
  EXPECT_EQ(int_of(db, "SELECT deleted FROM highlights"), 1);
  EXPECT_EQ(text_of(db, "SELECT payload FROM outbox"), "{\"verse\":42003016,\"color\":null}");
  EXPECT_FALSE(store.highlight(JOHN_3_16));
  ASSERT_TRUE(store.set_highlight(JOHN_3_16, HighlightColor::Orange));
  EXPECT_EQ(int_of(db, "SELECT deleted FROM highlights"), 0);
  // The old time of 1000 belonged to the cleared mark. Setting a colour again counts as a new
  // mark, while recolouring a live one keeps its time.
  EXPECT_GT(int_of(db, "SELECT created FROM highlights"), 1000);
}

// The returned value is the state after the call: true when the bookmark was set, false when it
// was removed. A new bookmark has an empty label, and a null label in the payload stands for
// removal.
TEST(StudyMarks, ToggleBookmarkTwice) {
  TempFolder dir;
  auto store = test::open_store(dir.db());
  auto& db = store.connection();
  EXPECT_EQ(store.toggle_bookmark(JOHN_3_16).value(), true);
  ASSERT_NE(store.bookmark(JOHN_3_16), nullptr);
  EXPECT_EQ(store.bookmark(JOHN_3_16)->label, "");
  EXPECT_EQ(store.toggle_bookmark(JOHN_3_16).value(), false);
  EXPECT_EQ(store.bookmark(JOHN_3_16), nullptr);
  EXPECT_EQ(int_of(db, "SELECT deleted FROM bookmarks"), 1);
  EXPECT_EQ(text_of(db, "SELECT payload FROM outbox"), "{\"verse\":42003016,\"label\":null}");
}

TEST(StudyMarks, MarkBeyondTheCanonIsKeptButNotQueued) {
  TempFolder dir;
  auto store = test::open_store(dir.db());
  Counting n;
  n.install(store);
  ASSERT_TRUE(store.set_highlight(JOHN_3_40, HighlightColor::Yellow));
  EXPECT_EQ(store.highlight(JOHN_3_40), HighlightColor::Yellow);
  EXPECT_EQ(store.pending_changes(), 0u);
  EXPECT_EQ(n.calls, 1);  // the row changed
  // And it survives a reload.
  ASSERT_TRUE(store.reload_cache());
  EXPECT_EQ(store.highlight(JOHN_3_40), HighlightColor::Yellow);
}

TEST(StudyMarks, ListingsAreOrdered) {
  TempFolder dir;
  auto store = test::open_store(dir.db());
  auto& db = store.connection();
  const books::VerseRef gen{books::BookId(0), 1, 1}, ps{books::BookId(18), 23, 1}, rev{books::BookId(65), 22, 21};
  // The verse numbers pack book, chapter and verse, so 1001 is book 0, chapter 1, verse 1. They
  // are inserted out of order to show that the listings sort them.
  exec(db, "INSERT INTO highlights(verse, color, created, updated) VALUES (65022021, 0, 50, 50), "
           "(18023001, 1, 50, 50), (1001, 2, 10, 10)");
  exec(db, "INSERT INTO bookmarks(verse, label, created, updated) VALUES (65022021, 'z', 1, 1), (1001, 'a', 2, 2)");
  ASSERT_TRUE(store.reload_cache());
  auto all = store.highlights();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].first, gen);
  EXPECT_EQ(all[2].first, rev);
  // The marks at 50 come before the one at 10. Two share that time, so the lower number 18023001
  // goes before 65022021.
  auto newest = store.highlights_newest_first();
  EXPECT_EQ(newest, (std::vector<books::VerseRef>{ps, rev, gen}));  // same second: by verse
  auto bm = store.bookmarks();
  ASSERT_EQ(bm.size(), 2u);
  EXPECT_EQ(bm[0].first, gen);
  EXPECT_EQ(bm[1].second.label, "z");
}

TEST(StudyMarks, FailedWriteChangesNothing) {
  TempFolder dir;
  auto store = test::open_store(dir.db());
  Counting n;
  n.install(store);
  // Another connection holds the write lock past our busy time-out.
  auto other = test::raw_connection(dir.db());
  exec(other, "PRAGMA busy_timeout = 0");
  // Ten milliseconds keep the test short: the store's write gives up almost at once instead of
  // waiting for the lock.
  exec(store.connection(), "PRAGMA busy_timeout = 10");
  // BEGIN IMMEDIATE takes the write lock straight away, without a write having to follow.
  exec(other, "BEGIN IMMEDIATE");
  auto rev = store.revision();
  EXPECT_FALSE(store.set_highlight(JOHN_3_16, HighlightColor::Green));
  // Frees the lock, so that the second failure below has a different cause.
  exec(other, "ROLLBACK");
  EXPECT_FALSE(store.highlight(JOHN_3_16));
  EXPECT_EQ(store.revision(), rev);
  EXPECT_EQ(n.calls, 0);
  EXPECT_FALSE(store.connection().in_transaction());

  // A failure after the row was written takes the row back with it.
  exec(store.connection(), "ALTER TABLE outbox RENAME TO outbox_gone");
  // The highlight row can be written, but queuing then fails for want of the table. Both steps
  // share a transaction, so the row must be rolled back and the value read from the store must
  // stay unset.
  EXPECT_FALSE(store.set_highlight(JOHN_3_16, HighlightColor::Green));
  EXPECT_EQ(int_of(store.connection(), "SELECT COUNT(*) FROM highlights"), 0);
  EXPECT_FALSE(store.highlight(JOHN_3_16));
  EXPECT_FALSE(store.connection().in_transaction());
}

}  // namespace
}  // namespace tolvane::study
