#pragma once
// The text engine: layout jobs of styled sections are shaped with HarfBuzz
// and broken into rows, giving immutable laid-out text (a galley) with
// per-character positions, baselines and cursor rectangles. Layout needs no
// GPU; glyph images are rasterised with FreeType only when text is painted,
// at the display's pixel size, into a glyph atlas (app/ui/glyph_atlas.h).
//
// Conventions, shared with every caller that measures text:
// - sizes are em sizes in points; letter spacing is in points and falls
//   between the characters of one section;
// - a row is as high as the tallest line height of its characters (a
//   section's line height, or its font's own row height when it has none);
//   each character's baseline lies its font's ascent below the row's top,
//   plus the vertical alignment's share of the row height that its line
//   height leaves over (top 0, centre half, bottom all of it);
// - x of a left-aligned galley starts at 0; a centred galley is centred on 0
//   and a right-aligned one ends at 0, so the position it is painted at is its
//   alignment anchor;
// - characters are Unicode scalar values; every character of the job's
//   sections has one glyph entry in its row, and a row that ends with a line
//   feed counts one character more.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/ui/geometry.h"
#include "app/ui/appearance.h"

namespace tolvane::text {

using ui::Rect;
using ui::Vec2;
// Colours in laid-out text are premultiplied, like everything painted.
using Colour = appearance::Colour;

// Sections in this colour are painted in the painter's fallback colour.
inline constexpr Colour PLACEHOLDER{64, 254, 0, 128};

// The toolkit's two built-in families.
inline constexpr std::string_view PROPORTIONAL = "proportional";
inline constexpr std::string_view MONOSPACE = "monospace";

struct FontId {
  std::string family{PROPORTIONAL};
  float size = 14;  // points
  bool operator==(const FontId&) const = default;
};

// The bytes of one font file and the face to use in it. Borrowed bytes must
// outlive every font service made from them (the embedded fonts do).
struct FontData {
  std::span<const unsigned char> bytes;
  std::shared_ptr<const std::vector<unsigned char>> owned;
  unsigned face_index = 0;

  static FontData borrowed(std::span<const unsigned char> bytes);
  static FontData from_vector(std::vector<unsigned char> bytes);
};

// Font data by name and families as lists of font data names in fallback
// order.
struct FontDefinitions {
  std::map<std::string, FontData, std::less<>> font_data;
  std::map<std::string, std::vector<std::string>, std::less<>> families;

  // The toolkit's own fonts: the system's DejaVu Sans (symbols and the
  // scripts our fonts lack) in the proportional family and DejaVu Sans Mono
  // in the monospace family, where installed.
  static FontDefinitions defaults();
};

enum class Align : std::uint8_t { Min, Center, Max };  // left/top, centre, right/bottom

struct TextFormat {
  FontId font;
  float extra_letter_spacing = 0;   // points
  std::optional<float> line_height;  // points; the font's row height when absent
  Colour colour = PLACEHOLDER;
  Align valign = Align::Max;
  bool operator==(const TextFormat&) const = default;
};

struct Section {
  float leading_space = 0;  // points before the section's first character
  std::size_t begin = 0, end = 0;  // byte range in the job's text
  TextFormat format;
};

struct TextWrapping {
  float max_width = std::numeric_limits<float>::infinity();
  std::size_t max_rows = std::numeric_limits<std::size_t>::max();
  // Break inside a word that is wider than a row, where the row is full;
  // false lets it run past the row's end (a layout so wide costs what all
  // of it holds each time it is painted).
  bool break_anywhere = true;
  // Ends the last row when the text did not fit in max_rows.
  char32_t overflow_character = U'\u2026';
};

struct LayoutJob {
  std::string text;
  std::vector<Section> sections;
  TextWrapping wrap;
  Align halign = Align::Min;
  // Stretch the spaces of every row but a paragraph's last to the wrap width.
  bool justify = false;

