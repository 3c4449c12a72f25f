/*
 * Lays styled text out into rows of placed glyphs and renders single glyphs into an atlas for
 * painting. A job becomes styles, then paragraphs cut at line feeds and shaped word by word with
 * HarfBuzz, then rows broken at the wrap width, given an overflow mark if cut short, and aligned.
 * layout_shared keeps the results of short jobs for when the same job comes again. glyph_image is
 * a separate step: it looks a glyph up in the atlas and has FreeType render it on a miss. Layout
 * and glyph rendering share one mutex, taken in the public methods and not inside Impl.
 */
#include "app/ui/text.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <string_view>
#include <utility>
#include <mutex>
#include <unordered_map>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_GLYPH_H
#include FT_SIZES_H
#include <hb-ot.h>
#include <hb.h>

#include "app/ui/glyph_atlas.h"
#include "core/unicode.h"

namespace tolvane::text {

namespace {

// Characters below this have their answer remembered in Face::coverage, one byte each, so 12288
// bytes a face; those from here up are asked of HarfBuzz each time.
constexpr char32_t COVERAGE_LIMIT = 0x3000;
// Shaped words remembered per face and ligature setting before the cache
// starts again.
constexpr std::size_t WORD_CACHE_LIMIT = 50000;

// is_transparent here and std::equal_to<> in the map together let the word cache be searched with
// a string_view, so a hit builds no std::string.
struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// One glyph of a shaped word, in font units.
struct Shaped {
  std::uint32_t glyph;
  std::uint32_t cluster;  // byte offset in the word
  std::int32_t x_advance, x_offset, y_offset;
};
constexpr int SUBPIXEL_STEPS = 4;
// Hinted outlines kept for the other pen offsets of their glyphs.
constexpr std::size_t OUTLINES_KEPT = 4096;

// Where a row may break: after white space that is not a no-break space,
// after a hyphen or an em dash. En dashes stay with their neighbours so
// verse ranges such as 16–17 never split.
bool breaks_after(char32_t c) {
  switch (c) {
    case U' ':
    case U'\t':
    case U'-':
    case U'\u1680':
    case U'\u2010':
    case U'\u2014':
    case U'\u205F':
    case U'\u3000':
      return true;
    default:
      return c >= U'\u2000' && c <= U'\u200B' && c != U'\u2007';
  }
}

// Spaces that justification stretches (no-break spaces keep their width).
bool stretches(char32_t c) { return c == U' ' || c == U'\u3000'; }

bool is_space(char32_t c) {
  if (c < 0x80) return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
  return unicode::is_white_space(c);
}

// The share of a row's spare height put above a section that is lower than the row: 0 leaves it at
// the top, 1 sets it at the bottom.
float align_factor(Align a) {
  switch (a) {
    case Align::Min:
      return 0.0f;
    case Align::Center:
      return 0.5f;
    case Align::Max:
      return 1.0f;
  }
  return 1.0f;
}

// Opens at the end so that tellg gives the size. A missing file, an empty one and a short read all
// return an empty vector.
std::vector<unsigned char> read_file(const char* path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  const std::streamoff size = in.tellg();
  if (size <= 0) return {};
  std::vector<unsigned char> bytes(static_cast<std::size_t>(size));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) return {};
  return bytes;
}

}  // namespace

// Makes no copy: FreeType and HarfBuzz later read these very bytes, so the caller must keep them
// alive and unchanged as long as a Fonts built from them.
FontData FontData::borrowed(std::span<const unsigned char> bytes) {
  FontData d;
  d.bytes = bytes;
  return d;
}

FontData FontData::from_vector(std::vector<unsigned char> bytes) {
  FontData d;
  d.owned = std::make_shared<const std::vector<unsigned char>>(std::move(bytes));
  d.bytes = {d.owned->data(), d.owned->size()};
  return d;
}

// Both families are entered even when a file is missing; Impl::family passes over an empty one,
// and the Impl constructor asserts that at least one face exists.
FontDefinitions FontDefinitions::defaults() {
  FontDefinitions defs;
  auto& proportional = defs.families[std::string(PROPORTIONAL)];
  auto& monospace = defs.families[std::string(MONOSPACE)];
  auto sans = read_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  if (!sans.empty()) {
    defs.font_data.emplace("dejavu-sans", FontData::from_vector(std::move(sans)));
    proportional.push_back("dejavu-sans");
  }
  auto mono = read_file("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf");
  if (!mono.empty()) {
    defs.font_data.emplace("dejavu-sans-mono", FontData::from_vector(std::move(mono)));
    monospace.push_back("dejavu-sans-mono");
  }
  return defs;
}

void LayoutJob::append(std::string_view more, float leading_space, TextFormat format) {
  Section s;
  s.leading_space = leading_space;
  // Sections are byte ranges of the joined text, so the start is read before the text grows: "ab"
  // appended to "xyz" becomes 3 to 5.
  s.begin = text.size();
  text.append(more);
  s.end = text.size();
  s.format = std::move(format);
  sections.push_back(std::move(s));
}

LayoutJob LayoutJob::simple(std::string text, FontId font, Colour colour, float wrap_width) {
  LayoutJob job;
  TextFormat f;
  f.font = std::move(font);
  f.colour = colour;
  job.append(text, 0, std::move(f));
  job.wrap.max_width = wrap_width;
  return job;
}

// --- galley queries -------------------------------------------------------------

std::size_t Galley::char_count() const {
  std::size_t n = 0;
  for (const Row& r : rows) n += r.char_count();
  return n;
}

namespace {

float row_end(const Row& row) {
  if (row.glyphs.empty()) return row.min_x;
  const Glyph& g = row.glyphs.back();
  return g.x + g.advance;
}

}  // namespace

// An index on a boundary belongs to the next row: with counts of 5 and 4, index 5 is the start of
// the second row. An index past the text lands at the end of the last row, and a column past a
// row's glyphs at the end of that row. The rectangle has no width.
Rect Galley::cursor_rect(std::size_t char_index) const {
  if (rows.empty()) return {{0, 0}, {0, 0}};
  std::size_t start = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    std::size_t n = row.char_count();
    bool last = i + 1 == rows.size();
    if (char_index < start + n || last) {
      std::size_t column = char_index - std::min(char_index, start);
      float x = column < row.glyphs.size() ? row.glyphs[column].x : row_end(row);
      x += row.pos.x;
      return {{x, row.pos.y}, {x, row.pos.y + row.height}};
    }
    start += n;
  }
  return {};
}

