#pragma once
// One chapter of a library's translation for one-off readers.

#include <string_view>

#include "core/error.h"
#include "core/library/library.h"
#include "core/scripture/books.h"

namespace tolvane::library {

// A translation that holds at least `chapter`: the whole one when the
// library has decoded it already, else only what that chapter needs
// (`format::decode_chapter`), which the library does not keep.
Result<SharedTranslation> load_chapter(const Library& library, std::string_view id, books::ChapterIdx chapter);

}  // namespace tolvane::library
