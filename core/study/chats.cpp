// Sources that items cite, and the saved conversations with the assistant.

#include <sqlite3.h>

#include "core/json_tree.h"
#include "core/study/outbox.h"
#include "core/study/store.h"
#include "core/study/uuid.h"
#include "core/unicode.h"

namespace tolvane::study {
namespace {

// What the backend is sent for a source: its record without the seq it
// assigns itself. A deletion keeps deletedAt, or it would never reach the
// other devices.
json::Ordered source_payload(const records::Source& source) {
  json::Ordered payload = source.to_value();
  payload.erase("seq");
  return payload;
}

// The uid of a conversation row. A row written by someone else without one
// is given one now, since its change cannot be queued without a key.
Result<std::string> chat_uid(Connection& db, std::int64_t id) {
  {
    // The inner block ends this handle before the UPDATE below, so the cached SELECT is reset and
    // no longer reading the row that is about to change.
    auto stmt = TRY(db.cached("SELECT uid FROM chats WHERE id = ?1"));
    stmt.bind(1, id);
    if (!TRY(stmt.step())) return fail("no conversation {}", id);
    if (!stmt.is_null(0)) return std::string(stmt.text(0));
  }
  std::string uid = random_uuid();
  auto stmt = TRY(db.cached("UPDATE chats SET uid = ?2 WHERE id = ?1"));
  TRY(stmt.run(id, uid));
  return uid;
}

}  // namespace

// A title of nothing but white space is refused before the database is touched. The row and its
// outbox entry are written in one transaction, so neither can be stored without the other. When
// the uid is already there only the record is replaced, and the seq column keeps the value of the
// first insert.
Result<void> StudyStore::save_source(records::Source source) {
  if (unicode::trim(source.title).empty()) return fail("A source needs a title");
  TRY(in_immediate(db_, [&]() -> Result<void> {
    auto stmt = TRY(db_.cached(
        "INSERT INTO sources(uid, seq, record) VALUES(?1, ?2, ?3) "
        "ON CONFLICT(uid) DO UPDATE SET record = excluded.record"));
    TRY(stmt.run(source.uid, static_cast<std::int64_t>(source.seq), source.to_json()));
    return enqueue_outbox_payload(db_, Kind::Source, source.uid, source_payload(source));
  }));
  // Reached only after the commit, since TRY returns early on a failure; listeners are not told of
  // a change that was rolled back.
  ++revision_;
  notify();
  return {};
}

Result<std::vector<records::Source>> StudyStore::sources() {
  std::vector<records::Source> out;
  auto stmt = TRY(db_.cached("SELECT uid, record FROM sources ORDER BY uid"));
  while (TRY(stmt.step())) {
    auto source = TRY_CTX(records::Source::from_json(stmt.text(1)), "reading source {}", stmt.text(0));
    // Deleted sources stay in the table as records with deleted_at set, so they are filtered here
    // after parsing and not by the SQL. One unreadable record fails the whole call.
    if (!source.deleted_at) out.push_back(std::move(source));
  }
  return out;
}

Result<std::int64_t> StudyStore::save_chat(std::optional<std::int64_t> id, std::string_view title,
                                           const std::vector<chat::Message>& messages, std::string_view api) {
  std::string text = chat::messages_to_json(messages);
  std::int64_t moment = now();
  std::int64_t saved = TRY(in_immediate(db_, [&]() -> Result<std::int64_t> {
    // The maximum is taken over deleted rows too. With a highest ord of 7 this save gets 8, and in
    // an empty table it gets 1, so the conversation just saved comes first in list_chats.
    std::int64_t ord = TRY(query_integer(db_, "SELECT COALESCE(MAX(ord), 0) + 1 FROM chats"));
    std::optional<std::int64_t> row;
    if (id) {
      auto stmt = TRY(db_.cached(
          "UPDATE chats SET title = ?2, updated = ?3, messages = ?4, api = ?5, ord = ?6 "
          "WHERE id = ?1 AND deleted = 0"));
      TRY(stmt.run(*id, title, moment, text, api, ord));
      // An unknown or deleted id matches no row and leaves the count at 0, which sends the save on
      // to the INSERT. The count belongs to the latest write, so it must be read before another
      // one runs. The caller has to go on with the returned id, which may differ from the one
      // passed in.
      if (db_.changes() > 0) row = *id;
    }
    if (!row) {
      // No id, or the conversation is gone: it becomes a new one.
      auto stmt = TRY(db_.cached(
          "INSERT INTO chats(title, created, updated, messages, api, ord, uid) VALUES(?1, ?2, ?2, ?3, ?4, ?5, ?6)"));
      TRY(stmt.run(title, moment, text, api, ord, random_uuid()));
      row = db_.last_insert_rowid();
    }
    TRY(enqueue_outbox(db_, Kind::Chat, TRY(chat_uid(db_, *row)), moment));
    return *row;
  }));
  ++revision_;
  notify();
  return saved;
}

// A failed query, a missing or deleted row, a row whose fetched is not 1 and messages that do not
// parse all give nullopt; the caller cannot tell them apart.
std::optional<SavedChat> StudyStore::chat(std::int64_t id) {
  auto stmt = db_.cached("SELECT title, messages, api FROM chats WHERE id = ?1 AND deleted = 0 AND fetched = 1");
  if (!stmt) return std::nullopt;
  stmt->bind(1, id);
  auto row = stmt->step();
  if (!row || !*row) return std::nullopt;
  auto messages = chat::messages_from_json(stmt->text(1));
  if (!messages) return std::nullopt;
  return SavedChat{id, std::string(stmt->text(0)), std::move(*messages), std::string(stmt->text(2))};
}

// Turns a read error into an empty list; callers that must tell "none" from "failed" use
// list_chats.
std::vector<ChatSummary> StudyStore::chats() {
  auto rows = list_chats();
  return rows ? std::move(*rows) : std::vector<ChatSummary>{};
}

Result<std::vector<ChatSummary>> StudyStore::list_chats() {
  std::vector<ChatSummary> out;
  auto stmt = TRY_CTX(db_.cached("SELECT id, title, updated FROM chats WHERE deleted = 0 ORDER BY ord DESC"),
                      "reading the conversations");
  while (true) {
    bool more = TRY_CTX(stmt.step(), "reading the conversations");
    if (!more) break;
    // An ordinary SQLite column can hold a value of another type than declared. Such a row is
    // skipped, so that one odd row does not hide the other conversations.
    if (stmt.type(0) != SQLITE_INTEGER || stmt.type(1) != SQLITE_TEXT || stmt.type(2) != SQLITE_INTEGER) continue;
    out.push_back({stmt.integer(0), std::string(stmt.text(1)), stmt.integer(2)});
  }
  return out;
}

Result<void> StudyStore::delete_chat(std::int64_t id) {
  bool queued = TRY(in_immediate(db_, [&]() -> Result<bool> {
    auto stmt = TRY(db_.cached("UPDATE chats SET deleted = 1 WHERE id = ?1 AND deleted = 0"));
    TRY(stmt.run(id));
    // Nothing matched: the id is unknown or already deleted. That still counts as success, but no
    // second deletion is queued and notify is not called.
    if (db_.changes() == 0) return false;
    TRY(enqueue_outbox(db_, Kind::Chat, TRY(chat_uid(db_, id)), now()));
    return true;
  }));
  ++revision_;
  if (queued) notify();
  return {};
}

}  // namespace tolvane::study
