#pragma once
// Separable resampling of decoded photos to 8-bit RGB: Lanczos3 for the
// page image, area averaging (box with fractional edges) for the
// thumbnail. Weights are worked out once per column and once per row;
// channels are filtered as stored (not premultiplied), and an alpha
// channel is dropped.

#include <cstdint>
#include <vector>

#include "core/photos/codec.h"

namespace tolvane::photos {

enum class Filter : std::uint8_t { Lanczos3, Area };

// 8-bit RGB of `width` × `height` (each at least 1).
std::vector<std::uint8_t> resample(const Image& image, std::uint32_t width, std::uint32_t height, Filter filter);

// The image as 8-bit RGB at its own size.
std::vector<std::uint8_t> to_rgb8(const Image& image);

}  // namespace tolvane::photos
