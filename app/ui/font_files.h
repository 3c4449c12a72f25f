#pragma once
// The font files of data/fonts, compiled into the executable.

#include <span>
#include <string_view>

namespace tolvane::theme {

struct EmbeddedFont {
  std::string_view file;  // "Literata.ttf"
  std::span<const unsigned char> bytes;
};

// Every embedded font file, sorted by file name.
std::span<const EmbeddedFont> embedded_fonts();

}  // namespace tolvane::theme
