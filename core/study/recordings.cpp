// Recordings going to the library while they record: one outbox row for
// the start, one for each closed AAC part and one for the end, counted in
// the `recordings` table so nothing is queued twice.
#include <fmt/format.h>

#include "core/json.h"
#include "core/json_tree.h"
#include "core/recording/transcript.h"
#include "core/study/items.h"
#include "core/study/outbox.h"
#include "core/study/store.h"
#include "core/study/sync.h"
#include "core/time.h"

namespace tolvane::study {

namespace fs = std::filesystem;

namespace {

json::Ordered details_value(const recording::Details& details) {
  return item_details(details, 0, std::nullopt).to_value();
}

// A part's key queued before (by an earlier run that died before counting
// it) counts as queued.
Result<bool> append_part(Connection& db, std::string_view key, const json::Ordered& payload, std::int64_t created) {
  // The UNIQUE(kind, key) rule of `outbox` makes a second insert of the same part a no-op instead
  // of an error. `changes()` is then 0, so the caller learns whether a row was really added.
  auto stmt = TRY(db.cached(
      "INSERT INTO outbox(kind, key, payload, base_seq, created) VALUES(?1, ?2, ?3, 0, ?4) "
      "ON CONFLICT(kind, key) DO NOTHING"));
  TRY(stmt.run(kind_text(Kind::SermonPart), key, json::dump(payload), created));
  return db.changes() > 0;
}

}  // namespace

// Reads the counters of the `recordings` row, queues what lies beyond them and writes them back,
// all in one transaction, so a counter cannot move without its outbox rows. With 2 parts counted
// and 5 files in the manifest, the files at positions 2, 3 and 4 are queued and 5 is stored. A
// second call with the same manifest queues nothing and does not notify.
Result<void> StudyStore::queue_recording(const fs::path& folder, const recording::Manifest& m) {
  // Only an ended recording can be dropped as empty. One still running passes even with no samples
  // yet, and its start row goes out.
  if (m.ended_at && m.chunks.empty() && m.samples == 0) return {};
  const std::int64_t created = now();
  bool queued = TRY(in_immediate(db_, [&]() -> Result<bool> {
    std::optional<std::pair<std::uint32_t, bool>> row;
    {
      auto stmt = TRY(db_.cached("SELECT parts, ended FROM recordings WHERE uid = ?1"));
      stmt.bind(1, m.id);
      if (TRY(stmt.step()))
        row = std::pair{static_cast<std::uint32_t>(stmt.integer(0)), stmt.integer(1) != 0};
    }
    bool any = false;
    std::uint32_t start = 0;
    bool ended = false;
    // A row means that the start was queued by an earlier call. Without one the counters stay at 0
    // and false, and the start row is queued first.
    if (row) {
      std::tie(start, ended) = *row;
    } else {
      json::Ordered p = json::Ordered::object();
      p["uid"] = m.id;
      p["details"] = details_value(m.details);
      // Without a stored date, the first ten characters of the RFC 3339 text serve as the day:
      // "2024-05-12T09:30:00Z" gives "2024-05-12".
      p["recordedOn"] = m.recorded_on ? *m.recorded_on : time::rfc3339(m.started_at).substr(0, 10);
      p["startedAt"] = m.started_at;
      TRY(append_outbox(db_, Kind::SermonBegin, m.id, p, created));
      any = true;
    }
    std::uint32_t parts = start;
    if (m.aac) {
      // `start` is a position in `files`, while the key and payload carry the part's own `index`.
      // Resuming by position therefore relies on the list growing at its end only.
      for (std::size_t i = start; i < m.aac->files.size(); ++i) {
        const auto& part = m.aac->files[i];
        json::Ordered p = json::Ordered::object();
        p["uid"] = m.id;
        p["index"] = part.index;
        p["path"] = (folder / part.file).string();
        // A part whose key is already queued adds no row and leaves `any` alone, yet it is still
        // counted below, so the next call starts after it.
        if (TRY(append_part(db_, fmt::format("{}/{}", m.id, part.index), p, created))) any = true;
        ++parts;
      }
    }
    // The end is appended after the parts found in this same call. The `ended` flag keeps later
    // calls from queuing it again.
    if (m.ended_at && !ended) {
      json::Ordered p = json::Ordered::object();
      p["uid"] = m.id;
      p["dir"] = folder.string();
      // Multiplying before the integer division keeps the milliseconds: at a rate of 16,000,
      // 24,000 samples give 1,500, where dividing first would give 1,000.
      p["durationMs"] = m.samples * 1'000 / recording::SAMPLE_RATE;
      TRY(append_outbox(db_, Kind::SermonEnd, m.id, p, created));
      ended = true;
      any = true;
    }
    auto up = TRY(db_.cached(
        "INSERT INTO recordings(uid, parts, ended) VALUES(?1, ?2, ?3) "
        "ON CONFLICT(uid) DO UPDATE SET parts = excluded.parts, ended = excluded.ended"));
    TRY(up.run(m.id, std::int64_t{parts}, std::int64_t{ended ? 1 : 0}));
    return any;
  }));
  // Runs once the transaction has returned without error, so the callback is not told of rows that
  // could still be rolled back.
  if (queued) notify();
  return {};
}

// Sorts recordings into three cases: one without a recording date goes in as an import, the
// running one is queued as it stands, and another is closed first. The first error ends the loop,
// and the counters let a later call go over the same folders without queuing twice.
Result<void> StudyStore::queue_recordings(const fs::path& data_folder, std::optional<std::string_view> running) {
  for (const auto& m : recording::list(data_folder)) {
    if (m.uploaded) continue;
    const fs::path folder = recording::recordings_dir(data_folder) / m.id;
    if (!m.recorded_on) {
      // An import needs a transcript that can be read. Until there is one the folder is passed
      // over, with nothing stored, so a later call looks again.
      if (!transcribe::read(folder)) continue;
      const std::int64_t created = now();
      bool inserted = TRY(in_immediate(db_, [&]() -> Result<bool> {
        // The row is written as ended from the start, because an import is one outbox row with no
        // parts to follow. It also marks the import as done: on the next call the insert is
        // ignored and `changes()` is 0.
        auto ins = TRY(db_.cached("INSERT OR IGNORE INTO recordings(uid, ended) VALUES(?1, 1)"));
        TRY(ins.run(m.id));
        if (db_.changes() == 0) return false;
        json::Ordered p = json::Ordered::object();
        p["uid"] = m.id;
        p["dir"] = folder.string();
        TRY(append_outbox(db_, Kind::SermonImport, m.id, p, created));
        return true;
      }));
      if (inserted) notify();
      continue;
    }
    if (running && *running == m.id) {
      TRY(queue_recording(folder, m));
    } else {
      // The manifest returned by the closing is queued, not `m`, which was read before it.
      auto closed = TRY(recording::close_interrupted(folder));
      TRY(queue_recording(folder, closed));
    }
  }
  return {};
}

// Tries three places in order: the start row still in the outbox, then details held for an item
// that has not arrived, then the stored item.
Result<bool> StudyStore::set_sermon_details(std::string_view uid, const recording::Details& details) {
  std::optional<std::pair<std::int64_t, std::string>> row;
  {
    auto stmt = TRY(db_.cached("SELECT id, payload FROM outbox WHERE kind = 'sermon' AND key = ?1"));
    stmt.bind(1, uid);
    if (TRY(stmt.step())) row = std::pair{stmt.integer(0), std::string(stmt.text(1))};
  }
  if (row) {
    // Parsing without exceptions turns damaged text into a value that is not an object, which the
    // next line reports as an error.
    json::Ordered payload = json::Ordered::parse(row->second, nullptr, false);
    if (!payload.is_object()) return fail("the queued sermon row of {} is not an object", uid);
    payload["details"] = details_value(details);
    // The raised rev tells a send already under way that the row changed.
    auto up = TRY(db_.cached("UPDATE outbox SET payload = ?2, rev = rev + 1 WHERE id = ?1"));
    TRY(up.run(row->first, json::dump(payload)));
    return true;
  }
  auto stored = TRY(item_record(db_, uid));
  if (!stored) {
    // The start row went out but its item has not come back yet: the
    // details wait for it (the sync engine puts them on it on arrival).
    auto known = TRY(db_.cached("SELECT 1 FROM recordings WHERE uid = ?1"));
    known.bind(1, uid);
    if (!TRY(known.step())) return false;
    TRY(hold_sermon_details(db_, uid, details));
    notify();
    return true;
  }
  if (stored->item.kind != records::ItemKind::Sermon) return false;
  records::ItemDetails next = item_details(details, 0, std::nullopt);
  // `next` was built with a start of 0 and no end, so the times already on the item are copied
  // over; an edit of the details must not wipe them.
  if (stored->item.details) {
    next.started_at = stored->item.details->started_at;
    next.ended_at = stored->item.details->ended_at;
  }
  TRY(set_item_details(uid, details.title ? *details.title : std::string(), next, std::nullopt));
  return true;
}

namespace {

std::string held_key(std::string_view uid) { return fmt::format("{}{}", HELD_DETAILS_PREFIX, uid); }

}  // namespace

Result<void> hold_sermon_details(Connection& db, std::string_view uid, const recording::Details& details) {
  auto stmt = TRY(db.cached(
      "INSERT INTO settings(key, value) VALUES(?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value"));
  return stmt.run(held_key(uid), item_details(details, 0, std::nullopt).to_json());
}

// Puts held details on a sermon as it arrives and queues the result to go back up. Other kinds and
// deleted items return early and leave the held row in place.
Result<void> apply_held_details(Connection& db, const records::Item& arrived, std::int64_t created) {
  if (arrived.kind != records::ItemKind::Sermon || arrived.deleted_at) return {};
  const std::string key = held_key(arrived.uid);
  std::optional<std::string> held;
  {
    auto stmt = TRY(db.cached("SELECT value FROM settings WHERE key = ?1"));
    stmt.bind(1, key);
    if (TRY(stmt.step())) held = std::string(stmt.text(0));
  }
  if (!held) return {};
  // Removed before it is parsed, so text that cannot be read is not tried again on each arrival.
  TRY(TRY(db.cached("DELETE FROM settings WHERE key = ?1")).run(key));
  auto details = records::ItemDetails::from_json(*held);
  if (!details) return {};  // unreadable: nothing to put on the item
  records::Item item = arrived;
  item.title = details->title.value_or(std::string());
  details->started_at = arrived.details ? arrived.details->started_at : 0;
  details->ended_at = arrived.details ? arrived.details->ended_at : std::nullopt;
  item.details = std::move(*details);
  const std::int64_t moment = now();
  TRY(upsert_item(db, item, created, moment));
  return enqueue_outbox(db, Kind::Note, item.uid, moment);
}

// Start and import rows do not count here, and a failed query answers false.
bool StudyStore::uploading_recording() {
  auto stmt = db_.cached("SELECT EXISTS(SELECT 1 FROM outbox WHERE kind IN ('sermon_part', 'sermon_end'))");
  if (!stmt) return false;
  auto row = stmt->step();
  return row && *row && stmt->integer(0) != 0;
}

}  // namespace tolvane::study
