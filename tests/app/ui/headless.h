#pragma once
// A Dear ImGui frame without a GPU: a context with a built (CPU) font atlas,
// one window whose draw list a painter paints into, and a fake texture
// source, so tests can read back the glyph quads that were painted.

#include <cstdint>
#include <vector>

#include <imgui.h>

#include "app/ui/painter.h"

namespace tolvane::test {

class FakeTextures : public ui::TextureSource {
 public:
  // Page p is texture p + 1000, far from the toolkit's own atlas.
  ImTextureID atlas_page(std::size_t page) override {
    return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(page + 1000));
  }
  static bool is_page(ImTextureID id) { return reinterpret_cast<std::uintptr_t>(id) >= 1000; }
};

struct Quad {
  ui::Vec2 min, max;
  ImU32 colour;
};

class HeadlessFrame {
 public:
  HeadlessFrame() {
    context_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = {1200, 1000};
    io.DeltaTime = 1.0f / 60;
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsAlpha8(&pixels, &w, &h);
    ImGui::NewFrame();
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::Begin("test", nullptr, ImGuiWindowFlags_NoDecoration);
    list_ = ImGui::GetWindowDrawList();
  }
  // One frame at a time: each runs in its own context, made current here.
  ~HeadlessFrame() {
    ImGui::SetCurrentContext(context_);
    ImGui::End();
    ImGui::Render();
    ImGui::DestroyContext(context_);
  }
  HeadlessFrame(const HeadlessFrame&) = delete;
  HeadlessFrame& operator=(const HeadlessFrame&) = delete;

  ui::Painter painter(text::Fonts& fonts, float ppp = 1) {
    return ui::Painter(list_, fonts, &textures_, ppp);
  }
  ImDrawList* list() { return list_; }

  // The glyph quads painted so far, in painting order.
  std::vector<Quad> glyph_quads() const {
    std::vector<Quad> out;
    for (const ImDrawCmd& cmd : list_->CmdBuffer) {
      if (!FakeTextures::is_page(cmd.TextureId)) continue;
      for (unsigned e = 0; e + 5 < cmd.ElemCount; e += 6) {
        const ImDrawVert* v = &list_->VtxBuffer[cmd.VtxOffset + list_->IdxBuffer[cmd.IdxOffset + e]];
        out.push_back({{v[0].pos.x, v[0].pos.y}, {v[2].pos.x, v[2].pos.y}, v[0].col});
      }
    }
    return out;
  }

 private:
  ImGuiContext* context_ = nullptr;
  ImDrawList* list_ = nullptr;
  FakeTextures textures_;
};

}  // namespace tolvane::test
