#pragma once
// One chapter of a library's translation for one-off readers.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string_view>

#include "core/error.h"
#include "core/library/library.h"
#include "core/scripture/books.h"
#include "core/search/query.h"

namespace tolvane::library {

// A translation that holds at least `chapter`: the whole one when the
// library has decoded it already, else only what that chapter needs
// (`format::decode_chapter`), which the library does not keep.
Result<SharedTranslation> load_chapter(const Library& library, std::string_view id, books::ChapterIdx chapter);

// The same for a built-in translation without opening a library, which
// reads the header of every translation: a library lists the built-in ones
// ahead of all others, so their ids always name these files. Nothing when
// `id` is not built in.
std::optional<Result<SharedTranslation>> load_bundled_chapter(std::string_view id, books::ChapterIdx chapter);

// A search over the index kept for a library's translation, without
// decoding it whole: its rows are decoded without their text, the index is
// read in place from its kept file, and `translation` holds, each at its
// index, the rows of the chapters of the first `shown` hits (the others
// empty); `index_time` is what reading the index took. Nothing when the
// index is not kept for this content, the translation has no file, or the
// library has decoded it already: then a search of the whole translation
// builds (and keeps) the index.
struct KeptSearch {
  SharedTranslation translation;
  search::SearchResults results;
  std::chrono::nanoseconds index_time{0};
};
std::optional<Result<KeptSearch>> search_kept(const Library& library, std::string_view id, std::string_view query,
                                              const search::Scope& scope, bool whole_words, std::size_t shown);

}  // namespace tolvane::library
