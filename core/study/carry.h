#pragma once
// The row moves of the two migration steps that carry older study data
// forward; they run inside their step's transaction.

#include <cstdint>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/study/db.h"

namespace tolvane::study {

// Step 0→1: version-0 highlights and bookmarks into highlights_v1 and
// bookmarks_v1. Returns the changes to queue once the tables are renamed.
struct CarriedMark {
  bool bookmark = false;
  std::uint32_t verse = 0;
  std::string value;  // colour name or label
};
Result<std::vector<CarriedMark>> carry_v0_marks(Connection& db);
// Step 0→1, after the renames: queue what carry_v0_marks moved.
Result<void> queue_carried_marks(Connection& db, const std::vector<CarriedMark>& marks, std::int64_t now);
// Step 1→2: version-0 notes become note items (before `notes` is dropped).
Result<void> carry_v0_notes(Connection& db, std::int64_t now);
// Step 1→2: every conversation gets a uid (before the uid index exists).
Result<void> carry_chats(Connection& db, std::int64_t now);

}  // namespace tolvane::study
