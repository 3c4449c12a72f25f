#pragma once
// Draws the toolkit's draw data with OpenGL 3.3: one program, one vertex
// array and its two buffers, and the toolkit's font atlas as a one-channel
// texture that the sampler returns as white with that alpha (the glyph
// pages are made the same way, so one shader variant serves every draw; a
// software renderer builds each variant on the first draw that needs it).
//
// The window is the only user of its context, so nothing of the state set
// here is saved and put back; the scissor test is left off, as a clear
// wants it.

#include <imgui.h>

#include <cstdint>
#include <cstddef>
#include <filesystem>
#include <span>
#include <utility>
#include <vector>

#include "app/ui/redraw.h"

namespace tolvane::ui {

class GlRenderer {
 public:
  // Takes the name of the toolkit's atlas texture, made by the caller so
  // that frames can be built before the texture is filled. Makes nothing
  // until `prepare`, which needs the context current.
  explicit GlRenderer(std::uint32_t atlas_texture) : atlas_texture_(atlas_texture) {}
  ~GlRenderer();
  GlRenderer(const GlRenderer&) = delete;
  GlRenderer& operator=(const GlRenderer&) = delete;

  // Makes the program and buffers, fills the atlas texture from the
  // alpha-only pixels and warms up the bound framebuffer (`warm_up`). The program is taken from `kept` when the driver accepts what
  // it holds, else built from source and written there (an empty path:
  // neither). False when the program does not build.
  // Gives the toolkit's atlas texture these coverage pixels (at start, and
  // again when the display's scale changes).
  void upload_atlas(const unsigned char* atlas_alpha, int width, int height);
  bool prepare(const unsigned char* atlas_alpha, int width, int height, int framebuffer_width,
               int framebuffer_height, const std::filesystem::path& kept = {});
  // Draws one clear triangle into the bound framebuffer with the state of
  // every later draw, so that the first frame drawn there finds the
  // driver's shader variant made.
  void warm_up(int framebuffer_width, int framebuffer_height);
  // Draws onto a buffer cleared to `cleared` (a toolkit colour); the first
  // list's leading triangles of that very colour change no pixel and are
  // passed over (a software renderer fills every pixel of a full-window
  // quad). With `parts`, only they are drawn, each cleared to `cleared`
  // first, with the triangles that reach it (the rest of the framebuffer
  // holds the picture kept). The frame's overlays (app/ui/overlay.h) are
  // put on from their layer, which is drawn again only when they changed
  // or the whole is drawn.
  using Pixels = redraw::Pixels;
  void render(const ImDrawData& data, ImU32 cleared, std::span<const Pixels> parts = {});
  // Copies `part` of an RGBA texture of the framebuffer's size (sampled
  // nearest) onto the bound framebuffer, pixel for pixel, with this
  // program: a blit would have a software renderer build shaders of its
  // own, which it compiles anew in every process (tens of milliseconds),
  // where this program's variants come from its shader cache.
  void copy(std::uint32_t texture, Pixels part, int framebuffer_width, int framebuffer_height);
  // Moves the pixels of the bound framebuffer inside `area` `dy` pixels
  // down (up when negative), in bands no taller than the move so that no
  // copy reads what another wrote: a copy within one buffer that
  // overlaps itself is undefined. Within one buffer a software renderer
  // copies rows, with no shader of its own.
  static void move(const Pixels& area, int dy, int framebuffer_height);

  // Sets linear sampling clamped at the edges on the bound texture.
  static void smooth_sampling();
  // Sets the sampling of one-channel coverage textures on the bound texture.
  static void coverage_sampling();

 private:
  bool load(const std::filesystem::path& kept);
  bool build(const std::filesystem::path& kept);
  void setup(int framebuffer_width, int framebuffer_height, ImVec2 origin, ImVec2 size);

  // The draw of one command in one part, or of an overlay's layer.
  struct Draw {
    Pixels scissor;
    ImTextureID texture = nullptr;
    std::size_t first = 0, count = 0;
    int base = 0;
    bool layer = false;  // premultiplied, from the layer
  };
  // One overlay of the frame being drawn.
  struct Overlaid {
    int list = 0;
    unsigned first = 0, last = 0;  // indices
    Pixels region;                 // what its triangles may touch
    std::uint64_t digest = 0;
    bool draw = false;  // its layer is drawn anew
    bool reached = false;
    std::size_t quad = 0;  // the first index of the quad that puts it on
  };
  std::vector<Overlaid> overlays(const ImDrawData& data, bool whole);
  // `whole`: the parts are the whole framebuffer, cleared already;
  // `layered`: the overlays are put on from their layer.
  void render_parts(const ImDrawData& data, ImU32 cleared, std::span<const Pixels> parts, bool whole, bool layered);
  // The layer at the framebuffer's size; false when it cannot be made.
  bool layer_ready(int width, int height);

  std::vector<ImDrawVert> vertices_scratch_;
  std::vector<ImDrawIdx> indices_scratch_;
  std::vector<std::pair<std::size_t, Draw>> draws_;  // by part
  std::vector<Draw> layer_draws_;
  // The layer's framebuffer and texture, and what it holds: the digest of
  // each overlay drawn there, with its region.
  struct Held {
    std::uint64_t digest = 0;
    Pixels region;
  };
  std::vector<Held> held_;
  std::uint32_t layer_fbo_ = 0, layer_texture_ = 0;
  int layer_w_ = 0, layer_h_ = 0;
  std::uint32_t atlas_texture_ = 0;
  std::uint32_t program_ = 0, vertex_array_ = 0, vertices_ = 0, indices_ = 0;
  int projection_ = -1, sampler_ = -1;
  bool rendered_ = false;
};

}  // namespace tolvane::ui
