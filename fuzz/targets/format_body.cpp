// The decompressed body of a translation file: the target puts a valid
// header and zstd frame around it, so the checks of the tables are reached.
#include <zstd.h>

#include <cstring>
#include <vector>

#include "core/scripture/format.h"
#include "fuzz/fuzz.h"
#include "fuzz/checks.h"

using namespace tolvane;

namespace {

const std::vector<std::uint8_t>& prefix() {
  static const std::vector<std::uint8_t> bytes = [] {
    model::Translation empty;
    empty.meta.id = "fz";
    empty.meta.abbrev = "FZ";
    empty.meta.name = "Fuzz";
    empty.meta.language = "en";
    auto file = format::encode(empty, 1);
    FUZZ_CHECK(file.has_value());
    std::uint32_t h = (*file)[6] | (*file)[7] << 8 | (*file)[8] << 16 | std::uint32_t{(*file)[9]} << 24;
    return std::vector<std::uint8_t>(file->begin(), file->begin() + 10 + h);
  }();
  return bytes;
}

}  // namespace

TOLVANE_FUZZ(data, size) {
  std::vector<std::uint8_t> file = prefix();
  const auto body = static_cast<std::uint32_t>(size);
  for (int i = 0; i < 4; ++i) file.push_back(static_cast<std::uint8_t>(body >> (8 * i)));
  const std::size_t at = file.size();
  file.resize(at + ZSTD_compressBound(size));
  std::size_t n = ZSTD_compress(file.data() + at, file.size() - at, data, size, 1);
  FUZZ_CHECK(!ZSTD_isError(n));
  file.resize(at + n);
  auto t = format::decode(file);
  if (t) fuzz::expect_round_trip(*t);
  return 0;
}
