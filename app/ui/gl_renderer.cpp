/*
 * Paints Dear ImGui's draw lists with OpenGL, either a whole frame or just some pixel rectangles
 * of it. `prepare` comes first: it takes the shader program from a kept binary or builds it, fills
 * the font atlas and makes a trial draw. After that `render` either sends each list straight to
 * the framebuffer or hands over to `render_parts`, which gathers all lists into one upload, culls
 * triangles by rectangle and keeps marked overlays as pictures in an offscreen layer. Drawing
 * methods start from `setup`, whose bound buffers and enabled scissor the uploads and draws after
 * it rely on. Every method that touches OpenGL needs the context current.
 */
#include "app/ui/gl_renderer.h"

#include <algorithm>
#include <cstddef>
#include <cmath>
#include <limits>
#include <utility>
#include <string>
#include <system_error>

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>

#include "app/ui/digest.h"
#include "app/ui/overlay.h"
#include "app/ui/program_cache.h"
#include "core/files.h"

namespace tolvane::ui {

namespace {

// `build` ties these numbers to the shader's input names before linking, and `setup` describes the
// vertex layout by them. A program binary has them linked in, so a kept one goes only with the
// values it was built with.
constexpr GLuint POSITION = 0, UV = 1, COLOUR = 2;

// The uniform and input names here are looked up by string in `prepare` and `build`, so a rename
// has to be made in both places.
const char* const VERTEX_SHADER =
    "#version 330 core\n"
    "uniform mat4 ProjMtx;\n"
    "in vec2 Position;\n"
    "in vec2 UV;\n"
    "in vec4 Color;\n"
    "out vec2 Frag_UV;\n"
    "out vec4 Frag_Color;\n"
    "void main()\n"
    "{\n"
    "    Frag_UV = UV;\n"
    "    Frag_Color = Color;\n"
    "    gl_Position = ProjMtx * vec4(Position.xy,0,1);\n"
    "}\n";

// For the atlas the texture reads as white with the coverage in alpha, so the product is the
// vertex colour with its alpha scaled by the coverage. A picture's texture is tinted by the vertex
// colour instead, and white leaves it unchanged.
const char* const FRAGMENT_SHADER =
    "#version 330 core\n"
    "uniform sampler2D Texture;\n"
    "in vec2 Frag_UV;\n"
    "in vec4 Frag_Color;\n"
    "out vec4 Out_Color;\n"
    "void main()\n"
    "{\n"
    "    Out_Color = Frag_Color * texture(Texture, Frag_UV.st);\n"
    "}\n";

// The compile status is not read here: a shader that failed to compile makes the link fail, which
// `build` does test. The caller owns the shader returned.
GLuint compile(GLenum stage, const char* source) {
  const GLuint shader = glCreateShader(stage);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  return shader;
}

// Follows the width ImGui was configured with, so the type given to the draws matches the index
// data uploaded.
constexpr GLenum INDEX_TYPE = sizeof(ImDrawIdx) == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT;

// How many of the command's first indices are whole triangles painted in
// `cleared`, opaque, from the atlas's white pixel.
unsigned cleared_prefix(const ImDrawList& list, const ImDrawCmd& cmd, ImU32 cleared, ImVec2 white) {
  if ((cleared & IM_COL32_A_MASK) != IM_COL32_A_MASK) return 0;
  unsigned n = 0;
  // Goes by threes, so the result is a multiple of three. With 12 indices whose first two
  // triangles match, a mismatch at the second corner of the third returns 6, not 7.
  for (; n + 3 <= cmd.ElemCount; n += 3)
    for (unsigned k = 0; k < 3; ++k) {
      const ImDrawVert& v = list.VtxBuffer[cmd.VtxOffset + list.IdxBuffer[cmd.IdxOffset + n + k]];
      // Positions are not compared. Leaving these triangles out is right only while nothing else
      // has been painted beneath them, which the callers track with `leading`.
      if (v.col != cleared || v.uv.x != white.x || v.uv.y != white.y) return n;
    }
  return n;
}

}  // namespace

// A name of zero was never created, so a renderer that was not prepared makes no OpenGL calls
// here. Otherwise the context has to be current still.
GlRenderer::~GlRenderer() {
  if (program_ != 0) glDeleteProgram(program_);
  if (vertex_array_ != 0) glDeleteVertexArrays(1, &vertex_array_);
  if (vertices_ != 0) glDeleteBuffers(1, &vertices_);
  if (indices_ != 0) glDeleteBuffers(1, &indices_);
  if (layer_fbo_ != 0) glDeleteFramebuffers(1, &layer_fbo_);
  if (layer_texture_ != 0) glDeleteTextures(1, &layer_texture_);
}

// Acts on whichever texture is bound to GL_TEXTURE_2D. The minifying filter has to be set: its
// default reads mipmaps, and a texture with only level 0 would then be incomplete and sample as
// black.
void GlRenderer::smooth_sampling() {
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

void GlRenderer::coverage_sampling() {
  smooth_sampling();
  // The atlas stores one channel. The swizzle makes it read as (1, 1, 1, red), so a stored 255
  // gives opaque white and 0 gives white with no alpha, and one shader serves both coverage and
  // colour textures.
  const GLint swizzle[] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
  glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
}

// Tries the program binary kept from an earlier run. Each way of failing returns false with
// `program_` at zero, so `build` can start from nothing.
bool GlRenderer::load(const std::filesystem::path& kept) {
  if (kept.empty()) return false;
  auto file = files::read_file(kept, MAX_PROGRAM_BYTES + 64);
  if (!file) return false;
  const auto program = decode_program(*file);
  if (!program) return false;
  program_ = glCreateProgram();
  // A driver may refuse a binary it did not make itself, so the link status decides whether this
  // one is usable.
  glProgramBinary(program_, program->format, program->binary.data(), static_cast<GLsizei>(program->binary.size()));
  GLint linked = GL_FALSE;
  glGetProgramiv(program_, GL_LINK_STATUS, &linked);
  if (linked == GL_TRUE) return true;
  // Another driver's, or another version's: built anew.
  glDeleteProgram(program_);
  program_ = 0;
  return false;
}

bool GlRenderer::build(const std::filesystem::path& kept) {
  const GLuint vertex = compile(GL_VERTEX_SHADER, VERTEX_SHADER);
  const GLuint fragment = compile(GL_FRAGMENT_SHADER, FRAGMENT_SHADER);
  program_ = glCreateProgram();
  glAttachShader(program_, vertex);
  glAttachShader(program_, fragment);
  // Attribute locations take effect at the next link, so these calls have to come before it.
  glBindAttribLocation(program_, POSITION, "Position");
  glBindAttribLocation(program_, UV, "UV");
  glBindAttribLocation(program_, COLOUR, "Color");
  glLinkProgram(program_);
  // A deleted shader that is still attached lives on until its program goes. Detaching first lets
  // the two deletions free them at once.
  glDetachShader(program_, vertex);
  glDetachShader(program_, fragment);
  glDeleteShader(vertex);
  glDeleteShader(fragment);
  GLint linked = GL_FALSE;
  glGetProgramiv(program_, GL_LINK_STATUS, &linked);
  if (linked != GL_TRUE) return false;
  GLint formats = 0, length = 0;
  glGetIntegerv(GL_NUM_PROGRAM_BINARY_FORMATS, &formats);
  // The length stays 0 when there is nowhere to keep the binary or the driver offers no binary
  // format, and the whole saving step is then skipped.
  if (!kept.empty() && formats > 0) glGetProgramiv(program_, GL_PROGRAM_BINARY_LENGTH, &length);
  if (length > 0 && static_cast<std::size_t>(length) <= MAX_PROGRAM_BYTES) {
    std::string binary(static_cast<std::size_t>(length), '\0');
    GLenum format = 0;
    GLsizei written = 0;
    glGetProgramBinary(program_, length, &written, &format, binary.data());
    // The driver reports how many bytes it really wrote. If that is none, the string becomes empty
    // and no file is written.
    binary.resize(static_cast<std::size_t>(written > 0 ? written : 0));
    std::error_code ec;
    // With `ec` given, a folder that cannot be made does not throw. The program is already linked
    // by now, so trouble in saving it does not change the result.
    std::filesystem::create_directories(kept.parent_path(), ec);
    // Not kept is only slower next time.
    if (!binary.empty()) (void)files::replace_file(kept, encode_program(format, binary));
  }
  return true;
}

void GlRenderer::upload_atlas(const unsigned char* atlas_alpha, int width, int height) {
  glBindTexture(GL_TEXTURE_2D, atlas_texture_);
  // The atlas has one byte per pixel and no padding between rows. Under the default alignment of
  // 4, a row 5 pixels wide would be read as 8 bytes and the picture would shear.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, width, height, 0, GL_RED, GL_UNSIGNED_BYTE, atlas_alpha);
  // Back to OpenGL's default, which other uploads in this context may count on.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
}

bool GlRenderer::prepare(const unsigned char* atlas_alpha, int width, int height, int framebuffer_width,
                         int framebuffer_height, const std::filesystem::path& kept) {
  // The source is compiled only when the kept binary could not be used.
  if (!load(kept) && !build(kept)) return false;
  // Asked of whichever program was obtained, since locations belong to a link and may differ from
  // one to the next.
  projection_ = glGetUniformLocation(program_, "ProjMtx");
  sampler_ = glGetUniformLocation(program_, "Texture");

  glGenVertexArrays(1, &vertex_array_);
  glGenBuffers(1, &vertices_);
  glGenBuffers(1, &indices_);

  glActiveTexture(GL_TEXTURE0);
  upload_atlas(atlas_alpha, width, height);
  // Applies to the atlas because `upload_atlas` leaves it bound.
  coverage_sampling();
  warm_up(framebuffer_width, framebuffer_height);
  return true;
}

// Drivers often finish a shader only at the first draw that uses a given state. Drawing once here
// moves that wait out of the first frame.
void GlRenderer::warm_up(int framebuffer_width, int framebuffer_height) {
  if (program_ == 0 || framebuffer_width <= 0 || framebuffer_height <= 0) return;
  // One triangle through the corner pixel, with every state a frame's
  // draws have.
  const ImVec2 size{static_cast<float>(framebuffer_width), static_cast<float>(framebuffer_height)};
  setup(framebuffer_width, framebuffer_height, {0, 0}, size);
  glBindTexture(GL_TEXTURE_2D, atlas_texture_);
  // The colour is zero, so its alpha is zero and the blending leaves the pixel under the triangle
  // as it was.
  const ImDrawVert triangle[3] = {{{0, 0}, {0, 0}, 0}, {{1, 0}, {0, 0}, 0}, {{0, 1}, {0, 0}, 0}};
  const ImDrawIdx order[3] = {0, 1, 2};
  glBufferData(GL_ARRAY_BUFFER, sizeof triangle, triangle, GL_STREAM_DRAW);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof order, order, GL_STREAM_DRAW);
  // The scissor counts rows from the bottom: in a framebuffer 600 high, the top row is 599.
  glScissor(0, framebuffer_height - 1, 1, 1);
  glDrawElementsBaseVertex(GL_TRIANGLES, 3, INDEX_TYPE, nullptr, 0);
  glDisable(GL_SCISSOR_TEST);
}

// Sets all the state the draws depend on, so it can also restore things after a callback has
// changed them. `origin` and `size` are in ImGui's points and the viewport in pixels, so the
// display's scale needs no step of its own. The size must not be zero, as the projection divides
// by it.
void GlRenderer::setup(int framebuffer_width, int framebuffer_height, ImVec2 origin, ImVec2 size) {
  glEnable(GL_BLEND);
  glBlendEquation(GL_FUNC_ADD);
  // Alpha has factors of its own so that it accumulates as coverage. Over a layer cleared to zero,
  // white at half alpha leaves colour 0.5 and alpha 0.5, the premultiplied form that
  // `render_parts` expects when it puts the layer on.
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glDisable(GL_CULL_FACE);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_STENCIL_TEST);
  glEnable(GL_SCISSOR_TEST);
  glViewport(0, 0, framebuffer_width, framebuffer_height);
  // Maps the left edge to -1, the right to 1, the top to 1 and the bottom to -1. With origin (0,
  // 0) and size (800, 600), x = 400 gives 2/800 * 400 - 1 = 0, and y = 600 gives -2/600 * 600 + 1
  // = -1. The matrix is written column by column, so it is passed untransposed.
  const float l = origin.x, r = origin.x + size.x, t = origin.y, b = origin.y + size.y;
  const float projection[4][4] = {
      {2.0f / (r - l), 0.0f, 0.0f, 0.0f},
      {0.0f, 2.0f / (t - b), 0.0f, 0.0f},
      {0.0f, 0.0f, -1.0f, 0.0f},
      {(r + l) / (l - r), (t + b) / (b - t), 0.0f, 1.0f},
  };
  glUseProgram(program_);
  glUniform1i(sampler_, 0);
  glUniformMatrix4fv(projection_, 1, GL_FALSE, &projection[0][0]);
  glActiveTexture(GL_TEXTURE0);
  // The vertex array comes before the buffers: the index buffer's binding is stored in it, and
  // each attribute pointer below records the vertex buffer bound at that moment.
  glBindVertexArray(vertex_array_);
  glBindBuffer(GL_ARRAY_BUFFER, vertices_);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices_);
  glEnableVertexAttribArray(POSITION);
  glEnableVertexAttribArray(UV);
  glEnableVertexAttribArray(COLOUR);
  const auto stride = static_cast<GLsizei>(sizeof(ImDrawVert));
  glVertexAttribPointer(POSITION, 2, GL_FLOAT, GL_FALSE, stride,
                        reinterpret_cast<const void*>(offsetof(ImDrawVert, pos)));
  glVertexAttribPointer(UV, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(offsetof(ImDrawVert, uv)));
  // Normalised, so a colour byte of 255 reaches the shader as 1.0.
  glVertexAttribPointer(COLOUR, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                        reinterpret_cast<const void*>(offsetof(ImDrawVert, col)));
}

