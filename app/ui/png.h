#pragma once
// 8-bit RGBA images and their PNG encoding.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "core/error.h"

namespace tolvane::ui {

struct Image {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;  // rows top to bottom, 4 bytes a pixel
};

// Written to a temporary name beside `path`, then renamed over it.
Result<void> write_png(const std::filesystem::path& path, const Image& image);
Result<Image> read_png(const std::filesystem::path& path);

}  // namespace tolvane::ui
