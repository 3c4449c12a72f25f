#pragma once
// The sync engine's bookkeeping in the study database, run on the thread
// "sync" with its own connection: ownership and clock state, the outbox push
// (jobs built from rows, failures and wake-up times), applying change pages,
// settling write answers and conflicts, and storing downloads.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "core/json_tree.h"
#include "core/records/feed.h"
#include "core/study/db.h"
#include "core/study/files.h"
#include "core/study/outbox.h"

namespace tolvane::study {

// --- small rules ------------------------------------------------------------

// Floor division (C++ `/` truncates towards zero).
std::int64_t floor_div(std::int64_t a, std::int64_t b);
// A server time in milliseconds as local whole seconds.
std::int64_t local_seconds(std::int64_t server_ms, std::int64_t clock_offset_ms);
// A local time in milliseconds as the backend's, never below 0.
std::int64_t server_ms(std::int64_t local_ms, std::int64_t clock_offset_ms);
// min(1000 × 2^min(k, 20), 300000); a negative k counts as 0.
std::int64_t backoff_ms(std::int64_t k);
inline constexpr std::int64_t MAX_BACKOFF_MS = 300'000;
// Whether a row's next-attempt time has come. One further ahead than the
// longest back-off can only come from a clock that was stepped back.
bool is_due(std::int64_t next_at, std::int64_t now_ms);
// A uid or owner that may name a file or folder: [A-Za-z0-9_-]{1,64}.
bool safe_name(std::string_view name);
std::string sha256_hex(std::string_view bytes);

// --- sync state ---------------------------------------------------------------

Result<std::optional<std::int64_t>> sync_state_get(Connection& db, std::string_view key);
Result<void> sync_state_set(Connection& db, std::string_view key, std::int64_t value);
Result<void> set_clock_offset(Connection& db, std::int64_t offset_ms);
// The stored offset, 0 when none.
Result<std::int64_t> clock_offset(Connection& db);
Result<std::optional<std::string>> read_library_owner(Connection& db);
// Binds the library to `subject`; wipes it first when another account owned
// it. True when it wiped.
Result<bool> claim_library(Connection& db, std::string_view subject);
Result<void> set_file_error(Connection& db, std::string_view uid, std::string_view message);

// --- the push -------------------------------------------------------------------

namespace cache {

struct Upload {
  std::string uid;
  std::string owner;
  std::string bytes;
  std::string sha256;
  std::optional<std::uint32_t> part_index;
  std::optional<std::uint32_t> page;
  std::string role;
  std::string content_type;
};

using Key = std::variant<std::uint32_t, std::string>;

struct OutboxJob {
  std::vector<Upload> uploads;
  Key key;
  json::Ordered args;
  std::int64_t id = 0;
  std::optional<std::string> name;
  std::int64_t rev = 0;
  std::int64_t attempts = 0;
  std::int64_t next_at = 0;
  Kind kind = Kind::Highlight;

  bool verse_key() const { return key.index() == 0; }
  const std::string& uid() const { return std::get<1>(key); }
  std::uint32_t verse() const { return std::get<0>(key); }
};

// The oldest row, when no job could be built from it: the push records it
// like a refusal, so it waits with back-off and keeps its place.
struct Unbuildable {
  std::int64_t id = 0;
  std::int64_t rev = 0;
  std::int64_t attempts = 0;
  std::int64_t next_at = 0;
  Error error;
};

}  // namespace cache

using Drained = std::variant<std::monostate, cache::OutboxJob, cache::Unbuildable>;

// The oldest row's job, after deleting the rows that need no call; nothing
// when the outbox is empty. An error only when the database fails.
Result<Drained> drain_outbox(Connection& db);
cache::Upload upload_descriptor(std::string owner, std::string role, std::optional<std::uint32_t> part_index,
                                std::string content_type, std::string bytes);
Result<bool> has_synced_twin(Connection& db, const records::Item& note);

Result<void> record_outbox_failure(Connection& db, std::int64_t id, std::int64_t rev, std::string_view message,
                                   std::int64_t next_at);
// Sermon details given after the recording's start row was sent and
// before its item came back, kept in settings under this prefix and the
// recording's uid until the item arrives.
inline constexpr std::string_view HELD_DETAILS_PREFIX = "held_details/";
Result<void> hold_sermon_details(Connection& db, std::string_view uid, const recording::Details& details);
// On an arrived sermon item, inside the caller's transaction: puts the
// held details on it and queues the change.
Result<void> apply_held_details(Connection& db, const records::Item& arrived, std::int64_t created);

// The earliest next-attempt time of a row later than `after_ms`.
Result<std::optional<std::int64_t>> next_outbox_wakeup(Connection& db, std::int64_t after_ms);
Result<void> retry_all_outbox(Connection& db);
Result<std::optional<std::string>> first_outbox_error(Connection& db);
Result<void> delete_sent_row(Connection& db, const cache::OutboxJob& job, std::optional<bool> upload_audio);
Result<void> delete_outbox_row(Connection& db, std::int64_t id);

// --- pages -------------------------------------------------------------------------

// A record's seq, whatever its kind (capped at the largest int64).
std::int64_t record_seq(const records::FeedRecord& record);
// The "type" of a record this version cannot read.
std::optional<std::string> unreadable_record_type(const json::Value& record);
// Applies one page and stores its seq as the cursor, in one transaction.
// Gives the number of records written.
Result<std::size_t> apply_verse_records(Connection& db, const std::vector<records::FeedRecord>& records,
                                        std::int64_t page_seq);
Result<void> put_record(Connection& db, const records::FeedRecord& record, std::int64_t clock_offset_ms);
Result<void> put_verse_record(Connection& db, Kind kind, std::uint32_t verse, std::int64_t seq,
                              const json::Ordered& value, std::optional<std::int64_t> created);
// Drops the local copy of everything without a pending change, and the
// files of the dropped rows in `files_folder`.
Result<void> prune_after_pull(Connection& db, const std::filesystem::path& files_folder);

// --- write answers ------------------------------------------------------------------

Result<void> accept_write(Connection& db, const cache::OutboxJob& job, std::int64_t seq,
                          const std::optional<records::FeedRecord>& record);
Result<void> resolve_verse_conflict(Connection& db, const cache::OutboxJob& job, const records::FeedRecord& record);
Result<void> resolve_uid_conflict(Connection& db, const cache::OutboxJob& job, const records::FeedRecord& record,
                                  const std::optional<records::FeedRecord>& copy);
Result<void> record_conflict(Connection& db, Kind kind, std::uint32_t verse, std::string_view mine,
                             std::string_view theirs);
Result<void> retarget_outbox(Connection& db, std::int64_t id, std::string_view key, std::int64_t base_seq);
Result<std::int64_t> item_updated(Connection& db, std::string_view uid);

// --- downloads ------------------------------------------------------------------------

// Stores a download that arrived in `tmp` (inside `files_folder`): a
// conversation into its chat row, a file renamed to its uid. A download
// that is no longer wanted stores nothing.
Result<void> store_download(Connection& db, const PendingDownload& entry, const std::filesystem::path& files_folder,
                            const std::filesystem::path& tmp);
Result<void> set_chat_file(Connection& db, std::string_view chat_uid, std::string_view file_uid,
                           std::string_view url);

}  // namespace tolvane::study
