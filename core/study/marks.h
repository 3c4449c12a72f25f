#pragma once
// Row writers of highlights and bookmarks, inside the caller's transaction:
// each writes or soft-deletes one row and queues its verse change. They
// return whether a row changed.

#include <cstdint>
#include <optional>
#include <string>

#include "core/scripture/books.h"
#include "core/error.h"
#include "core/records/verse.h"
#include "core/study/db.h"

namespace tolvane::study {

Result<bool> upsert_highlight_row(Connection& db, books::VerseRef verse, std::optional<records::HighlightColor> color,
                                  std::int64_t created);
Result<bool> upsert_bookmark_row(Connection& db, books::VerseRef verse, const std::optional<std::string>& label,
                                 std::int64_t created);

}  // namespace tolvane::study
