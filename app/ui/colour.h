#pragma once
// The one crossing from our premultiplied colours to Dear ImGui, whose
// OpenGL backend blends straight alpha: every colour handed to the toolkit
// (vertex colours and style colours) goes through these.

#include <imgui.h>

#include "app/ui/appearance.h"

namespace tolvane::ui {

using Colour = appearance::Colour;

// Unpremultiplied, rounded to nearest; transparent stays transparent black.
Colour unpremultiply(Colour premultiplied);
ImU32 to_imgui(Colour premultiplied);
ImVec4 to_imgui_vec4(Colour premultiplied);
// Every channel scaled by `opacity` (0–1), as premultiplied colours fade.
Colour fade(Colour premultiplied, float opacity);

}  // namespace tolvane::ui
