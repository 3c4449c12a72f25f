#pragma once
// The program's fonts (compiled in) with their families, and the type styles
// of the design. Painters ask for fonts by family name and size.

#include <cstdint>
#include <string_view>

#include "app/ui/text.h"

struct ImGuiIO;
struct ImFont;
struct ImFontAtlas;

namespace tolvane::theme {

// A named text style of the design.
struct TypeStyle {
  float size = 13;         // points
  float line_height = 20;  // points
  float tracking = 0;      // em
  std::uint16_t weight = 400;
  bool serif = false;  // Literata instead of Inter

  // `size` in the family the weight and face choose.
  text::FontId font() const;
  std::string_view family() const;
};

inline constexpr TypeStyle DISPLAY{48, 56, -0.015f, 300, true};
inline constexpr TypeStyle HEADING{28, 36, -0.01f, 400, true};
inline constexpr TypeStyle BODY{20, 32, 0, 400, true};
inline constexpr TypeStyle SUBTITLE{17, 24, 0, 400, true};
inline constexpr TypeStyle SNIPPET{16, 24, 0, 400, true};
inline constexpr TypeStyle SNIPPET_SM{14, 20, 0, 400, true};
inline constexpr TypeStyle UI_TITLE{15, 20, -0.005f, 600, false};
inline constexpr TypeStyle UI{13, 20, 0, 400, false};
inline constexpr TypeStyle UI_STRONG{13, 20, 0, 600, false};
inline constexpr TypeStyle SMALL{12, 16, 0, 400, false};
inline constexpr TypeStyle CAPTION{11, 16, 0, 600, false};
inline constexpr TypeStyle LABEL{11, 16, 0.12f, 600, false};

// The font data and families of the program, on top of the toolkit's own.
text::FontDefinitions font_definitions();

// The toolkit's text style for its stock widgets, loaded into Dear ImGui's
// own font atlas at the display's pixels per point.
struct ToolkitFonts {
  ImFont* body = nullptr;  // "ui" 13
};
// Adds them to an atlas (not yet built), which needs no toolkit context, so
// it can be rasterised on another thread; then `use_toolkit_fonts` makes the
// context's default.
ToolkitFonts add_toolkit_fonts(ImFontAtlas& atlas, float pixels_per_point);
void use_toolkit_fonts(ImGuiIO& io, const ToolkitFonts& fonts, float pixels_per_point);

}  // namespace tolvane::theme