// Puts a rectangle of `texture` at the same place in the framebuffer. The coordinates are
// fractions of the framebuffer's size, so the texture has to show a picture of that same size.
void GlRenderer::copy(std::uint32_t texture, Pixels part, int framebuffer_width, int framebuffer_height) {
  if (program_ == 0 || part.x1 <= part.x0 || part.y1 <= part.y0 || framebuffer_width <= 0 || framebuffer_height <= 0)
    return;
  const float w = static_cast<float>(framebuffer_width), h = static_cast<float>(framebuffer_height);
  setup(framebuffer_width, framebuffer_height, {0, 0}, {w, h});
  // The pixels replace what is there, alpha included. The next `setup` turns blending on again.
  glDisable(GL_BLEND);
  glScissor(part.x0, framebuffer_height - part.y1, part.x1 - part.x0, part.y1 - part.y0);
  glBindTexture(GL_TEXTURE_2D, texture);
  // The texture's rows run bottom to top, the part's top to bottom.
  const float x0 = static_cast<float>(part.x0), y0 = static_cast<float>(part.y0);
  const float x1 = static_cast<float>(part.x1), y1 = static_cast<float>(part.y1);
  // In a framebuffer 600 high, a part from row 150 to row 300 reads from v = 0.75 down to v = 0.5.
  const float u0 = x0 / w, u1 = x1 / w, v0 = 1 - y0 / h, v1 = 1 - y1 / h;
  const ImDrawVert quad[4] = {{{x0, y0}, {u0, v0}, IM_COL32_WHITE},
                              {{x1, y0}, {u1, v0}, IM_COL32_WHITE},
                              {{x1, y1}, {u1, v1}, IM_COL32_WHITE},
                              {{x0, y1}, {u0, v1}, IM_COL32_WHITE}};
  const ImDrawIdx order[6] = {0, 1, 2, 0, 2, 3};
  glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STREAM_DRAW);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof order, order, GL_STREAM_DRAW);
  glDrawElementsBaseVertex(GL_TRIANGLES, 6, INDEX_TYPE, nullptr, 0);
  glDisable(GL_SCISSOR_TEST);
}

