#pragma once
// Everything kept for one photographed page: the upright photo scaled to
// fit 2048 × 2048, a 400 × 400 thumbnail, the checked and thinned strokes
// and, when strokes remain, a copy of the photo with them painted on. A
// pure function: no files, no database, no shared state.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/records/page.h"

namespace tolvane::photos {

inline constexpr std::size_t MAX_PHOTO_BYTES = 20u << 20;
inline constexpr std::uint32_t PHOTO_SIDE = 2048;
inline constexpr std::uint32_t THUMBNAIL_SIDE = 400;
inline constexpr int JPEG_QUALITY = 85;
inline constexpr std::size_t MAX_STROKES = 500;
inline constexpr std::size_t POINT_BUDGET = 2000;

struct Prepared {
  std::vector<std::uint8_t> photo;
  std::vector<std::uint8_t> thumbnail;
  std::vector<records::Stroke> strokes;
  std::optional<std::vector<std::uint8_t>> marked;
  std::string content_type;  // of the input: "image/jpeg" or "image/png"
};

// The size a photo of `width` × `height` is scaled to.
struct Fit {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
Fit fit_size(std::uint32_t width, std::uint32_t height);

// The strokes as they are kept: checked, thinned to the point budget,
// those with fewer than two points left out.
Result<std::vector<records::Stroke>> check_strokes(std::vector<records::Stroke> strokes);

Result<Prepared> prepare(std::span<const std::uint8_t> bytes, std::vector<records::Stroke> strokes);

}  // namespace tolvane::photos
