// Erasing the user's study data everywhere (as synced deletions), and
// forgetting the synced library on this device only.

#include "core/study/erase.h"

#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

#include "core/study/items.h"
#include "core/study/marks.h"
#include "core/study/outbox.h"
#include "core/study/store.h"
#include "core/unicode.h"

namespace tolvane::study {
namespace {

// Each statement commits on its own: a failure keeps what went before, and
// running the wipe again finishes it.
constexpr const char* WIPE = R"sql(
DELETE FROM highlights; DELETE FROM bookmarks; DELETE FROM items; DELETE FROM item_anchors;
DELETE FROM files; DELETE FROM chats; DELETE FROM outbox; DELETE FROM sync_state;
DELETE FROM conflicts; DELETE FROM recordings; DELETE FROM sources; DELETE FROM photo_reviews;
DELETE FROM settings WHERE key GLOB 'held_details/*';
UPDATE preferences SET seq = 0;
)sql";

// The decodable verses of a marks table's live rows, in verse order; rows
// whose verse does not decode are left as they are.
Result<std::vector<books::VerseRef>> live_verses(Connection& db, const char* sql) {
  std::vector<books::VerseRef> out;
  auto stmt = TRY(db.cached(sql));
  while (TRY(stmt.step()))
    if (auto verse = decode_verse(stmt.integer(0))) out.push_back(*verse);
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

Result<void> wipe_library(Connection& db) {
  TRY(db.exec(WIPE));
  auto name = db.filename();
  if (!name || !unicode::is_valid_utf8(*name)) return {};
  auto parent = std::filesystem::path(*name).parent_path();
  if (parent.empty()) return {};
  // remove_all deletes a symbolic link itself and never what it points to.
  std::error_code ec;
  std::filesystem::remove_all(parent / "files", ec);
  return {};
}

Result<void> StudyStore::erase_all() {
  bool queued = TRY(in_immediate(db_, [&]() -> Result<bool> {
    std::int64_t moment = now();
    std::vector<std::string> uids;
    {
      auto stmt = TRY(db_.cached("SELECT uid FROM items WHERE kind = 'note' AND deleted = 0"));
      while (TRY(stmt.step())) uids.emplace_back(stmt.text(0));
    }
    for (const auto& uid : uids) {
      TRY(delete_item_cascade(db_, uid, moment));
      TRY(enqueue_outbox(db_, Kind::Note, uid, moment));
    }
    // The live rows, read under the write lock: the cache misses what other
    // connections wrote since its last reload.
    const auto highlights = TRY(live_verses(db_, "SELECT verse FROM highlights WHERE deleted = 0"));
    const auto bookmarks = TRY(live_verses(db_, "SELECT verse FROM bookmarks WHERE deleted = 0"));
    for (const auto verse : highlights) TRY(upsert_highlight_row(db_, verse, std::nullopt, moment));
    for (const auto verse : bookmarks) TRY(upsert_bookmark_row(db_, verse, std::nullopt, moment));
    TRY(db_.exec("DELETE FROM plans; DELETE FROM plan_reads; DELETE FROM reading;"));
    return !uids.empty() || !highlights.empty() || !bookmarks.empty();
  }));
  TRY(reload_cache());
  if (queued) notify();
  return {};
}

Result<void> StudyStore::clear_library() {
  TRY(wipe_library(db_));
  return reload_cache();
}

}  // namespace tolvane::study
