#include "core/study/schema.h"

#include <gtest/gtest.h>

#include "core/study/store.h"
#include "tests/core/study/study_support.h"

namespace tolvane::study {
namespace {

using test::exec;
using test::int_of;
using test::TempFolder;
using test::text_of;

// The layout of version 1, as that version left it.
constexpr const char* V1_LAYOUT = R"sql(
CREATE TABLE notes (book TEXT NOT NULL, chapter INTEGER NOT NULL, verse INTEGER NOT NULL,
  body TEXT NOT NULL, created INTEGER NOT NULL, updated INTEGER NOT NULL, PRIMARY KEY(book, chapter, verse));
CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE reading (started INTEGER PRIMARY KEY, book TEXT NOT NULL, chapter INTEGER NOT NULL,
  translation TEXT NOT NULL, seconds INTEGER NOT NULL, furthest INTEGER NOT NULL, verses INTEGER NOT NULL);
CREATE TABLE plans (id TEXT PRIMARY KEY, started INTEGER NOT NULL, finished INTEGER);
CREATE TABLE plan_reads (plan TEXT NOT NULL, day INTEGER NOT NULL, passage INTEGER NOT NULL,
  at INTEGER NOT NULL, PRIMARY KEY(plan, day, passage));
CREATE TABLE chats (id INTEGER PRIMARY KEY, title TEXT NOT NULL, created INTEGER NOT NULL,
  updated INTEGER NOT NULL, messages TEXT NOT NULL, api TEXT NOT NULL, seq INTEGER NOT NULL);
CREATE TABLE highlights (verse INTEGER PRIMARY KEY, color INTEGER NOT NULL, created INTEGER NOT NULL,
  updated INTEGER NOT NULL, seq INTEGER NOT NULL DEFAULT 0, deleted INTEGER NOT NULL DEFAULT 0);
CREATE TABLE bookmarks (verse INTEGER PRIMARY KEY, label TEXT NOT NULL, created INTEGER NOT NULL,
  updated INTEGER NOT NULL, seq INTEGER NOT NULL DEFAULT 0, deleted INTEGER NOT NULL DEFAULT 0);
CREATE TABLE outbox (id INTEGER PRIMARY KEY AUTOINCREMENT, kind TEXT NOT NULL, key INTEGER NOT NULL,
  payload TEXT NOT NULL, base_seq INTEGER NOT NULL, rev INTEGER NOT NULL DEFAULT 0,
  attempts INTEGER NOT NULL DEFAULT 0, last_error TEXT, next_at INTEGER NOT NULL DEFAULT 0,
  created INTEGER NOT NULL, UNIQUE(kind, key));
CREATE TABLE sync_state (key TEXT PRIMARY KEY, value INTEGER NOT NULL);
CREATE TABLE conflicts (id INTEGER PRIMARY KEY, kind TEXT NOT NULL, key INTEGER NOT NULL,
  mine TEXT NOT NULL, theirs TEXT NOT NULL, at INTEGER NOT NULL);
PRAGMA user_version = 1;
)sql";

// Opens the file without running any schema step, so a test can set up an old layout first, or
// look afterwards at exactly what a refused open left.
Connection bare(const TempFolder& dir) {
  auto db = Connection::open_file(dir.db());
  EXPECT_TRUE(db);
  return std::move(db).value();
}

TEST(StudySchema, NewFileEndsAtTheCurrentVersionWithEveryTableEmpty) {
  TempFolder dir;
  auto path = dir.path() / "a" / "b" / "study.sqlite";  // folders are made
  auto store = test::open_store(path);
  auto& db = store.connection();
  // Adding a schema step moves this number, the 7 expected after a negative version, and the 8
  // that stands for a newer file.
  EXPECT_EQ(int_of(db, "PRAGMA user_version"), 7);
  for (const char* table : {"settings", "reading", "plans", "plan_reads", "highlights", "bookmarks", "items",
                            "item_anchors", "files", "chats", "outbox", "sync_state", "conflicts", "recordings",
                            "preferences", "sources", "photo_reviews"}) {
    SCOPED_TRACE(table);
    EXPECT_EQ(int_of(db, std::string("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = '") +
                             table + "'"),
              1);
    EXPECT_EQ(int_of(db, std::string("SELECT COUNT(*) FROM ") + table), 0);
  }
  // The notes table of version 1 is gone by the last version, and no table may remain under the
  // other names either.
  EXPECT_EQ(int_of(db, "SELECT COUNT(*) FROM sqlite_master WHERE name IN ('notes', 'highlights_v1', "
                       "'bookmarks_v1', 'outbox_v2')"),
            0);
  // The final layouts, checked where old and new differ.
  EXPECT_EQ(int_of(db, "SELECT COUNT(*) FROM pragma_table_info('highlights') WHERE name = 'verse' AND pk = 1"), 1);
  // An empty type means SQLite stores each key as it is given. The outbox needs that because a
  // highlight's key is a number such as 43003016 while a recording's is a uid; version 1 declared
  // the column INTEGER.
  EXPECT_EQ(text_of(db, "SELECT type FROM pragma_table_info('outbox') WHERE name = 'key'"), "");
  EXPECT_EQ(int_of(db, "SELECT COUNT(*) FROM pragma_table_info('preferences') WHERE name = 'reading'"), 1);
  EXPECT_EQ(int_of(db, "SELECT COUNT(*) FROM pragma_table_info('files') WHERE name IN ('requested', 'error')"), 2);
  EXPECT_EQ(int_of(db, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name IN "
                       "('chats_uid', 'item_anchors_chapter', 'item_anchors_uid')"),
            3);
  // WAL mode is kept in the file, but busy_timeout and synchronous belong to a connection, so all
  // three are read through the store's own.
  EXPECT_EQ(text_of(db, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(int_of(db, "PRAGMA busy_timeout"), 5000);
  EXPECT_EQ(int_of(db, "PRAGMA synchronous"), 1);  // NORMAL
}

TEST(StudySchema, CurrentFileRunsNoStep) {
  TempFolder dir;
  { auto store = test::open_store(dir.db()); }
  {
    auto db = bare(dir);
    // Dropping the table leaves user_version at 7. The next open must trust that number and not
    // make the table again, which shows that no step ran.
    exec(db, "DROP TABLE recordings");
  }
  auto store = test::open_store(dir.db());
  EXPECT_EQ(int_of(store.connection(), "SELECT COUNT(*) FROM sqlite_master WHERE name = 'recordings'"), 0);
}

TEST(StudySchema, NewerFileIsRefusedAndLeftAlone) {
  TempFolder dir;
  {
    auto db = bare(dir);
    exec(db, "CREATE TABLE mine (x); PRAGMA user_version = 8;");
  }
  // The store is opened directly here because the open_store helper reports a failed open as a
  // test failure.
  auto store = StudyStore::open(dir.db());
  ASSERT_FALSE(store);
  EXPECT_EQ(store.error().full(), "study.sqlite was written by a newer Tolvane (schema 8)");
  auto db = bare(dir);
  EXPECT_EQ(int_of(db, "PRAGMA user_version"), 8);
  EXPECT_EQ(int_of(db, "SELECT COUNT(*) FROM sqlite_master"), 1);
}

TEST(StudySchema, NegativeVersionRunsTheWholeLadder) {
  TempFolder dir;
  {
    auto db = bare(dir);
    // SQLite keeps user_version as a signed number, so a file can hold one below zero; it is
    // treated like a new file.
    exec(db, "PRAGMA user_version = -3");
  }
  auto store = test::open_store(dir.db());
  EXPECT_EQ(int_of(store.connection(), "PRAGMA user_version"), 7);
}

TEST(StudySchema, VersionOneConversationsAndOutboxSurvive) {
  TempFolder dir;
  {
    auto db = bare(dir);
    exec(db, V1_LAYOUT);
    // The last column is version 1's seq, here 7 and 3. The steps move it to ord and start seq
    // again at 0, so the checks below look for the old numbers under the new name.
    exec(db, "INSERT INTO chats VALUES (4, 'Grace', 10, 20, '[]', '{}', 7), (9, 'Law', 11, 21, '[]', '{}', 3)");
    exec(db, "INSERT INTO outbox (id, kind, key, payload, base_seq, attempts, last_error, next_at, created) "
             "VALUES (12, 'highlight', 43003016, '{\"verse\":43003016}', 2, 3, 'down', 99, 5)");
  }
  auto store = test::open_store(dir.db());
  auto& db = store.connection();
  EXPECT_EQ(int_of(db, "SELECT ord FROM chats WHERE id = 4"), 7);
  EXPECT_EQ(int_of(db, "SELECT ord FROM chats WHERE id = 9"), 3);
  EXPECT_EQ(int_of(db, "SELECT COUNT(*) FROM chats WHERE fetched = 1 AND seq = 0 AND deleted = 0"), 2);
  EXPECT_EQ(int_of(db, "SELECT COUNT(DISTINCT uid) FROM chats WHERE length(uid) = 36"), 2);
  EXPECT_EQ(int_of(db, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'chats_uid'"), 1);
  // The queued row keeps its id, and so its place ahead of the new chat rows, along with its retry
  // state. Its key must still be an integer: in a column without a type, the text '43003016' would
  // not equal the number.
  EXPECT_EQ(int_of(db, "SELECT COUNT(*) FROM outbox WHERE id = 12 AND kind = 'highlight' AND key = 43003016 "
                       "AND attempts = 3 AND last_error = 'down' AND next_at = 99 AND created = 5 AND base_seq = 2"),
            1);
  // Each conversation queued once, after the old row.
  EXPECT_EQ(int_of(db, "SELECT COUNT(*) FROM outbox WHERE kind = 'chat' AND id > 12"), 2);
}

TEST(StudySchema, FailedStepLeavesTheVersionBeforeIt) {
  TempFolder dir;
  {
    auto db = bare(dir);
    exec(db, V1_LAYOUT);
    exec(db, "INSERT INTO notes VALUES ('JHN', 3, 16, 'so loved', 1, 2)");
    // A table of the next step that exists already makes the step fail.
    exec(db, "CREATE TABLE files (x)");
  }
  auto store = StudyStore::open(dir.db());
  ASSERT_FALSE(store);
  EXPECT_NE(store.error().full().find("already exists"), std::string::npos) << store.error().full();
  // A plain connection is used to look, since opening the store again would run the failing step
  // again. Nothing of that step may remain: the version is still 1, the note is there and items
  // does not exist.
  auto db = bare(dir);
  EXPECT_EQ(int_of(db, "PRAGMA user_version"), 1);
  EXPECT_EQ(int_of(db, "SELECT COUNT(*) FROM notes"), 1);
  EXPECT_EQ(int_of(db, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'items'"), 0);
}

TEST(StudySchema, PathWithNulByteFailsToOpen) {
  // The path is built in pieces because a literal would end at the NUL. SQLite takes a C string
  // and would see only "/tmp/a", so the open has to fail rather than use another file.
  std::string path = "/tmp/a";
  path += '\0';
  path += "b/study.sqlite";
  auto store = StudyStore::open(std::filesystem::path(path));
  ASSERT_FALSE(store);
  EXPECT_EQ(store.error().message(), "opening " + path);
}

}  // namespace
}  // namespace tolvane::study