// With no `parts` the whole frame is drawn, over a framebuffer that must already hold `cleared`:
// leading triangles in that colour are skipped, not painted. With parts, `render_parts` clears
// each one itself.
void GlRenderer::render(const ImDrawData& data, ImU32 cleared, std::span<const Pixels> parts) {
  const int fb_width = static_cast<int>(data.DisplaySize.x * data.FramebufferScale.x);
  const int fb_height = static_cast<int>(data.DisplaySize.y * data.FramebufferScale.y);
  if (fb_width <= 0 || fb_height <= 0 || program_ == 0) return;
  setup(fb_width, fb_height, data.DisplayPos, data.DisplaySize);
  // Overlays are drawn through their layer, whole frames too, so that
  // both drawings agree; but not the first frame, which would wait for the
  // driver to make the layer's shader variants (every later frame that
  // draws is whole until the window keeps a picture).
  bool overlaid = false, callbacks = false;
  const bool first = !std::exchange(rendered_, true);
  for (const Overlay& o : first ? std::span<const Overlay>{} : frame_overlays())
    for (int n = 0; n < data.CmdListsCount; ++n) overlaid = overlaid || o.list == data.CmdLists[n];
  // `render_parts` passes over callbacks, so a whole frame that has one takes the direct way
  // below, even when it has overlays.
  for (int n = 0; n < data.CmdListsCount; ++n)
    for (const ImDrawCmd& cmd : data.CmdLists[n]->CmdBuffer) callbacks = callbacks || cmd.UserCallback != nullptr;
  if (!parts.empty() || (overlaid && !callbacks)) {
    const Pixels whole{0, 0, fb_width, fb_height};
    render_parts(data, cleared, parts.empty() ? std::span(&whole, 1) : parts, parts.empty(), overlaid);
    glDisable(GL_SCISSOR_TEST);
    return;
  }
  const redraw::Scale scale{data.DisplayPos, data.FramebufferScale, fb_width, fb_height};
  const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
  bool leading = true;  // nothing drawn yet
  for (int n = 0; n < data.CmdListsCount; ++n) {
    const ImDrawList* list = data.CmdLists[n];
    // New storage each list: the driver need not wait for the draws that
    // still read the old.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(list->VtxBuffer.Size) * sizeof(ImDrawVert),
                 list->VtxBuffer.Data, GL_STREAM_DRAW);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(list->IdxBuffer.Size) * sizeof(ImDrawIdx),
                 list->IdxBuffer.Data, GL_STREAM_DRAW);
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      unsigned skip = 0;
      // Only the first things painted can be left out, since the same colour later on would cover
      // something. If a first command of 18 indices begins with 6 that match, 12 are drawn and the
      // search ends. If all 18 match, it goes on into the next command.
      if (leading && cmd.UserCallback == nullptr) {
        skip = cleared_prefix(*list, cmd, cleared, white);
        leading = skip == cmd.ElemCount;
        if (leading) continue;
      }
      // A callback ends the run as well, since it may draw.
      leading = false;
      if (cmd.UserCallback != nullptr) {
        // This value is a marker that ImGui defines, not a function to call.
        if (cmd.UserCallback == ImDrawCallback_ResetRenderState)
          setup(fb_width, fb_height, data.DisplayPos, data.DisplaySize);
        else
          cmd.UserCallback(list, &cmd);
        continue;
      }
      const Pixels clip = redraw::scissor(cmd.ClipRect, scale);
      // An empty clip can hide the whole command, and glScissor refuses a negative width or
      // height.
      if (clip.empty()) continue;
      glScissor(clip.x0, fb_height - clip.y1, clip.x1 - clip.x0, clip.y1 - clip.y0);
      glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(reinterpret_cast<std::uintptr_t>(cmd.GetTexID())));
      // The base vertex is added to each index, which lets 16-bit indices reach beyond the first
      // 65,536 vertices of a list. The start is in bytes: offset 300 with 6 skipped is 612 for
      // 2-byte indices.
      glDrawElementsBaseVertex(GL_TRIANGLES, static_cast<GLsizei>(cmd.ElemCount - skip), INDEX_TYPE,
                               reinterpret_cast<const void*>((cmd.IdxOffset + skip) * sizeof(ImDrawIdx)),
                               static_cast<GLint>(cmd.VtxOffset));
    }
  }
  glDisable(GL_SCISSOR_TEST);
}

