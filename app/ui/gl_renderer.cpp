#include "app/ui/gl_renderer.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <system_error>

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>

#include "app/ui/program_cache.h"
#include "core/files.h"

namespace tolvane::ui {

namespace {

constexpr GLuint POSITION = 0, UV = 1, COLOUR = 2;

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

GLuint compile(GLenum stage, const char* source) {
  const GLuint shader = glCreateShader(stage);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  return shader;
}

constexpr GLenum INDEX_TYPE = sizeof(ImDrawIdx) == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT;

// How many of the command's first indices are whole triangles painted in
// `cleared`, opaque, from the atlas's white pixel.
unsigned cleared_prefix(const ImDrawList& list, const ImDrawCmd& cmd, ImU32 cleared, ImVec2 white) {
  if ((cleared & IM_COL32_A_MASK) != IM_COL32_A_MASK) return 0;
  unsigned n = 0;
  for (; n + 3 <= cmd.ElemCount; n += 3)
    for (unsigned k = 0; k < 3; ++k) {
      const ImDrawVert& v = list.VtxBuffer[cmd.VtxOffset + list.IdxBuffer[cmd.IdxOffset + n + k]];
      if (v.col != cleared || v.uv.x != white.x || v.uv.y != white.y) return n;
    }
  return n;
}

}  // namespace

GlRenderer::~GlRenderer() {
  if (program_ != 0) glDeleteProgram(program_);
  if (vertex_array_ != 0) glDeleteVertexArrays(1, &vertex_array_);
  if (vertices_ != 0) glDeleteBuffers(1, &vertices_);
  if (indices_ != 0) glDeleteBuffers(1, &indices_);
}

void GlRenderer::smooth_sampling() {
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

void GlRenderer::coverage_sampling() {
  smooth_sampling();
  const GLint swizzle[] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
  glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
}

bool GlRenderer::load(const std::filesystem::path& kept) {
  if (kept.empty()) return false;
  auto file = files::read_file(kept, MAX_PROGRAM_BYTES + 64);
  if (!file) return false;
  const auto program = decode_program(*file);
  if (!program) return false;
  program_ = glCreateProgram();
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
  glBindAttribLocation(program_, POSITION, "Position");
  glBindAttribLocation(program_, UV, "UV");
  glBindAttribLocation(program_, COLOUR, "Color");
  glLinkProgram(program_);
  glDetachShader(program_, vertex);
  glDetachShader(program_, fragment);
  glDeleteShader(vertex);
  glDeleteShader(fragment);
  GLint linked = GL_FALSE;
  glGetProgramiv(program_, GL_LINK_STATUS, &linked);
  if (linked != GL_TRUE) return false;
  GLint formats = 0, length = 0;
  glGetIntegerv(GL_NUM_PROGRAM_BINARY_FORMATS, &formats);
  if (!kept.empty() && formats > 0) glGetProgramiv(program_, GL_PROGRAM_BINARY_LENGTH, &length);
  if (length > 0 && static_cast<std::size_t>(length) <= MAX_PROGRAM_BYTES) {
    std::string binary(static_cast<std::size_t>(length), '\0');
    GLenum format = 0;
    GLsizei written = 0;
    glGetProgramBinary(program_, length, &written, &format, binary.data());
    binary.resize(static_cast<std::size_t>(written > 0 ? written : 0));
    std::error_code ec;
    std::filesystem::create_directories(kept.parent_path(), ec);
    // Not kept is only slower next time.
    if (!binary.empty()) (void)files::replace_file(kept, encode_program(format, binary));
  }
  return true;
}

void GlRenderer::upload_atlas(const unsigned char* atlas_alpha, int width, int height) {
  glBindTexture(GL_TEXTURE_2D, atlas_texture_);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, width, height, 0, GL_RED, GL_UNSIGNED_BYTE, atlas_alpha);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
}

bool GlRenderer::prepare(const unsigned char* atlas_alpha, int width, int height, int framebuffer_width,
                         int framebuffer_height, const std::filesystem::path& kept) {
  if (!load(kept) && !build(kept)) return false;
  projection_ = glGetUniformLocation(program_, "ProjMtx");
  sampler_ = glGetUniformLocation(program_, "Texture");

  glGenVertexArrays(1, &vertex_array_);
  glGenBuffers(1, &vertices_);
  glGenBuffers(1, &indices_);

  glActiveTexture(GL_TEXTURE0);
  upload_atlas(atlas_alpha, width, height);
  coverage_sampling();
  warm_up(framebuffer_width, framebuffer_height);
  return true;
}

void GlRenderer::warm_up(int framebuffer_width, int framebuffer_height) {
  if (program_ == 0 || framebuffer_width <= 0 || framebuffer_height <= 0) return;
  // One triangle through the corner pixel, with every state a frame's
  // draws have.
  const ImVec2 size{static_cast<float>(framebuffer_width), static_cast<float>(framebuffer_height)};
  setup(framebuffer_width, framebuffer_height, {0, 0}, size);
  glBindTexture(GL_TEXTURE_2D, atlas_texture_);
  const ImDrawVert triangle[3] = {{{0, 0}, {0, 0}, 0}, {{1, 0}, {0, 0}, 0}, {{0, 1}, {0, 0}, 0}};
  const ImDrawIdx order[3] = {0, 1, 2};
  glBufferData(GL_ARRAY_BUFFER, sizeof triangle, triangle, GL_STREAM_DRAW);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof order, order, GL_STREAM_DRAW);
  glScissor(0, framebuffer_height - 1, 1, 1);
  glDrawElementsBaseVertex(GL_TRIANGLES, 3, INDEX_TYPE, nullptr, 0);
  glDisable(GL_SCISSOR_TEST);
}

