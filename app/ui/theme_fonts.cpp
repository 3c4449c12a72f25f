#include "app/ui/theme_fonts.h"

#include <array>
#include <string>
#include <utility>

#include <imgui.h>

#include "app/ui/font_files.h"
#include "core/error.h"

namespace tolvane::theme {

namespace {

struct FontFile {
  std::string_view name;
  std::string_view file;
};

// The font data entries and the files they are read from (static instances
// of the variable files were cut by tools/make_fonts.py).
constexpr std::array<FontFile, 11> FONT_DATA = {{
    {"literata", "Literata.ttf"},
    {"literata-italic", "Literata-Italic.ttf"},
    {"literata-semibold", "Literata-SemiBold-16.ttf"},
    {"literata-medium", "Literata-Medium-14.ttf"},
    {"literata-display", "Literata-Light-48.ttf"},
    {"literata-heading", "Literata-Regular-28.ttf"},
    {"inter", "InterVariable.ttf"},
    {"inter-medium", "Inter-Medium.ttf"},
    {"inter-semibold", "Inter-SemiBold.ttf"},
    {"inter-bold", "Inter-Bold.ttf"},
    {"noto-punctuation", "NotoSerif-Punctuation.ttf"},
}};

struct FamilyFont {
  std::string_view family;
  std::string_view primary;
};

constexpr std::array<FamilyFont, 11> FAMILIES = {{
    {text::PROPORTIONAL, "inter"},
    {"ui", "inter"},
    {"ui-medium", "inter-medium"},
    {"ui-semibold", "inter-semibold"},
    {"ui-bold", "inter-bold"},
    {"serif", "literata"},
    {"serif-italic", "literata-italic"},
    {"serif-semibold", "literata-semibold"},
    {"serif-medium", "literata-medium"},
    {"serif-display", "literata-display"},
    {"serif-heading", "literata-heading"},
}};

std::span<const unsigned char> embedded(std::string_view file) {
  for (const EmbeddedFont& f : embedded_fonts())
    if (f.file == file) return f.bytes;
  die(fmt::format("font file {} is not compiled in", file));
}

}  // namespace

std::string_view TypeStyle::family() const {
  if (serif) {
    if (weight < 350) return "serif-display";
    if (weight < 600) return "serif";
    return "serif-semibold";
  }
  if (weight < 500) return "ui";
  if (weight < 600) return "ui-medium";
  return "ui-semibold";
}

text::FontId TypeStyle::font() const { return {std::string(family()), size}; }

text::FontDefinitions font_definitions() {
  text::FontDefinitions defs = text::FontDefinitions::defaults();
  std::vector<std::string> toolkit;
  if (auto it = defs.families.find(text::PROPORTIONAL); it != defs.families.end())
    toolkit = it->second;
  for (const FontFile& f : FONT_DATA)
    defs.font_data.insert_or_assign(std::string(f.name), text::FontData::borrowed(embedded(f.file)));
  for (const FamilyFont& fam : FAMILIES) {
    std::vector<std::string> list{std::string(fam.primary)};
    for (std::string_view next : {std::string_view("inter"), std::string_view("noto-punctuation")})
      if (next != fam.primary) list.emplace_back(next);
    list.insert(list.end(), toolkit.begin(), toolkit.end());
    defs.families.insert_or_assign(std::string(fam.family), std::move(list));
  }
  return defs;
}

ToolkitFonts add_toolkit_fonts(ImFontAtlas& atlas, float pixels_per_point) {
  // The program draws no text with the toolkit's own widgets; its default
  // font is there for a stock widget and for the atlas every fill samples
  // (its white pixel), so it holds only Basic Latin and Latin-1, a
  // millisecond's rasterising where more ranges and sizes took fifteen.
  const float ppp = pixels_per_point > 0 ? pixels_per_point : 1.0f;
  const auto bytes = embedded("InterVariable.ttf");
  ImFontConfig cfg;
  cfg.FontDataOwnedByAtlas = false;  // the bytes live in the executable
  cfg.OversampleH = 2;
  // The atlas only reads the data it is lent.
  void* data = const_cast<unsigned char*>(bytes.data());
  ToolkitFonts fonts;
  fonts.body = atlas.AddFontFromMemoryTTF(data, static_cast<int>(bytes.size()), 13 * ppp, &cfg,
                                          atlas.GetGlyphRangesDefault());
  return fonts;
}

void use_toolkit_fonts(ImGuiIO& io, const ToolkitFonts& fonts, float pixels_per_point) {
  io.FontDefault = fonts.body;
  io.FontGlobalScale = 1.0f / (pixels_per_point > 0 ? pixels_per_point : 1.0f);
}

}  // namespace tolvane::theme