// Makes sure the layer is as large as the framebuffer, keeping it and its pictures if it already
// is. When it has to be made, the layer's framebuffer is left bound, so the caller must bind its
// own again.
bool GlRenderer::layer_ready(int width, int height) {
  if (layer_fbo_ != 0 && width == layer_w_ && height == layer_h_) return true;
  if (layer_fbo_ != 0) glDeleteFramebuffers(1, &layer_fbo_);
  if (layer_texture_ != 0) glDeleteTextures(1, &layer_texture_);
  layer_fbo_ = layer_texture_ = 0;
  layer_w_ = layer_h_ = 0;
  // The records describe pixels of the texture just deleted. If they stayed, an overlay could be
  // taken as already drawn in a new texture whose contents are undefined.
  held_.clear();
  glGenTextures(1, &layer_texture_);
  glBindTexture(GL_TEXTURE_2D, layer_texture_);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  // Put on pixel for pixel.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glGenFramebuffers(1, &layer_fbo_);
  glBindFramebuffer(GL_FRAMEBUFFER, layer_fbo_);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, layer_texture_, 0);
  // With the names back at zero the next call tries again. Meanwhile the caller draws the overlays
  // as ordinary triangles.
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    glDeleteFramebuffers(1, &layer_fbo_);
    glDeleteTextures(1, &layer_texture_);
    layer_fbo_ = layer_texture_ = 0;
    return false;
  }
  layer_w_ = width;
  layer_h_ = height;
  return true;
}