void GlRenderer::setup(int framebuffer_width, int framebuffer_height, ImVec2 origin, ImVec2 size) {
  glEnable(GL_BLEND);
  glBlendEquation(GL_FUNC_ADD);
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glDisable(GL_CULL_FACE);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_STENCIL_TEST);
  glEnable(GL_SCISSOR_TEST);
  glViewport(0, 0, framebuffer_width, framebuffer_height);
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
  glVertexAttribPointer(COLOUR, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                        reinterpret_cast<const void*>(offsetof(ImDrawVert, col)));
}

void GlRenderer::copy(std::uint32_t texture, Pixels part, int framebuffer_width, int framebuffer_height) {
  if (program_ == 0 || part.x1 <= part.x0 || part.y1 <= part.y0 || framebuffer_width <= 0 || framebuffer_height <= 0)
    return;
  const float w = static_cast<float>(framebuffer_width), h = static_cast<float>(framebuffer_height);
  setup(framebuffer_width, framebuffer_height, {0, 0}, {w, h});
  glDisable(GL_BLEND);
  glScissor(part.x0, framebuffer_height - part.y1, part.x1 - part.x0, part.y1 - part.y0);
  glBindTexture(GL_TEXTURE_2D, texture);
  // The texture's rows run bottom to top, the part's top to bottom.
  const float x0 = static_cast<float>(part.x0), y0 = static_cast<float>(part.y0);
  const float x1 = static_cast<float>(part.x1), y1 = static_cast<float>(part.y1);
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

void GlRenderer::render(const ImDrawData& data, ImU32 cleared, std::span<const Pixels> parts) {
  const int fb_width = static_cast<int>(data.DisplaySize.x * data.FramebufferScale.x);
  const int fb_height = static_cast<int>(data.DisplaySize.y * data.FramebufferScale.y);
  if (fb_width <= 0 || fb_height <= 0 || program_ == 0) return;
  setup(fb_width, fb_height, data.DisplayPos, data.DisplaySize);
  if (!parts.empty()) {
    render_parts(data, cleared, parts);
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
      if (leading && cmd.UserCallback == nullptr) {
        skip = cleared_prefix(*list, cmd, cleared, white);
        leading = skip == cmd.ElemCount;
        if (leading) continue;
      }
      leading = false;
      if (cmd.UserCallback != nullptr) {
        if (cmd.UserCallback == ImDrawCallback_ResetRenderState)
          setup(fb_width, fb_height, data.DisplayPos, data.DisplaySize);
        else
          cmd.UserCallback(list, &cmd);
        continue;
      }
      const Pixels clip = redraw::scissor(cmd.ClipRect, scale);
      if (clip.empty()) continue;
      glScissor(clip.x0, fb_height - clip.y1, clip.x1 - clip.x0, clip.y1 - clip.y0);
      glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(reinterpret_cast<std::uintptr_t>(cmd.GetTexID())));
      glDrawElementsBaseVertex(GL_TRIANGLES, static_cast<GLsizei>(cmd.ElemCount - skip), INDEX_TYPE,
                               reinterpret_cast<const void*>((cmd.IdxOffset + skip) * sizeof(ImDrawIdx)),
                               static_cast<GLint>(cmd.VtxOffset));
    }
  }
  glDisable(GL_SCISSOR_TEST);
}