// A point above the text picks the first row and one below it the last. Within a row the nearer
// edge wins: for a glyph at 10 with an advance of 8, an x under 14 gives its index and 14 or more
// goes on to the next glyph.
std::size_t Galley::char_at(Vec2 pos) const {
  if (rows.empty()) return 0;
  std::size_t start = 0;
  std::size_t i = 0;
  for (; i + 1 < rows.size(); ++i) {
    if (pos.y < rows[i].pos.y + rows[i].height) break;
    start += rows[i].char_count();
  }
  const Row& row = rows[i];
  float x = pos.x - row.pos.x;
  std::size_t column = 0;
  while (column < row.glyphs.size()) {
    const Glyph& g = row.glyphs[column];
    if (x < g.x + g.advance / 2) break;
    ++column;
  }
  return start + column;
}

void Galley::recompute_bounds() {
  if (rows.empty()) {
    rect = {};
    return;
  }
  Rect r = Rect::nothing();
  for (const Row& row : rows) r = r.unite(row.rect());
  rect = r;
}

// --- the font service ---------------------------------------------------------

// Letter-spaced text is set without ligatures.
const hb_feature_t NO_LIGATURES[] = {
    {HB_TAG('l', 'i', 'g', 'a'), 0, 0, static_cast<unsigned>(-1)},
    {HB_TAG('c', 'l', 'i', 'g'), 0, 0, static_cast<unsigned>(-1)},
};

// Holds the faces, families, caches and atlas behind Fonts. faces and families are filled by the
// constructor and do not grow afterwards, so face indices and references to families stay good;
// the caches inside the faces do change, under the mutex.
struct Fonts::Impl {
  // One font opened twice, by FreeType for outlines and by HarfBuzz for shaping, both reading
  // data's bytes in place; data therefore has to live until ~Impl has closed both handles.
  struct Face {
    std::string name;
    FontData data;
    FT_Face ft = nullptr;
    hb_font_t* hb = nullptr;
    float upem = 1000;
    // In em.
    float ascent = 0.8f, row_height = 1.2f;
    std::vector<std::uint8_t> coverage;  // 0 unknown, 1 has, 2 lacks
    // Shaped words, with ligatures [0] and without [1].
    std::array<std::unordered_map<std::string, std::vector<Shaped>, StringHash, std::equal_to<>>, 2>
        words;
    std::unordered_map<std::uint32_t, FT_Size> sizes;

    bool has(char32_t c) {
      if (c < COVERAGE_LIMIT) {
        std::uint8_t& known = coverage[c];
        if (known == 0) {
          hb_codepoint_t g = 0;
          known = hb_font_get_nominal_glyph(hb, c, &g) ? 1 : 2;
        }
        return known == 1;
      }
      hb_codepoint_t g = 0;
      return hb_font_get_nominal_glyph(hb, c, &g);
    }
  };

  struct Family {
    std::vector<std::string> names;
    std::vector<std::uint16_t> faces;
  };

  // A section as the layout sees it.
  struct Style {
    const Family* family = nullptr;
    float size = 14;
    float font_height = 0;  // the first face's row height
    float line_height = 0;
    float spacing = 0;
    float valign = 1;
  };

  // A glyph with what placing it needs, in paragraph coordinates.
  struct Char {
    Glyph g;
    std::uint16_t face = 0;
  };
  struct Ink {
    PaintGlyph p;
    std::size_t char_index = 0;  // in the paragraph
  };
  // The text between two line feeds before it is cut into rows. chars has an entry for each
  // character and ink one for each glyph to paint; ink is in rising char_index order, which lets
  // layout hand it out to rows in a single pass.
  struct Paragraph {
    std::vector<Char> chars;
    std::vector<Ink> ink;
    float cursor_x = 0;
    float empty_height = 0;
    bool ends_with_newline = false;
  };

  FT_Library library = nullptr;
  std::vector<Face> faces;
  std::map<std::string, std::uint16_t, std::less<>> face_index;
  std::map<std::string, Family, std::less<>> families;
  Family fallback_family;
  hb_buffer_t* buffer = nullptr;
  GlyphAtlas atlas;
  std::mutex mutex;
  // Galleys of short jobs laid out lately, by the job's hash: painters lay
  // out the same labels frame after frame. Two generations: when the
  // current one is full it becomes the previous one, whose galleys move
  // back to the current one when asked for again.
  std::unordered_multimap<std::uint64_t, GalleyRef> kept, kept_before;
  // Hinted outlines by face, glyph and size: a glyph met at another pen
  // offset is moved and rendered, not loaded and hinted again.
  std::unordered_map<std::uint64_t, FT_Glyph> outlines;
  std::uint64_t outlines_generation = 0;

  explicit Impl(FontDefinitions defs) {
    TOLVANE_ASSERT(FT_Init_FreeType(&library) == 0, "FreeType does not start");
    buffer = hb_buffer_create();
    for (auto& [name, data] : defs.font_data) add_face(name, std::move(data));
    TOLVANE_ASSERT(!faces.empty(), "no fonts to lay text out with");
    for (auto& [name, list] : defs.families) {
      Family fam;
      for (const std::string& font : list) {
        auto it = face_index.find(font);
        if (it == face_index.end()) continue;
        fam.names.push_back(font);
        fam.faces.push_back(it->second);
      }
      families.emplace(name, std::move(fam));
    }
    fallback_family.faces.push_back(0);
    fallback_family.names.push_back(faces[0].name);
  }

  ~Impl() {
    // Outlines and faces belong to the FreeType library, so they go before it. The font bytes are
    // members of the faces and are let go only after this body has run.
    forget_outlines();
    for (Face& f : faces) {
      hb_font_destroy(f.hb);
      FT_Done_Face(f.ft);  // also frees its sizes
    }
    hb_buffer_destroy(buffer);
    FT_Done_FreeType(library);
  }

