/*
 * Brings a study database up to the current layout by running, in order, each step its stored
 * version still lacks. `migrate` reads the version once and picks the steps; `step` wraps each one
 * in a transaction that also writes the new version, so a file stops at a whole version when
 * something fails. The first two steps move existing rows into new tables and so depend on the
 * order of create, carry and drop. The later ones only add tables and columns.
 */
#include "core/study/schema.h"

#include <fmt/format.h>

#include "core/study/carry.h"
#include "core/study/store.h"

namespace tolvane::study {
namespace {

// IF NOT EXISTS lets a brand-new file and an old one take the same path: the new file gets empty
// tables to carry from, and the old one keeps its rows.
constexpr const char* V0_TABLES = R"sql(
CREATE TABLE IF NOT EXISTS highlights (
  book TEXT NOT NULL, chapter INTEGER NOT NULL, verse INTEGER NOT NULL,
  color INTEGER NOT NULL, created INTEGER NOT NULL,
  PRIMARY KEY(book, chapter, verse));
CREATE TABLE IF NOT EXISTS notes (
  book TEXT NOT NULL, chapter INTEGER NOT NULL, verse INTEGER NOT NULL,
  body TEXT NOT NULL, created INTEGER NOT NULL, updated INTEGER NOT NULL,
  PRIMARY KEY(book, chapter, verse));
CREATE TABLE IF NOT EXISTS bookmarks (
  book TEXT NOT NULL, chapter INTEGER NOT NULL, verse INTEGER NOT NULL,
  label TEXT NOT NULL, created INTEGER NOT NULL,
  PRIMARY KEY(book, chapter, verse));
CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS reading (
  started INTEGER PRIMARY KEY, book TEXT NOT NULL, chapter INTEGER NOT NULL,
  translation TEXT NOT NULL, seconds INTEGER NOT NULL, furthest INTEGER NOT NULL,
  verses INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS plans (id TEXT PRIMARY KEY, started INTEGER NOT NULL, finished INTEGER);
CREATE TABLE IF NOT EXISTS plan_reads (
  plan TEXT NOT NULL, day INTEGER NOT NULL, passage INTEGER NOT NULL, at INTEGER NOT NULL,
  PRIMARY KEY(plan, day, passage));
CREATE TABLE IF NOT EXISTS chats (
  id INTEGER PRIMARY KEY, title TEXT NOT NULL, created INTEGER NOT NULL,
  updated INTEGER NOT NULL, messages TEXT NOT NULL, api TEXT NOT NULL,
  seq INTEGER NOT NULL);
)sql";

// The `_v1` tables stand beside the old ones so that rows can be copied across. One integer verse
// id replaces the book, chapter and verse columns as the key.
constexpr const char* V1_NEW_TABLES = R"sql(
CREATE TABLE highlights_v1 (
  verse INTEGER PRIMARY KEY, color INTEGER NOT NULL, created INTEGER NOT NULL,
  updated INTEGER NOT NULL, seq INTEGER NOT NULL DEFAULT 0, deleted INTEGER NOT NULL DEFAULT 0);
CREATE TABLE bookmarks_v1 (
  verse INTEGER PRIMARY KEY, label TEXT NOT NULL, created INTEGER NOT NULL,
  updated INTEGER NOT NULL, seq INTEGER NOT NULL DEFAULT 0, deleted INTEGER NOT NULL DEFAULT 0);
CREATE TABLE outbox (
  id INTEGER PRIMARY KEY AUTOINCREMENT, kind TEXT NOT NULL, key INTEGER NOT NULL,
  payload TEXT NOT NULL, base_seq INTEGER NOT NULL, rev INTEGER NOT NULL DEFAULT 0,
  attempts INTEGER NOT NULL DEFAULT 0, last_error TEXT, next_at INTEGER NOT NULL DEFAULT 0,
  created INTEGER NOT NULL, UNIQUE(kind, key));
CREATE TABLE sync_state (key TEXT PRIMARY KEY, value INTEGER NOT NULL);
CREATE TABLE conflicts (
  id INTEGER PRIMARY KEY, kind TEXT NOT NULL, key INTEGER NOT NULL, mine TEXT NOT NULL,
  theirs TEXT NOT NULL, at INTEGER NOT NULL);
)sql";

// Run only after the marks have been carried over, since the old tables and their rows are gone
// after this.
constexpr const char* V1_RENAMES = R"sql(
DROP TABLE highlights;
ALTER TABLE highlights_v1 RENAME TO highlights;
DROP TABLE bookmarks;
ALTER TABLE bookmarks_v1 RENAME TO bookmarks;
)sql";

