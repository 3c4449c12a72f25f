// Sync state, applying change pages, settling write answers and storing
// downloads, on the sync thread's connection.

#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <system_error>
#include <unordered_set>

#include "core/chat/message.h"
#include "core/json_tree.h"
#include "core/records/enum.h"
#include "core/recording/transcript_save.h"
#include "core/study/erase.h"
#include "core/study/items.h"
#include "core/study/sync.h"
#include "core/time.h"

namespace tolvane::study {
namespace {

// A kind's table, keyed by verse or by uid. The statements are literals so
// the connection keeps them prepared across a page's records.
struct TableSql {
  bool by_verse;
  const char* select_seq;
  // MAX keeps a row's seq from going back when answers and pages arrive out of order.
  const char* raise_seq;
};

// Kinds without a case of their own, such as notes and the photo kinds, live in the items table.
TableSql table_sql(Kind kind) {
  switch (kind) {
    case Kind::Highlight:
      return {true, "SELECT seq FROM highlights WHERE verse = ?1",
              "UPDATE highlights SET seq = MAX(seq, ?2) WHERE verse = ?1"};
    case Kind::Bookmark:
      return {true, "SELECT seq FROM bookmarks WHERE verse = ?1",
              "UPDATE bookmarks SET seq = MAX(seq, ?2) WHERE verse = ?1"};
    case Kind::Chat:
      return {false, "SELECT seq FROM chats WHERE uid = ?1", "UPDATE chats SET seq = MAX(seq, ?2) WHERE uid = ?1"};
    case Kind::Preferences:
      return {false, "SELECT seq FROM preferences WHERE uid = ?1",
              "UPDATE preferences SET seq = MAX(seq, ?2) WHERE uid = ?1"};
    case Kind::Source:
      return {false, "SELECT seq FROM sources WHERE uid = ?1", "UPDATE sources SET seq = MAX(seq, ?2) WHERE uid = ?1"};
    default:
      return {false, "SELECT seq FROM items WHERE uid = ?1", "UPDATE items SET seq = MAX(seq, ?2) WHERE uid = ?1"};
  }
}

// Seqs and times arrive unsigned, while SQLite's integers are signed 64-bit. The cap keeps a huge
// value at the top of the order instead of letting it turn negative.
std::int64_t to_i64(std::uint64_t v) {
  return v > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(v);
}

std::int64_t now_s() { return time::now_seconds(); }

// Moves a row's seq forward and leaves its content alone; when the row doesn't exist, the UPDATE
// matches nothing and still succeeds. The key must have the form the kind's table uses, a verse
// number or a uid, and a mismatch fails before any SQL runs.
Result<void> raise_seq(Connection& db, Kind kind, const cache::Key& key, std::int64_t seq) {
  TableSql table = table_sql(kind);
  if (table.by_verse != (key.index() == 0))
    return fail("{} is kept by {}", kind_text(kind), table.by_verse ? "verse" : "uid");
  auto stmt = TRY(db.cached(table.raise_seq));
  if (key.index() == 0) return stmt.run(std::int64_t{std::get<0>(key)}, seq);
  return stmt.run(std::get<1>(key), seq);
}

Kind kind_of_record(records::FeedKind k) {
  switch (k) {
    case records::FeedKind::Highlight: return Kind::Highlight;
    case records::FeedKind::Bookmark: return Kind::Bookmark;
    case records::FeedKind::Item: return Kind::Note;
    case records::FeedKind::Source: return Kind::Source;
    case records::FeedKind::Chat: return Kind::Chat;
    case records::FeedKind::Preferences: break;
  }
  return Kind::Preferences;
}

// Highlights and bookmarks brought to one shape, so that change pages and conflicts can treat them
// alike. The value is the colour's name or the bookmark's label.
struct VerseValue {
  std::uint32_t verse = 0;
  std::int64_t seq = 0;
  json::Ordered value;  // null for a deletion
  std::optional<std::uint64_t> created_at;
};

// Gives nothing for a kind kept by uid, which is how apply_verse_records tells the two groups
// apart. A deleted record becomes a null value, and put_verse_record reads that as a deletion.
std::optional<VerseValue> verse_value(const records::FeedRecord& r) {
  if (auto* h = std::get_if<records::Highlight>(&r.record))
    return VerseValue{h->verse, to_i64(h->seq),
                      h->deleted_at ? json::Ordered() : json::Ordered(std::string(records::name(h->color))),
                      h->created_at};
  if (auto* b = std::get_if<records::Bookmark>(&r.record))
    return VerseValue{b->verse, to_i64(b->seq), b->deleted_at ? json::Ordered() : json::Ordered(b->label),
                      b->created_at};
  return std::nullopt;
}

// The view points into the record, so it must not outlive it.
std::string_view record_uid(const records::FeedRecord& r) {
  return std::visit(
      [](const auto& v) -> std::string_view {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::unique_ptr<records::Item>>)
          return v->uid;
        else
          return v.uid;
      },
      r.record);
}

// Decides whether an arriving record may replace the local row. With a change pending in the
// outbox the local content stays and only its seq rises. Otherwise the record is wanted when the
// row is absent or has a lower seq: a row at 7 takes 8, but not 7 again.
Result<bool> apply_uid_record(Connection& db, Kind kind, std::string_view uid, std::int64_t seq) {
  {
    // Photo submissions and approvals also work on an item, so they hold back an item record just
    // as a pending note does.
    auto stmt = TRY(db.cached(
        "SELECT 1 FROM outbox WHERE key = ?2 AND (kind = ?1 OR (?1='note' AND kind IN "
        "('photo_submit','photo_approve'))) LIMIT 1"));
    stmt.bind(1, kind_text(kind)).bind(2, uid);
    if (TRY(stmt.step())) {
      // Lets go of the select, which still stands on a row, before the update runs.
      stmt = {};
      TRY(raise_seq(db, kind, std::string(uid), seq));
      return false;
    }
  }
  auto stmt = TRY(db.cached(table_sql(kind).select_seq));
  stmt.bind(1, uid);
  if (!TRY(stmt.step())) return true;
  return stmt.integer(0) < seq;
}

// Best effort: a file that is missing or can't be removed doesn't stop the rest. The uid is joined
// to the folder as a file name, so one that safe_name refuses is skipped.
Result<void> remove_files(const std::filesystem::path& folder, const std::vector<std::string>& uids) {
  for (const auto& uid : uids) {
    if (!safe_name(uid)) continue;
    std::error_code ec;
    std::filesystem::remove(folder / uid, ec);
  }
  return {};
}

}  // namespace