void GlRenderer::render_parts(const ImDrawData& data, ImU32 cleared, std::span<const Pixels> parts) {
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
  bool leading = true;
  for (int n = 0; n < data.CmdListsCount; ++n) {
    const ImDrawList* list = data.CmdLists[n];
    const auto base = static_cast<int>(vertices_scratch_.size());
    vertices_scratch_.insert(vertices_scratch_.end(), list->VtxBuffer.Data,
                             list->VtxBuffer.Data + list->VtxBuffer.Size);
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      // The caller draws parts only of lists without callbacks.
      if (cmd.UserCallback != nullptr) continue;
      unsigned skip = 0;
      if (leading) {
        skip = cleared_prefix(*list, cmd, cleared, white);
        leading = skip == cmd.ElemCount;
        if (leading) continue;
      }
      const Pixels clip = redraw::scissor(cmd.ClipRect, scale);
      for (std::size_t p = 0; p < parts.size(); ++p) {
        const Pixels s = clip.intersection(parts[p]);
        if (s.empty()) continue;
        // The part in points, a pixel wider: a triangle wholly beyond it
        // covers no pixel centre in it.
        const float x0 = (static_cast<float>(s.x0) - 1) / scale.per_point.x + scale.origin.x;
        const float y0 = (static_cast<float>(s.y0) - 1) / scale.per_point.y + scale.origin.y;
        const float x1 = (static_cast<float>(s.x1) + 1) / scale.per_point.x + scale.origin.x;
        const float y1 = (static_cast<float>(s.y1) + 1) / scale.per_point.y + scale.origin.y;
        const std::size_t first = indices_scratch_.size();
        for (unsigned e = skip; e + 2 < cmd.ElemCount; e += 3) {
          const ImDrawIdx* idx = list->IdxBuffer.Data + cmd.IdxOffset + e;
          const ImVec2 a = list->VtxBuffer.Data[cmd.VtxOffset + idx[0]].pos;
          const ImVec2 b = list->VtxBuffer.Data[cmd.VtxOffset + idx[1]].pos;
          const ImVec2 c = list->VtxBuffer.Data[cmd.VtxOffset + idx[2]].pos;
          if (std::max({a.x, b.x, c.x}) < x0 || std::min({a.x, b.x, c.x}) > x1 || std::max({a.y, b.y, c.y}) < y0 ||
              std::min({a.y, b.y, c.y}) > y1)
            continue;
          indices_scratch_.insert(indices_scratch_.end(), idx, idx + 3);
        }
        if (indices_scratch_.size() > first)
          draws_.push_back({p, {s, cmd.GetTexID(), first, indices_scratch_.size() - first,
                                base + static_cast<int>(cmd.VtxOffset)}});
      }
    }
  }
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices_scratch_.size() * sizeof(ImDrawVert)),
               vertices_scratch_.data(), GL_STREAM_DRAW);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices_scratch_.size() * sizeof(ImDrawIdx)),
               indices_scratch_.data(), GL_STREAM_DRAW);
  // Part after part: each cleared, then its draws in the lists' order.
  std::stable_sort(draws_.begin(), draws_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  const ImVec4 paper = ImGui::ColorConvertU32ToFloat4(cleared);
  glClearColor(paper.x, paper.y, paper.z, 1.0f);
  auto draw = draws_.begin();
  for (std::size_t p = 0; p < parts.size(); ++p) {
    const Pixels& part = parts[p];
    if (part.empty()) continue;
    glScissor(part.x0, fb_height - part.y1, part.x1 - part.x0, part.y1 - part.y0);
    glClear(GL_COLOR_BUFFER_BIT);
    for (; draw != draws_.end() && draw->first == p; ++draw) {
      const Draw& d = draw->second;
      glScissor(d.scissor.x0, fb_height - d.scissor.y1, d.scissor.x1 - d.scissor.x0, d.scissor.y1 - d.scissor.y0);
      glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(reinterpret_cast<std::uintptr_t>(d.texture)));
      glDrawElementsBaseVertex(GL_TRIANGLES, static_cast<GLsizei>(d.count), INDEX_TYPE,
                               reinterpret_cast<const void*>(d.first * sizeof(ImDrawIdx)), d.base);
    }
  }
}

void GlRenderer::move(const Pixels& area, int dy, int framebuffer_height) {
  const int band = dy < 0 ? -dy : dy;
  const int rows_kept = area.y1 - area.y0 - band;
  if (dy == 0 || rows_kept <= 0 || area.x1 <= area.x0) return;
  glDisable(GL_SCISSOR_TEST);
  // Rows [from, from + rows) to [to, to + rows), counted from the top.
  auto copy = [&](int from, int to, int rows) {
    const int h = framebuffer_height;
    glBlitFramebuffer(area.x0, h - from - rows, area.x1, h - from, area.x0, h - to - rows, area.x1, h - to,
                      GL_COLOR_BUFFER_BIT, GL_NEAREST);
  };
  if (dy < 0) {
    // Upwards: from the top band down, each read before it is written.
    for (int y = area.y0; y < area.y0 + rows_kept; y += band)
      copy(y + band, y, std::min(band, area.y0 + rows_kept - y));
  } else {
    for (int y = area.y1; y > area.y1 - rows_kept; y -= band) {
      const int rows = std::min(band, y - (area.y1 - rows_kept));
      copy(y - rows - band, y - rows, rows);
    }
  }
}

}  // namespace tolvane::ui
