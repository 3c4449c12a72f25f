/*
 * Turns a JSON document of colours into the table of twelve palettes that the program shares.
 * Control runs from palettes() through load_tokens to palette() and highlight_colours(), where the
 * first missing or unreadable colour ends the build with an error naming its path. Three schemes
 * go into the table as read; the other nine entries are computed from the light and dark ones by
 * mixing, scaling and setting alpha. The table inside palettes() is the only lasting state.
 */
#include "app/ui/appearance.h"

#include <algorithm>
#include <cmath>

namespace tolvane::appearance {

namespace {

using Field = Colour Palette::*;

// Entry i has to be the field for ROLES[i], since palette() stores each colour through this table;
// two entries swapped would still compile and exchange colours.
constexpr std::array<Field, 24> ROLE_FIELDS = {
    &Palette::paper,     &Palette::sidebar,   &Palette::surface,     &Palette::toolbar,
    &Palette::glass,     &Palette::field,     &Palette::raised,      &Palette::fill,
    &Palette::fill_strong, &Palette::separator, &Palette::border,    &Palette::scrim,
    &Palette::ink,       &Palette::ink_2,     &Palette::ink_3,       &Palette::verse,
    &Palette::rubric,    &Palette::accent,    &Palette::on_accent,   &Palette::accent_soft,
    &Palette::selection, &Palette::focus,     &Palette::danger,      &Palette::success};

struct Theme {
  Colour light_accent, dark_accent;
};

// Themes 2 to 5 recolour the "light" and "dark" schemes with these accents.
constexpr std::array<Theme, 4> ACCENT_THEMES = {{
    {rgb(0x2F, 0x6B, 0x4F), rgb(0x7C, 0xC4, 0xA0)},  // forest
    {rgb(0x8E, 0x2B, 0x2B), rgb(0xE8, 0x90, 0x8A)},  // oxblood
    {rgb(0x6B, 0x3F, 0x7A), rgb(0xC9, 0xA2, 0xDA)},  // plum
    {rgb(0x4A, 0x4D, 0x55), rgb(0xB7, 0xBB, 0xC6)},  // graphite
}};

constexpr Colour PAPER_DARK_PAPER = rgb(0x1C, 0x19, 0x15);
constexpr Colour PAPER_DARK_INK = rgb(0xE8, 0xDF, 0xCF);
constexpr Colour PAPER_DARK_ACCENT = rgb(0xD9, 0xA8, 0x6C);

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A byte pair as a hexadecimal number; a non-ASCII byte is never a digit, so
// pairs that straddle a character boundary fail too.
std::optional<std::uint8_t> hex_pair(std::string_view s, std::size_t i) {
  // Reads s[i + 1] unchecked, so the caller must have tested the length. "7C" gives 7 * 16 + 12 =
  // 124.
  int hi = hex_digit(s[i]), lo = hex_digit(s[i + 1]);
  if (hi < 0 || lo < 0) return std::nullopt;
  return static_cast<std::uint8_t>(hi * 16 + lo);
}

// Null in, null out: lookups can be nested, and a gap at whichever level surfaces once, in
// colour_at.
const json::Value* member(const json::Value* v, std::string_view key) {
  if (v == nullptr || !v->is_object()) return nullptr;
  return v->find(key);
}

std::optional<Colour> colour_at(const json::Value* v) {
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return parse_hex(v->string);
}

// Clamps before the cast, because converting an out-of-range float to an integer is undefined:
// 260.4 becomes 255 and -3 becomes 0.
std::uint8_t channel(float v) {
  return static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0f, 255.0f));
}

Colour with_alpha(Colour c, std::uint8_t a) { return {c.r, c.g, c.b, a}; }

}  // namespace

Colour& Palette::role(std::size_t i) {
  TOLVANE_ASSERT(i < ROLE_FIELDS.size(), "colour role out of range");
  return this->*ROLE_FIELDS[i];
}

const Colour& Palette::role(std::size_t i) const {
  TOLVANE_ASSERT(i < ROLE_FIELDS.size(), "colour role out of range");
  return this->*ROLE_FIELDS[i];
}

std::optional<Colour> parse_hex(std::string_view text) {
  // With the size known to be 7 or 9, the fixed offsets below stay in range. "#2F6B4F" gives 47,
  // 107, 79 and alpha 255.
  if (text.size() != 7 && text.size() != 9) return std::nullopt;
  if (text[0] != '#') return std::nullopt;
  Colour c;
  auto r = hex_pair(text, 1), g = hex_pair(text, 3), b = hex_pair(text, 5);
  if (!r || !g || !b) return std::nullopt;
  c.r = *r;
  c.g = *g;
  c.b = *b;
  c.a = 255;
  if (text.size() == 9) {
    auto a = hex_pair(text, 7);
    if (!a) return std::nullopt;
    c.a = *a;
  }
  return c;
}

