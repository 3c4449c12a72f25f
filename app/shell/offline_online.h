#pragma once
// What the offline notice asks of the online translations: the provider's
// display text, a retry of one chapter and the chapters kept in the online
// cache. Entries that are not online answer as for a translation without a
// provider or cache.

#include <string>
#include <vector>

#include "core/scripture/books.h"
#include "core/library/library.h"

namespace tolvane::offline::online_seam {

// The host the entry's provider is reached at; "the server" without one.
std::string provider_text(const library::Entry& entry);
// Forgets the chapter's recorded failure so the next request fetches it.
void retry(const library::Entry& entry, books::ChapterIdx chapter);
// The entry's chapters in the library's online cache that are still fresh
// by its provider's policy, most recently fetched first. A query, so
// callers keep the answer.
std::vector<books::ChapterIdx> cached_chapters(const library::Library& library, const library::Entry& entry);

}  // namespace tolvane::offline::online_seam