  // Appends text as a new section.
  void append(std::string_view more, float leading_space, TextFormat format);
  static LayoutJob simple(std::string text, FontId font, Colour colour,
                          float wrap_width = std::numeric_limits<float>::infinity());
};

// One character as laid out.
struct Glyph {
  char32_t chr = 0;
  float x = 0;        // left edge, from the row's x
  float y = 0;        // baseline, from the row's top
  float advance = 0;  // width, letter spacing excluded
  std::uint32_t section = 0;
};

// One shaped glyph to paint.
struct PaintGlyph {
  std::uint32_t glyph = 0;  // glyph index in the face
  std::uint16_t face = 0;   // face index in the font service
  std::uint32_t section = 0;
  std::uint32_t char_index = 0;  // the row's character whose cluster it draws
  float x = 0, y = 0;       // pen position on the baseline, from the row's origin
  float size = 0;           // points
};

struct Row {
  Vec2 pos;                 // the row's origin in the galley: x of its anchor, y of its top
  float min_x = 0, max_x = 0;  // horizontal extent from pos.x
  float height = 0;
  std::vector<Glyph> glyphs;
  std::vector<PaintGlyph> paint;
  bool ends_with_newline = false;

  Rect rect() const { return {{pos.x + min_x, pos.y}, {pos.x + max_x, pos.y + height}}; }
  std::size_t char_count() const { return glyphs.size() + (ends_with_newline ? 1 : 0); }
};

class Galley {
 public:
  std::shared_ptr<const LayoutJob> job;
  std::vector<Row> rows;
  Rect rect;            // bounds of the rows
  bool elided = false;  // the text did not fit in the row limit

  Vec2 size() const { return rect.size(); }
  float width() const { return rect.width(); }
  float height() const { return rect.height(); }
  bool empty() const { return rows.empty(); }
  std::size_t char_count() const;
  // The zero-width rectangle of the cursor before character `char_index`
  // (the row's full height). At a wrap point the cursor is at the start of
  // the next row; past the end, at the end of the last row.
  Rect cursor_rect(std::size_t char_index) const;
  // The character index whose cursor position is nearest to `pos`.
  std::size_t char_at(Vec2 pos) const;
  // Bounds from the rows, after rows were moved.
  void recompute_bounds();
};

using GalleyRef = std::shared_ptr<const Galley>;

// The font service: the faces of a set of font definitions, shaping and
// layout, and the glyph atlas. Every call takes the service's lock, so text
// may be laid out on any thread; glyph images are made while painting, on
// the main thread.
class Fonts {
 public:
  // Every font of the definitions must be readable (they are the program's
  // own); a font that is not stops the process.
  explicit Fonts(FontDefinitions definitions);
  ~Fonts();
  Fonts(const Fonts&) = delete;
  Fonts& operator=(const Fonts&) = delete;

  Galley layout(LayoutJob job);
  GalleyRef layout_shared(LayoutJob job);
  GalleyRef layout_no_wrap(std::string text, FontId font, Colour colour);

  // The family's first font's own row height and ascent at the font's size.
  float row_height(const FontId& font);
  float ascent(const FontId& font);

  bool has_family(std::string_view family) const;
  // The font data names a family falls back through.
  std::vector<std::string> family_fonts(std::string_view family) const;
  // The name of the font data that supplies `c` in the family (the first
  // one that has it, else the first of the family).
  std::string font_for(std::string_view family, char32_t c);
  std::string_view face_name(std::uint16_t face) const;

  // The image of a glyph at `pixel_size` pixels per em, its pen moved right
  // by `subpixel` quarters of a pixel, rasterised into the atlas on first use.
  struct GlyphImage {
    std::uint16_t page = 0;
    std::uint16_t width = 0, height = 0;  // 0 for glyphs without ink
    std::int16_t left = 0, top = 0;       // from the pen, y up
    float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
  };
  GlyphImage glyph_image(std::uint16_t face, std::uint32_t glyph, float pixel_size, int subpixel);

  // Reads what the first text shaped and the first glyph hinted in each
  // face would otherwise read in the frame that first shows the face; for
  // a thread of its own, before the service is used.
  void warm_up();

  // The atlas the painter's glyph images live in (main thread only).
  class GlyphAtlas& atlas();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tolvane::text
