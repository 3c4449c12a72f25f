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
  static const ImWchar TEXT_RANGES[] = {0x0020, 0x024F, 0x2000, 0x206F, 0x20A0, 0x20CF, 0x2100,
                                        0x218F, 0x2190, 0x21FF, 0x2200, 0x22FF, 0x2500, 0x25FF,
                                        0};
  static const ImWchar PUNCTUATION_RANGES[] = {0x2E00, 0x2E5D, 0};
  const float ppp = pixels_per_point > 0 ? pixels_per_point : 1.0f;
  auto add = [&](std::string_view file, float size, const ImWchar* ranges, bool merge) {
    auto bytes = embedded(file);
    ImFontConfig cfg;
    cfg.FontDataOwnedByAtlas = false;  // the bytes live in the executable
    cfg.MergeMode = merge;
    cfg.OversampleH = 2;
    // The atlas only reads the data it is lent.
    void* data = const_cast<unsigned char*>(bytes.data());
    return atlas.AddFontFromMemoryTTF(data, static_cast<int>(bytes.size()), size * ppp, &cfg, ranges);
  };
  ToolkitFonts fonts;
  fonts.body = add("InterVariable.ttf", 13, TEXT_RANGES, false);
  add("NotoSerif-Punctuation.ttf", 13, PUNCTUATION_RANGES, true);
  fonts.small = add("InterVariable.ttf", 12, TEXT_RANGES, false);
  add("NotoSerif-Punctuation.ttf", 12, PUNCTUATION_RANGES, true);
  fonts.heading = add("Inter-SemiBold.ttf", 15, TEXT_RANGES, false);
  add("NotoSerif-Punctuation.ttf", 15, PUNCTUATION_RANGES, true);
  ImFontConfig mono;
  mono.SizePixels = 13 * ppp;
  fonts.monospace = atlas.AddFontDefault(&mono);
  return fonts;
}

void use_toolkit_fonts(ImGuiIO& io, const ToolkitFonts& fonts, float pixels_per_point) {
  io.FontDefault = fonts.body;
  io.FontGlobalScale = 1.0f / (pixels_per_point > 0 ? pixels_per_point : 1.0f);
}

}  // namespace tolvane::theme