// The outbox is rebuilt by copying because SQLite cannot change a column's type in place. Its
// `key` now has no declared type, so a value is kept as bound: the text "007" stays text, where an
// INTEGER column would store 7. The old `seq` of `chats` is renamed to `ord` first, which frees
// the name for the new column.
constexpr const char* V2_NEW_TABLES = R"sql(
CREATE TABLE items (
  uid TEXT PRIMARY KEY, kind TEXT NOT NULL, seq INTEGER NOT NULL DEFAULT 0,
  deleted INTEGER NOT NULL DEFAULT 0, created INTEGER NOT NULL, updated INTEGER NOT NULL,
  record TEXT NOT NULL);
CREATE TABLE item_anchors (
  uid TEXT NOT NULL, book INTEGER NOT NULL, chapter INTEGER NOT NULL, first INTEGER NOT NULL,
  last INTEGER NOT NULL, origin TEXT NOT NULL);
CREATE INDEX item_anchors_chapter ON item_anchors(book, chapter);
CREATE INDEX item_anchors_uid ON item_anchors(uid);
CREATE TABLE files (
  uid TEXT PRIMARY KEY, owner TEXT, role TEXT NOT NULL, url TEXT NOT NULL,
  bytes INTEGER NOT NULL, path TEXT NOT NULL);
ALTER TABLE chats RENAME COLUMN seq TO ord;
ALTER TABLE chats ADD COLUMN uid TEXT;
ALTER TABLE chats ADD COLUMN seq INTEGER NOT NULL DEFAULT 0;
ALTER TABLE chats ADD COLUMN deleted INTEGER NOT NULL DEFAULT 0;
ALTER TABLE chats ADD COLUMN file_uid TEXT;
ALTER TABLE chats ADD COLUMN url TEXT;
ALTER TABLE chats ADD COLUMN fetched INTEGER NOT NULL DEFAULT 1;
CREATE TABLE outbox_v2 (
  id INTEGER PRIMARY KEY AUTOINCREMENT, kind TEXT NOT NULL, key NOT NULL,
  payload TEXT NOT NULL, base_seq INTEGER NOT NULL, rev INTEGER NOT NULL DEFAULT 0,
  attempts INTEGER NOT NULL DEFAULT 0, last_error TEXT, next_at INTEGER NOT NULL DEFAULT 0,
  created INTEGER NOT NULL, UNIQUE(kind, key));
INSERT INTO outbox_v2 (id, kind, key, payload, base_seq, rev, attempts, last_error, next_at, created)
  SELECT id, kind, key, payload, base_seq, rev, attempts, last_error, next_at, created FROM outbox;
DROP TABLE outbox;
ALTER TABLE outbox_v2 RENAME TO outbox;
)sql";

// SQLite reports 0 for a file whose version was never set, so a new database starts at the first
// step.
Result<std::int64_t> user_version(Connection& db) { return query_integer(db, "PRAGMA user_version"); }

Result<void> set_version(Connection& db, int version) {
  // A pragma takes no bound parameters; the number is ours, not outside text.
  return db.exec(fmt::format("PRAGMA user_version = {}", version).c_str());
}

// One step from `to - 1` to `to` in its own write transaction. The version
// is read again under the lock, so a second process that raced us to the
// same old file skips a step the first one has finished.
template <class F>
Result<void> step(Connection& db, int to, F&& body) {
  return in_immediate(db, [&]() -> Result<void> {
    // Two processes may both have read version 3. The second waits for the write lock, reads 4
    // here and returns before its body would create the same table again.
    if (TRY(user_version(db)) >= to) return {};
    TRY(body());
    // `user_version` is stored in the database file and follows the transaction: if the body or
    // this write fails, layout and number both stay as they were.
    return set_version(db, to);
  });
}

