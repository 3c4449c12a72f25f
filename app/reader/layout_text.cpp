/*
 * Measures the reading fonts and turns verse, heading and label text into formatted layout jobs.
 * Line metrics are derived first by laying out a lone "H", and verse runs then read them from the
 * style. Verse text goes from a per-byte style mask to runs of equal mask, and from there to job
 * sections, with words in capitals split between two sizes. Headings and labels build a whole job
 * and hand it to one placing step, which reads the shared cursor in the state and moves it down.
 * They must therefore be pushed in order from top to bottom.
 */
#include "app/reader/layout_state.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "app/ui/runs.h"
#include "core/unicode.h"

namespace tolvane::reader::layout {

namespace {

// Where the reading fonts put their baseline in a line box, as a share of
// the font size: Literata's for the serif families, Inter's for the others.
constexpr float SERIF_BASELINE = 0.4345f;
constexpr float UI_BASELINE = 0.36376953125f;

// The prefix test covers the five serif family names, so a new serif family needs a name starting
// with "serif" to get the right baseline.
float baseline_factor(std::string_view family) {
  return family.starts_with("serif") ? SERIF_BASELINE : UI_BASELINE;
}

// Spacing is in points, not a share of the size, so callers multiply first. Without a line height
// the font's own row height applies.
text::TextFormat format(std::string_view family, float size, float spacing, std::optional<float> line_height,
                        Colour colour) {
  text::TextFormat f;
  f.font = {std::string(family), size};
  f.extra_letter_spacing = spacing;
  f.line_height = line_height;
  f.colour = colour;
  f.valign = text::Align::Max;
  return f;
}

// The baseline of a font alone: only its family and size, no line height.
float font_baseline(text::Fonts& fonts, std::string_view family, float size) {
  text::TextFormat f;
  f.font = {std::string(family), size};
  return measure_row(fonts, f);
}

// U+00AA is the first letter beyond ASCII, so the characters from 0x80 up to it skip the table
// lookup.
bool is_letter(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  return c >= 0xAA && unicode::is_alphabetic(c);
}

// Letters of scripts without case are not upper case, so one of them keeps a heading piece from
// counting as capitalised.
bool is_upper_letter(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z';
  return unicode::is_uppercase(c);
}

// The upper-case form of a character when it is one character (ß, whose
// upper case is SS, stays as it is).
char32_t upper_single(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c;
  std::string one;
  unicode::append_utf8(one, c);
  const std::string upper = unicode::to_upper(one);
  std::size_t i = 0;
  if (upper.empty()) return c;
  const char32_t u = unicode::next_char(upper, i);
  return i == upper.size() ? u : c;
}

// A piece of a heading set as a capitalised word: at least two letters and
// every letter upper case; other characters do not count.
bool capitalised(std::string_view piece) {
  std::size_t letters = 0;
  std::size_t i = 0;
  while (i < piece.size()) {
    const char32_t c = unicode::next_char(piece, i);
    if (!is_letter(c)) continue;
    if (!is_upper_letter(c)) return false;
    ++letters;
  }
  // A lone "I" or "A" stays an ordinary word, and so does a piece without letters such as "23";
  // "II," counts.
  return letters >= 2;
}

}  // namespace

float round_half_away(float x) { return std::round(x); }

// Whole points: size 17 at line height 1.5 gives 25.5, which becomes 26.
float LayoutStyle::line() const { return round_half_away(typography.size * typography.line_height); }

text::TextFormat LayoutStyle::body() const { return format(SERIF, size(), 0, line(), palette().ink); }

// The result is the row's top plus the glyph's y within it, so it depends on the format's line
// height and alignment as well as on the font.
float measure_row(text::Fonts& fonts, const text::TextFormat& format) {
  text::LayoutJob job;
  job.append("H", 0, format);
  const text::Galley galley = fonts.layout(std::move(job));
  if (galley.rows.empty() || galley.rows.front().glyphs.empty()) return 0;
  const text::Row& row = galley.rows.front();
  return row.pos.y + row.glyphs.front().y;
}

// The wanted baseline lies half a line plus a share of the size below the top. Serif at size 20
// with line height 32 wants 0.4345 × 20 + 16 = 24.69; if "H" measures 23, the offset is 1.69.
float baseline_offset(text::Fonts& fonts, const text::TextFormat& format) {
  const float line = format.line_height ? *format.line_height : fonts.row_height(format.font);
  return baseline_factor(format.font.family) * format.font.size + 0.5f * line - measure_row(fonts, format);
}

// The derived metrics stay 0. Small capitals in verse text take a zero line height to mean the
// full body line.
LayoutStyle plain_style(const LayoutInput& input) {
  LayoutStyle style;
  style.typography = input.typography;
  style.width = input.width;
  style.gap = input.gap;
  style.dark = input.dark;
  style.theme = input.theme;
  return style;
}

text::TextFormat reading_format(std::string_view family, float size, std::optional<float> line_height,
                                Colour colour) {
  return format(family, size, 0, line_height, colour);
}

LayoutStyle layout_style(text::Fonts& fonts, const LayoutInput& input) {
  // Must come first: the size, line height, body format and palette used below are all read from
  // this style.
  LayoutStyle style = plain_style(input);

  const float s = style.size();
  const float w = style.line();
  const float e = font_baseline(fonts, SERIF, s);
  const float f = font_baseline(fonts, SERIF, round_half_away(15.0f / 20 * s));
  const float d = baseline_offset(fonts, style.body());
  const float n = round_half_away(11.0f / 20 * s);
  // Measured top-aligned, unlike the other reading formats, and at the caller's line height when
  // one is given, else at the body's.
  text::TextFormat number = format(UI_SEMIBOLD, n, 0, input.number_line_height > 0 ? input.number_line_height : w,
                                   style.palette().verse);
  number.valign = text::Align::Min;
  const float b = measure_row(fonts, number);
  // The number's wanted baseline, as in a line of height s, less the shift every text block gets
  // and the measured baseline. At s = 20, n is 11 and the first two terms make about 14.0.
  const float c = UI_BASELINE * n + 10.0f / 20 * s - d - b;

  // The small line shrinks by the distance between the two natural baselines: with w = 32, e = 18
  // and f = 13.5 it is 27.5.
  style.small_caps_line_height = w - (e - f);
  style.baseline_shift = d;
  // The text settings keep w well above 1; max() keeps clamp's bounds in
  // order should they ever not.
  style.number_line_height = w - std::clamp(c, 0.0f, std::max(0.0f, w - 1));
  return style;
}

// Merging keeps neighbouring runs that look alike in one section, even when their masks differ, as
// with red letters switched off.
void append_run(text::LayoutJob& job, std::string_view text, const text::TextFormat& format) {
  if (text.empty()) return;
  if (!job.sections.empty()) {
    text::Section& last = job.sections.back();
    if (last.end == job.text.size() && last.format == format) {
      job.text.append(text);
      last.end = job.text.size();
      return;
    }
  }
  job.append(text, 0, format);
}

void append_verse_runs(text::LayoutJob& job, std::string_view verse_text, std::size_t from, std::size_t to,
                       std::uint32_t mask, const LayoutStyle& style) {
  // The end is clamped before the start, so a start beyond it gives an empty range, and both move
  // back to character boundaries so that no character is cut.
  to = unicode::floor_char_boundary(verse_text, std::min(to, verse_text.size()));
  from = unicode::floor_char_boundary(verse_text, std::min(from, to));
  if (from >= to) return;
  const std::string_view slice = verse_text.substr(from, to - from);

  const theme::Palette& palette = style.palette();
  std::string_view family = SERIF;
  // There is one family per run, so bold wins over italic when both bits are set.
  if (mask & BOLD) {
    family = SERIF_SEMIBOLD;
  } else if (mask & (ADDED | SELAH | ITALIC)) {
    family = SERIF_ITALIC;
  }
  const Colour colour = (mask & WORDS_OF_JESUS) && style.typography.red_letters ? palette.rubric : palette.ink;
  const float s = style.size();
  const text::TextFormat normal = format(family, s, 0, style.line(), colour);
  if (!(mask & (DIVINE_NAME | SMALL_CAPS))) {
    append_run(job, slice, normal);
    return;
  }

  const float m = round_half_away(15.0f / 20 * s);
  const float small_line = style.small_caps_line_height > 0 ? style.small_caps_line_height : style.line();
  const text::TextFormat small = format(family, m, 0.04f * m, small_line, colour);
  std::string buffer;
  bool buffer_small = false;
  bool after_letter = false;
  std::size_t i = 0;
  while (i < slice.size()) {
    const std::size_t at = i;
    const char32_t c = unicode::next_char(slice, i);
    const bool letter = is_letter(c);
    // Only a letter directly after another letter is small: "LORD OF" sets L and O at full size
    // and "ORD" and "F" small. Spaces, digits and punctuation start afresh, and so does each call.
    const bool to_small = letter && after_letter;
    // The buffer holds text of one size, so it is flushed before the size changes.
    if (to_small != buffer_small && !buffer.empty()) {
      append_run(job, buffer, buffer_small ? small : normal);
      buffer.clear();
    }
    buffer_small = to_small;
    if (to_small) {
      unicode::append_utf8(buffer, upper_single(c));
    } else {
      buffer.append(slice.substr(at, i - at));
    }
    after_letter = letter;
  }
  if (!buffer.empty()) append_run(job, buffer, buffer_small ? small : normal);
}

std::vector<std::uint32_t> segment_masks(const model::VerseView& verse, std::size_t from, std::size_t to) {
  to = std::min(to, verse.text.size());
  from = std::min(from, to);
  std::vector<std::uint32_t> masks(to - from, 0);
  for (const model::Span& span : verse.spans) {
    const auto style = static_cast<std::uint8_t>(span.style);
    // A style beyond the known ones is skipped before it can be used as a shift count or set an
    // unrelated bit.
    if (style > model::STYLE_MAX) continue;
    const std::size_t a = std::max<std::size_t>(span.start, from);
    const std::size_t b = std::min<std::size_t>(span.end, to);
    // Masks are indexed from the segment's start: for segment [10, 30) a span [5, 14) marks
    // entries 0 to 3. Overlapping spans combine their bits, and a span outside the segment leaves
    // the loop empty.
    for (std::size_t k = a; k < b; ++k) masks[k - from] |= 1u << style;
  }
  // These ranges already count from the segment's start, so nothing is subtracted from k.
  for (const widgets::ByteRange& word : widgets::split_words(verse.text.substr(from, to - from)))
    for (std::size_t k = word.start; k < word.end; ++k) masks[k] |= SMALL_CAPS;
  return masks;
}

void append_segment(text::LayoutJob& job, const model::VerseView& verse, std::size_t from, std::size_t to,
                    const LayoutStyle& style) {
  // Done here as well as in append_verse_runs, because the walk below must start and end on whole
  // characters.
  to = unicode::floor_char_boundary(verse.text, std::min(to, verse.text.size()));
  from = unicode::floor_char_boundary(verse.text, std::min(from, to));
  if (from >= to) return;
  const std::vector<std::uint32_t> masks = segment_masks(verse, from, to);
  // A character takes the mask of its first byte.
  std::size_t run = from;
  // The range is not empty at this point, so there is a first mask.
  std::uint32_t mask = masks[0];
  std::size_t i = from;
  while (i < to) {
    const std::size_t at = i;
    unicode::next_char(verse.text, i);
    if (masks[at - from] != mask) {
      append_verse_runs(job, verse.text, run, at, mask, style);
      run = at;
      mask = masks[at - from];
    }
  }
  // The loop appends a run only when the mask changes, so the last run is still open here.
  append_verse_runs(job, verse.text, run, to, mask, style);
}

void heading_text(LayoutState& state, std::string_view text, std::string_view family, Colour colour, float size,
                  float line_height, float tracking_em, bool centred) {
  const text::TextFormat normal = format(family, size, tracking_em * size, line_height, colour);
  // Halves round up: size 30 gives 22.5, hence 23.
  const float small_size = round_half_away(0.75f * size);
  // Measured only for a heading that has a capitalised word.
  std::optional<text::TextFormat> small;
  text::LayoutJob job;
  std::size_t start = 0;
  bool first = true;
  while (true) {
    // Splitting at single spaces keeps doubled ones: the empty piece between them adds nothing,
    // but each space is still appended. Empty text makes one empty piece and a job without
    // sections.
    const std::size_t space = text.find(' ', start);
    const std::string_view piece = text.substr(start, space == std::string_view::npos ? text.npos : space - start);
    if (!first) append_run(job, " ", normal);
    first = false;
    if (capitalised(piece)) {
      if (!small) {
        const float shrink =
            font_baseline(*state.fonts, family, size) - font_baseline(*state.fonts, family, small_size);
        small = format(family, small_size, 0.03f * small_size, line_height - shrink, colour);
      }
      // Finds the byte length of the first character, which may be more than one. "THE" becomes a
      // full-size T and a small "HE"; the letters are capitals already, so none is converted.
      std::size_t second = 0;
      unicode::next_char(piece, second);
      append_run(job, piece.substr(0, second), normal);
      append_run(job, piece.substr(second), *small);
    } else {
      append_run(job, piece, normal);
    }
    if (space == std::string_view::npos) break;
    start = space + 1;
  }
  // Placed before the extra space is added, so that only what follows moves down: for size 30 by 7
  // × 0.4345, about 3.04.
  push_galley(state, std::move(job), centred);
  // Small capitals sit lower in the row; the space below grows to match.
  if (small) state.y += (size - small_size) * SERIF_BASELINE;
}

void push_label(LayoutState& state, std::string_view text, bool centred, Colour colour) {
  const float s = state.style.size();
  // At s = 20 the label is 11 points with 1.32 of letter spacing in a 16-point line.
  const float z = round_half_away(11.0f / 20 * s);
  text::LayoutJob job;
  append_run(job, text, format(UI_SEMIBOLD, z, 0.12f * z, 16.0f / 20 * s, colour));
  push_galley(state, std::move(job), centred);
}

void push_galley(LayoutState& state, text::LayoutJob job, bool centred) {
  // Taken before the job is moved away and the cursor advances. The first section's format decides
  // the offset; in headings that is the full-size one, even when the first word is in small
  // capitals.
  const float y0 =
      state.y + (job.sections.empty() ? 0.0f : baseline_offset(*state.fonts, job.sections.front().format));
  job.wrap.max_width = state.style.width;
  job.halign = centred ? text::Align::Center : text::Align::Min;
  text::GalleyRef galley = state.fonts->layout_shared(std::move(job));
  const float x = state.x_origin + (centred ? state.style.width / 2 : 0.0f);
  // The cursor advances by the galley height alone; the baseline offset shifts this galley only
  // and does not add up over several.
  state.y += galley->height();
  state.headings.push_back({x, y0, std::move(galley)});
}

}  // namespace tolvane::reader::layout
