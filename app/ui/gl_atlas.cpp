/*
 * Mirrors the pages of the CPU glyph atlas in OpenGL textures. atlas_page gives out a texture name
 * as soon as a page is asked for, while upload later brings the pixels, so names can be put into
 * draw data before their contents exist. Three vectors share the page number as index and grow
 * together. The atlas's generation number tells upload that the atlas was cleared and that earlier
 * copies no longer hold.
 */
#include "app/ui/gl_atlas.h"

#include <cstdint>

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>

#include "app/ui/gl_renderer.h"
#include "app/ui/glyph_atlas.h"

namespace tolvane::ui {

GlAtlasTextures::~GlAtlasTextures() {
  // Deletion acts on the current context, so the one that owns the textures has to be current by
  // now. If no page was ever named, no OpenGL call is made.
  if (!textures_.empty())
    glDeleteTextures(static_cast<GLsizei>(textures_.size()), textures_.data());
}

ImTextureID GlAtlasTextures::atlas_page(std::size_t page) {
  // The callback runs only when a texture has to be made; asking for a known page touches no
  // OpenGL state.
  if (textures_.size() <= page && before_gl_) before_gl_();
  // Fills every index up to the one asked for, so a texture's position always equals its page
  // number: asking first for page 2 makes textures 0, 1 and 2.
  while (textures_.size() <= page) {
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    GlRenderer::coverage_sampling();
    textures_.push_back(id);
    // A new texture gets its storage with its page's first upload, whole:
    // the first page is named before the window's first frame, whose
    // preparation should not wait for a megabyte being allocated.
    dirty_whole_.push_back(true);
    allocated_.push_back(false);
  }
  // The handle carries the texture's number itself, not the address of anything.
  return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(textures_[page]));
}

GlAtlasTextures::Uploaded GlAtlasTextures::upload() {
  Uploaded out;
  if (generation_ != atlas_->generation()) {
    // Cleared: glyphs come again in other places.
    generation_ = atlas_->generation();
    // Marks the pages whole, because textures still hold glyphs at places the atlas has since
    // given to others.
    for (std::size_t i = 0; i < dirty_whole_.size(); ++i) dirty_whole_[i] = true;
    out.replaced = true;
  }
  // Rows are single bytes per pixel, so a row may start at any address; the default alignment of 4
  // would make OpenGL skip padding that is not there.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // The source is a full page wide even when the region copied is narrower, so OpenGL has to step
  // by the page's width from row to row.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, text::GlyphAtlas::PAGE_SIZE);
  // A page that has no texture yet is left alone, and its changes are not taken; its texture
  // starts out marked whole when it is named.
  for (std::size_t page = 0; page < atlas_->page_count() && page < textures_.size(); ++page) {
    // Taken even when the whole page is due, so that the same change is not reported again at the
    // next upload.
    auto region = atlas_->take_dirty(page);
    if (dirty_whole_[page]) {
      region = text::GlyphAtlas::Region{0, 0, text::GlyphAtlas::PAGE_SIZE,
                                        text::GlyphAtlas::PAGE_SIZE};
      dirty_whole_[page] = false;
    }
    if (!region) continue;
    out.any = true;
    glBindTexture(GL_TEXTURE_2D, textures_[page]);
    if (!allocated_[page]) {
      glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, text::GlyphAtlas::PAGE_SIZE, text::GlyphAtlas::PAGE_SIZE, 0, GL_RED,
                   GL_UNSIGNED_BYTE, atlas_->pixels(page));
      allocated_[page] = true;
      continue;
    }
    // The pointer passed is the start of the page, so the skips move the reading position to the
    // region's corner: for a region at (40, 8) reading starts 8 rows down and 40 pixels in.
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, region->x0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, region->y0);
    glTexSubImage2D(GL_TEXTURE_2D, 0, region->x0, region->y0, region->x1 - region->x0,
                    region->y1 - region->y0, GL_RED, GL_UNSIGNED_BYTE, atlas_->pixels(page));
  }
  // These settings belong to the context and outlast this call; back at OpenGL's defaults, they
  // cannot distort another texture upload.
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  return out;
}

}  // namespace tolvane::ui