// Finds which marked overlays can go through the layer, with the pixels each covers, a digest of
// what it paints and whether it must be painted again. One left out here is not lost:
// `render_parts` draws its triangles like the rest.
std::vector<GlRenderer::Overlaid> GlRenderer::overlays(const ImDrawData& data, bool whole) {
  std::vector<Overlaid> out;
  const std::span<const Overlay> marked = frame_overlays();
  if (marked.empty()) return out;
  const int fb_width = static_cast<int>(data.DisplaySize.x * data.FramebufferScale.x);
  const int fb_height = static_cast<int>(data.DisplaySize.y * data.FramebufferScale.y);
  const redraw::Scale scale{data.DisplayPos, data.FramebufferScale, fb_width, fb_height};
  for (int n = 0; n < data.CmdListsCount; ++n) {
    const ImDrawList* list = data.CmdLists[n];
    for (const Overlay& o : marked) {
      // Passes over a mark for another list, an empty range, one beyond the list's indices and one
      // that cuts a triangle, such as a start at index 7.
      if (o.list != list || o.first >= o.last || o.last > static_cast<unsigned>(list->IdxBuffer.Size) ||
          o.first % 3 != 0 || o.last % 3 != 0)
        continue;
      Overlaid v;
      v.list = n;
      v.first = o.first;
      v.last = o.last;
      // The digest takes in what decides the overlay's pixels: framebuffer size, origin, scale,
      // clips, textures and vertices. A texture counts by its name, not by its contents.
      Digest d;
      d.word(static_cast<std::uint64_t>(fb_width) << 32 | static_cast<std::uint32_t>(fb_height));
      d.bytes(&scale.origin, sizeof scale.origin);
      d.bytes(&scale.per_point, sizeof scale.per_point);
      for (const ImDrawCmd& cmd : list->CmdBuffer) {
        // An overlay may span commands. For the range 30 to 90 over commands 0 to 60 and 60 to
        // 120, this gives 30 to 60 and then 60 to 90.
        const unsigned lo = std::max(o.first, cmd.IdxOffset), hi = std::min(o.last, cmd.IdxOffset + cmd.ElemCount);
        if (lo >= hi || cmd.UserCallback != nullptr) continue;
        d.bytes(&cmd.ClipRect, sizeof cmd.ClipRect);
        d.word(reinterpret_cast<std::uintptr_t>(cmd.GetTexID()));
        // The start is counted from the overlay's own first index, so more triangles ahead of it
        // in the list do not change the digest.
        d.word(static_cast<std::uint64_t>(lo - o.first) << 32 | (hi - lo));
        // Begins inside out, so the first vertex sets both corners.
        ImVec2 a{std::numeric_limits<float>::max(), std::numeric_limits<float>::max()}, b{-a.x, -a.y};
        for (unsigned e = lo; e < hi; ++e) {
          const ImDrawVert& vertex = list->VtxBuffer.Data[cmd.VtxOffset + list->IdxBuffer.Data[e]];
          d.bytes(&vertex, sizeof vertex);
          a = {std::min(a.x, vertex.pos.x), std::min(a.y, vertex.pos.y)};
          b = {std::max(b.x, vertex.pos.x), std::max(b.y, vertex.pos.y)};
        }
        // Its triangles' bounds, a pixel wider, within the clip.
        const auto pixel = [](float v) { return static_cast<int>(std::clamp(v, -1e6f, 1e6f)); };
        // At 2 pixels per point and origin 0, bounds from 10.3 to 15.1 points are 20.6 to 30.2
        // pixels, which become 19 to 32 with the end exclusive.
        const Pixels box{pixel(std::floor((a.x - scale.origin.x) * scale.per_point.x)) - 1,
                         pixel(std::floor((a.y - scale.origin.y) * scale.per_point.y)) - 1,
                         pixel(std::ceil((b.x - scale.origin.x) * scale.per_point.x)) + 1,
                         pixel(std::ceil((b.y - scale.origin.y) * scale.per_point.y)) + 1};
        v.region = v.region.unite(box.intersection(redraw::scissor(cmd.ClipRect, scale)));
      }
      if (v.region.empty()) continue;
      // Overlays over one another would share the layer's pixels: the later
      // is drawn as it is.
      if (std::any_of(out.begin(), out.end(), [&](const Overlaid& w) { return !w.region.intersection(v.region).empty(); }))
        continue;
      d.bytes(&v.region, sizeof v.region);
      v.digest = d.value();
      // A whole frame paints every overlay anew. Otherwise a picture in the layer is used again if
      // both its digest and its region match.
      v.draw = whole || std::none_of(held_.begin(), held_.end(), [&](const Held& h) {
                 return h.digest == v.digest && h.region == v.region;
               });
      out.push_back(v);
    }
  }
  // `render_parts` walks the overlays with a single cursor beside the lists and their indices, so
  // they have to come in drawing order, whatever order they were marked in.
  std::sort(out.begin(), out.end(),
            [](const Overlaid& a, const Overlaid& b) { return a.list != b.list ? a.list < b.list : a.first < b.first; });
  return out;
}