// The marks are copied while old and new tables both exist, and their outbox rows are queued once
// the new tables have their final names. One `moment`, taken before the copy, is used for all of
// the queuing.
Result<void> step_0_1(Connection& db) {
  TRY(db.exec(V0_TABLES));
  TRY(db.exec(V1_NEW_TABLES));
  std::int64_t moment = now();
  auto carried = TRY(carry_v0_marks(db));
  TRY(db.exec(V1_RENAMES));
  TRY(queue_carried_marks(db, carried, moment));
  return {};
}

Result<void> step_1_2(Connection& db) {
  TRY(db.exec(V2_NEW_TABLES));
  std::int64_t moment = now();
  TRY(carry_v0_notes(db, moment));
  // Dropped only after the notes were carried over; the reverse order would lose them.
  TRY(db.exec("DROP TABLE notes"));
  TRY(carry_chats(db, moment));
  // Built after the chats were carried, so the index checks the finished rows. A repeated uid
  // would fail here and roll the whole step back.
  return db.exec("CREATE UNIQUE INDEX chats_uid ON chats(uid)");
}

}  // namespace

// Each test uses the version read at the start, so a file at 4 runs steps 5, 6 and 7 and skips the
// rest. A new step needs `SCHEMA_VERSION` raised with it: otherwise a file at the old number
// returns at the equality test and does not get the step. Steps already listed should stay as they
// are, because files past them will not run them again.
Result<void> migrate(Connection& db) {
  std::int64_t v = TRY(user_version(db));
  if (v > SCHEMA_VERSION) return fail("study.sqlite was written by a newer Tolvane (schema {})", v);
  if (v == SCHEMA_VERSION) return {};
  if (v <= 0) TRY(step(db, 1, [&] { return step_0_1(db); }));
  if (v <= 1) TRY(step(db, 2, [&] { return step_1_2(db); }));
  if (v <= 2)
    TRY(step(db, 3, [&] {
      // `queue_recordings` inserts only `uid` and `ended` and relies on the default of 0 for
      // `parts`.
      return db.exec(
          "CREATE TABLE recordings (uid TEXT PRIMARY KEY, parts INTEGER NOT NULL DEFAULT 0, "
          "ended INTEGER NOT NULL DEFAULT 0, upload_audio INTEGER)");
    }));
  if (v <= 3)
    TRY(step(db, 4, [&] {
      return db.exec(
          "CREATE TABLE preferences (uid TEXT PRIMARY KEY, scheme TEXT NOT NULL, theme TEXT NOT NULL, "
          "seq INTEGER NOT NULL DEFAULT 0, updated INTEGER NOT NULL)");
    }));
  if (v <= 4)
    TRY(step(db, 5, [&] {
      // SQLite accepts a NOT NULL column on an existing table only with a default that is not
      // null; the rows already there read 0.
      return db.exec(
          "CREATE TABLE sources (uid TEXT PRIMARY KEY, seq INTEGER NOT NULL, record TEXT NOT NULL);"
          "ALTER TABLE files ADD COLUMN requested INTEGER NOT NULL DEFAULT 0;");
    }));
  if (v <= 5)
    TRY(step(db, 6, [&] {
      return db.exec(
          "ALTER TABLE files ADD COLUMN error TEXT;"
          "CREATE TABLE photo_reviews (uid TEXT PRIMARY KEY, payload TEXT NOT NULL, error TEXT NOT NULL);");
    }));
  // Nullable, so a preferences row from before this step reads NULL, which `reload_cache` takes as
  // no reading settings.
  if (v <= 6) TRY(step(db, 7, [&] { return db.exec("ALTER TABLE preferences ADD COLUMN reading TEXT"); }));
  return {};
}

}  // namespace tolvane::study
