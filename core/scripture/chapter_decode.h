#pragma once
// One chapter of a translation file, for a reader that shows one chapter
// and exits (the command line's `read`): only the frames of the body that
// the chapter needs are decompressed.

#include <cstdint>
#include <span>

#include "core/error.h"
#include "core/scripture/books.h"
#include "core/scripture/model.h"

namespace tolvane::format {

// Reads and checks only what one chapter needs: the frames that hold the
// body's lengths, the row table, the chapter's text, marks and spans and
// the payload text; every check of `decode` runs on what is read. The
// result holds that chapter's rows (the other chapters are empty) and is
// not tight. A body of one frame, one that does not split into frames with
// declared sizes, or a frame that fails, is decoded whole by `decode`
// (which reports what is wrong): then every chapter is there.
Result<model::Translation> decode_chapter(std::span<const std::uint8_t> bytes, books::ChapterIdx chapter);

}  // namespace tolvane::format
