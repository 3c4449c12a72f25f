/*
 * Checks the queue of changes waiting to be sent: one outbox row per kind and key, which later
 * changes update in place. The tests call the queueing functions directly on the store's
 * connection, after putting any needed source rows in with raw SQL, and then read the outbox back.
 * base_seq records the sequence number a record had when it was first queued, and is 0 when there
 * is no source row.
 */
#include "core/json_tree.h"
#include "core/study/outbox.h"

#include <gtest/gtest.h>

#include "core/study/store.h"
#include "tests/core/study/study_support.h"

namespace tolvane::study {
namespace {

using test::exec;
using test::int_of;
using test::TempFolder;
using test::text_of;

// Filled by position in row(), so the fields, the selected columns and the returned values must
// keep one order.
struct Row {
  std::int64_t id, rev, attempts, next_at, base_seq, created;
  std::optional<std::string> payload, last_error;
};

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. Only the first row
// of the kind is read.
Row row(Connection& db, std::string_view kind) {
  auto stmt = db.prepare(
      "SELECT id, rev, attempts, next_at, base_seq, created, payload, last_error FROM outbox WHERE kind = ?1");
  EXPECT_TRUE(stmt);
  stmt->bind(1, kind);
  auto got = stmt->step();
  EXPECT_TRUE(got && *got) << kind;
  return {stmt->integer(0), stmt->integer(1),     stmt->integer(2),      stmt->integer(3),
          stmt->integer(4), stmt->integer(5),     stmt->optional_text(6), stmt->optional_text(7)};
}

TEST(StudyOutbox, RepeatedChangesFoldIntoOneDueRow) {
  TempFolder dir;
  auto store = test::open_store(dir.db());
  auto& db = store.connection();
  exec(db, "INSERT INTO items(uid, kind, seq, created, updated, record) VALUES ('n1', 'note', 9, 1, 1, '{}')");
  exec(db, "INSERT INTO highlights(verse, color, created, updated, seq) VALUES (43003016, 1, 77, 77, 4)");

  ASSERT_TRUE(enqueue_outbox(db, Kind::Note, "n1", 100));
  ASSERT_TRUE(enqueue_outbox_payload(db, Kind::Source, "s1", json::Ordered{{"title", "A"}}));
  ASSERT_TRUE(queue_verse_change(db, Kind::Highlight, 43003016, "green", 100));
  // A failed send waits for a later retry.
  exec(db, "UPDATE outbox SET attempts = 3, last_error = 'offline', next_at = 99999999999999");
  // The note's seq moves from 9 to 12 while its change waits; the folded row must still carry 9.
  exec(db, "UPDATE items SET seq = 12");
  ASSERT_TRUE(enqueue_outbox(db, Kind::Note, "n1", 200));
  ASSERT_TRUE(enqueue_outbox_payload(db, Kind::Source, "s1", json::Ordered{{"title", "B"}}));
  ASSERT_TRUE(queue_verse_change(db, Kind::Highlight, 43003016, "blue", 200));

  EXPECT_EQ(int_of(db, "SELECT COUNT(*) FROM outbox"), 3);
  Row note = row(db, "note"), source = row(db, "source"), hl = row(db, "highlight");
  EXPECT_EQ(note.id, 1);
  EXPECT_EQ(source.id, 2);
  EXPECT_EQ(hl.id, 3);
  // Folding raises rev from 0 to 1 and drops the retry delay, so a record that changed again is
  // due at once instead of waiting out an old failure.
  for (const Row* r : {&note, &source, &hl}) {
    EXPECT_EQ(r->rev, 1);
    EXPECT_EQ(r->attempts, 0);
    EXPECT_EQ(r->next_at, 0);
    EXPECT_FALSE(r->last_error);
  }
  EXPECT_EQ(note.payload, "{}");
  EXPECT_EQ(note.base_seq, 9);  // the first insertion's
  EXPECT_EQ(note.created, 100);
  EXPECT_EQ(source.payload, "{\"title\":\"B\"}");
  EXPECT_EQ(source.base_seq, 0);
  // The colour comes from the call, while createdAt comes from the highlight's row, multiplied by
  // 1000: 77 becomes 77000.
  EXPECT_EQ(hl.payload, "{\"verse\":43003016,\"color\":\"blue\",\"createdAt\":77000}");
  EXPECT_EQ(hl.base_seq, 4);
  EXPECT_EQ(hl.created, 100);
}

TEST(StudyOutbox, VerseChangesOutsideTheCanonAndRemovals) {
  TempFolder dir;
  auto store = test::open_store(dir.db());
  auto& db = store.connection();
  // Verse numbers here count books from one, so 43 is John, whereas item anchors count from zero.
  // Verse 40 is dropped without an error.
  ASSERT_TRUE(queue_verse_change(db, Kind::Bookmark, 43003040, "x", 1));  // John 3 has 36 verses
  EXPECT_EQ(int_of(db, "SELECT COUNT(*) FROM outbox"), 0);
  // nullptr marks a removal: the payload holds an explicit null label rather than leaving the key
  // out.
  ASSERT_TRUE(queue_verse_change(db, Kind::Bookmark, 43003016, nullptr, 1));
  EXPECT_EQ(text_of(db, "SELECT payload FROM outbox"), "{\"verse\":43003016,\"label\":null}");
  EXPECT_EQ(int_of(db, "SELECT base_seq FROM outbox"), 0);
  auto wrong = queue_verse_change(db, Kind::Note, 43003016, nullptr, 1);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().message(), "Note is kept by uid");
}

TEST(StudyOutbox, RecordsWithoutRowsQueueWithBaseSeqZero) {
  TempFolder dir;
  auto store = test::open_store(dir.db());
  auto& db = store.connection();
  ASSERT_TRUE(enqueue_outbox(db, Kind::Chat, "c1", 5));
  ASSERT_TRUE(enqueue_outbox(db, Kind::Preferences, "preferences", 5));
  EXPECT_EQ(int_of(db, "SELECT COUNT(*) FROM outbox WHERE base_seq = 0"), 2);
  EXPECT_EQ(text_of(db, "SELECT key FROM outbox WHERE kind = 'preferences'"), "preferences");
}

TEST(StudyOutbox, AppendFormRefusesASecondRow) {
  TempFolder dir;
  auto store = test::open_store(dir.db());
  auto& db = store.connection();
  ASSERT_TRUE(append_outbox(db, Kind::SermonPart, "r1/0", json::Ordered{{"index", 0}}, 5));
  // Where enqueue would fold, append fails on a kind and key already queued, even with an equal
  // payload.
  EXPECT_FALSE(append_outbox(db, Kind::SermonPart, "r1/0", json::Ordered{{"index", 0}}, 6));
  EXPECT_EQ(text_of(db, "SELECT kind FROM outbox"), "sermon_part");
}

TEST(StudyOutbox, KindTexts) {
  EXPECT_EQ(kind_text(Kind::SermonBegin), "sermon");
  EXPECT_EQ(kind_name(Kind::SermonBegin), "SermonBegin");
  // Covers values 0 to 14; a Kind added past that needs a higher bound to be tested. Stored texts
  // are matched by exact case, so "Note" is not accepted for "note".
  for (int k = 0; k < 15; ++k) EXPECT_EQ(kind_from_text(kind_text(static_cast<Kind>(k))), static_cast<Kind>(k));
  EXPECT_FALSE(kind_from_text("Note"));
}

}  // namespace
}  // namespace tolvane::study