  void add_face(const std::string& name, FontData data) {
    Face f;
    f.name = name;
    f.data = std::move(data);
    FT_Error err = FT_New_Memory_Face(library, f.data.bytes.data(),
                                      static_cast<FT_Long>(f.data.bytes.size()),
                                      static_cast<FT_Long>(f.data.face_index), &f.ft);
    if (err != 0) die(fmt::format("font {} cannot be read (FreeType error {})", name, err));
    hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(f.data.bytes.data()),
                                     static_cast<unsigned>(f.data.bytes.size()),
                                     HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    hb_face_t* face = hb_face_create(blob, f.data.face_index);
    // The HarfBuzz face keeps its own reference to the blob, and the font one to the face, so only
    // f.hb is left to destroy.
    hb_blob_destroy(blob);
    f.hb = hb_font_create(face);
    hb_face_destroy(face);
    hb_font_make_immutable(f.hb);
    // A face that is not scalable may report 0 units per em; 1000 avoids a division by zero in
    // place_word, and ascent and row_height then keep their defaults of 0.8 and 1.2.
    f.upem = static_cast<float>(f.ft->units_per_EM > 0 ? f.ft->units_per_EM : 1000);
    if (FT_IS_SCALABLE(f.ft)) {
      f.ascent = static_cast<float>(f.ft->ascender) / f.upem;
      f.row_height = static_cast<float>(f.ft->height) / f.upem;
      // Without a usable line height the extents are added up. The descender is normally negative,
      // so 800 and -200 at 1000 units make 1 em.
      if (f.row_height <= 0)
        f.row_height = static_cast<float>(f.ft->ascender - f.ft->descender) / f.upem;
    }
    f.coverage.assign(COVERAGE_LIMIT, 0);
    face_index.emplace(name, static_cast<std::uint16_t>(faces.size()));
    faces.push_back(std::move(f));
  }

  // Resolves a name in three steps: the family itself, the proportional family, the first face
  // loaded. Families without faces are skipped, so the result has at least one face and callers
  // take faces.front() without a check.
  const Family& family(std::string_view name) const {
    auto it = families.find(name);
    if (it != families.end() && !it->second.faces.empty()) return it->second;
    it = families.find(PROPORTIONAL);
    if (it != families.end() && !it->second.faces.empty()) return it->second;
    return fallback_family;
  }

  // The family's order decides. When no face has the character the first one is used, and shaping
  // then gives that font's glyph for missing characters.
  std::uint16_t face_for(const Family& fam, char32_t c) {
    for (std::uint16_t f : fam.faces)
      if (faces[f].has(c)) return f;
    return fam.faces.front();
  }

  Style style_of(const TextFormat& format) {
    Style s;
    s.family = &family(format.font.family);
    s.size = format.font.size;
    s.font_height = faces[s.family->faces.front()].row_height * s.size;
    s.line_height = format.line_height ? *format.line_height : s.font_height;
    s.spacing = format.extra_letter_spacing;
    s.valign = align_factor(format.valign);
    return s;
  }

  // Shapes text[a, b) (no line feeds) of one section onto the paragraph.
  void shape_piece(const std::string& text, std::size_t a, std::size_t b, const Style& st,
                   std::uint32_t section, bool& first_in_section, Paragraph& para) {
    std::size_t i = a;
    while (i < b) {
      // One run of characters that the same face supplies.
      std::size_t run_start = i;
      std::size_t j = i;
      char32_t c = unicode::next_char(text, j);
      std::uint16_t face = face_for(*st.family, c);
      std::size_t run_end = j;
      while (run_end < b) {
        std::size_t k = run_end;
        char32_t d = unicode::next_char(text, k);
        // A space stays with the run if its face has one. In a family A, B, two words found only
        // in B and the space between them make one run in B, where the plain lookup could switch
        // to A for the space and back.
        std::uint16_t f = (is_space(d) && faces[face].has(d)) ? face : face_for(*st.family, d);
        if (f != face) break;
        run_end = k;
      }
      shape_run(text, run_start, run_end, face, st, section, first_in_section, para);
      i = run_end;
    }
  }

  // Adds one entry for each character in the bytes and shares the width evenly, so a cursor can
  // stand inside a ligature: "fi" drawn as one glyph 10 wide becomes two characters of 5. Bytes
  // that got no glyph come with width 0 and still keep their place in the character count.
  void push_chars(const std::string& text, std::size_t from, std::size_t to, float x, float width,
                  std::uint16_t face, std::uint32_t section, Paragraph& para) {
    std::size_t n = 0;
    for (std::size_t k = from; k < to; ++k)
      n += (static_cast<unsigned char>(text[k]) & 0xC0) != 0x80 ? 1 : 0;
    if (n == 0) return;
    const float each = n == 1 ? width : width / static_cast<float>(n);
    std::size_t k = from;
    for (std::size_t m = 0; m < n; ++m) {
      Char& ch = para.chars.emplace_back();
      ch.g.chr = unicode::next_char(text, k);
      ch.g.x = x + each * static_cast<float>(m);
      ch.g.advance = each;
      ch.g.section = section;
      ch.face = face;
    }
  }