std::int64_t record_seq(const records::FeedRecord& r) {
  return std::visit(
      [](const auto& v) -> std::int64_t {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::unique_ptr<records::Item>>)
          return to_i64(v->seq);
        else
          return to_i64(v.seq);
      },
      r.record);
}

// --- sync state ---------------------------------------------------------------

Result<std::optional<std::int64_t>> sync_state_get(Connection& db, std::string_view key) {
  auto stmt = TRY(db.cached("SELECT value FROM sync_state WHERE key = ?1"));
  stmt.bind(1, key);
  // An absent key gives nothing, so a caller can tell it from a stored 0.
  if (!TRY(stmt.step())) return std::nullopt;
  return stmt.integer(0);
}

Result<void> sync_state_set(Connection& db, std::string_view key, std::int64_t value) {
  auto stmt = TRY(db.cached(
      "INSERT INTO sync_state(key, value) VALUES(?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value"));
  return stmt.run(key, value);
}

Result<void> set_clock_offset(Connection& db, std::int64_t offset) {
  return in_immediate(db, [&] { return sync_state_set(db, "clock_offset_ms", offset); });
}

Result<std::int64_t> clock_offset(Connection& db) {
  return TRY(sync_state_get(db, "clock_offset_ms")).value_or(0);
}

Result<std::optional<std::string>> read_library_owner(Connection& db) {
  auto stmt = TRY(db.cached("SELECT value FROM settings WHERE key = 'library_owner'"));
  if (!TRY(stmt.step())) return std::nullopt;
  return std::optional<std::string>(std::string(stmt.text(0)));
}

// The owner check, the wipe and the new owner share one transaction, so the library can't end up
// bound to one account while holding another's rows. A library without an owner is claimed as it
// is, and its content stays.
Result<bool> claim_library(Connection& db, std::string_view subject) {
  bool wiped = TRY(in_immediate(db, [&]() -> Result<bool> {
    auto owner = TRY(read_library_owner(db));
    bool wipe = owner && *owner != subject;
    // Emptying sync_state also drops the pull cursor and the clock offset. The preferences rows
    // stay, but at seq 0, so a record for the same uid with any higher seq replaces them.
    if (wipe) TRY(db.exec(
        "DELETE FROM highlights; DELETE FROM bookmarks; DELETE FROM items; DELETE FROM item_anchors;"
        "DELETE FROM files; DELETE FROM chats; DELETE FROM outbox; DELETE FROM sync_state;"
        "DELETE FROM conflicts; DELETE FROM recordings; DELETE FROM sources; DELETE FROM photo_reviews;"
        "DELETE FROM settings WHERE key GLOB 'held_details/*';"
        "UPDATE preferences SET seq = 0;"));
    auto stmt = TRY(db.cached(
        "INSERT INTO settings(key, value) VALUES('library_owner', ?1) ON CONFLICT(key) DO UPDATE SET "
        "value = excluded.value"));
    TRY(stmt.run(subject));
    return wipe;
  }));
  // The files go once the rows that named them are gone.
  if (wiped) TRY(wipe_library(db));
  return wiped;
}