// Works in four steps: sort the triangles into draws for the parts and draws for the layer, upload
// everything once, repaint the layer's outdated overlays, then draw part by part. `whole` means
// the one part is the full frame, already cleared by the caller.
void GlRenderer::render_parts(const ImDrawData& data, ImU32 cleared, std::span<const Pixels> parts, bool whole,
                              bool layered) {
  const int fb_width = static_cast<int>(data.DisplaySize.x * data.FramebufferScale.x);
  const int fb_height = static_cast<int>(data.DisplaySize.y * data.FramebufferScale.y);
  const redraw::Scale scale{data.DisplayPos, data.FramebufferScale, fb_width, fb_height};
  const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
  // Every list's vertices in one buffer, and for each part the triangles
  // of each command that reach it: a software renderer sets up every
  // triangle it is given, in view or not.
  vertices_scratch_.clear();
  indices_scratch_.clear();
  draws_.clear();
  layer_draws_.clear();
  // The caller may be drawing into a framebuffer of its own, so its bindings are remembered and
  // put back after each use of the layer.
  GLint draw_target = 0, read_target = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw_target);
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_target);
  const auto retarget = [&] {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw_target));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read_target));
  };
  std::vector<Overlaid> overlaid = layered ? overlays(data, whole) : std::vector<Overlaid>{};
  if (!overlaid.empty()) {
    // Without a layer the list is emptied, and the overlays' triangles take the ordinary path
    // below.
    if (!layer_ready(fb_width, fb_height)) overlaid.clear();
    retarget();
  }
  // Read after `layer_ready`, which may have replaced the texture.
  const ImTextureID layer = reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(layer_texture_));
  // The quads that put the layers on follow the lists' vertices.
  std::size_t listed = 0;
  // The quads' vertices are appended last, but the draws that use them are recorded during the
  // walk, so their place has to be known now. After 1000 list vertices, the third overlay's
  // corners are 1008 to 1011.
  for (int n = 0; n < data.CmdListsCount; ++n) listed += static_cast<std::size_t>(data.CmdLists[n]->VtxBuffer.Size);
  for (Overlaid& v : overlaid) {
    // The six indices are the same for every overlay; the base vertex of its draw picks out its
    // own corners.
    v.quad = indices_scratch_.size();
    for (const ImDrawIdx k : {0, 1, 2, 0, 2, 3}) indices_scratch_.push_back(k);
  }

  // The triangles [from, to) of a command, for each part they reach.
  const auto cull = [&](const ImDrawList& list, const ImDrawCmd& cmd, unsigned from, unsigned to, const Pixels& clip,
                        int base) {
    // A triangle that reaches two parts is added for both, as each part is drawn under its own
    // scissor.
    for (std::size_t p = 0; p < parts.size(); ++p) {
      const Pixels s = clip.intersection(parts[p]);
      if (s.empty()) continue;
      // The part in points, a pixel wider: a triangle wholly beyond it
      // covers no pixel centre in it.
      const float x0 = (static_cast<float>(s.x0) - 1) / scale.per_point.x + scale.origin.x;
      // At 2 pixels per point and origin 0, a part that starts at row 100 gives 99 / 2 = 49.5
      // points.
      const float y0 = (static_cast<float>(s.y0) - 1) / scale.per_point.y + scale.origin.y;
      const float x1 = (static_cast<float>(s.x1) + 1) / scale.per_point.x + scale.origin.x;
      const float y1 = (static_cast<float>(s.y1) + 1) / scale.per_point.y + scale.origin.y;
      const std::size_t first = indices_scratch_.size();
      for (unsigned e = from; e + 2 < to; e += 3) {
        const ImDrawIdx* idx = list.IdxBuffer.Data + e;
        const ImVec2 a = list.VtxBuffer.Data[cmd.VtxOffset + idx[0]].pos;
        const ImVec2 b = list.VtxBuffer.Data[cmd.VtxOffset + idx[1]].pos;
        const ImVec2 c = list.VtxBuffer.Data[cmd.VtxOffset + idx[2]].pos;
        // Compares bounding boxes only, so a slanted triangle that misses the part may stay. The
        // scissor cuts off whatever falls outside.
        if (std::max({a.x, b.x, c.x}) < x0 || std::min({a.x, b.x, c.x}) > x1 || std::max({a.y, b.y, c.y}) < y0 ||
            std::min({a.y, b.y, c.y}) > y1)
          continue;
        // The indices are copied unchanged. The draw's base vertex moves them to where this list's
        // vertices lie in the shared buffer.
        indices_scratch_.insert(indices_scratch_.end(), idx, idx + 3);
      }
      if (indices_scratch_.size() > first)
        draws_.push_back({p, {s, cmd.GetTexID(), first, indices_scratch_.size() - first, base + static_cast<int>(cmd.VtxOffset)}});
    }
  };

  bool leading = true;
  std::size_t next = 0;  // the next overlay, in drawing order
  for (int n = 0; n < data.CmdListsCount; ++n) {
    const ImDrawList* list = data.CmdLists[n];
    const auto base = static_cast<int>(vertices_scratch_.size());
    vertices_scratch_.insert(vertices_scratch_.end(), list->VtxBuffer.Data,
                             list->VtxBuffer.Data + list->VtxBuffer.Size);
    while (next < overlaid.size() && overlaid[next].list < n) ++next;
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      // The caller draws parts only of lists without callbacks.
      if (cmd.UserCallback != nullptr) continue;
      const unsigned end = cmd.IdxOffset + cmd.ElemCount;
      unsigned e = cmd.IdxOffset;
      if (leading) {
        // An overlay's layer is drawn as it is painted.
        unsigned most = cmd.ElemCount;
        // The skip stops where the overlay begins: if that is index 12 of a command starting at 0,
        // at most 12 indices are left out, even if more of them match.
        if (next < overlaid.size() && overlaid[next].list == n)
          most = std::min(most, std::max(overlaid[next].first, cmd.IdxOffset) - cmd.IdxOffset);
        e += std::min(cleared_prefix(*list, cmd, cleared, white), most);
        leading = e == end;
        if (leading) continue;
      }
      const Pixels clip = redraw::scissor(cmd.ClipRect, scale);
      // Cuts the command where overlays begin and end. With an overlay from 30 to 60 in a command
      // from 0 to 90, 0 to 30 and 60 to 90 are culled for the parts, and 30 to 60 goes to the
      // layer.
      while (e < end) {
        Overlaid* v = next < overlaid.size() && overlaid[next].list == n ? &overlaid[next] : nullptr;
        // The command may go on past this overlay and even into another, so only the cursor moves
        // here.
        if (v != nullptr && e >= v->last) {
          ++next;
          continue;
        }
        if (v == nullptr || e < v->first) {
          const unsigned stop = v != nullptr ? std::min(end, v->first) : end;
          cull(*list, cmd, e, stop, clip, base);
          e = stop;
          continue;
        }
        const unsigned stop = std::min(end, v->last);
        // The quad goes in once, where the overlay's first triangles would have been, even if it
        // spans several commands. What was painted before it stays beneath and what comes after
        // lies on top.
        if (!std::exchange(v->reached, true)) {
          const int quad = static_cast<int>(listed) + 4 * static_cast<int>(v - overlaid.data());
          for (std::size_t p = 0; p < parts.size(); ++p)
            if (const Pixels s = parts[p].intersection(v->region); !s.empty())
              draws_.push_back({p, {s, layer, v->quad, 6, quad, true}});
        }
        // These triangles are clipped to the overlay's region, not to the parts: the layer must
        // hold the complete picture, as a later frame may show another piece of it without
        // painting it again.
        if (v->draw)
          if (const Pixels s = clip.intersection(v->region); !s.empty()) {
            const std::size_t first = indices_scratch_.size();
            indices_scratch_.insert(indices_scratch_.end(), list->IdxBuffer.Data + e, list->IdxBuffer.Data + stop);
            layer_draws_.push_back({s, cmd.GetTexID(), first, stop - e, base + static_cast<int>(cmd.VtxOffset)});
          }
        e = stop;
      }
    }
  }
  // Each layer's quad covers its region a pixel wider; the scissor keeps
  // it to the part. Pixel for pixel: the texture's rows run bottom to top.
  const float w = static_cast<float>(fb_width), h = static_cast<float>(fb_height);
  // Appended in the order of `overlaid`, which is the order the base vertices above were counted
  // in.
  for (const Overlaid& v : overlaid) {
    const float x0 = static_cast<float>(v.region.x0 - 1), y0 = static_cast<float>(v.region.y0 - 1);
    const float x1 = static_cast<float>(v.region.x1 + 1), y1 = static_cast<float>(v.region.y1 + 1);
    // Turns pixels back into points, because the projection expects points. Position and texture
    // coordinate come from the same pixel, so each pixel centre samples the texel at its own
    // place.
    const auto at = [&](float x, float y) {
      return ImDrawVert{{x / scale.per_point.x + scale.origin.x, y / scale.per_point.y + scale.origin.y},
                        {x / w, 1 - y / h},
                        IM_COL32_WHITE};
    };
    for (const ImDrawVert& corner : {at(x0, y0), at(x1, y0), at(x1, y1), at(x0, y1)}) vertices_scratch_.push_back(corner);
  }
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices_scratch_.size() * sizeof(ImDrawVert)),
               vertices_scratch_.data(), GL_STREAM_DRAW);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices_scratch_.size() * sizeof(ImDrawIdx)),
               indices_scratch_.data(), GL_STREAM_DRAW);
  // The layer is the size of the framebuffer, so the viewport, projection and buffers already set
  // serve for it too.
  if (std::any_of(overlaid.begin(), overlaid.end(), [](const Overlaid& v) { return v.draw; })) {
    // The layers drawn anew: each region cleared to nothing, then what was
    // painted in it, over one another as on the screen (the blending
    // leaves the colours premultiplied).
    glBindFramebuffer(GL_FRAMEBUFFER, layer_fbo_);
    glClearColor(0, 0, 0, 0);
    for (const Overlaid& v : overlaid) {
      if (!v.draw) continue;
      glScissor(v.region.x0, fb_height - v.region.y1, v.region.x1 - v.region.x0, v.region.y1 - v.region.y0);
      glClear(GL_COLOR_BUFFER_BIT);
      // Clearing the region has wiped any older picture that reached into it, so those records go
      // before the new one is added. Each remaining record thus describes pixels still in the
      // layer.
      std::erase_if(held_, [&](const Held& held) { return !held.region.intersection(v.region).empty(); });
      held_.push_back({v.digest, v.region});
    }
    for (const Draw& d : layer_draws_) {
      glScissor(d.scissor.x0, fb_height - d.scissor.y1, d.scissor.x1 - d.scissor.x0, d.scissor.y1 - d.scissor.y0);
      glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(reinterpret_cast<std::uintptr_t>(d.texture)));
      glDrawElementsBaseVertex(GL_TRIANGLES, static_cast<GLsizei>(d.count), INDEX_TYPE,
                               reinterpret_cast<const void*>(d.first * sizeof(ImDrawIdx)), d.base);
    }
    retarget();
  }
  // Part after part: each cleared, then its draws in the lists' order.
  std::stable_sort(draws_.begin(), draws_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  const ImVec4 paper = ImGui::ColorConvertU32ToFloat4(cleared);
  glClearColor(paper.x, paper.y, paper.z, 1.0f);
  auto draw = draws_.begin();
  for (std::size_t p = 0; p < parts.size(); ++p) {
    const Pixels& part = parts[p];
    // `cull` and the quads record nothing for an empty part, so passing over it leaves `draw` at
    // the right place.
    if (part.empty()) continue;
    // On a whole frame the caller has cleared already, and the leading triangles were skipped on
    // that footing.
    if (!whole) {
      glScissor(part.x0, fb_height - part.y1, part.x1 - part.x0, part.y1 - part.y0);
      glClear(GL_COLOR_BUFFER_BIT);
    }
    for (; draw != draws_.end() && draw->first == p; ++draw) {
      const Draw& d = draw->second;
      glScissor(d.scissor.x0, fb_height - d.scissor.y1, d.scissor.x1 - d.scissor.x0, d.scissor.y1 - d.scissor.y0);
      glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(reinterpret_cast<std::uintptr_t>(d.texture)));
      // The layer's colours are already multiplied by their alpha. With the usual factor,
      // half-transparent white, stored as 0.5, would be multiplied again and add only 0.25.
      if (d.layer) glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
      glDrawElementsBaseVertex(GL_TRIANGLES, static_cast<GLsizei>(d.count), INDEX_TYPE,
                               reinterpret_cast<const void*>(d.first * sizeof(ImDrawIdx)), d.base);
      if (d.layer) glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    }
  }
}

