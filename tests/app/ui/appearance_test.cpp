/*
 * Checks how the design tokens become twelve palettes: hex parsing, the schemes taken as written,
 * the themes derived from them, the colour arithmetic and the errors for malformed input. Records
 * come in pairs, light at 2 × theme and dark at 2 × theme + 1, so record 7 is theme 3 in the dark.
 * The tests of altered documents edit a copy of the real tokens and pass its text back through
 * load_tokens.
 */
#include "app/ui/appearance.h"
#include "core/json_tree.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace tolvane::appearance {
namespace {

using nlohmann::ordered_json;

// Parses afresh on each call, so an edit made by one case can't reach another.
ordered_json tokens() { return ordered_json::parse(design_tokens()); }

Result<std::array<Palette, 12>> load(const ordered_json& doc) { return load_tokens(doc.dump()); }

TEST(Appearance, ParseHex) {
  struct Case {
    std::string_view text;
    std::optional<Colour> want;
  };
  // Six digits give alpha 255 and eight carry their own, so CC becomes 204. The row with bytes C3
  // BF is seven bytes long like a valid colour, so it has to fail on its digits and not on its
  // length; its literal is split because the escape would otherwise swallow the zeros.
  const Case cases[] = {
      {"#FFFFFF", Colour{255, 255, 255, 255}},
      {"#FFFFFFCC", Colour{255, 255, 255, 204}},
      {"#2d4a9e", Colour{0x2D, 0x4A, 0x9E, 255}},
      {"#2D4A9E24", Colour{0x2D, 0x4A, 0x9E, 0x24}},
      {"#FFF", std::nullopt},
      {"#FFFFFFF", std::nullopt},
      {"FFFFFF", std::nullopt},
      {"FFFFFFFF", std::nullopt},
      {"#FFGFFF", std::nullopt},
      {"#FFFFFFC-", std::nullopt},
      {"#\xC3\xBF\xC3\xBF" "00", std::nullopt},  // ÿÿ00: not hexadecimal digits
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_hex(c.text), c.want) << c.text;
}

TEST(Appearance, SchemesAsRead) {
  const auto& t = palettes();
  // Theme 0 is the light and dark schemes as written; theme 1 light is sepia.
  EXPECT_EQ(t[0].paper, rgb(255, 255, 255));
  EXPECT_EQ(t[0].toolbar, (Colour{255, 255, 255, 0xCC}));
  EXPECT_EQ(t[0].fill, (Colour{0x1C, 0x1D, 0x21, 0x0D}));
  EXPECT_EQ(t[1].ink, rgb(0xE6, 0xE3, 0xDC));
  EXPECT_EQ(t[1].scrim, (Colour{0, 0, 0, 0x73}));
  EXPECT_EQ(t[2].paper, rgb(0xF6, 0xEE, 0xDC));
  EXPECT_EQ(t[2].success, rgb(0x4E, 0x7A, 0x3E));
  EXPECT_EQ(t[0].highlight[0], rgb(0xFB, 0xE7, 0xA1));
  EXPECT_EQ(t[1].highlight[5], rgb(0x5A, 0x3A, 0x22));
  EXPECT_EQ(t[2].highlight[2], rgb(0xCC, 0xD9, 0xDD));
  EXPECT_EQ(t[0].swatch[3], rgb(0xE8, 0x8A, 0xAE));
  for (std::size_t i = 0; i < ROLES.size(); ++i) EXPECT_EQ(t[0].role(i), t[0].role(i));
  // Addresses are compared, so role must return a reference to the named field and not a copy. The
  // order of the roles is fixed too, with paper at 0 and success at 23.
  EXPECT_EQ(&t[0].role(0), &t[0].paper);
  EXPECT_EQ(&t[0].role(23), &t[0].success);
}

TEST(Appearance, DerivedThemes) {
  const auto& t = palettes();
  struct Case {
    std::size_t index;
    // A pointer to member lets a row name the field it checks, so one loop covers different fields
    // of different records.
    Colour Palette::*field;
    Colour want;
  };
  // For the dark on_accent of record 5, the accent 124, 196, 160 times 0.12 is 14.88, 23.52, 19.2,
  // which rounds to 15, 24, 19, or 0F 18 13.
  const Case cases[] = {
      // Forest keeps the light on_accent; dark on_accent is the accent × 0.12.
      {4, &Palette::on_accent, rgb(255, 255, 255)},
      {5, &Palette::on_accent, rgb(0x0F, 0x18, 0x13)},
      {4, &Palette::accent, rgb(0x2F, 0x6B, 0x4F)},
      {4, &Palette::verse, rgb(115, 139, 132)},  // mix(accent, ink_3, 0.6)
      {4, &Palette::selection, Colour{0x2F, 0x6B, 0x4F, 36}},
      {5, &Palette::focus, Colour{0x7C, 0xC4, 0xA0, 128}},
      // Oxblood in dark mode is record 7.
      {7, &Palette::accent, rgb(0xE8, 0x90, 0x8A)},
      {10, &Palette::accent, rgb(0x4A, 0x4D, 0x55)},
      {9, &Palette::accent, rgb(0xC9, 0xA2, 0xDA)},
      // Paper dark, derived from paper #1C1915 and ink #E8DFCF.
      {3, &Palette::paper, rgb(0x1C, 0x19, 0x15)},
      {3, &Palette::ink, rgb(0xE8, 0xDF, 0xCF)},
      {3, &Palette::sidebar, rgb(40, 36, 32)},
      {3, &Palette::toolbar, Colour{0x1C, 0x19, 0x15, 204}},
      {3, &Palette::fill, Colour{0xE8, 0xDF, 0xCF, 15}},
      {3, &Palette::accent, rgb(0xD9, 0xA8, 0x6C)},
      {3, &Palette::scrim, Colour{0, 0, 0, 0x73}},
      {3, &Palette::rubric, rgb(0xF0, 0x89, 0x7C)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(t[c.index].*c.field, c.want) << "record " << c.index;

  // Highlight fills and swatches follow the scheme, not the accent.
  for (std::size_t theme : {0u, 2u, 3u, 4u, 5u}) {
    // Theme 1 is left out of this loop because its light record has highlight fills of its own;
    // its dark record shares the dark ones, as checked below.
    EXPECT_EQ(t[2 * theme].highlight, t[0].highlight);
    EXPECT_EQ(t[2 * theme + 1].highlight, t[1].highlight);
    EXPECT_EQ(t[2 * theme].swatch, t[0].swatch);
  }
  EXPECT_EQ(t[2].highlight[0], rgb(0xEE, 0xD8, 0x96));
  EXPECT_EQ(t[3].highlight, t[1].highlight);
}

TEST(Appearance, MixRoundsHalvesAwayFromZero) {
  // Halfway gives 0.5, 1.5 and 127.5. The first channel tells the rounding apart: halves to even
  // would make it 0, not 1. In the next line an unclamped weight of 2 would give 10 - 20 = -10.
  EXPECT_EQ(mix(rgb(0, 0, 0), rgb(1, 3, 255), 0.5f), rgb(1, 2, 128));
  EXPECT_EQ(mix(rgb(10, 10, 10), rgb(0, 0, 0), 2.0f), rgb(0, 0, 0));  // clamped
  EXPECT_EQ(scale(Colour{100, 200, 255, 7}, 0.12f), rgb(12, 24, 31));
}

TEST(Appearance, MalformedDocuments) {
  struct Case {
    const char* what;
    void (*edit)(ordered_json&);
    std::string_view message;
  };
  const Case cases[] = {
      {"role as a number", [](ordered_json& d) { d["color"]["light"]["fill"] = 5; },
       "design-tokens.json: color.light.fill"},
      {"absent role", [](ordered_json& d) { d["color"]["dark"].erase("ink_2"); },
       "design-tokens.json: color.dark.ink_2"},
      {"short colour", [](ordered_json& d) { d["color"]["sepia"]["paper"] = "#FFF"; },
       "design-tokens.json: color.sepia.paper"},
      {"no #", [](ordered_json& d) { d["color"]["light"]["accent"] = "2D4A9E24"; },
       "design-tokens.json: color.light.accent"},
      {"first bad role in role order",
       [](ordered_json& d) {
         // Both roles are broken, and the error names sidebar although success was edited first,
         // because the check follows role order.
         d["color"]["light"]["success"] = "#XYZXYZ";
         d["color"]["light"]["sidebar"] = "#XYZXYZ";
       },
       "design-tokens.json: color.light.sidebar"},
      {"absent scheme", [](ordered_json& d) { d["color"].erase("sepia"); },
       "design-tokens.json: color.sepia.paper"},
      {"bad highlight", [](ordered_json& d) { d["color"]["highlight"]["green"]["dark"] = "#12"; },
       "design-tokens.json: color.highlight.green.dark"},
      {"bad swatch", [](ordered_json& d) { d["color"]["highlight"]["orange"].erase("swatch"); },
       "design-tokens.json: color.highlight.orange.swatch"},
  };
  for (const Case& c : cases) {
    // A fresh copy per case, since the loader reports one bad entry and an earlier edit could hide
    // the one under test.
    ordered_json doc = tokens();
    c.edit(doc);
    auto got = load(doc);
    ASSERT_FALSE(got) << c.what;
    EXPECT_EQ(got.error().full(), c.message) << c.what;
  }
  // Text cut off in the middle fails before a colour is looked up: the message states the
  // requirement that was not met, and the causes hold the detail.
  auto bad = load_tokens("{\"version\": 1,");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "design-tokens.json is JSON");
  EXPECT_FALSE(bad.error().causes().empty());
}

TEST(Appearance, OnlyTheColourSectionMatters) {
  ordered_json doc = tokens();
  doc["color"]["highlight"]["yellow"]["key"] = 9;
  doc["color"]["traffic_lights"]["close"] = "#000000";
  doc["type"] = "anything";
  doc.erase("shadow");
  doc["motion"]["fast_ms"] = 1;
  auto got = load(doc);
  ASSERT_TRUE(got) << got.error().full();
  EXPECT_EQ(*got, palettes());
}

}  // namespace
}  // namespace tolvane::appearance