  // The shaped glyphs of one word in font units, clusters from the word's start.
  const std::vector<Shaped>& shaped(std::uint16_t face, bool ligatures, std::string_view word) {
    Face& f = faces[face];
    auto& cache = f.words[ligatures ? 0 : 1];
    if (auto it = cache.find(word); it != cache.end()) return it->second;
    // Clearing ends references returned before, so a caller must be done with one word before
    // asking for the next, as place_word is. Adding a word leaves them valid.
    if (cache.size() >= WORD_CACHE_LIMIT) cache.clear();
    hb_buffer_clear_contents(buffer);
    hb_buffer_add_utf8(buffer, word.data(), static_cast<int>(word.size()), 0,
                       static_cast<int>(word.size()));
    // Set before the guess, which fills in only what is unset. Left to right with monotone
    // clusters gives cluster offsets that do not fall, and place_word relies on that to find where
    // each cluster ends.
    hb_buffer_set_direction(buffer, HB_DIRECTION_LTR);
    hb_buffer_set_cluster_level(buffer, HB_BUFFER_CLUSTER_LEVEL_MONOTONE_GRAPHEMES);
    hb_buffer_guess_segment_properties(buffer);
    if (ligatures)
      hb_shape(f.hb, buffer, nullptr, 0);
    else
      hb_shape(f.hb, buffer, NO_LIGATURES, 2);
    unsigned n = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &n);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &n);
    std::vector<Shaped> out(n);
    for (unsigned i = 0; i < n; ++i)
      out[i] = {info[i].codepoint, info[i].cluster, pos[i].x_advance, pos[i].x_offset,
                pos[i].y_offset};
    return cache.emplace(std::string(word), std::move(out)).first->second;
  }

  // Shapes text[a, b) in one face word by word: words (and the spaces
  // between them) are shaped on their own and remembered, so the words a
  // chapter repeats are shaped once. Kerning across a space is lost, which
  // our fonts hardly use.
  void shape_run(const std::string& text, std::size_t a, std::size_t b, std::uint16_t face,
                 const Style& st, std::uint32_t section, bool& first_in_section,
                 Paragraph& para) {
    std::size_t s = a;
    while (s < b) {
      std::size_t e = s + 1;
      // A space is a word by itself, so two spaces in a row are two words and find the same cache
      // entry.
      if (text[s] != ' ')
        while (e < b && text[e] != ' ') ++e;
      place_word(text, s, e, face, st, section, first_in_section, para);
      s = e;
    }
  }

  // Walks the word's glyphs a cluster at a time. For each one it adds the spacing, puts down the
  // glyphs to paint, then an entry for each character, and moves cursor_x on by the advances.
  // Bytes that no cluster covers get entries of zero width, so no character of the word is missing
  // from the paragraph.
  void place_word(const std::string& text, std::size_t a, std::size_t b, std::uint16_t face,
                  const Style& st, std::uint32_t section, bool& first_in_section,
                  Paragraph& para) {
    const std::vector<Shaped>& glyphs =
        shaped(face, st.spacing == 0, std::string_view(text).substr(a, b - a));
    const std::size_t n = glyphs.size();
    // HarfBuzz works in font units here, as add_face sets no scale: an advance of 512 at 2048
    // units per em and size 16 is 4 points.
    const float scale = st.size / faces[face].upem;

    std::size_t expected = a;  // first byte not yet given a glyph entry
    std::size_t i = 0;
    while (i < n) {
      std::size_t cluster = a + glyphs[i].cluster;
      std::size_t j = i;
      while (j < n && glyphs[j].cluster == glyphs[i].cluster) ++j;
      // A cluster reaches to the start of the next one, or to the word's end. An "ffi" ligature at
      // 0 followed by a glyph of cluster 3 covers three bytes.
      std::size_t end = j < n ? std::max<std::size_t>(a + glyphs[j].cluster, cluster) : b;
      end = std::min(end, b);
      if (cluster < expected) cluster = expected;  // defensive: never count a byte twice
      if (cluster > expected) push_chars(text, expected, cluster, para.cursor_x, 0, face, section, para);

      // Spacing goes before each cluster but the first of a section or after a line feed, so four
      // letters at 0.4 points gain 1.2 and not 1.6. It lies outside the characters' own advances.
      if (!first_in_section) para.cursor_x += st.spacing;
      first_in_section = false;

      bool ink = false;
      for (std::size_t k = cluster; k < end;) {
        if (!is_space(unicode::next_char(text, k))) {
          ink = true;
          break;
        }
      }
      float pen = para.cursor_x;
      for (std::size_t k = i; k < j; ++k) {
        if (ink) {
          Ink g;
          g.p.glyph = glyphs[k].glyph;
          g.p.face = face;
          g.p.section = section;
          g.p.x = pen + static_cast<float>(glyphs[k].x_offset) * scale;
          // HarfBuzz offsets point up and y runs down here. The baseline is added later by
          // place_vertically.
          g.p.y = -static_cast<float>(glyphs[k].y_offset) * scale;
          g.p.size = st.size;
          // Read before push_chars below adds the cluster's characters, so it is the index of the
          // first of them.
          g.char_index = para.chars.size();
          para.ink.push_back(g);
        }
        pen += static_cast<float>(glyphs[k].x_advance) * scale;
      }
      float width = pen - para.cursor_x;
      push_chars(text, cluster, end, para.cursor_x, width, face, section, para);
      para.cursor_x = pen;
      expected = std::max(expected, end);
      i = j;
    }
    if (expected < b) push_chars(text, expected, b, para.cursor_x, 0, face, section, para);
  }

  std::vector<Paragraph> shape(const LayoutJob& job, std::vector<Style>& styles) {
    std::vector<Paragraph> paragraphs(1);
    const std::string& text = job.text;
    bool any = false;
    for (std::uint32_t s = 0; s < job.sections.size(); ++s) {
      const Section& sec = job.sections[s];
      // Ranges outside the text are clamped, and an end inside a character moves back to its
      // start, so that decoding begins on whole characters.
      std::size_t begin = unicode::floor_char_boundary(text, std::min(sec.begin, text.size()));
      std::size_t end = unicode::floor_char_boundary(text, std::min(sec.end, text.size()));
      if (begin >= end) continue;
      const Style& st = styles[s];
      if (!any) paragraphs.back().empty_height = st.line_height;
      any = true;
      paragraphs.back().cursor_x += sec.leading_space;
      bool first = true;
      std::size_t piece = begin;
      // The loop also runs with piece equal to end: for "a\n" the line feed opens a second
      // paragraph that stays empty and becomes an empty row. If another section follows, its text
      // goes on in that paragraph.
      while (piece <= end) {
        std::size_t nl = text.find('\n', piece);
        std::size_t stop = (nl == std::string::npos || nl >= end) ? end : nl;
        if (stop > piece) shape_piece(text, piece, stop, st, s, first, paragraphs.back());
        if (stop == end) break;
        paragraphs.back().ends_with_newline = true;
        Paragraph& next = paragraphs.emplace_back();
        next.empty_height = st.line_height;
        first = true;
        piece = stop + 1;
      }
    }
    // A job without text gives no rows at all, not one empty row.
    if (!any) paragraphs.clear();
    return paragraphs;
  }

  // Shapes one character alone in a section's style, for the overflow mark.
  Paragraph shape_single(char32_t c, const Style& st, std::uint32_t section) {
    std::string s;
    unicode::append_utf8(s, c);
    Paragraph p;
    bool first = true;
    shape_piece(s, 0, s.size(), st, section, first, p);
    return p;
  }

  // Breaks greedily: when a character ends past the width, the row is cut after the last break
  // place, or before that character if break_anywhere allows it. The steps at the end have an
  // order: the overflow mark is fitted while rows still start at 0, and aligning then moves it
  // with the rest.
  Galley layout(const LayoutJob& job) {
    Galley galley;
    std::vector<Style> styles;
    styles.reserve(job.sections.size());
    for (const Section& s : job.sections) styles.push_back(style_of(s.format));
    if (job.wrap.max_rows == 0) {
      galley.elided = !job.text.empty();
      return galley;
    }
    std::vector<Paragraph> paragraphs = shape(job, styles);

    const float max_width = job.wrap.max_width;
    bool elided = false;
    for (std::size_t p = 0; p < paragraphs.size() && !elided; ++p) {
      Paragraph& para = paragraphs[p];
      const bool more_after = p + 1 < paragraphs.size();
      std::size_t row_start = 0;
      float row_start_x = 0;
      // The last break opportunity; SIZE_MAX for none (an optional here
      // trips GCC's maybe-uninitialized check in position-independent code).
      std::size_t candidate = SIZE_MAX;
      std::size_t ink_cursor = 0;
      const std::size_t n = para.chars.size();

      // Copies a range of characters into a new row and makes x count from the row's start.
      // ink_cursor goes on where the row before stopped, so rows must be emitted in text order and
      // without gaps.
      auto emit = [&](std::size_t from, std::size_t to, bool last_of_paragraph) {
        Row row;
        row.ends_with_newline = last_of_paragraph && para.ends_with_newline;
        row.glyphs.reserve(to - from);
        for (std::size_t k = from; k < to; ++k) {
          Glyph g = para.chars[k].g;
          g.x -= row_start_x;
          row.glyphs.push_back(g);
        }
        while (ink_cursor < para.ink.size() && para.ink[ink_cursor].char_index < to) {
          PaintGlyph pg = para.ink[ink_cursor].p;
          pg.x -= row_start_x;
          pg.char_index = static_cast<std::uint32_t>(para.ink[ink_cursor].char_index - from);
          row.paint.push_back(pg);
          ++ink_cursor;
        }
        place_vertically(row, para, from, styles);
        galley.rows.push_back(std::move(row));
      };
      auto at_limit = [&] { return galley.rows.size() + 1 >= job.wrap.max_rows; };

      for (std::size_t i = 0; i < n && !elided; ++i) {
        const Glyph& g = para.chars[i].g;
        // White space may hang over the edge, so it never starts a cut. With max_width 50 and "aaa
        // bbb" at 10 a character, the second b ends at 60; the candidate is the space at 3, the
        // cut is 4, and measured from 40 that b ends at 20. The test is repeated because the rest
        // may still be too wide for the new row.
        while (!is_space(g.chr) && g.x + g.advance - row_start_x > max_width) {
          std::size_t cut;
          if (candidate != SIZE_MAX && candidate >= row_start && candidate < i) {
            cut = candidate + 1;
          } else if (job.wrap.break_anywhere && i > row_start) {
            cut = i;
          } else {
            // With no place to break, the text runs on past the width.
            break;
          }
          if (at_limit()) {
            emit(row_start, cut, false);
            elided = true;
            break;
          }
          emit(row_start, cut, false);
          row_start = cut;
          row_start_x = para.chars[cut].g.x;
          // The candidate was the latest one before i, so nothing between the cut and i can break.
          candidate = SIZE_MAX;
        }
        if (!elided && breaks_after(g.chr)) candidate = i;
      }
      if (!elided) {
        emit(row_start, n, true);
        // The rows are used up while paragraphs remain, so the mark goes on this finished row.
        if (more_after && galley.rows.size() >= job.wrap.max_rows) elided = true;
      }
    }
    if (elided && !galley.rows.empty()) add_overflow(galley.rows.back(), job, styles);
    galley.elided = elided;

    align_rows(galley.rows, job);
    float y = 0;
    for (Row& row : galley.rows) {
      row.pos = {0, y};
      y += row.height;
    }
    galley.recompute_bounds();
    return galley;
  }

  void place_vertically(Row& row, const Paragraph& para, std::size_t first_char,
                        const std::vector<Style>& styles) {
    float height = 0;
    for (const Glyph& g : row.glyphs) height = std::max(height, styles[g.section].line_height);
    if (row.glyphs.empty()) height = para.empty_height;
    row.height = height;
    // The baseline below the row's top: the face's ascent, the section's share of the spare
    // height, and half the difference in row height between the family's first face and this one,
    // which centres a fallback face. Ascent 0.75 at size 16, a line of 20 in a row of 30, valign 1
    // and the first face give 12 + 10 + 0 = 22.
    auto baseline = [&](std::uint32_t section, std::uint16_t face) {
      const Style& st = styles[section];
      const Face& f = faces[face];
      return f.ascent * st.size + st.valign * (height - st.line_height) +
             0.5f * (st.font_height - f.row_height * st.size);
    };
    for (std::size_t k = 0; k < row.glyphs.size(); ++k)
      row.glyphs[k].y = baseline(row.glyphs[k].section, para.chars[first_char + k].face);
    for (PaintGlyph& pg : row.paint) pg.y += baseline(pg.section, pg.face);
  }

  // Makes room for the mark and adds it in the style of the row's last character. Trailing spaces
  // go first, then characters until the mark fits or one is left, then any spaces this laid bare.
  // With a width of 60, a mark of 8 and text ending at 58, dropping a character of 7 leaves 51 + 8
  // = 59.
  void add_overflow(Row& row, const LayoutJob& job, const std::vector<Style>& styles) {
    std::uint32_t section = 0;
    if (!row.glyphs.empty())
      section = row.glyphs.back().section;
    else if (!row.paint.empty())
      section = row.paint.back().section;
    if (section >= styles.size()) return;
    const Style& st = styles[section];
    Paragraph mark = shape_single(job.wrap.overflow_character, st, section);
    if (mark.chars.empty()) return;
    const float width = mark.cursor_x;
    auto drop_last = [&row] {
      row.glyphs.pop_back();
      while (!row.paint.empty() && row.paint.back().char_index >= row.glyphs.size())
        row.paint.pop_back();
    };
    while (!row.glyphs.empty() && is_space(row.glyphs.back().chr)) drop_last();
    while (row.glyphs.size() > 1 &&
           row_end(row) + st.spacing + width > job.wrap.max_width)
      drop_last();
    while (!row.glyphs.empty() && is_space(row.glyphs.back().chr)) drop_last();
    float x = row.glyphs.empty() ? 0 : row_end(row) + st.spacing;
    float baseline = row.glyphs.empty() ? 0 : row.glyphs.back().y;
    // There is no glyph to copy the baseline from, so it is worked out with the same sum as in
    // place_vertically.
    if (row.glyphs.empty() && !mark.chars.empty()) {
      const Face& f = faces[mark.chars[0].face];
      baseline = f.ascent * st.size + st.valign * (row.height - st.line_height) +
                 0.5f * (st.font_height - f.row_height * st.size);
    }
    for (const Char& c : mark.chars) {
      Glyph g = c.g;
      g.x += x;
      g.y = baseline;
      row.glyphs.push_back(g);
    }
    const auto first_mark_char = static_cast<std::uint32_t>(row.glyphs.size() - mark.chars.size());
    for (const Ink& ink : mark.ink) {
      PaintGlyph pg = ink.p;
      pg.char_index = first_mark_char + static_cast<std::uint32_t>(ink.char_index);
      pg.x += x;
      pg.y += baseline;
      row.paint.push_back(pg);
    }
    row.ends_with_newline = false;
  }

  // Moves rows so that x = 0 is their left edge, centre or right edge, by halign: a row 80 wide
  // spans -40 to 40 when centred and -80 to 0 for Max. White space at either end does not count
  // towards that width.
  static void align_rows(std::vector<Row>& rows, const LayoutJob& job) {
    const bool finite = std::isfinite(job.wrap.max_width);
    for (std::size_t r = 0; r < rows.size(); ++r) {
      Row& row = rows[r];
      if (row.glyphs.empty()) {
        row.min_x = row.max_x = 0;
        continue;
      }
      // The last row and rows ended by a line feed keep their natural width, and so do all rows
      // when the wrap width is infinite.
      const bool justify = job.justify && finite && !row.ends_with_newline && r + 1 < rows.size();
      // The visible extent, without leading and trailing white space.
      std::size_t first = 0, last = row.glyphs.size();
      while (first < last && is_space(row.glyphs[first].chr)) ++first;
      while (last > first && is_space(row.glyphs[last - 1].chr)) --last;
      if (first == last) {
        first = 0;
        last = row.glyphs.size();
      }
      const float left = row.glyphs[first].x;
      const float right = row.glyphs[last - 1].x + row.glyphs[last - 1].advance;

      if (job.halign == Align::Min && !justify) {
        row.min_x = 0;
        row.max_x = std::max(0.0f, row_end(row));
        continue;
      }
      std::vector<float> shift(row.glyphs.size(), 0.0f);
      float extra_per_space = 0;
      std::size_t spaces = 0;
      if (justify) {
        for (std::size_t k = first; k < last; ++k) spaces += stretches(row.glyphs[k].chr) ? 1 : 0;
        // With Min the indent stays, so only the room right of the text is shared out: a width of
        // 200 with text from 20 to 180 leaves 20, or 5 for each of 4 spaces. The other alignments
        // share out 200 - 160 = 40.
        const float target = job.halign == Align::Min ? job.wrap.max_width - right
                                                      : job.wrap.max_width - (right - left);
        if (spaces > 0 && target > 0) extra_per_space = target / static_cast<float>(spaces);
      }
      float width = right - left + extra_per_space * static_cast<float>(spaces);
      float start = 0;
      switch (job.halign) {
        case Align::Min:
          start = left;  // keeps a first-line indent
          break;
        case Align::Center:
          start = -width / 2;
          break;
        case Align::Max:
          start = -width;
          break;
      }
      float acc = start - left;
      // The shift grows after each stretched space, so the space keeps its place and what follows
      // moves.
      for (std::size_t k = 0; k < row.glyphs.size(); ++k) {
        shift[k] = acc;
        if (k >= first && k < last && stretches(row.glyphs[k].chr)) acc += extra_per_space;
      }
      for (std::size_t k = 0; k < row.glyphs.size(); ++k) row.glyphs[k].x += shift[k];
      for (PaintGlyph& pg : row.paint)
        pg.x += shift[std::min<std::size_t>(pg.char_index, shift.size() - 1)];
      if (job.halign == Align::Min) {
        row.min_x = 0;
        row.max_x = start + width;
      } else {
        row.min_x = start;
        row.max_x = start + width;
      }
    }
  }

  // The first text shaped in a face has HarfBuzz read the face's layout
  // tables and plan its features, and the first glyph hinted has FreeType's
  // auto-hinter study the face: a sample in each face does both.
  void warm_up(Face& f) {
    static constexpr std::string_view SAMPLE = "Move to 0123:16 AVoy fi \u201cW\u201d";
    // HarfBuzz keeps a plan for each set of features, so both settings that shaped() uses are run,
    // with the same direction.
    for (const bool ligatures : {true, false}) {
      hb_buffer_clear_contents(buffer);
      hb_buffer_add_utf8(buffer, SAMPLE.data(), static_cast<int>(SAMPLE.size()), 0, static_cast<int>(SAMPLE.size()));
      hb_buffer_set_direction(buffer, HB_DIRECTION_LTR);
      hb_buffer_set_cluster_level(buffer, HB_BUFFER_CLUSTER_LEVEL_MONOTONE_GRAPHEMES);
      hb_buffer_guess_segment_properties(buffer);
      hb_shape(f.hb, buffer, ligatures ? nullptr : NO_LIGATURES, ligatures ? 0 : 2);
    }
    hb_buffer_clear_contents(buffer);
    const FT_UInt glyph = FT_Get_Char_Index(f.ft, 'o');
    FT_Size size = size_for(f, 13 * 64);
    if (glyph != 0 && size != nullptr && FT_Activate_Size(size) == 0)
      FT_Load_Glyph(f.ft, glyph, FT_LOAD_TARGET_LIGHT | FT_LOAD_NO_BITMAP);
  }

  // Keeps one FreeType size object for each size of a face. One found in the table need not be the
  // active one, so callers activate it before loading a glyph. If none can be made the result is
  // null, and that is not remembered.
  FT_Size size_for(Face& f, std::uint32_t size26) {
    auto it = f.sizes.find(size26);
    if (it != f.sizes.end()) return it->second;
    FT_Size size = nullptr;
    if (FT_New_Size(f.ft, &size) != 0) return nullptr;
    // FT_Set_Char_Size changes the active size, so this comes first. At 72 dpi a point is a pixel,
    // and 13 pixels are passed as 832.
    FT_Activate_Size(size);
    FT_Set_Char_Size(f.ft, 0, static_cast<FT_F26Dot6>(size26), 72, 72);
    f.sizes.emplace(size26, size);
    return size;
  }

  GlyphImage glyph_image(std::uint16_t face, std::uint32_t glyph, float pixel_size, int subpixel) {
    GlyphImage out;
    // The negated comparison turns away NaN as well as zero and negative sizes.
    if (face >= faces.size() || !(pixel_size > 0)) return out;
    // The size in 1/64 pixel, 12.5 pixels being 800, kept within the 20 bits that the key has for
    // it.
    const std::uint32_t size26 =
        std::clamp<std::uint32_t>(static_cast<std::uint32_t>(std::lround(pixel_size * 64)), 1,
                                  (1u << 20) - 1);
    subpixel = std::clamp(subpixel, 0, SUBPIXEL_STEPS - 1);
    const std::uint64_t key = (static_cast<std::uint64_t>(face) << 40) |
                              (static_cast<std::uint64_t>(glyph & 0xFFFFF) << 22) |
                              (static_cast<std::uint64_t>(size26) << 2) |
                              static_cast<std::uint64_t>(subpixel);
    const GlyphAtlas::Entry* e = atlas.find(key);
    if (e == nullptr) e = &rasterise(key, faces[face], glyph, size26, subpixel);
    out.page = e->page;
    out.width = e->width;
    out.height = e->height;
    out.left = e->left;
    out.top = e->top;
    const float inv = 1.0f / GlyphAtlas::PAGE_SIZE;
    out.u0 = e->x * inv;
    out.v0 = e->y * inv;
    out.u1 = (e->x + e->width) * inv;
    out.v1 = (e->y + e->height) * inv;
    return out;
  }

  void forget_outlines() {
    for (auto& [key, glyph] : outlines) FT_Done_Glyph(glyph);
    outlines.clear();
  }

  // The face's glyph at the size, hinted; none when it has no outline.
  FT_Glyph outline(std::uint64_t key, Face& f, std::uint32_t glyph, std::uint32_t size26) {
    // Clearing frees the glyphs returned before, so a result is good only until the next call;
    // rasterise takes a copy and is done before then.
    if (outlines_generation != atlas.generation() || outlines.size() >= OUTLINES_KEPT) {
      forget_outlines();
      outlines_generation = atlas.generation();
    }
    if (auto it = outlines.find(key); it != outlines.end()) return it->second;
    FT_Glyph out = nullptr;
    FT_Size size = size_for(f, size26);
    if (size != nullptr && FT_Activate_Size(size) == 0 &&
        FT_Load_Glyph(f.ft, glyph, FT_LOAD_TARGET_LIGHT | FT_LOAD_NO_BITMAP) == 0 &&
        f.ft->glyph->format == FT_GLYPH_FORMAT_OUTLINE && FT_Get_Glyph(f.ft->glyph, &out) != 0)
      out = nullptr;
    // Null is kept too, so a glyph that cannot be loaded is not tried again at each pen offset.
    outlines.emplace(key, out);
    return out;
  }

  const GlyphAtlas::Entry& rasterise(std::uint64_t key, Face& f, std::uint32_t glyph,
                                     std::uint32_t size26, int subpixel) {
    // The two lowest bits of the key hold the pen offset; with them cleared, all four offsets
    // share one hinted outline.
    const FT_Glyph hinted = outline(key & ~std::uint64_t{3}, f, glyph, size26);
    FT_Glyph image = nullptr;
    // FT_Glyph_To_Bitmap below replaces the glyph it is given and frees the old one, so it gets a
    // copy and the kept outline survives. A glyph without an outline goes into the atlas as an
    // entry of no size.
    if (hinted == nullptr || FT_Glyph_Copy(hinted, &image) != 0)
      return atlas.insert(key, 0, 0, 0, 0, nullptr, 0);
    // Quarter pixels in units of 1/64: step 3 is 48, or 0.75 pixel. Light hinting works on the
    // vertical only, so a sideways move leaves it intact.
    if (subpixel > 0)
      FT_Outline_Translate(&reinterpret_cast<FT_OutlineGlyph>(image)->outline, subpixel * 64 / SUBPIXEL_STEPS, 0);
    if (FT_Glyph_To_Bitmap(&image, FT_RENDER_MODE_NORMAL, nullptr, 1) != 0 ||
        reinterpret_cast<FT_BitmapGlyph>(image)->bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) {
      FT_Done_Glyph(image);
      return atlas.insert(key, 0, 0, 0, 0, nullptr, 0);
    }
    const FT_BitmapGlyph bg = reinterpret_cast<FT_BitmapGlyph>(image);
    const FT_Bitmap& bm = bg->bitmap;
    const GlyphAtlas::Entry& e = atlas.insert(key, static_cast<int>(bm.width), static_cast<int>(bm.rows), bg->left,
                                              bg->top, bm.buffer, bm.pitch);
    FT_Done_Glyph(image);
    return e;
  }
};