Result<std::array<Colour, 6>> highlight_colours(const json::Value& document,
                                                std::string_view field) {
  const json::Value* highlight = member(member(&document, "color"), "highlight");
  std::array<Colour, 6> out{};
  for (std::size_t i = 0; i < HIGHLIGHTS.size(); ++i) {
    auto c = colour_at(member(member(highlight, HIGHLIGHTS[i]), field));
    if (!c) return fail("design-tokens.json: color.highlight.{}.{}", HIGHLIGHTS[i], field);
    out[i] = *c;
  }
  return out;
}

Result<Palette> palette(const json::Value& document, std::string_view scheme) {
  const json::Value* colours = member(member(&document, "color"), scheme);
  Palette p;
  for (std::size_t i = 0; i < ROLES.size(); ++i) {
    auto c = colour_at(member(colours, ROLES[i]));
    if (!c) return fail("design-tokens.json: color.{}.{}", scheme, ROLES[i]);
    p.role(i) = *c;
  }
  p.highlight = TRY(highlight_colours(document, scheme));
  // The swatches don't depend on the scheme, so each palette read gets the same six.
  p.swatch = TRY(highlight_colours(document, "swatch"));
  return p;
}

// From 100 towards 200 with k 0.35 gives 135. Both alphas are dropped, so a translucent result
// needs with_alpha afterwards.
Colour mix(Colour a, Colour t, float k) {
  auto one = [k](std::uint8_t x, std::uint8_t y) {
    float fx = x, fy = y;
    return channel(fx + (fy - fx) * k);
  };
  return {one(a.r, t.r), one(a.g, t.g), one(a.b, t.b), 255};
}

Colour scale(Colour c, float k) {
  return {channel(c.r * k), channel(c.g * k), channel(c.b * k), 255};
}

// Reads paper and ink_3 from `base`, so both must be final beforehand. In dark palettes on_accent
// is the accent at 12 percent: a red of 124 becomes 15.
Palette recolour_accent(const Palette& base, Colour accent, bool dark) {
  Palette p = base;
  p.accent = accent;
  p.verse = mix(accent, base.ink_3, dark ? 0.35f : 0.6f);
  p.accent_soft = mix(accent, base.paper, dark ? 0.8f : 0.88f);
  p.on_accent = dark ? scale(accent, 0.12f) : base.on_accent;
  p.selection = with_alpha(accent, dark ? 51 : 36);
  p.focus = with_alpha(accent, dark ? 128 : 102);
  return p;
}

// Surfaces start at paper and move a little towards ink: red 28 towards 232 at 0.077 gives 44.
// Scrim, rubric, danger, success and the highlight colours stay those of the dark scheme.
Palette paper_dark(const Palette& dark, Colour paper, Colour ink, Colour accent) {
  Palette p = dark;
  p.paper = paper;
  p.ink = ink;
  p.sidebar = mix(paper, ink, 0.058f);
  p.surface = mix(paper, ink, 0.077f);
  p.field = mix(paper, ink, 0.038f);
  p.raised = mix(paper, ink, 0.23f);
  p.separator = mix(paper, ink, 0.115f);
  p.toolbar = with_alpha(paper, 204);
  p.glass = with_alpha(mix(paper, ink, 0.125f), 224);
  p.fill = with_alpha(ink, 15);
  p.fill_strong = with_alpha(ink, 28);
  p.border = with_alpha(ink, 31);
  p.ink_2 = mix(ink, paper, 0.33f);
  p.ink_3 = mix(ink, paper, 0.6f);
  // Last, because the accent mixes use the paper and ink_3 set above.
  return recolour_accent(p, accent, true);
}

Result<std::array<Palette, 12>> load_tokens(std::string_view document) {
  auto parsed = json::parse(document);
  if (!parsed) return fail(std::move(parsed).error().context("design-tokens.json is JSON"));
  const json::Value& doc = *parsed;
  Palette light = TRY(palette(doc, "light"));
  Palette dark = TRY(palette(doc, "dark"));
  Palette sepia = TRY(palette(doc, "sepia"));

  std::array<Palette, 12> table;
  table[0] = light;
  table[1] = dark;
  table[2] = sepia;
  table[3] = paper_dark(dark, PAPER_DARK_PAPER, PAPER_DARK_INK, PAPER_DARK_ACCENT);
  // t 0 fills entries 4 and 5, t 3 fills 10 and 11, with light at the even index.
  for (std::size_t t = 0; t < ACCENT_THEMES.size(); ++t) {
    table[4 + 2 * t] = recolour_accent(light, ACCENT_THEMES[t].light_accent, false);
    table[5 + 2 * t] = recolour_accent(dark, ACCENT_THEMES[t].dark_accent, true);
  }
  return table;
}

const std::array<Palette, 12>& palettes() {
  // Initialised once, even when threads race to the first call, and kept until the program ends,
  // so references to it stay good.
  static const std::array<Palette, 12> table = [] {
    auto built = load_tokens();
    if (!built) die(built.error().full());
    return *built;
  }();
  return table;
}

}  // namespace tolvane::appearance