// store_download sets the error back to NULL when the file arrives.
Result<void> set_file_error(Connection& db, std::string_view uid, std::string_view message) {
  return TRY(db.cached("UPDATE files SET error = ?2 WHERE uid = ?1")).run(uid, message);
}

// --- pages -----------------------------------------------------------------------

std::optional<std::string> unreadable_record_type(const json::Value& record) {
  // A record with no text type gives nothing, just like one of a known type, so a result is always
  // a type that FEED_KINDS lacks.
  const json::Value* type = record.is_object() ? record.find("type") : nullptr;
  if (!type || !type->is_string()) return std::nullopt;
  for (auto known : records::FEED_KINDS)
    if (type->string == known) return std::nullopt;
  return type->string;
}

// Writes the row whatever seq it had, so the caller must decide first that the value is wanted. A
// deletion keeps the row, with deleted = 1 and its seq, so that an older record arriving later is
// still recognised as old.
Result<void> put_verse_record(Connection& db, Kind kind, std::uint32_t verse, std::int64_t seq,
                              const json::Ordered& value, std::optional<std::int64_t> created) {
  TOLVANE_ASSERT(kind == Kind::Highlight || kind == Kind::Bookmark, "a uid kind is kept by uid");
  std::int64_t now = now_s();
  std::int64_t deleted = value.is_null() ? 1 : 0;
  if (kind == Kind::Highlight) {
    // The column holds the colour's place in HIGHLIGHT_COLORS, so the third name is stored as 2. A
    // deletion stores 0.
    std::int64_t color = 0;
    if (value.is_string()) {
      const auto& text = value.get_ref<const std::string&>();
      for (std::size_t i = 0; i < records::HIGHLIGHT_COLORS.size(); ++i)
        if (records::HIGHLIGHT_COLORS[i] == text) color = static_cast<std::int64_t>(i);
    }
    // ?3 is the creation time with the present filled in, and ?6 is the same time or NULL when
    // none was given. A live highlight created at 100 and written at 500 without a time keeps 100;
    // had it been deleted, it would start anew at 500.
    auto stmt = TRY(db.cached(
        "INSERT INTO highlights(verse, color, created, updated, seq, deleted) VALUES(?1, ?2, ?3, ?7, ?4, ?5) "
        "ON CONFLICT(verse) DO UPDATE SET color = excluded.color, created = CASE WHEN ?6 IS NOT NULL OR deleted = 1 "
        "THEN excluded.created ELSE created END, updated = excluded.updated, seq = excluded.seq, "
        "deleted = excluded.deleted"));
    return stmt.run(std::int64_t{verse}, color, created.value_or(now), seq, deleted, created, now);
  }
  std::string label = value.is_string() ? value.get<std::string>() : std::string();
  // The creation time follows the same rule as for highlights. A deletion leaves an empty label,
  // so only the deleted column tells it from a bookmark without a label.
  auto stmt = TRY(db.cached(
      "INSERT INTO bookmarks(verse, label, created, updated, seq, deleted) VALUES(?1, ?2, ?3, ?7, ?4, ?5) "
      "ON CONFLICT(verse) DO UPDATE SET label = excluded.label, created = CASE WHEN ?6 IS NOT NULL OR deleted = 1 "
      "THEN excluded.created ELSE created END, updated = excluded.updated, seq = excluded.seq, "
      "deleted = excluded.deleted"));
  return stmt.run(std::int64_t{verse}, label, created.value_or(now), seq, deleted, created, now);
}

