// Reading history, reading plans and the synced appearance and reading
// preferences.

#include <sqlite3.h>

#include "core/records/enum.h"
#include "core/unicode.h"
#include "core/study/outbox.h"
#include "core/study/store.h"

namespace tolvane::study {
namespace {

// SQLite can hold a value of another type than the column declares, so the type is checked first;
// NULL fails too. The bounds are inclusive and guard the narrowing casts of the callers: 256 cast
// to 8 bits would read as 0.
bool in_range(const Statement& s, int column, std::int64_t max) {
  if (s.type(column) != SQLITE_INTEGER) return false;
  auto v = s.integer(column);
  return v >= 0 && v <= max;
}

// Key of the single preferences row and of its outbox row. They must be equal, because
// enqueue_outbox looks up seq by this uid.
const char* const PREFERENCES_KEY = "preferences";

}  // namespace

// `started` identifies a session, so saving it again updates its row. The totals are replaced, not
// added: saves of 30 and then 45 seconds leave 45. Book and chapter stay as first written.
Result<void> StudyStore::record_reading(const ReadingSession& s) {
  ++reading_revision_;
  auto stmt = TRY(db_.cached(
      "INSERT INTO reading(started, book, chapter, translation, seconds, furthest, verses) "
      "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT(started) DO UPDATE SET seconds = excluded.seconds, "
      "furthest = excluded.furthest, verses = excluded.verses, translation = excluded.translation"));
  return stmt.run(s.started, s.book.info().usfm, int{s.chapter}, s.translation, std::int64_t{s.seconds},
                  int{s.furthest}, int{s.verses});
}

Result<bool> StudyStore::has_reading(std::int64_t started) {
  auto stmt = TRY(db_.cached("SELECT 1 FROM reading WHERE started = ?1"));
  stmt.bind(1, started);
  return stmt.step();
}

// The bound is inclusive: a session started exactly at `since` goes, older ones stay.
Result<void> StudyStore::clear_reading(std::int64_t since) {
  ++reading_revision_;
  auto stmt = TRY(db_.cached("DELETE FROM reading WHERE started >= ?1"));
  return stmt.run(since);
}

// A failed read looks like an empty history here; read_reading_since keeps the two apart.
std::vector<ReadingSession> StudyStore::reading_since(std::int64_t since) {
  auto rows = read_reading_since(since);
  return rows ? std::move(*rows) : std::vector<ReadingSession>{};
}

Result<std::vector<ReadingSession>> StudyStore::read_reading_since(std::int64_t since) {
  std::vector<ReadingSession> out;
  auto stmt = TRY_CTX(db_.cached("SELECT started, book, chapter, translation, seconds, furthest, verses FROM reading "
                                 "WHERE started >= ?1 ORDER BY started DESC"),
                      "reading the history");
  stmt.bind(1, since);
  while (true) {
    bool more = TRY_CTX(stmt.step(), "reading the history");
    if (!more) break;
    const Statement& s = stmt;
    if (s.type(0) != SQLITE_INTEGER || s.type(1) != SQLITE_TEXT || s.type(3) != SQLITE_TEXT) continue;
    auto book = books::BookId::from_usfm(unicode::trim(s.text(1)));
    // The limits are the largest values of the target fields, 4294967295 being that of 32 bits. A
    // row outside them is skipped, and the rest of the history still loads.
    if (!book || !in_range(s, 2, 255) || !in_range(s, 4, 4294967295LL) || !in_range(s, 5, 255) ||
        !in_range(s, 6, 255))
      continue;
    // The fields are filled in the struct's order, which differs from the order of the columns.
    out.push_back({std::string(s.text(3)), s.integer(0), static_cast<std::uint32_t>(s.integer(4)), *book,
                   static_cast<std::uint8_t>(s.integer(2)), static_cast<std::uint8_t>(s.integer(5)),
                   static_cast<std::uint8_t>(s.integer(6))});
  }
  return out;
}

std::vector<Plan> StudyStore::plans() {
  std::vector<Plan> out;
  auto stmt = db_.cached("SELECT id, started, finished FROM plans ORDER BY started DESC");
  if (!stmt) return out;
  while (true) {
    auto row = stmt->step();
    // An error ends the loop just as the last row does, so the plans read up to then are returned.
    if (!row || !*row) break;
    if (stmt->type(0) != SQLITE_TEXT || stmt->type(1) != SQLITE_INTEGER) continue;
    // NULL is a valid `finished` and is passed on as no value; a value of another type drops the
    // row.
    if (!stmt->is_null(2) && stmt->type(2) != SQLITE_INTEGER) continue;
    out.push_back({std::string(stmt->text(0)), stmt->integer(1), stmt->optional_integer(2)});
  }
  return out;
}

std::set<PlanRead> StudyStore::plan_reads(std::string_view plan) {
  std::set<PlanRead> out;
  auto stmt = db_.cached("SELECT day, passage FROM plan_reads WHERE plan = ?1");
  if (!stmt) return out;
  stmt->bind(1, plan);
  while (true) {
    auto row = stmt->step();
    if (!row || !*row) break;
    // Day has to fit 16 bits and passage 8; a day of 65536 would otherwise turn into day 0.
    if (!in_range(*stmt, 0, 65535) || !in_range(*stmt, 1, 255)) continue;
    out.emplace(static_cast<std::uint16_t>(stmt->integer(0)), static_cast<std::uint8_t>(stmt->integer(1)));
  }
  return out;
}

// The members change after the transaction has succeeded, so a failed write leaves them as they
// were and the same choice can be tried again. Without that order the equality test would take the
// retry for no change.
Result<void> StudyStore::set_appearance(records::Scheme scheme, records::Theme theme) {
  if (scheme == scheme_ && theme == theme_) return {};
  TRY(in_immediate(db_, [&]() -> Result<void> {
    auto moment = now();
    // The update leaves the `reading` column alone, so the reading preferences survive a change of
    // theme.
    auto stmt = TRY(db_.prepare(
        "INSERT INTO preferences(uid, scheme, theme, updated) VALUES(?1, ?2, ?3, ?4) "
        "ON CONFLICT(uid) DO UPDATE SET scheme = excluded.scheme, theme = excluded.theme, updated = excluded.updated"));
    TRY(stmt.run(PREFERENCES_KEY, records::name(scheme), records::name(theme), moment));
    return enqueue_outbox(db_, Kind::Preferences, PREFERENCES_KEY, moment);
  }));
  scheme_ = scheme;
  theme_ = theme;
  ++revision_;
  notify();
  return {};
}

Result<void> StudyStore::set_reading(records::Reading reading) {
  // With no reading preferences held yet, the first call writes whatever it is given.
  if (reading_ && *reading_ == reading) return {};
  TRY(in_immediate(db_, [&]() -> Result<void> {
    auto moment = now();
    // Scheme and theme are supplied for the case that no row exists yet; on a conflict they are
    // ignored and just `reading` and `updated` change.
    auto stmt = TRY(db_.prepare(
        "INSERT INTO preferences(uid, scheme, theme, reading, updated) VALUES(?1, ?2, ?3, ?4, ?5) "
        "ON CONFLICT(uid) DO UPDATE SET reading = excluded.reading, updated = excluded.updated"));
    TRY(stmt.run(PREFERENCES_KEY, records::name(scheme_), records::name(theme_), reading.to_json(), moment));
    return enqueue_outbox(db_, Kind::Preferences, PREFERENCES_KEY, moment);
  }));
  reading_ = std::move(reading);
  ++revision_;
  notify();
  return {};
}

}  // namespace tolvane::study