Fonts::Fonts(FontDefinitions definitions) : impl_(std::make_unique<Impl>(std::move(definitions))) {}
Fonts::~Fonts() = default;

Galley Fonts::layout(LayoutJob job) {
  auto shared = std::make_shared<const LayoutJob>(std::move(job));
  std::lock_guard lock(impl_->mutex);
  Galley g = impl_->layout(*shared);
  g.job = std::move(shared);
  return g;
}

namespace {

// Jobs of more text are laid out each time: few, and they change.
constexpr std::size_t KEPT_TEXT_MAX = 4096;
constexpr std::size_t KEPT_PER_GENERATION = 4096;

std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
  h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
  return h;
}

// Takes the bit pattern, so 0.0 and -0.0 hash differently though same_job calls them equal. That
// can only miss a kept galley, not return a wrong one.
std::uint64_t bits(float f) {
  std::uint32_t u = 0;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

std::uint64_t job_hash(const LayoutJob& job) {
  std::uint64_t h = std::hash<std::string_view>{}(job.text);
  for (const Section& s : job.sections) {
    h = mix(h, s.begin);
    h = mix(h, s.end);
    h = mix(h, bits(s.leading_space));
    h = mix(h, std::hash<std::string_view>{}(s.format.font.family));
    h = mix(h, bits(s.format.font.size));
    h = mix(h, bits(s.format.extra_letter_spacing));
    // The value for an unset line height is wider than 32 bits, so it cannot equal the pattern of
    // a height that is set.
    h = mix(h, s.format.line_height ? bits(*s.format.line_height) : 0xFFFFFFFFFull);
    const Colour c = s.format.colour;
    h = mix(h, static_cast<std::uint64_t>(c.r) | c.g << 8 | c.b << 16 | static_cast<std::uint64_t>(c.a) << 24 |
                   static_cast<std::uint64_t>(s.format.valign) << 32);
  }
  h = mix(h, bits(job.wrap.max_width));
  h = mix(h, job.wrap.max_rows);
  h = mix(h, static_cast<std::uint64_t>(job.wrap.overflow_character) << 2 | job.wrap.break_anywhere << 1 | job.justify);
  return mix(h, static_cast<std::uint64_t>(job.halign));
}

// Decides once the hashes match, since different jobs can share a hash.
bool same_job(const LayoutJob& a, const LayoutJob& b) {
  if (a.text != b.text || a.halign != b.halign || a.justify != b.justify ||
      a.sections.size() != b.sections.size())
    return false;
  if (a.wrap.max_width != b.wrap.max_width || a.wrap.max_rows != b.wrap.max_rows ||
      a.wrap.break_anywhere != b.wrap.break_anywhere || a.wrap.overflow_character != b.wrap.overflow_character)
    return false;
  for (std::size_t i = 0; i < a.sections.size(); ++i) {
    const Section &x = a.sections[i], &y = b.sections[i];
    if (x.begin != y.begin || x.end != y.end || x.leading_space != y.leading_space || !(x.format == y.format))
      return false;
  }
  return true;
}

GalleyRef find_kept(std::unordered_multimap<std::uint64_t, GalleyRef>& map, std::uint64_t h, const LayoutJob& job) {
  const auto [from, to] = map.equal_range(h);
  for (auto it = from; it != to; ++it)
    if (it->second->job && same_job(*it->second->job, job)) return it->second;
  return nullptr;
}

}  // namespace