// Stores a uid record without looking at its seq or the outbox, which callers settle first. It
// also relies on the caller's transaction, so that an item and the held details put on it land
// together. Server times become local seconds through `offset`.
Result<void> put_record(Connection& db, const records::FeedRecord& record, std::int64_t offset) {
  if (auto* item = std::get_if<std::unique_ptr<records::Item>>(&record.record)) {
    const auto& it = **item;
    std::int64_t created = local_seconds(to_i64(it.captured_at), offset);
    std::int64_t updated = it.updated_at ? local_seconds(to_i64(*it.updated_at), offset) : now_s();
    TRY(upsert_item(db, it, created, updated));
    return apply_held_details(db, it, created);
  }
  if (auto* source = std::get_if<records::Source>(&record.record)) {
    auto stmt = TRY(db.cached(
        "INSERT INTO sources(uid,seq,record) VALUES(?1,?2,?3) ON CONFLICT(uid) DO UPDATE SET "
        "seq=excluded.seq,record=excluded.record"));
    return stmt.run(source->uid, to_i64(source->seq), source->to_json());
  }
  if (auto* chat = std::get_if<records::Chat>(&record.record)) {
    // Every chat written moves to the end of the order, even one already stored: with a highest
    // ord of 3 it gets 4. In an empty table it gets 1.
    std::int64_t ord = TRY(query_integer(db, "SELECT IFNULL(MAX(ord), 0) + 1 FROM chats"));
    std::int64_t created = local_seconds(to_i64(chat->created_at), offset);
    std::int64_t updated = chat->updated_at ? local_seconds(to_i64(*chat->updated_at), offset) : now_s();
    auto existing = TRY(db.cached("SELECT id FROM chats WHERE uid = ?1"));
    existing.bind(1, chat->uid);
    bool found = TRY(existing.step());
    existing = {};
    if (!found) {
      // A new chat starts with an empty message list and fetched = 0; store_download fills in the
      // messages later.
      auto stmt = TRY(db.cached(
          "INSERT INTO chats(title, created, updated, messages, api, ord, uid, seq, deleted, file_uid, url, fetched) "
          "VALUES(?1, ?2, ?3, '[]', '', ?4, ?5, ?6, ?7, ?8, ?9, 0)"));
      return stmt.run(chat->title, created, updated, ord, chat->uid, to_i64(chat->seq), chat->deleted_at ? 1 : 0,
                      chat->file_uid, chat->url);
    }
    // The messages count as fetched only while the chat still names the same file. IS is used
    // because it treats two NULLs as equal, which = does not. SQLite computes all the new values
    // from the old row, so the CASE still sees the earlier file_uid.
    auto stmt = TRY(db.cached(
        "UPDATE chats SET title = ?1, created = ?2, updated = ?3, ord = ?4, seq = ?6, deleted = ?7, "
        "fetched = CASE WHEN file_uid IS ?8 THEN fetched ELSE 0 END, file_uid = ?8, url = ?9 WHERE uid = ?5"));
    return stmt.run(chat->title, created, updated, ord, chat->uid, to_i64(chat->seq), chat->deleted_at ? 1 : 0,
                    chat->file_uid, chat->url);
  }
  if (auto* prefs = std::get_if<records::Preferences>(&record.record)) {
    std::int64_t updated = local_seconds(to_i64(prefs->updated_at), offset);
    // Stays NULL when the record has no reading settings, and the coalesce below then keeps those
    // already stored.
    std::optional<std::string> reading;
    if (prefs->reading) reading = prefs->reading->to_json();
    auto stmt = TRY(db.cached(
        "INSERT INTO preferences(uid, scheme, theme, seq, updated, reading) VALUES(?1, ?2, ?3, ?4, ?5, ?6) "
        "ON CONFLICT(uid) DO UPDATE SET scheme = excluded.scheme, theme = excluded.theme, seq = excluded.seq, "
        "updated = excluded.updated, reading = coalesce(excluded.reading, reading)"));
    return stmt.run(prefs->uid, records::name(prefs->scheme), records::name(prefs->theme), to_i64(prefs->seq),
                    updated, reading);
  }
  // Highlights and bookmarks end up here unwritten; they go through put_verse_record.
  return {};
}