// Shifts the picture inside `area` by `dy` rows, down when positive, by copying within the
// framebuffer. The `band` of rows uncovered at the trailing edge keeps its old pixels, so the
// caller has to draw it anew.
void GlRenderer::move(const Pixels& area, int dy, int framebuffer_height) {
  const int band = dy < 0 ? -dy : dy;
  // An area 100 rows high moved by 30 keeps 70. Moved by 100 or more it keeps none, and nothing is
  // copied.
  const int rows_kept = area.y1 - area.y0 - band;
  if (dy == 0 || rows_kept <= 0 || area.x1 <= area.x0) return;
  // The scissor would cut the blit as it does a draw.
  glDisable(GL_SCISSOR_TEST);
  // Rows [from, from + rows) to [to, to + rows), counted from the top.
  auto copy = [&](int from, int to, int rows) {
    const int h = framebuffer_height;
    // Blits count rows from the bottom: with a height of 600, 30 rows starting at 130 from the top
    // are 440 to 470. The result is undefined where source and target overlap, so no copy takes
    // more than `band` rows.
    glBlitFramebuffer(area.x0, h - from - rows, area.x1, h - from, area.x0, h - to - rows, area.x1, h - to,
                      GL_COLOR_BUFFER_BIT, GL_NEAREST);
  };
  // For rows 0 to 100 and `dy` = -30, the copies are 30-60 to 0-30, 60-90 to 30-60 and 90-100 to
  // 60-70.
  if (dy < 0) {
    // Upwards: from the top band down, each read before it is written.
    for (int y = area.y0; y < area.y0 + rows_kept; y += band)
      copy(y + band, y, std::min(band, area.y0 + rows_kept - y));
  } else {
    // Downwards the order is reversed, so that rows are read before they are overwritten. For rows
    // 0 to 100 and `dy` = 30, the copies are 40-70 to 70-100, 10-40 to 40-70 and 0-10 to 30-40.
    for (int y = area.y1; y > area.y1 - rows_kept; y -= band) {
      const int rows = std::min(band, y - (area.y1 - rows_kept));
      copy(y - rows - band, y - rows, rows);
    }
  }
}

}  // namespace tolvane::ui
