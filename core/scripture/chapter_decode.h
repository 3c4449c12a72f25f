#pragma once
// Chapters of a translation file, for a reader that shows a few and exits
// (the command line's `read` and `search`): only the frames of the body
// that the chapters need are decompressed.

#include <cstdint>
#include <span>
#include <vector>

#include "core/error.h"
#include "core/scripture/books.h"
#include "core/scripture/model.h"

namespace tolvane::format {

// Reads and checks only what one chapter needs: the frames that hold the
// body's lengths, the row table, the chapter's text, marks and spans and
// the payload text; every check of `decode` runs on what is read. With the
// chapter index that the writer puts in front of a body of several frames,
// the row table is read only for the chapter (the index says where its
// text, marks and spans start, and the chapter's rows must agree with it).
// The result holds that chapter's rows (the other chapters are empty) and
// is not tight. A body of one frame, one that does not split into frames
// with declared sizes, a frame that fails or an index that disagrees with
// what is read, is decoded whole by `decode` (which reports what is
// wrong): then every chapter is there.
Result<model::Translation> decode_chapter(std::span<const std::uint8_t> bytes, books::ChapterIdx chapter);

// The same for any chapters (none is fine), each row at its index in the
// whole translation: `chapter_starts` and the row count are the whole
// one's, and the rows of the other chapters are empty (no text, marks or
// spans, verse number 0). What a search needs to run over a kept index and
// show its hits. With no chapter only the chapter table is read: the
// shape of the translation, its other tables neither read nor checked.
// `storage` is memory for the rows, whatever it holds: the rows of an
// earlier result for the same file, say, so that a caller that reads the
// shape and then some chapters fills and clears one table of rows, not two.
Result<model::Translation> decode_chapters(std::span<const std::uint8_t> bytes,
                                           std::span<const books::ChapterIdx> chapters,
                                           std::vector<model::Verse> storage = {});

// The size the file's body declares (at most `MAX_BODY`): a bound on its
// text and its tables.
Result<std::uint32_t> body_size(std::span<const std::uint8_t> bytes);

}  // namespace tolvane::format
