/*
 * Finds an item's file on disk, marks it for download when it is absent, and lists what is still
 * to be fetched. The `files` table carries the state between these steps. A request empties `path`
 * and sets `requested`, the columns the pending query selects on, and clears the `error` that
 * file_error reads.
 */
#include "core/study/files.h"

#include <system_error>

#include "core/records/checked.h"
#include "core/study/items.h"
#include "core/study/store.h"

namespace tolvane::study {
namespace {

bool is_file(const std::filesystem::path& path) {
  // With the error_code overload a failed lookup counts as no file instead of throwing.
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

Result<std::optional<std::filesystem::path>> StudyStore::cached_file_path(std::string_view uid) {
  if (!records::checked_file_name(uid)) return fail("Invalid file id");
  std::string stored;
  {
    auto stmt = TRY(db_.cached("SELECT path FROM files WHERE uid = ?1"));
    stmt.bind(1, uid);
    if (!TRY(stmt.step())) return std::nullopt;
    stored = std::string(stmt.text(0));
  }
  if (folder_)
    if (auto copy = local_copy(*folder_, uid); copy && is_file(*copy)) return *copy;
  // A recorded path whose file is gone gives nothing, so request_file goes on to queue it again.
  if (!stored.empty() && is_file(stored)) return std::filesystem::path(stored);
  return std::nullopt;
}

Result<void> StudyStore::request_file(std::string_view uid) {
  if (TRY(cached_file_path(uid))) return {};
  auto stmt = TRY(db_.cached("UPDATE files SET path = '', requested = 1, error = NULL WHERE uid = ?1 AND url != ''"));
  TRY(stmt.run(uid));
  // No row matched: the uid is unknown, or its url is empty or NULL.
  if (db_.changes() == 0) return fail("This file is not available to download yet");
  notify();
  return {};
}

// Empty both for an unknown uid and for a row without an error.
Result<std::optional<std::string>> StudyStore::file_error(std::string_view uid) {
  auto stmt = TRY(db_.cached("SELECT error FROM files WHERE uid = ?1"));
  stmt.bind(1, uid);
  if (!TRY(stmt.step())) return std::nullopt;
  return stmt.optional_text(0);
}

Result<std::vector<PendingDownload>> pending_downloads(Connection& db) {
  std::vector<PendingDownload> out;
  {
    auto stmt = TRY(db.cached(
        "SELECT uid, url FROM chats WHERE deleted = 0 AND fetched = 0 AND url IS NOT NULL AND url != '' "
        "ORDER BY rowid"));
    while (TRY(stmt.step())) out.push_back({std::string(stmt.text(0)), std::string(stmt.text(1)), std::nullopt, true});
  }
  {
    // A row whose path is set but whose file has vanished stays out until request_file empties the
    // path.
    auto stmt = TRY(db.cached(
        "SELECT uid, url, owner FROM files WHERE (role IN ('text', 'thumbnail') OR requested = 1) AND path = '' "
        "AND url != '' ORDER BY rowid"));
    while (TRY(stmt.step()))
      out.push_back({std::string(stmt.text(0)), std::string(stmt.text(1)), stmt.optional_text(2), false});
  }
  return out;
}

}  // namespace tolvane::study