// The records and the cursor are stored in one transaction, so a failure midway leaves the old
// cursor and the page can be applied again. The seq checks skip records that are already in place.
Result<std::size_t> apply_verse_records(Connection& db, const std::vector<records::FeedRecord>& records,
                                        std::int64_t page_seq) {
  std::int64_t offset = TRY(clock_offset(db));
  return in_immediate(db, [&]() -> Result<std::size_t> {
    std::size_t written = 0;
    for (const auto& r : records) {
      Kind kind = kind_of_record(r.kind());
      auto verse = verse_value(r);
      if (!verse) {
        if (TRY(apply_uid_record(db, kind, record_uid(r), record_seq(r)))) {
          TRY(put_record(db, r, offset));
          ++written;
        }
        continue;
      }
      // Empty means that no change is pending for this verse; a base of 0 still means that one is.
      std::optional<std::int64_t> base;
      {
        auto stmt = TRY(db.cached("SELECT base_seq FROM outbox WHERE kind = ?1 AND key = ?2"));
        stmt.bind(1, kind_text(kind)).bind(2, std::int64_t{verse->verse});
        if (TRY(stmt.step())) base = stmt.integer(0);
      }
      if (base) {
        // A pending change with base 0 that meets a deletion is rebased onto it, so that it goes
        // on top: a deletion at seq 12 turns the base from 0 into 12. In other cases the base
        // stays, and a conflict is left to the answer to the write. The local value is kept either
        // way.
        if (*base == 0 && verse->value.is_null())
          TRY(TRY(db.cached("UPDATE outbox SET base_seq = ?3 WHERE kind = ?1 AND key = ?2"))
                  .run(kind_text(kind), std::int64_t{verse->verse}, verse->seq));
        TRY(raise_seq(db, kind, verse->verse, verse->seq));
        continue;
      }
      {
        auto stmt = TRY(db.cached(table_sql(kind).select_seq));
        stmt.bind(1, std::int64_t{verse->verse});
        // The row already has this seq or a later one, for example because the page came twice.
        if (TRY(stmt.step()) && stmt.integer(0) >= verse->seq) continue;
      }
      std::optional<std::int64_t> created;
      if (verse->created_at) created = local_seconds(to_i64(*verse->created_at), offset);
      TRY(put_verse_record(db, kind, verse->verse, verse->seq, verse->value, created));
      ++written;
    }
    // Stored even when every record was skipped, so the cursor still moves past the page.
    TRY(sync_state_set(db, "cursor", page_seq));
    return written;
  });
}

// File uids are collected while their rows still exist, and the files are removed only after the
// transaction has succeeded. A failure in the database therefore leaves both rows and files in
// place. The cursor goes back to 0, since the rows it accounted for are gone.
Result<void> prune_after_pull(Connection& db, const std::filesystem::path& files_folder) {
  auto gone = TRY(in_immediate(db, [&]() -> Result<std::vector<std::string>> {
    // Items go before anchors, because the last statement finds stray anchors by their missing
    // item.
    TRY(db.exec(
        "DELETE FROM highlights WHERE verse NOT IN (SELECT key FROM outbox WHERE kind = 'highlight');"
        "DELETE FROM bookmarks WHERE verse NOT IN (SELECT key FROM outbox WHERE kind = 'bookmark');"
        "DELETE FROM items WHERE uid NOT IN (SELECT key FROM outbox WHERE kind = 'note' OR kind LIKE 'photo_%');"
        "DELETE FROM chats WHERE uid NOT IN (SELECT key FROM outbox WHERE kind = 'chat');"
        "DELETE FROM sources WHERE uid NOT IN (SELECT key FROM outbox WHERE kind = 'source');"
        "DELETE FROM item_anchors WHERE uid NOT IN (SELECT uid FROM items);"));
    std::vector<std::string> uids;
    {
      // Runs after the items are pruned, so it finds the files whose owner has just gone. Rows
      // with an empty path name no file to remove, but the delete below drops them too.
      auto stmt = TRY(db.prepare("SELECT uid FROM files WHERE owner NOT IN (SELECT uid FROM items) AND path != ''"));
      while (TRY(stmt.step())) uids.emplace_back(stmt.text(0));
    }
    TRY(db.exec("DELETE FROM files WHERE owner NOT IN (SELECT uid FROM items);"));
    TRY(sync_state_set(db, "cursor", 0));
    return uids;
  }));
  return remove_files(files_folder, gone);
}

// --- write answers -------------------------------------------------------------------

Result<void> record_conflict(Connection& db, Kind kind, std::uint32_t verse, std::string_view mine,
                             std::string_view theirs) {
  // Callers pass both sides as JSON text, so a deletion is kept as null and stays distinct from an
  // empty string.
  auto stmt = TRY(db.cached("INSERT INTO conflicts(kind, key, mine, theirs, at) VALUES(?1, ?2, ?3, ?4, ?5)"));
  return stmt.run(kind_text(kind), std::int64_t{verse}, mine, theirs, now_s());
}

