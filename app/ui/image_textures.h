#pragma once
// Textures of decoded pictures (photo pages): uploaded from 8-bit RGBA,
// linear filtering, clamped edges, no mipmaps. OpenGL in the window; a
// fake that records uploads in headless tests.

#include <imgui.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>

namespace tolvane::ui {

class ImageTextures {
 public:
  virtual ~ImageTextures() = default;
  // `name` says what the texture shows (a file uid), for debugging and tests.
  virtual ImTextureID upload(std::string_view name, std::uint32_t width, std::uint32_t height,
                             std::span<const std::uint8_t> rgba) = 0;
  virtual void release(ImTextureID texture) = 0;
};

// The OpenGL implementation; `before_gl` runs before each use of OpenGL (it
// makes the window's context current).
std::unique_ptr<ImageTextures> gl_image_textures(std::function<void()> before_gl = {});

}  // namespace tolvane::ui