GalleyRef Fonts::layout_shared(LayoutJob job) {
  if (job.text.size() > KEPT_TEXT_MAX) return std::make_shared<const Galley>(layout(std::move(job)));
  const std::uint64_t h = job_hash(job);
  {
    std::lock_guard lock(impl_->mutex);
    if (GalleyRef g = find_kept(impl_->kept, h, job)) return g;
    if (GalleyRef g = find_kept(impl_->kept_before, h, job)) {
      // Entered in the current generation too, so that it outlives the next changeover.
      impl_->kept.emplace(h, g);
      return g;
    }
  }
  // Laid out with the mutex free, because layout takes it and one thread cannot lock a std::mutex
  // twice. Two threads may both lay out the same job here; the table then holds two equal galleys
  // and lookups return either.
  GalleyRef g = std::make_shared<const Galley>(layout(std::move(job)));
  std::lock_guard lock(impl_->mutex);
  // The generation before last is let go here; galleys still held elsewhere live on through their
  // shared pointers.
  if (impl_->kept.size() >= KEPT_PER_GENERATION) impl_->kept_before = std::exchange(impl_->kept, {});
  impl_->kept.emplace(h, g);
  return g;
}

GalleyRef Fonts::layout_no_wrap(std::string text, FontId font, Colour colour) {
  return layout_shared(LayoutJob::simple(std::move(text), std::move(font), colour));
}