// Changes only the item the row points to and the version it builds on. Payload and rev stay, so
// the queued change itself is the same.
Result<void> retarget_outbox(Connection& db, std::int64_t id, std::string_view key, std::int64_t base_seq) {
  return TRY(db.cached("UPDATE outbox SET key = ?2, base_seq = ?3 WHERE id = ?1")).run(id, key, base_seq);
}

Result<std::int64_t> item_updated(Connection& db, std::string_view uid) {
  auto stmt = TRY(db.cached("SELECT updated FROM items WHERE uid = ?1"));
  stmt.bind(1, uid);
  // An absent item is an error here, not an empty result.
  if (!TRY(stmt.step())) return fail("Query returned no rows");
  return stmt.integer(0);
}

// Settles a write that the backend accepted. The row's rev tells whether it is still the change
// that was sent: if rev 3 was sent and the row is now at 4, the delete matches nothing, and the
// row stays queued with its base set to the new seq.
Result<void> accept_write(Connection& db, const cache::OutboxJob& job, std::int64_t seq,
                          const std::optional<records::FeedRecord>& record) {
  std::int64_t offset = TRY(clock_offset(db));
  return in_immediate(db, [&]() -> Result<void> {
    TRY(TRY(db.cached("DELETE FROM outbox WHERE id = ?1 AND rev = ?2")).run(job.id, job.rev));
    // changes() speaks of the latest statement that changed rows, so nothing may run between the
    // delete and this check.
    if (db.changes() > 0) {
      // An answer that carries the record replaces the whole local row. Verse kinds and PhotoBegin
      // keep their local content and only take the seq.
      if (!job.verse_key() && record && job.kind != Kind::PhotoBegin) return put_record(db, *record, offset);
      return raise_seq(db, job.kind, job.key, seq);
    }
    TRY(TRY(db.cached("UPDATE outbox SET base_seq = ?2 WHERE id = ?1")).run(job.id, seq));
    return raise_seq(db, job.kind, job.key, seq);
  });
}

// Settles a refused highlight or bookmark. The backend's value normally replaces the local one,
// and a local value that differs is kept in the conflicts table.
Result<void> resolve_verse_conflict(Connection& db, const cache::OutboxJob& job, const records::FeedRecord& record) {
  if (!job.verse_key()) return fail("{} is kept by uid", kind_text(job.kind));
  auto theirs = verse_value(record);
  if (!theirs) return fail("a {} answer that isn't one", kind_text(job.kind));
  std::int64_t offset = TRY(clock_offset(db));
  return in_immediate(db, [&]() -> Result<void> {
    std::int64_t rev = 0, base_seq = 0;
    std::string payload;
    {
      auto stmt = TRY(db.cached("SELECT rev, payload, base_seq FROM outbox WHERE id = ?1"));
      stmt.bind(1, job.id);
      if (!TRY(stmt.step())) return fail("Query returned no rows");
      rev = stmt.integer(0);
      payload = std::string(stmt.text(1));
      base_seq = stmt.integer(2);
    }
    if (rev != job.rev) return {};  // the newer change is sent again
    auto parsed = json::Ordered::parse(payload, nullptr, false);
    if (parsed.is_discarded()) return fail("the outbox payload is not JSON");
    const char* field = job.kind == Kind::Highlight ? "color" : "label";
    // A payload without the field counts as null, the form a deletion has on the other side, so
    // the two can be compared directly.
    json::Ordered mine = parsed.is_object() && parsed.contains(field) ? parsed[field] : json::Ordered();
    // The local value was made with no known version and the backend holds only a deletion, so
    // there is nothing to overwrite. The row stays queued on top of that deletion's seq.
    if (base_seq == 0 && theirs->value.is_null() && !mine.is_null())
      return TRY(db.cached("UPDATE outbox SET base_seq = ?2 WHERE id = ?1")).run(job.id, theirs->seq);
    TRY(delete_outbox_row(db, job.id));
    std::optional<std::int64_t> created;
    if (theirs->created_at) created = local_seconds(to_i64(*theirs->created_at), offset);
    TRY(put_verse_record(db, job.kind, job.verse(), theirs->seq, theirs->value, created));
    // Both sides choosing the same value, or both deleting, is no conflict.
    if (mine != theirs->value)
      TRY(record_conflict(db, job.kind, job.verse(), json::dump(mine), json::dump(theirs->value)));
    return {};
  });
}

namespace {

// The record keeps ownership of the item; any other kind of record gives null.
const records::Item* item_of(const records::FeedRecord& r) {
  auto* p = std::get_if<std::unique_ptr<records::Item>>(&r.record);
  return p ? p->get() : nullptr;
}

}  // namespace

