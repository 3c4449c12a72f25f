/*
 * Turns local changes into outbox rows, with a conflict rule that depends on where the kind's data
 * lives. Refresh kinds queue an empty payload and a base_seq, verse kinds build a small JSON
 * change from the mark's row, payload kinds carry the caller's JSON, and appended kinds are
 * inserted as they come. The record has to be written before its change is queued, because the
 * refresh and verse forms read seq back from the record's table.
 */
#include "core/study/outbox.h"

#include <array>

#include "core/json_tree.h"
#include "core/records/verse.h"
#include "core/recording/manifest.h"
#include "core/study/store.h"

namespace tolvane::study {
namespace {

struct KindInfo {
  std::string_view text;
  std::string_view name;
};

// Indexed by the enum's number, so the order must match Kind: SermonBegin is 4 and finds "sermon".
// The array size does not catch two swapped entries, which would store rows under the wrong kind.
constexpr std::array<KindInfo, 15> KINDS = {{
    {"highlight", "Highlight"},
    {"bookmark", "Bookmark"},
    {"note", "Note"},
    {"chat", "Chat"},
    {"sermon", "SermonBegin"},
    {"sermon_part", "SermonPart"},
    {"sermon_end", "SermonEnd"},
    {"sermon_import", "SermonImport"},
    {"preferences", "Preferences"},
    {"source", "Source"},
    {"photo_begin", "PhotoBegin"},
    {"photo_file", "PhotoFile"},
    {"photo_submit", "PhotoSubmit"},
    {"photo_approve", "PhotoApprove"},
    {"photo_anchors", "PhotoAnchors"},
}};

// Making a row due again: the next send happens at once and from scratch.
#define TOLVANE_REFRESH "rev = rev + 1, attempts = 0, last_error = NULL, next_at = 0"

}  // namespace

std::string_view kind_text(Kind kind) { return KINDS[static_cast<std::size_t>(kind)].text; }
std::string_view kind_name(Kind kind) { return KINDS[static_cast<std::size_t>(kind)].name; }

std::optional<Kind> kind_from_text(std::string_view text) {
  for (std::size_t i = 0; i < KINDS.size(); ++i)
    if (KINDS[i].text == text) return static_cast<Kind>(i);
  return std::nullopt;
}

// On a conflict the waiting row keeps its base_seq and created. A note first queued at seq 7 and
// edited again before it is sent still has base_seq 7; only its rev and retry state change.
Result<void> enqueue_outbox(Connection& db, Kind kind, std::string_view key, std::int64_t created) {
  const char* seq_sql = nullptr;
  switch (kind) {
    case Kind::Note: seq_sql = "SELECT seq FROM items WHERE uid = ?1"; break;
    case Kind::Chat: seq_sql = "SELECT seq FROM chats WHERE uid = ?1"; break;
    case Kind::Preferences: seq_sql = "SELECT seq FROM preferences WHERE uid = ?1"; break;
    default: return fail("{} is not kept by its record's table", kind_name(kind));
  }
  std::int64_t base_seq = 0;
  {
    auto stmt = TRY(db.cached(seq_sql));
    stmt.bind(1, key);
    // A record without a row leaves base_seq at 0.
    if (TRY(stmt.step())) base_seq = stmt.integer(0);
  }
  auto stmt = TRY(db.cached(
      "INSERT INTO outbox(kind, key, payload, base_seq, created) VALUES(?1, ?2, '{}', ?3, ?4) "
      "ON CONFLICT(kind, key) DO UPDATE SET " TOLVANE_REFRESH));
  return stmt.run(kind_text(kind), key, base_seq, created);
}

// Stamps a new row with the current time instead of a time from the caller; a replaced row keeps
// its first one.
Result<void> enqueue_outbox_payload(Connection& db, Kind kind, std::string_view key, const json::Ordered& payload) {
  auto stmt = TRY(db.cached(
      "INSERT INTO outbox(kind, key, payload, base_seq, created) VALUES(?1, ?2, ?3, 0, ?4) "
      "ON CONFLICT(kind, key) DO UPDATE SET payload = excluded.payload, " TOLVANE_REFRESH));
  return stmt.run(kind_text(kind), key, json::dump(payload), now());
}

Result<void> queue_verse_change(Connection& db, Kind kind, std::uint32_t verse, const json::Ordered& value,
                                std::int64_t created) {
  // Reported as success, so the mark itself can still be stored locally.
  if (!records::VerseId::is_valid(verse)) return {};
  const char* row_sql = nullptr;
  const char* member = nullptr;
  if (kind == Kind::Highlight) {
    row_sql = "SELECT seq, created FROM highlights WHERE verse = ?1";
    member = "color";
  } else if (kind == Kind::Bookmark) {
    row_sql = "SELECT seq, created FROM bookmarks WHERE verse = ?1";
    member = "label";
  } else {
    return fail("{} is kept by uid", kind_name(kind));
  }
  std::int64_t seq = 0;
  std::int64_t row_created = created;
  {
    auto stmt = TRY(db.cached(row_sql));
    stmt.bind(1, verse);
    // The query does not filter out deleted rows, so a removal also gets the seq of the mark it
    // removes.
    if (TRY(stmt.step())) {
      seq = stmt.integer(0);
      row_created = stmt.integer(1);
    }
  }
  json::Ordered change = json::Ordered::object();
  change["verse"] = verse;
  change[member] = value;
  // The stored time is scaled by 1000 for the payload: 1700000000 is sent as 1700000000000. A
  // removal carries no creation time.
  if (!value.is_null()) change["createdAt"] = row_created * 1000;
  // A second change to a waiting verse replaces the payload, so the last value is the one sent,
  // while base_seq stays that of the first change.
  auto stmt = TRY(db.cached(
      "INSERT INTO outbox(kind, key, payload, base_seq, created) VALUES(?1, ?2, ?3, ?4, ?5) "
      "ON CONFLICT(kind, key) DO UPDATE SET payload = excluded.payload, " TOLVANE_REFRESH));
  return stmt.run(kind_text(kind), std::int64_t{verse}, json::dump(change), seq, created);
}

Result<void> append_outbox(Connection& db, Kind kind, std::string_view key, const json::Ordered& payload,
                           std::int64_t created) {
  auto stmt =
      TRY(db.cached("INSERT INTO outbox(kind, key, payload, base_seq, created) VALUES(?1, ?2, ?3, 0, ?4)"));
  return stmt.run(kind_text(kind), key, json::dump(payload), created);
}

records::ItemDetails item_details(const recording::Details& details, std::uint64_t started_at,
                                  std::optional<std::uint64_t> ended_at) {
  return records::ItemDetails{details.title, details.speaker, details.from, started_at, ended_at};
}

}  // namespace tolvane::study