float Fonts::row_height(const FontId& font) {
  std::lock_guard lock(impl_->mutex);
  const auto& fam = impl_->family(font.family);
  return impl_->faces[fam.faces.front()].row_height * font.size;
}

float Fonts::ascent(const FontId& font) {
  std::lock_guard lock(impl_->mutex);
  const auto& fam = impl_->family(font.family);
  return impl_->faces[fam.faces.front()].ascent * font.size;
}

// Needs no lock, as families does not change after construction. Unlike family() it does not fall
// back: a family none of whose fonts were loaded counts as missing.
bool Fonts::has_family(std::string_view family) const {
  auto it = impl_->families.find(family);
  return it != impl_->families.end() && !it->second.faces.empty();
}

std::vector<std::string> Fonts::family_fonts(std::string_view family) const {
  return impl_->family(family).names;
}

// Takes the lock because face_for may write to a face's coverage.
std::string Fonts::font_for(std::string_view family, char32_t c) {
  std::lock_guard lock(impl_->mutex);
  return impl_->faces[impl_->face_for(impl_->family(family), c)].name;
}

// The view points into the face and lasts as long as this Fonts; an index out of range gives an
// empty one.
std::string_view Fonts::face_name(std::uint16_t face) const {
  return face < impl_->faces.size() ? std::string_view(impl_->faces[face].name) : std::string_view();
}

Fonts::GlyphImage Fonts::glyph_image(std::uint16_t face, std::uint32_t glyph, float pixel_size,
                                     int subpixel) {
  std::lock_guard lock(impl_->mutex);
  return impl_->glyph_image(face, glyph, pixel_size, subpixel);
}

void Fonts::warm_up() {
  for (std::size_t i = 0;; ++i) {
    // One face at a time, so that a layout on another thread waits for one
    // face at most.
    std::lock_guard lock(impl_->mutex);
    if (i >= impl_->faces.size()) break;
    impl_->warm_up(impl_->faces[i]);
  }
}

GlyphAtlas& Fonts::atlas() { return impl_->atlas; }

}  // namespace tolvane::text
