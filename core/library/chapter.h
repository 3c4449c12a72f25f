#pragma once
// One chapter of a library's translation for one-off readers.

#include <optional>
#include <string_view>

#include "core/error.h"
#include "core/library/library.h"
#include "core/scripture/books.h"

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

}  // namespace tolvane::library
