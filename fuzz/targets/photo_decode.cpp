// Page photos from outside: the signature, the header size check, the
// Exif orientation of JPEG APP1 and PNG eXIf, and the decoders.
#include "core/photos/codec.h"
#include "fuzz/fuzz.h"

using namespace tolvane;

TOLVANE_FUZZ(data, size) {
  const std::span<const std::uint8_t> in(data, size);
  const int o = photos::orientation(in);
  FUZZ_CHECK(o >= 1 && o <= 8);
  if (auto s = photos::read_size(in)) {
    FUZZ_CHECK(s->width >= 1 && s->width <= photos::MAX_SIDE);
    FUZZ_CHECK(s->height >= 1 && s->height <= photos::MAX_SIDE);
    // Small images only: a large valid header decodes slowly, not wrongly.
    if (std::uint64_t{s->width} * s->height > 4'000'000) return 0;
  }
  for (auto alpha : {photos::Alpha::Drop, photos::Alpha::Keep}) {
    // The import's scaled decode, and the full size.
    auto image = photos::decode(in, alpha, alpha == photos::Alpha::Drop ? 64 : 0);
    if (!image) continue;
    FUZZ_CHECK(image->depth == 8 && image->data.size() == image->row_bytes() * image->height);
    FUZZ_CHECK(photos::to_rgba8(*image).size() == std::size_t{image->width} * image->height * 4);
  }
  return 0;
}
