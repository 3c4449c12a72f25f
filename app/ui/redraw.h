#pragma once
// What a frame changed against the picture kept from the frame before,
// found from the toolkit's draw lists alone: the parts of the framebuffer
// to draw again, and a clipped region whose content moved as a whole by
// whole pixels (a list scrolled), whose kept picture is moved instead of
// drawn. Runs without a GPU.
//
// A triangle of the new frame that is a kept one moved down by the same
// amount, in the same order, inside the same clip, shows the same pixels
// moved; a triangle that stayed where it was must be drawn again where it
// is and where the move carried its old pixels, except a rectangle of one
// flat colour, which looks alike at both places but for its edges.

#include <imgui.h>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tolvane::ui::redraw {

// Framebuffer pixels from the top left; x1 and y1 lie outside.
struct Pixels {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool operator==(const Pixels&) const = default;
  bool empty() const { return x1 <= x0 || y1 <= y0; }
  std::int64_t area() const { return empty() ? 0 : std::int64_t{x1 - x0} * (y1 - y0); }
  Pixels intersection(const Pixels& o) const;
  Pixels unite(const Pixels& o) const;
};

// A draw command as kept: the toolkit's own type holds more than compares.
struct Command {
  ImVec4 clip{};
  ImTextureID texture = nullptr;
  unsigned vtx_offset = 0, idx_offset = 0, elements = 0;
  bool callback = false;
  static Command of(const ImDrawCmd& cmd);
};

// One draw list, borrowed.
struct View {
  std::span<const ImDrawVert> vertices;
  std::span<const ImDrawIdx> indices;
  std::span<const Command> commands;
};

// One draw list, kept.
struct List {
  std::vector<ImDrawVert> vertices;
  std::vector<ImDrawIdx> indices;
  std::vector<Command> commands;
  View view() const { return {vertices, indices, commands}; }
  void assign(const ImDrawList& from);
};

// How points map to the framebuffer's pixels.
struct Scale {
  ImVec2 origin{};  // the display's top left, in points
  ImVec2 per_point{1, 1};
  int width = 0, height = 0;  // of the framebuffer
};

// The pixels a command's clip lets through: the renderer's scissor.
Pixels scissor(const ImVec4& clip, const Scale& scale);

struct Change {
  // The kept picture inside `area` moves `dy` pixels down (up when
  // negative); what it leaves uncovered is among the parts.
  struct Shift {
    Pixels area;
    int dy = 0;
  };
  std::optional<Shift> shift;
  // Drawn again whole (after the shift), each on its own.
  std::vector<Pixels> parts;
};

// What `now` changed against `kept`; none when the lists differ in a way
// that cannot be followed (other lists, commands, clips, textures, or a
// callback): all of it is drawn then.
std::optional<Change> find(std::span<const View> kept, std::span<const View> now, const Scale& scale);

}  // namespace tolvane::ui::redraw
