#pragma once
// The outbox: local changes of synced records waiting for the sync engine,
// at most one row per (kind, key). The forms here run inside the caller's
// transaction and never run the outbox callback themselves.

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/error.h"
#include "core/json.h"
#include "core/records/item.h"
#include "core/study/db.h"

namespace tolvane::recording {
struct Details;
}

namespace tolvane::study {

enum class Kind : std::uint8_t {
  Highlight,
  Bookmark,
  Note,
  Chat,
  SermonBegin,
  SermonPart,
  SermonEnd,
  SermonImport,
  Preferences,
  Source,
  PhotoBegin,
  PhotoFile,
  PhotoSubmit,
  PhotoApprove,
  PhotoAnchors,
};

// The text stored in the `kind` column ("sermon" for SermonBegin).
std::string_view kind_text(Kind kind);
// The kind of a stored text.
std::optional<Kind> kind_from_text(std::string_view text);
// The variant's name, as internal errors report it ("Note").
std::string_view kind_name(Kind kind);

// Refresh form (Note, Chat, Preferences): payload "{}", base_seq read from
// the record's table; an existing row is only made due again.
Result<void> enqueue_outbox(Connection& db, Kind kind, std::string_view key, std::int64_t created);
// Payload form (Source and the photo kinds): an existing row takes the new
// payload and is made due again.
Result<void> enqueue_outbox_payload(Connection& db, Kind kind, std::string_view key, const json::Ordered& payload);
// Verse-keyed form (Highlight, Bookmark). `value` is the colour name or the
// label, null for a removal. A verse outside the canon is not queued.
Result<void> queue_verse_change(Connection& db, Kind kind, std::uint32_t verse, const json::Ordered& value,
                                std::int64_t created);
// Append form (the sermon kinds): a plain insert; an existing (kind, key)
// fails with SQLite's uniqueness error.
Result<void> append_outbox(Connection& db, Kind kind, std::string_view key, const json::Ordered& payload,
                           std::int64_t created);

// The details of a queued recording.
records::ItemDetails item_details(const recording::Details& details, std::uint64_t started_at,
                                  std::optional<std::uint64_t> ended_at);

}  // namespace tolvane::study
