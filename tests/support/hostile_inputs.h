#pragma once
// Small inputs that would cost far more than their size to read, generated
// in code for the tests that show each is bounded and the benchmarks that
// time it.

#include <zlib.h>
#include <zstd.h>

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/scripture/books.h"

namespace tolvane::testing {

using Bytes = std::vector<std::uint8_t>;
using Files = std::unordered_map<std::string, Bytes>;

inline constexpr std::string_view HOSTILE_DIR = "modules/texts/hostile";

// Records in the Old Testament's verse index, headings included.
inline std::size_t old_testament_records() {
  std::size_t p = 1;
  for (std::uint8_t b = 0; b < 39; ++b) {
    ++p;
    for (std::uint8_t c = 1; c <= books::BookId(b).info().chapters; ++c) {
      p += 1 + books::kjv_verse_count(*books::ChapterIdx::make(books::BookId(b), c));
    }
  }
  return p + 1;
}

inline void put_le(Bytes& out, std::size_t at, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A RawText module whose every Old Testament verse is the same entry of at
// most 64 KiB. Configuration: "ModDrv=RawText" and `HOSTILE_DIR`.
inline Files raw_shared_entry_module(std::string_view entry) {
  Bytes index(old_testament_records() * 6, 0);
  for (std::size_t at = 0; at < index.size(); at += 6) put_le(index, at + 4, entry.size(), 2);
  std::string dir(HOSTILE_DIR);
  return {{dir + "/ot.vss", index}, {dir + "/ot", Bytes(entry.begin(), entry.end())}};
}

// A zText4 module of one zlib block that inflates to `size` bytes, every
// verse taking all of it. Configuration: "ModDrv=zText4" and `HOSTILE_DIR`.
inline Files ztext4_whole_block_module(std::size_t size) {
  const std::string block(size, 'a');
  uLongf z_len = compressBound(static_cast<uLong>(size));
  Bytes z(z_len);
  compress2(z.data(), &z_len, reinterpret_cast<const Bytef*>(block.data()), static_cast<uLong>(size), 9);
  z.resize(z_len);
  Bytes blocks(12, 0);
  put_le(blocks, 4, z.size(), 4);
  put_le(blocks, 8, size, 4);
  Bytes index(old_testament_records() * 12, 0);
  for (std::size_t at = 0; at < index.size(); at += 12) put_le(index, at + 8, size, 4);
  std::string dir(HOSTILE_DIR);
  return {{dir + "/ot.bzv", index}, {dir + "/ot.bzz", z}, {dir + "/ot.bzs", blocks}};
}

// A translation file (after `prefix`, its magic, version and header) whose
// body holds `rows_per_chapter[c]` empty rows in chapter c and nothing
// else; compressed as it is made, so a quarter-gigabyte body never exists.
inline Bytes empty_rows_file(const Bytes& prefix, const std::array<std::uint16_t, 1189>& rows_per_chapter) {
  std::uint64_t rows = 0;
  for (std::uint16_t n : rows_per_chapter) rows += n;
  Bytes head(4 + 4 + 1189 * 2 + 4, 0);
  for (std::size_t c = 0; c < 1189; ++c) put_le(head, 8 + 2 * c, rows_per_chapter[c], 2);
  put_le(head, 8 + 1189 * 2, rows, 4);
  const std::uint64_t body = head.size() + rows * 8 + 8;

  Bytes out = prefix;
  out.resize(out.size() + 4);
  put_le(out, prefix.size(), body, 4);
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  ZSTD_CCtx_setPledgedSrcSize(cctx, body);
  Bytes chunk(ZSTD_CStreamOutSize());
  auto feed = [&](const std::uint8_t* data, std::size_t n, ZSTD_EndDirective mode) {
    ZSTD_inBuffer in{data, n, 0};
    for (;;) {
      ZSTD_outBuffer o{chunk.data(), chunk.size(), 0};
      std::size_t left = ZSTD_compressStream2(cctx, &o, &in, mode);
      out.insert(out.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(o.pos));
      if (mode == ZSTD_e_end ? left == 0 : in.pos == in.size) break;
    }
  };
  feed(head.data(), head.size(), ZSTD_e_continue);
  const Bytes zeros(1 << 20, 0);
  for (std::uint64_t left = rows * 8 + 8; left > 0;) {
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, zeros.size()));
    left -= n;
    feed(zeros.data(), n, left == 0 ? ZSTD_e_end : ZSTD_e_continue);
  }
  ZSTD_freeCCtx(cctx);
  return out;
}

}  // namespace tolvane::testing