// Settles a refused write to something kept by uid. `record` is the version the backend keeps
// under the job's uid, and `copy` is a separate note that came with the answer, if any. Kinds
// other than notes take the backend's version. For notes the outcome depends on whether there is a
// usable copy, whether the note is still here, and whether it was edited or removed since.
Result<void> resolve_uid_conflict(Connection& db, const cache::OutboxJob& job, const records::FeedRecord& record,
                                  const std::optional<records::FeedRecord>& copy) {
  if (job.verse_key()) return fail("{} is kept by verse", kind_text(job.kind));
  std::int64_t offset = TRY(clock_offset(db));
  return in_immediate(db, [&]() -> Result<void> {
    std::int64_t rev = 0;
    {
      auto stmt = TRY(db.cached("SELECT rev FROM outbox WHERE id = ?1"));
      stmt.bind(1, job.id);
      if (!TRY(stmt.step())) return fail("Query returned no rows");
      rev = stmt.integer(0);
    }
    if (job.kind != Kind::Note) {
      // Changed again since it was sent: the newer change stays queued and nothing is written.
      if (rev != job.rev) return {};
      // The review's arguments are saved before the outbox row that carried them is deleted. A
      // later conflict on the same photo replaces the saved ones.
      if (job.kind == Kind::PhotoApprove)
        TRY(TRY(db.cached(
                    "INSERT INTO photo_reviews(uid,payload,error) VALUES(?1,?2,'This photo changed on another device. "
                    "Your review is saved; compare and save again.') ON CONFLICT(uid) DO UPDATE SET "
                    "payload=excluded.payload,error=excluded.error"))
                .run(job.uid(), json::dump(job.args)));
      TRY(delete_outbox_row(db, job.id));
      return put_record(db, record, offset);
    }
    // Read before anything is written, because put_record replaces this row, and the conflict
    // entry at the end still needs the old text and anchors.
    auto stored = TRY(item_record(db, job.uid()));
    std::optional<records::Item> local;
    if (stored) local = std::move(stored->item);
    const bool removal = job.name && *job.name == "library/notes:remove";
    const records::Item* kept = item_of(record);
    const records::Item* copy_item = copy ? item_of(*copy) : nullptr;
    // A write that reached the backend before and was sent again comes back
    // with a copy of what the backend already keeps: no second note.
    if (copy_item && kept && copy_item->text == kept->text && copy_item->anchors == kept->anchors) {
      // The copy may already be stored here, for instance from a change page, so its item and
      // anchors are removed.
      TRY(TRY(db.cached("DELETE FROM items WHERE uid = ?1")).run(copy_item->uid));
      TRY(TRY(db.cached("DELETE FROM item_anchors WHERE uid = ?1")).run(copy_item->uid));
      copy_item = nullptr;
    }
    // The local note lives on under the copy's uid, while the original uid takes the backend's
    // version.
    if (copy_item && local && !removal) {
      TRY(TRY(db.cached("DELETE FROM items WHERE uid = ?1")).run(copy_item->uid));
      // Not edited since sending, so the copy is stored as it came and nothing is left to send.
      if (rev == job.rev) {
        TRY(put_record(db, *copy, offset));
        TRY(delete_outbox_row(db, job.id));
      } else {
        // Edited since sending: the copy takes the newest local title and text along with the time
        // of that edit. The outbox row then points to the copy, so the next push changes the copy
        // and not the original note.
        std::int64_t updated = TRY(item_updated(db, job.uid()));
        records::Item moved = *copy_item;
        moved.title = local->title;
        moved.text = local->text;
        TRY(upsert_item(db, moved, local_seconds(to_i64(copy_item->captured_at), offset), updated));
        TRY(retarget_outbox(db, job.id, copy_item->uid, to_i64(copy_item->seq)));
      }
      // Comes last, because item_updated above must still read the local row under this uid.
      TRY(put_record(db, record, offset));
    } else if (!copy_item && local && !removal && rev != job.rev) {
      // No usable copy while the note was edited again: keep the newest
      // local text and send it again on top of the kept version.
      TRY(TRY(db.cached("UPDATE outbox SET base_seq = ?2 WHERE id = ?1")).run(job.id, record_seq(record)));
      // Returns before the conflict entry, since the local text is still here and queued.
      return raise_seq(db, Kind::Note, job.key, record_seq(record));
    } else {
      // What remains is a removal, a note that is no longer here, or an unedited note without a
      // usable copy. In each case the backend's version stands.
      TRY(delete_outbox_row(db, job.id));
      TRY(put_record(db, record, offset));
    }
    // Conflicts are filed by verse, so a note is listed under the start of its first anchor, and
    // one without anchors gets no entry.
    if (local && !local->anchors.empty()) {
      // A removed note is null and a note without text is "", so removing a note still differs
      // from emptying it.
      json::Ordered mine = removal || local->deleted_at ? json::Ordered() : json::Ordered(local->text.value_or(""));
      json::Ordered theirs = kept && !kept->deleted_at ? json::Ordered(kept->text.value_or("")) : json::Ordered();
      if (mine != theirs)
        TRY(record_conflict(db, Kind::Note, local->anchors.front().from, json::dump(mine), json::dump(theirs)));
    }
    return {};
  });
}

