#pragma once
// The glyph atlas pages as OpenGL textures: one-channel textures whose
// coverage the sampler returns as white with that alpha, which is what the
// renderer multiplies vertex colours by.

#include <cstdint>
#include <functional>
#include <vector>

#include "app/ui/painter.h"

namespace tolvane::text {
class GlyphAtlas;
}

namespace tolvane::ui {

class GlAtlasTextures : public TextureSource {
 public:
  // `before_gl` runs before each use of OpenGL (it makes the context current).
  explicit GlAtlasTextures(text::GlyphAtlas& atlas, std::function<void()> before_gl = {})
      : atlas_(&atlas), before_gl_(std::move(before_gl)) {}
  ~GlAtlasTextures() override;
  GlAtlasTextures(const GlAtlasTextures&) = delete;
  GlAtlasTextures& operator=(const GlAtlasTextures&) = delete;

  // Names the page's texture on first use; its storage comes with the
  // page's first upload.
  ImTextureID atlas_page(std::size_t page) override;
  // What an upload did: new glyphs only leave what earlier frames drew
  // from the pages as it was; a cleared atlas does not.
  struct Uploaded {
    bool any = false;       // something was copied
    bool replaced = false;  // pixels earlier frames drew from changed
  };
  // Copies what changed in the atlas since the last upload; call before the
  // draw data is rendered.
  Uploaded upload();

 private:
  text::GlyphAtlas* atlas_;
  std::function<void()> before_gl_;
  std::vector<std::uint32_t> textures_;
  std::vector<bool> dirty_whole_;  // per texture: upload the whole page next
  std::vector<bool> allocated_;    // per texture: its storage exists
  std::uint64_t generation_ = 0;
};

}  // namespace tolvane::ui
