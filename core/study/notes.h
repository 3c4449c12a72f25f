#pragma once
// Verse notes: note items with one user anchor on one verse.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/scripture/books.h"
#include "core/error.h"
#include "core/study/db.h"
#include "core/study/store.h"

namespace tolvane::study {

// One live note item as the exports and the import see it, under the verse
// of its first anchor.
struct AnyNote {
  std::string uid;
  std::string text;
  std::optional<std::string> conflict_of;
  std::int64_t created = 0;
  std::int64_t updated = 0;
  books::VerseRef verse;
};

// Every live note item, in verse order (oldest first on one verse).
Result<std::vector<AnyNote>> all_notes(Connection& db);
// Saves or (for a blank text) deletes the note of a verse inside the
// caller's transaction; the note now stored, or none.
Result<std::optional<Note>> save_verse_note(Connection& db, const std::optional<Note>& old, books::VerseRef verse,
                                            std::string_view text, std::int64_t created, std::int64_t updated);

}  // namespace tolvane::study