// --- downloads ----------------------------------------------------------------------------

Result<void> set_chat_file(Connection& db, std::string_view chat_uid, std::string_view file_uid,
                           std::string_view url) {
  // store_download compares this url with the one it fetched, so a conversation from an earlier
  // url is not stored.
  return TRY(db.cached("UPDATE chats SET file_uid = ?2, url = ?3 WHERE uid = ?1")).run(chat_uid, file_uid, url);
}

Result<void> store_download(Connection& db, const PendingDownload& entry, const std::filesystem::path& files_folder,
                            const std::filesystem::path& tmp) {
  std::error_code ec;
  if (entry.conversation) {
    std::string bytes;
    {
      std::ifstream in(tmp, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The bytes are in memory by now, so the temporary file goes before parsing and a malformed
    // conversation leaves no file behind.
    std::filesystem::remove(tmp, ec);
    auto v = json::parse(bytes);
    if (!v || !v->is_object()) return fail("not a conversation");
    const json::Value* messages = v->find("messages");
    if (!messages) return fail("not a conversation");
    if (!messages->is_array()) return fail("not a conversation");
    std::vector<chat::Message> list;
    // One message that can't be read fails the whole download, and the chat keeps the messages it
    // had.
    for (const auto& m : messages->items) list.push_back(TRY(chat::Message::from_value(m)));
    std::string text = chat::messages_to_json(list);
    const json::Value* api = v->find("api");
    std::optional<std::string> api_text;
    if (api && api->is_string()) api_text = api->string;
    // If the chat got another url during the download, no row matches: nothing is stored and the
    // call still succeeds.
    return TRY(db.cached("UPDATE chats SET messages = ?3, api = ?4, fetched = 1 WHERE uid = ?1 AND url = ?2"))
        .run(entry.uid, entry.url, text, api_text);
  }
  // The uid becomes the file's name in the folder, so it is checked before the path is built.
  if (!safe_name(entry.uid)) return fail("Invalid file id");
  auto dest = files_folder / entry.uid;
  // The check that the file is still wanted and the rename share one immediate transaction. That
  // holds SQLite's write lock, so another connection can't change the row between them.
  bool stored = TRY(in_immediate(db, [&]() -> Result<bool> {
    auto stmt = TRY(db.cached("SELECT 1 FROM files WHERE uid=?1 AND url=?2"));
    stmt.bind(1, entry.uid).bind(2, entry.url);
    if (!TRY(stmt.step())) return false;
    stmt = {};
    std::error_code e;
    // The temporary file is in the same folder, so this is a plain rename within one file system,
    // and it replaces an earlier file of that uid.
    std::filesystem::rename(tmp, dest, e);
    if (e) return fail("renaming {}: {}", tmp.string(), e.message());
    TRY(TRY(db.cached("UPDATE files SET path = ?2,error=NULL WHERE uid = ?1")).run(entry.uid, dest.string()));
    return true;
  }));
  // The row is gone or names another url, so the download is dropped without an error.
  if (!stored) {
    std::filesystem::remove(tmp, ec);
    return {};
  }
  // When the file's owner has a recording folder beside the files folder, the content is also
  // handed to transcribe::save. It is read from its final place, since the temporary name no
  // longer exists. The result is not checked, so the download counts as stored either way.
  if (entry.owner && safe_name(*entry.owner)) {
    auto recording = files_folder.parent_path() / "recordings" / *entry.owner;
    if (std::filesystem::is_directory(recording, ec)) {
      std::string bytes;
      std::ifstream in(dest, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      (void)transcribe::save(recording, bytes);
    }
  }
  return {};
}

}  // namespace tolvane::study
