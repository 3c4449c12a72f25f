/*
 * Checks the chain from a type style to the font that draws a character: weight and serif flag
 * pick a family, the family names an ordered list of fonts, and the first font holding the
 * character is used. Some tests compare the definitions as data, others ask a real font service
 * built from them, and the last looks at the embedded bytes. The lists put the theme's own fonts
 * before the toolkit's, and that order decides every fallback checked here.
 */
#include "app/ui/theme_fonts.h"

#include <gtest/gtest.h>

#include "app/ui/font_files.h"

namespace tolvane::theme {
namespace {

text::Fonts& fonts() {
  // Built on first use and shared by the tests that lay out or look up text, so the fonts are
  // loaded once for them.
  static text::Fonts f(font_definitions());
  return f;
}

TEST(ThemeFonts, FamilyByWeight) {
  struct Case {
    bool serif;
    std::uint16_t weight;
    std::string_view family;
  };
  // The weights sit on both sides of each switch: 350 and 600 for serif, 500 and 600 for the
  // interface faces. A threshold moved by one fails here.
  const Case cases[] = {
      {true, 200, "serif-display"}, {true, 349, "serif-display"}, {true, 350, "serif"},
      {true, 599, "serif"},         {true, 600, "serif-semibold"}, {true, 900, "serif-semibold"},
      {false, 100, "ui"},           {false, 499, "ui"},            {false, 500, "ui-medium"},
      {false, 599, "ui-medium"},    {false, 600, "ui-semibold"},   {false, 700, "ui-semibold"},
  };
  for (const Case& c : cases) {
    TypeStyle s{13, 20, 0, c.weight, c.serif};
    EXPECT_EQ(s.family(), c.family) << c.weight;
    // The family chosen by weight and the style's own size together make the font id.
    EXPECT_EQ(s.font(), (text::FontId{std::string(c.family), 13}));
  }
}

TEST(ThemeFonts, TheDesignsStyles) {
  struct Case {
    TypeStyle style;
    float size, line_height, tracking;
    std::string_view family;
  };
  const Case cases[] = {
      {DISPLAY, 48, 56, -0.015f, "serif-display"}, {HEADING, 28, 36, -0.01f, "serif"},
      {BODY, 20, 32, 0, "serif"},                   {SUBTITLE, 17, 24, 0, "serif"},
      {SNIPPET, 16, 24, 0, "serif"},                {SNIPPET_SM, 14, 20, 0, "serif"},
      {UI_TITLE, 15, 20, -0.005f, "ui-semibold"},   {UI, 13, 20, 0, "ui"},
      {UI_STRONG, 13, 20, 0, "ui-semibold"},        {SMALL, 12, 16, 0, "ui"},
      {CAPTION, 11, 16, 0, "ui-semibold"},          {LABEL, 11, 16, 0.12f, "ui-semibold"},
  };
  // Sizes and tracking are compared exactly, so a style and its row here must hold the same float.
  for (const Case& c : cases) {
    EXPECT_EQ(c.style.size, c.size);
    EXPECT_EQ(c.style.line_height, c.line_height);
    EXPECT_EQ(c.style.tracking, c.tracking);
    EXPECT_EQ(c.style.family(), c.family);
  }
}

TEST(ThemeFonts, Definitions) {
  text::FontDefinitions defaults = text::FontDefinitions::defaults();
  text::FontDefinitions defs = font_definitions();
  std::vector<std::string> toolkit = defaults.families.at(std::string(text::PROPORTIONAL));
  // Takes the list by value and appends the toolkit's proportional fonts, so they serve only
  // characters that the theme's fonts lack.
  auto with_toolkit = [&](std::vector<std::string> list) {
    list.insert(list.end(), toolkit.begin(), toolkit.end());
    return list;
  };
  struct Case {
    std::string_view family;
    std::vector<std::string> fonts;
  };
  // Order matters, since the lists are compared element by element. The medium, semibold and bold
  // interface families fall back to regular Inter before the punctuation font.
  const Case cases[] = {
      {text::PROPORTIONAL, with_toolkit({"inter", "noto-punctuation"})},
      {"ui", with_toolkit({"inter", "noto-punctuation"})},
      {"ui-medium", with_toolkit({"inter-medium", "inter", "noto-punctuation"})},
      {"ui-semibold", with_toolkit({"inter-semibold", "inter", "noto-punctuation"})},
      {"ui-bold", with_toolkit({"inter-bold", "inter", "noto-punctuation"})},
      {"serif", with_toolkit({"literata", "inter", "noto-punctuation"})},
      {"serif-italic", with_toolkit({"literata-italic", "inter", "noto-punctuation"})},
      {"serif-semibold", with_toolkit({"literata-semibold", "inter", "noto-punctuation"})},
      {"serif-medium", with_toolkit({"literata-medium", "inter", "noto-punctuation"})},
      {"serif-display", with_toolkit({"literata-display", "inter", "noto-punctuation"})},
      {"serif-heading", with_toolkit({"literata-heading", "inter", "noto-punctuation"})},
  };
  for (const Case& c : cases) {
    auto it = defs.families.find(c.family);
    // Must stop the test on a missing family, because the next line dereferences the iterator.
    ASSERT_NE(it, defs.families.end()) << c.family;
    EXPECT_EQ(it->second, c.fonts) << c.family;
  }
  // The monospace family stays the toolkit's.
  EXPECT_EQ(defs.families.at(std::string(text::MONOSPACE)),
            defaults.families.at(std::string(text::MONOSPACE)));
  // The eleven are five Inter and punctuation fonts and six Literata ones; a font added to the
  // theme changes this count and the one in EveryFileIsCompiledIn.
  EXPECT_EQ(defs.font_data.size(), defaults.font_data.size() + 11);
  // The eleven families in the table and the monospace one.
  EXPECT_EQ(defs.families.size(), 12u);
  // The embedded fonts are lent, not copied.
  EXPECT_EQ(defs.font_data.at("inter").owned, nullptr);
}

TEST(ThemeFonts, Fallbacks) {
  struct Case {
    std::string_view family;
    char32_t c;
    std::string_view font;
  };
  // The star shows the walk down the list: Literata comes first for serif but lacks it, so Inter,
  // the next entry, answers.
  const Case cases[] = {
      {"serif", U'A', "literata"},
      {"serif-italic", U'A', "literata-italic"},
      {"serif", U'\u2605', "inter"},  // ★ is in Inter, not in Literata
      {"ui-semibold", U'A', "inter-semibold"},
  };
  for (const Case& c : cases) EXPECT_EQ(fonts().font_for(c.family, c.c), c.font) << c.family;
  // The Supplemental Punctuation block comes from the subset in every family.
  for (std::string_view fam : {"ui", "ui-bold", "serif", "serif-display", "serif-heading",
                               "serif-medium", "proportional"})
    for (char32_t c : {U'\u2E00', U'\u2E02', U'\u2E5D'})
      EXPECT_EQ(fonts().font_for(fam, c), "noto-punctuation") << fam;
  // What none of our fonts has falls back to the toolkit's own.
  EXPECT_EQ(fonts().font_for("serif", U'\u2654'), "dejavu-sans");
}

TEST(ThemeFonts, InstancesDiffer) {
  // Same text and size for each family, so a difference in width can come only from the face used.
  auto width = [](std::string_view family) {
    return fonts().layout(text::LayoutJob::simple("Hamburgefonstiv", {std::string(family), 20},
                                                  text::PLACEHOLDER))
        .width();
  };
  // If two families ended up on the same face, their widths would be equal and these strict
  // comparisons would fail.
  EXPECT_GT(width("serif-semibold"), width("serif"));
  EXPECT_GT(width("ui-bold"), width("ui-semibold"));
  EXPECT_GT(width("ui-semibold"), width("ui-medium"));
  EXPECT_GT(width("ui-medium"), width("ui"));
  // Display and heading cuts may be wider or narrower than the text face, so only a difference is
  // required.
  EXPECT_NE(width("serif-display"), width("serif"));
  EXPECT_NE(width("serif-heading"), width("serif"));
}

TEST(ThemeFonts, EveryFileIsCompiledIn) {
  std::vector<std::string_view> files;
  for (const EmbeddedFont& f : embedded_fonts()) {
    files.push_back(f.file);
    // Has to stop the test before the bytes are indexed, as an empty file has none.
    ASSERT_GT(f.bytes.size(), 1000u) << f.file;
    // TrueType files start with version 1.0.
    EXPECT_EQ(f.bytes[0], 0);
    // The version is stored high byte first, so 1.0 begins with 0, 1. An OpenType file with CFF
    // outlines begins with the letters OTTO and would fail.
    EXPECT_EQ(f.bytes[1], 1);
  }
  EXPECT_EQ(files.size(), 11u);
}

}  // namespace
}  // namespace tolvane::theme
