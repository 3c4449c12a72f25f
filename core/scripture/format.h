#pragma once
// The translation file: "BIBL", version 1, the metadata as uncompressed JSON
// (so translations are listed by reading headers only), then the text and
// its tables column by column as zstd frames, several of them behind a
// skippable frame that indexes the chapters. All integers little-endian.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/error.h"
#include "core/scripture/model.h"

namespace tolvane::format {

// Largest body accepted (and written): 0x0FFFFFFF bytes.
inline constexpr std::uint32_t MAX_BODY = 0x0FFF'FFFF;

// Largest translation file that can be valid: a header the library reads
// (64 KiB), the body's length and the body compressed, which zstd never
// makes more than 1/256 larger (doubled here for the frames' own headers).
// Files past it are refused by their size before anything is read.
inline constexpr std::uint64_t MAX_FILE = std::uint64_t{65'536} + 4 + MAX_BODY + (MAX_BODY >> 7);

// The most body per zstd frame when writing; a body of at most this is
// one frame. The frames are standard and concatenated, so any zstd stream
// reader takes them, and decoding splits the work by frame. A file of one
// frame reads the same.
inline constexpr std::size_t FRAME_BODY = 256 * 1024;

// A larger body is cut where a chapter read needs it: text frames of whole
// chapters, closed at the first chapter boundary past TEXT_FRAME bytes, and
// each table column cut at the chapter boundary past every TABLE_ROWS rows.
// A skippable frame in front holds where each chapter's text, marks and
// spans start, so a chapter is read without adding up every row before it.
inline constexpr std::size_t TEXT_FRAME = 32 * 1024;
inline constexpr std::size_t TABLE_ROWS = 1024;

// Frames beyond this many are not planned for reading in parallel or in
// part: the body is streamed front to back instead, which needs no memory
// per frame. Far above what the writer makes of the largest body.
inline constexpr std::size_t MAX_FRAMES = 16'384;

// The file's bytes; the output is tight whatever the order of the
// translation's buffers. Level 9 for installs, 3 for the chapter cache.
Result<std::vector<std::uint8_t>> encode(const model::Translation& translation, int level);

// Reads and checks a whole file. The result is tight and its search index
// not yet built. Never allocates more than the declared body size (+1).
Result<model::Translation> decode(std::span<const std::uint8_t> bytes);

struct Header {
  model::TranslationMeta meta;
  std::size_t end = 0;  // position just after the header JSON
};

// Needs only the first 10 + H bytes of a file.
Result<Header> read_header(std::span<const std::uint8_t> bytes);

// Decompresses any number of concatenated zstd frames. The output is not
// capped: only for data built into the program, never for outside files.
Result<std::vector<std::uint8_t>> decompress_all(std::span<const std::uint8_t> bytes);

}  // namespace tolvane::format
