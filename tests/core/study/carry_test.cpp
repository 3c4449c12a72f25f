/*
 * Checks what opening an old study database does to its rows. The tests write a file in the first
 * layout over a plain connection, then open the same path through the store, which brings the
 * schema up to date and moves the rows. Results are read in two ways: by SQL on the store's
 * connection, to see the new tables and the outbox, and through the store's getters, to see that
 * its cache agrees. The last test makes one step fail and looks at the file through a fresh
 * connection.
 */
#include "core/study/carry.h"

#include <gtest/gtest.h>

#include <set>

#include "core/records/item.h"
#include "core/study/store.h"
#include "tests/core/study/study_support.h"

namespace tolvane::study {
namespace {

using records::HighlightColor;
using test::exec;
using test::int_of;
using test::TempFolder;
using test::text_of;

// The first layout of the study database.
constexpr const char* V0_LAYOUT = R"sql(
CREATE TABLE highlights (book TEXT NOT NULL, chapter INTEGER NOT NULL, verse INTEGER NOT NULL,
  color INTEGER NOT NULL, created INTEGER NOT NULL, PRIMARY KEY(book, chapter, verse));
CREATE TABLE notes (book TEXT NOT NULL, chapter INTEGER NOT NULL, verse INTEGER NOT NULL,
  body TEXT NOT NULL, created INTEGER NOT NULL, updated INTEGER NOT NULL, PRIMARY KEY(book, chapter, verse));
CREATE TABLE bookmarks (book TEXT NOT NULL, chapter INTEGER NOT NULL, verse INTEGER NOT NULL,
  label TEXT NOT NULL, created INTEGER NOT NULL, PRIMARY KEY(book, chapter, verse));
CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE reading (started INTEGER PRIMARY KEY, book TEXT NOT NULL, chapter INTEGER NOT NULL,
  translation TEXT NOT NULL, seconds INTEGER NOT NULL, furthest INTEGER NOT NULL, verses INTEGER NOT NULL);
CREATE TABLE plans (id TEXT PRIMARY KEY, started INTEGER NOT NULL, finished INTEGER);
CREATE TABLE plan_reads (plan TEXT NOT NULL, day INTEGER NOT NULL, passage INTEGER NOT NULL,
  at INTEGER NOT NULL, PRIMARY KEY(plan, day, passage));
CREATE TABLE chats (id INTEGER PRIMARY KEY, title TEXT NOT NULL, created INTEGER NOT NULL,
  updated INTEGER NOT NULL, messages TEXT NOT NULL, api TEXT NOT NULL, seq INTEGER NOT NULL);
)sql";

// Book ids count from zero, so Genesis is 0 and John is 42. The integer verse keys used below are
// book * 1000000 + chapter * 1000 + verse: Genesis 3:16 gives 3016 and John 3:16 gives 42003016.
constexpr books::VerseRef GEN_1_1{books::BookId(0), 1, 1};
constexpr books::VerseRef GEN_3_16{books::BookId(0), 3, 16};
constexpr books::VerseRef JOHN_3_16{books::BookId(42), 3, 16};

// A version-0 file holding the given rows.
void write_v0(const TempFolder& dir, const std::string& rows) {
  // The connection is local, so it is gone before the caller opens the store on the same path.
  // user_version is never set here and keeps SQLite's default of 0, which marks the file as the
  // oldest layout. A failed ASSERT leaves only this helper; the calling test runs on.
  auto db = Connection::open_file(dir.db());
  ASSERT_TRUE(db);
  exec(*db, V0_LAYOUT);
  exec(*db, rows);
}

TEST(StudyCarry, HighlightKeyedByBookTextBecomesAVerseIdRowAndIsQueued) {
  TempFolder dir;
  // The book codes are in lower and mixed case on purpose: both must still find their book.
  write_v0(dir, "INSERT INTO highlights VALUES ('gen', 3, 16, 2, 1000);"
                "INSERT INTO bookmarks VALUES ('Jhn', 3, 16, 'love', 2000);");
  auto store = test::open_store(dir.db());
  auto& db = store.connection();
  // The old highlight had no update time, so updated takes the value of created. The row starts
  // with seq 0 and is not deleted.
  EXPECT_EQ(int_of(db, "SELECT COUNT(*) FROM highlights WHERE verse = 3016 AND color = 2 AND created = 1000 AND "
                       "updated = 1000 AND seq = 0 AND deleted = 0"),
            1);
  EXPECT_EQ(int_of(db, "SELECT COUNT(*) FROM bookmarks WHERE verse = 42003016 AND label = 'love' AND created = 2000 "
                       "AND updated = 2000"),
            1);
  EXPECT_EQ(store.highlight(GEN_3_16), HighlightColor::Blue);
  ASSERT_NE(store.bookmark(JOHN_3_16), nullptr);
  EXPECT_EQ(store.bookmark(JOHN_3_16)->label, "love");

  // Highlights are queued before bookmarks; keys stay integers.
  auto stmt = db.prepare("SELECT kind, key, typeof(key), payload FROM outbox ORDER BY id");
  ASSERT_TRUE(stmt);
  ASSERT_TRUE(stmt->step().value());
  EXPECT_EQ(stmt->text(0), "highlight");
  EXPECT_EQ(stmt->integer(1), 3016);
  // typeof guards the storage class: a key stored as the text '3016' would not equal an integer
  // key in a column without numeric affinity.
  EXPECT_EQ(stmt->text(2), "integer");
  // Times are seconds in the tables and milliseconds in the payload, so created 1000 becomes
  // createdAt 1000000.
  EXPECT_EQ(stmt->text(3), R"({"verse":3016,"color":"blue","createdAt":1000000})");
  ASSERT_TRUE(stmt->step().value());
  EXPECT_EQ(stmt->text(0), "bookmark");
  EXPECT_EQ(stmt->text(3), R"({"verse":42003016,"label":"love","createdAt":2000000})");
  EXPECT_FALSE(stmt->step().value());
}

TEST(StudyCarry, RowsThatDoNotNameAVerseAreDropped) {
  TempFolder dir;
  // One bad part per row, so a row that slips through points at one check. The primary key covers
  // book, chapter and verse, so the rows must also differ there for the old table to accept them.
  struct Case {
    const char* row;
  } dropped[] = {
      {"('XYZ', 1, 1, 0, 1)"},   // no such book code
      {"(' GEN', 1, 2, 0, 1)"},  // codes are matched whole
      {"('GEN', 300, 1, 0, 1)"},
      {"('GEN', 1, 256, 0, 1)"},
      {"('GEN', -1, 1, 0, 1)"},
      {"('GEN', 1, 3, 6, 1)"},  // no such colour
      {"('GEN', 1, 4, -1, 1)"},
      {"('GEN', 'one', 5, 0, 1)"},
  };
  // The one good highlight uses colour 5, right below the refused 6, so an upper bound that is one
  // too low would show up here.
  std::string rows = "INSERT INTO highlights VALUES ('GEN', 1, 1, 5, 1);";
  for (const auto& c : dropped) rows += std::string("INSERT INTO highlights VALUES ") + c.row + ";";
  // Bookmarks get the same test of book and chapter: one of these three rows survives.
  rows += "INSERT INTO bookmarks VALUES ('GEN', 1, 1, 'kept', 1), ('GEN', 300, 1, 'x', 1), ('BOOK', 1, 1, 'x', 1);";
  write_v0(dir, rows);
  auto store = test::open_store(dir.db());
  auto& db = store.connection();
  EXPECT_EQ(int_of(db, "PRAGMA user_version"), 7);
  EXPECT_EQ(int_of(db, "SELECT COUNT(*) FROM highlights"), 1);
  EXPECT_EQ(int_of(db, "SELECT COUNT(*) FROM bookmarks"), 1);
  // One highlight and one bookmark were carried, and the dropped rows leave nothing in the queue.
  EXPECT_EQ(int_of(db, "SELECT COUNT(*) FROM outbox"), 2);
  EXPECT_EQ(store.highlight(GEN_1_1), HighlightColor::Orange);
}

// The old key compares text with case, so 'GEN' and 'Gen' could both hold Genesis 1:1. Both turn
// into verse 1001, where just one row fits. The later row wins as a whole, colour 4 and created 20
// together, and the verse is queued once with the winner's values.
TEST(StudyCarry, SameVerseInTwoLetterCasesKeepsTheLaterRow) {
  TempFolder dir;
  write_v0(dir, "INSERT INTO highlights VALUES ('GEN', 1, 1, 0, 10), ('Gen', 1, 1, 4, 20);");
  auto store = test::open_store(dir.db());
  auto& db = store.connection();
  EXPECT_EQ(int_of(db, "SELECT COUNT(*) FROM highlights"), 1);
  EXPECT_EQ(int_of(db, "SELECT color FROM highlights"), 4);
  EXPECT_EQ(int_of(db, "SELECT created FROM highlights"), 20);
  EXPECT_EQ(int_of(db, "SELECT COUNT(*) FROM outbox"), 1);
  EXPECT_EQ(text_of(db, "SELECT payload FROM outbox"), R"({"verse":1001,"color":"purple","createdAt":20000})");
}

TEST(StudyCarry, NotesBecomeNoteItemsQueuedOnlyInsideTheCanon) {
  TempFolder dir;
  write_v0(dir,
           "INSERT INTO notes VALUES ('JHN', 3, 16, 'Compare Romans 8:28', 100, 200), "
           "('GEN', 200, 1, 'beyond the last chapter', 5, 6), ('GEN', 1, 1, 'undated', -5, 0), "
           "('ZZZ', 1, 1, 'no book', 1, 1), ('GEN', 2, 999, 'no verse', 1, 1);");
  auto store = test::open_store(dir.db());
  auto& db = store.connection();
  // The old table is dropped once its rows have moved into items.
  EXPECT_EQ(int_of(db, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'notes'"), 0);
  // Three of the five notes are carried. 'ZZZ' is no book and verse 999 is out of range, while
  // chapter 200 can still be packed into a verse id although Genesis has no such chapter.
  EXPECT_EQ(int_of(db, "SELECT COUNT(*) FROM items WHERE kind = 'note' AND deleted = 0"), 3);

  // The uid is made up during the move, so the row has to be found by its times, which the move
  // leaves as they were.
  auto uid = text_of(db, "SELECT uid FROM items WHERE created = 100 AND updated = 200");
  ASSERT_TRUE(uid);
  EXPECT_EQ(uid->size(), 36u);
  auto item = records::Item::from_json(*text_of(db, "SELECT record FROM items WHERE uid = '" + *uid + "'")).value();
  EXPECT_EQ(item.kind, records::ItemKind::Note);
  EXPECT_EQ(item.text, "Compare Romans 8:28");
  EXPECT_EQ(item.captured_at, 100'000u);
  // The first anchor comes from the verse the note was keyed by. The second is found by reading
  // the note's text: "Romans 8:28" gives 44008028 and is marked as typed.
  ASSERT_EQ(item.anchors.size(), 2u);
  EXPECT_EQ(item.anchors[0], (records::Anchor{42'003'016, 42'003'016, records::AnchorOrigin::User, {}, {}}));
  EXPECT_EQ(item.anchors[1], (records::Anchor{44'008'028, 44'008'028, records::AnchorOrigin::Typed, {}, {}}));
  ASSERT_NE(store.note(JOHN_3_16), nullptr);
  EXPECT_EQ(store.note(JOHN_3_16)->uid, *uid);

  auto undated = records::Item::from_json(*text_of(db, "SELECT record FROM items WHERE created = -5")).value();
  // captured_at is unsigned, so a created time of -5 is raised to 0 in the record, while the
  // created column keeps -5.
  EXPECT_EQ(undated.captured_at, 0u);

  // Genesis 200:1 is kept with its anchor, on this device only.
  auto beyond = records::Item::from_json(*text_of(db, "SELECT record FROM items WHERE created = 5")).value();
  ASSERT_EQ(beyond.anchors.size(), 1u);
  EXPECT_EQ(beyond.anchors[0].from, 200'001u);
  // John 3:16 and Genesis 1:1 are queued. The join below also proves that the queue is keyed by
  // the items' uids and starts from base_seq 0.
  EXPECT_EQ(int_of(db, "SELECT COUNT(*) FROM outbox WHERE kind = 'note'"), 2);
  EXPECT_EQ(int_of(db, "SELECT COUNT(*) FROM outbox WHERE kind = 'note' AND key = '" + beyond.uid + "'"), 0);
  EXPECT_EQ(int_of(db, "SELECT COUNT(*) FROM outbox o JOIN items i ON o.key = i.uid WHERE o.base_seq = 0"), 2);
}

TEST(StudyCarry, EveryConversationGetsItsOwnUidAndOneQueuedRow) {
  TempFolder dir;
  // The three updated times are equal, so only the old seq values 5, 9 and 2 can decide the order
  // checked at the end.
  write_v0(dir, "INSERT INTO chats VALUES (1, 'a', 1, 1, '[]', '{}', 5), (2, 'b', 1, 1, '[]', '{}', 9), "
                "(7, 'c', 1, 1, '[]', '{}', 2);");
  auto store = test::open_store(dir.db());
  auto& db = store.connection();
  EXPECT_EQ(int_of(db, "SELECT COUNT(DISTINCT uid) FROM chats WHERE length(uid) = 36"), 3);
  EXPECT_EQ(int_of(db, "SELECT COUNT(*) FROM outbox o JOIN chats c ON o.key = c.uid WHERE o.kind = 'chat'"), 3);
  EXPECT_EQ(int_of(db, "SELECT COUNT(*) FROM outbox"), 3);
  // The scratch index is gone; the step's own unique one is there.
  EXPECT_EQ(int_of(db, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND tbl_name = 'chats' AND "
                       "name NOT LIKE 'sqlite_%'"),
            1);
  auto listed = store.chats();
  ASSERT_EQ(listed.size(), 3u);
  // Conversation 'b' had the highest seq, 9, so the old order survives the move.
  EXPECT_EQ(listed[0].title, "b");
}

TEST(StudyCarry, FailureWhileMovingRowsKeepsTheVersionBefore) {
  TempFolder dir;
  // The trigger lets the notes move and then aborts the first UPDATE on chats, so the step fails
  // with part of its work done.
  write_v0(dir, "INSERT INTO notes VALUES ('JHN', 3, 16, 'loved', 1, 1);"
                "INSERT INTO chats VALUES (1, 'a', 1, 1, '[]', '{}', 5);"
                "CREATE TRIGGER stop AFTER UPDATE ON chats BEGIN SELECT RAISE(ABORT, 'chats are read-only'); END;");
  auto store = StudyStore::open(dir.db());
  ASSERT_FALSE(store);
  EXPECT_EQ(store.error().full(), "chats are read-only");
  auto db = Connection::open_file(dir.db()).value();
  // Version 1 and not 0: the step before had already committed. The failing step is undone as a
  // whole, so the notes table is back with its row and items does not exist.
  EXPECT_EQ(int_of(db, "PRAGMA user_version"), 1);
  EXPECT_EQ(int_of(db, "SELECT COUNT(*) FROM notes"), 1);
  EXPECT_EQ(int_of(db, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'items'"), 0);
}

}  // namespace
}  // namespace tolvane::study
