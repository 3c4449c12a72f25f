/*
 * Turns decoded RGBA pixels into OpenGL textures and deletes them again, with the GL texture
 * number carried inside the ImTextureID. Upload and release both run the hook given at
 * construction before their first GL call, so the context is current by then.
 */
#include "app/ui/image_textures.h"

#include "app/ui/gl_renderer.h"

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>

namespace tolvane::ui {
namespace {

class GlImageTextures final : public ImageTextures {
 public:
  explicit GlImageTextures(std::function<void()> before_gl) : before_gl_(std::move(before_gl)) {}
  ImTextureID upload(std::string_view, std::uint32_t width, std::uint32_t height,
                     std::span<const std::uint8_t> rgba) override {
    if (before_gl_) before_gl_();
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    GlRenderer::smooth_sampling();
    // Unpack settings are context state that other code may have changed. These two say rows
    // follow each other without padding, as the pixel span holds them.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(width), static_cast<GLsizei>(height), 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, rgba.data());
    return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(id));
  }
  void release(ImTextureID texture) override {
    if (before_gl_) before_gl_();
    const auto id = static_cast<GLuint>(reinterpret_cast<std::uintptr_t>(texture));
    glDeleteTextures(1, &id);
  }

 private:
  std::function<void()> before_gl_;
};

}  // namespace

std::unique_ptr<ImageTextures> gl_image_textures(std::function<void()> before_gl) {
  return std::make_unique<GlImageTextures>(std::move(before_gl));
}

}  // namespace tolvane::ui
