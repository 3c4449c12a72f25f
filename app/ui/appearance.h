#pragma once
// The colours of the design: the embedded design-tokens document read into
// one palette per colour scheme, and the twelve theme palettes derived from
// those (six themes, each light and dark). Colours here are unmultiplied
// sRGBA; the application premultiplies them when it builds its own table.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/error.h"
#include "core/json.h"

namespace tolvane::appearance {

struct Colour {
  std::uint8_t r = 0, g = 0, b = 0, a = 0;
  constexpr bool operator==(const Colour&) const = default;
};

constexpr Colour rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return {r, g, b, 255}; }

// The 24 colour roles in document (and field) order.
inline constexpr std::array<std::string_view, 24> ROLES = {
    "paper",  "sidebar", "surface", "toolbar", "glass",     "field",  "raised",      "fill",
    "fill_strong", "separator", "border", "scrim", "ink",   "ink_2",  "ink_3",       "verse",
    "rubric", "accent",  "on_accent", "accent_soft", "selection", "focus", "danger", "success"};

// The highlight colours, in the order used everywhere in the program.
inline constexpr std::array<std::string_view, 6> HIGHLIGHTS = {"yellow", "green",  "blue",
                                                               "pink",   "purple", "orange"};

// One scheme's colours as read from the document.
struct Palette {
  std::array<Colour, 6> highlight{};
  std::array<Colour, 6> swatch{};
  Colour paper, sidebar, surface, toolbar, glass, field, raised, fill, fill_strong, separator,
      border, scrim, ink, ink_2, ink_3, verse, rubric, accent, on_accent, accent_soft, selection,
      focus, danger, success;

  // Role i of ROLES.
  Colour& role(std::size_t i);
  const Colour& role(std::size_t i) const;
  bool operator==(const Palette&) const = default;
};

// The document's text, as compiled into the program.
std::string_view design_tokens();

// The 12 palettes, index theme × 2 + dark; built on the first call and shared.
// A malformed document stops the process.
const std::array<Palette, 12>& palettes();

// The body of the one-time build: parses the document (the compiled-in one
// unless another is given) and derives the table.
// The errors are "design-tokens.json is JSON" (with the parser's error as its
// cause), "design-tokens.json: color.{scheme}.{role}" and
// "design-tokens.json: color.highlight.{name}.{field}".
Result<std::array<Palette, 12>> load_tokens(std::string_view document = design_tokens());

// Reads one scheme ("light", "dark" or "sepia") with its highlight fills.
Result<Palette> palette(const json::Value& document, std::string_view scheme);
// color.highlight.<name>.<field> for the six names in order; the field is a
// scheme name or "swatch".
Result<std::array<Colour, 6>> highlight_colours(const json::Value& document,
                                                std::string_view field);

// "#RRGGBB" or "#RRGGBBAA"; anything else is no colour.
std::optional<Colour> parse_hex(std::string_view text);

// a + (t − a) × k per channel in single precision, rounded half away from
// zero, clamped to 0–255; alpha 255.
Colour mix(Colour a, Colour t, float k);
// round(c × k) per channel; alpha 255.
Colour scale(Colour c, float k);

// A base palette recoloured for an accent.
Palette recolour_accent(const Palette& base, Colour accent, bool dark);
// The Paper theme's dark palette, derived from the dark scheme.
Palette paper_dark(const Palette& dark, Colour paper, Colour ink, Colour accent);

}  // namespace tolvane::appearance
