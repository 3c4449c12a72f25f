/*
 * Reads, lists, counts, writes and deletes the library's items in the study database, decoding the
 * JSON kept in each row's record column. A change runs in one immediate transaction that writes
 * the item and queues an outbox row for the same uid, so a failure in either step stops both.
 * notify() runs only after that transaction has succeeded. Saving a note and deleting an item also
 * reload the cache first, while a change of details raises the revision counter instead.
 */
#include <set>

#include "core/records/verse.h"
#include "core/recording/manifest.h"
#include "core/study/items.h"
#include "core/study/outbox.h"
#include "core/study/store.h"
#include "core/study/uuid.h"

namespace tolvane::study {
namespace {

// The smallest text above every text that begins with `prefix` (bytes
// compared as SQLite's BINARY collation does); none when no text is.
std::optional<std::string> prefix_end(std::string_view prefix) {
  // A trailing 0xFF byte can't be raised, so it is dropped and the byte before it is raised
  // instead: "ab" ends at "ac", and "a" followed by 0xFF ends at "b". An empty prefix, or one of
  // 0xFF bytes alone, leaves nothing to raise.
  std::string end(prefix);
  while (!end.empty() && static_cast<unsigned char>(end.back()) == 0xFF) end.pop_back();
  if (end.empty()) return std::nullopt;
  end.back() = static_cast<char>(static_cast<unsigned char>(end.back()) + 1);
  return end;
}

}  // namespace

// Gives the item only when exactly one uid begins with the prefix; none and several both give
// nothing, so a short prefix can't pick an arbitrary item. Deleted items are found too, unlike in
// items().
Result<std::optional<records::Item>> StudyStore::item(std::string_view prefix) {
  // The uids that begin with the prefix are one run of the primary key's
  // order, so the lookup reads at most two rows of that index.
  auto end = prefix_end(prefix);
  auto stmt = end ? TRY(db_.cached("SELECT record FROM items WHERE uid >= ?1 AND uid < ?2 ORDER BY uid LIMIT 2"))
                  : TRY(db_.cached("SELECT record FROM items WHERE uid >= ?1 ORDER BY uid LIMIT 2"));
  stmt.bind(1, prefix);
  if (end) stmt.bind(2, *end);
  if (!TRY(stmt.step())) return std::nullopt;
  // Copied before the second step, because SQLite may free a column's text once the statement
  // moves on.
  std::string record(stmt.text(0));
  if (TRY(stmt.step())) return std::nullopt;
  return TRY(records::Item::from_json(record));
}

// Newest first. A record that doesn't parse is left out instead of failing the whole list, and its
// uid goes to `unreadable` when the caller passes one.
Result<std::vector<records::Item>> StudyStore::items(std::vector<std::string>* unreadable) {
  auto stmt = TRY(db_.cached("SELECT uid, record FROM items WHERE deleted = 0 ORDER BY created DESC"));
  std::vector<records::Item> out;
  if (unreadable) unreadable->clear();
  while (TRY(stmt.step())) {
    auto item = records::Item::from_json(stmt.text(1));
    if (item)
      out.push_back(std::move(*item));
    else if (unreadable)
      unreadable->emplace_back(stmt.text(0));
  }
  return out;
}

Result<std::int64_t> StudyStore::item_count() {
  auto stmt = TRY(db_.cached("SELECT COUNT(*) FROM items WHERE deleted = 0"));
  if (!TRY(stmt.step())) return 0;
  return stmt.integer(0);
}

Result<std::string> StudyStore::save_note_item(
    std::string_view text, const std::vector<std::pair<books::VerseRef, books::VerseRef>>& selections) {
  auto moment = now();
  auto uid = random_uuid();
  std::vector<records::Anchor> anchors;
  std::set<std::pair<std::uint32_t, std::uint32_t>> taken;
  for (const auto& [first, last] : selections) {
    auto from = records::VerseId::pack(first);
    auto to = records::VerseId::pack(last);
    // A selection with an invalid end is skipped, so the text is still saved even when no anchor
    // is left.
    if (!records::VerseId::is_valid(from) || !records::VerseId::is_valid(to)) continue;
    // Only an exact repeat of both ends is dropped; overlapping selections each keep their anchor.
    if (!taken.emplace(from, to).second) continue;
    anchors.push_back({from, to, records::AnchorOrigin::User, std::nullopt, std::nullopt});
  }
  auto item = note_item(uid, std::move(anchors), std::string(text), moment);
  TRY(in_immediate(db_, [&]() -> Result<void> {
    TRY(upsert_item(db_, item, moment, moment));
    return enqueue_outbox(db_, Kind::Note, uid, moment);
  }));
  TRY(reload_cache());
  notify();
  return uid;
}

Result<void> StudyStore::set_item_details(std::string_view uid, std::string_view title,
                                          std::optional<records::ItemDetails> details,
                                          std::optional<SermonLink> sermon) {
  TRY(in_immediate(db_, [&]() -> Result<void> {
    auto stored = TRY(item_record(db_, uid));
    if (!stored || stored->item.kind == records::ItemKind::Note || stored->item.deleted_at)
      return fail("no item {} with details here", uid);
    records::Item& item = stored->item;
    item.title = std::string(title);
    item.details = std::move(details);
    // The call replaces title, details and sermon link as a whole, so passing no sermon clears an
    // earlier link.
    if (sermon) {
      item.sermon_uid = sermon->uid;
      item.offset_ms = sermon->offset_ms;
    } else {
      item.sermon_uid.reset();
      item.offset_ms.reset();
    }
    // upsert_item takes the creation time from its caller, so the stored one is read back; items()
    // sorts by it.
    std::int64_t created = 0;
    {
      auto stmt = TRY(db_.cached("SELECT created FROM items WHERE uid = ?1"));
      stmt.bind(1, uid);
      if (TRY(stmt.step())) created = stmt.integer(0);
    }
    auto moment = now();
    TRY(upsert_item(db_, item, created, moment));
    return enqueue_outbox(db_, Kind::Note, uid, moment);
  }));
  ++revision_;
  notify();
  return {};
}

Result<void> StudyStore::delete_item(std::string_view uid) {
  std::optional<recording::Manifest> manifest;
  if (folder_)
    if (auto dir = recording::recording_dir(*folder_, uid)) manifest = recording::read(*dir);
  // A manifest without an end time means the recording still runs, so the delete is refused before
  // the database is touched.
  if (manifest && !manifest->ended_at) return fail("Stop the recording before deleting it.");

  bool deleted = TRY(in_immediate(db_, [&]() -> Result<bool> {
    auto moment = now();
    if (manifest) {
      auto existing = item_record(db_, uid);
      if (!existing || !*existing) {
        // The recording never reached the library: a placeholder item
        // carries the deletion, so the cascade clears the queued upload.
        auto placeholder = note_item(std::string(uid), {}, std::string(), manifest->started_at);
        placeholder.kind = records::ItemKind::Sermon;
        placeholder.status = records::ItemStatus::Recording;
        placeholder.text.reset();
        TRY(upsert_item(db_, placeholder, manifest->started_at, moment));
      }
    }
    bool gone = TRY(delete_item_cascade(db_, uid, moment));
    // Queued only when the cascade reports a deletion; otherwise nothing is sent, reloaded or
    // notified.
    if (gone) TRY(enqueue_outbox(db_, Kind::Note, uid, moment));
    return gone;
  }));
  if (!deleted) return {};
  TRY(reload_cache());
  notify();
  return {};
}

}  // namespace tolvane::study
