#pragma once
// 8-bit RGBA images and their PNG encoding.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "core/error.h"

namespace tolvane::ui {

struct Image {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;  // rows top to bottom, 4 bytes a pixel
};

// A picture of the window as a frame painted it (premultiplied), with the
// tag its request carried and the display's pixels per point.
struct Screenshot {
  Image image;
  std::uint8_t tag = 0;
  float pixels_per_point = 1;
};

// Written to a temporary name beside `path`, then renamed over it.
Result<void> write_png(const std::filesystem::path& path, const Image& image);
Result<Image> read_png(const std::filesystem::path& path);
// A PNG file's bytes decoded; refused past MAX_DECODED_SIDE pixels a side.
inline constexpr std::uint32_t MAX_DECODED_SIDE = 4096;
Result<Image> decode_png(std::span<const unsigned char> bytes);
// The PNG file's bytes, in memory.
Result<std::string> encode_png(const Image& image);

}  // namespace tolvane::ui
