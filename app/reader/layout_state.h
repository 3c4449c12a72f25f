#pragma once
// The typesetting state and primitives the chapter, parallel and message
// layouts share: the reading formats, the metrics derived once per layout,
// verse runs by style mask with small capitals, heading text, labels and
// the placement of heading galleys and blocks.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "app/reader/layout.h"
#include "app/ui/theme.h"

namespace tolvane::reader::layout {

using Colour = appearance::Colour;

// Font families of the reading column.
inline constexpr std::string_view SERIF = "serif";
inline constexpr std::string_view SERIF_ITALIC = "serif-italic";
inline constexpr std::string_view SERIF_SEMIBOLD = "serif-semibold";
inline constexpr std::string_view SERIF_HEADING = "serif-heading";
inline constexpr std::string_view SERIF_DISPLAY = "serif-display";
inline constexpr std::string_view UI = "ui";
inline constexpr std::string_view UI_SEMIBOLD = "ui-semibold";

// Style mask bits of verse runs: bit i for model::Style i; bit 6 also marks
// all-caps words.
inline constexpr std::uint32_t WORDS_OF_JESUS = 1u << 0;
inline constexpr std::uint32_t ADDED = 1u << 1;
inline constexpr std::uint32_t DIVINE_NAME = 1u << 2;
inline constexpr std::uint32_t SELAH = 1u << 3;
inline constexpr std::uint32_t ITALIC = 1u << 4;
inline constexpr std::uint32_t BOLD = 1u << 5;
inline constexpr std::uint32_t SMALL_CAPS = 1u << 6;

// Metrics derived once per layout.
struct LayoutStyle {
  app::Typography typography;
  float width = 0, gap = 0;
  float small_caps_line_height = 0;
  float baseline_shift = 0;  // D: added to the y of every text block
  float number_line_height = 0;
  bool dark = false;
  std::uint8_t theme = 0;

  const theme::Palette& palette() const { return theme::palette(dark, theme); }
  float size() const { return typography.size; }
  // round(s × line height): the body text's line height.
  float line() const;
  // The body format: "serif" at s, line height line(), ink, bottom-aligned.
  text::TextFormat body() const;
};

LayoutStyle layout_style(text::Fonts& fonts, const LayoutInput& input);
// The input's typography, widths and palette without the derived metrics
// (for layouts that set no verse text).
LayoutStyle plain_style(const LayoutInput& input);

// k/20 × s: k points at the default text size.
inline float scaled(float k, float s) { return k / 20 * s; }
// A bottom-aligned format of the reading column.
text::TextFormat reading_format(std::string_view family, float size, std::optional<float> line_height,
                                Colour colour);

// round() of the reading column: halves away from zero.
float round_half_away(float x);

enum class BlockKind : std::uint8_t { Paragraph, Poetry, Right, Centre };

// The paragraph being filled.
struct Paragraph {
  text::LayoutJob job;
  BlockKind kind = BlockKind::Paragraph;
  bool indent = false;       // first-line indent (paragraphs)
  std::uint8_t level = 0;    // poetry level
  std::vector<VerseStart> starts;
  std::size_t char_count = 0;
  std::optional<std::uint8_t> gutter_number;
};

struct LayoutState {
  text::Fonts* fonts = nullptr;
  LayoutStyle style;
  float y = 0;
  float x_origin = 0;
  float pending_gap = 0;
  std::optional<Paragraph> paragraph;
  bool after_heading = false;
  bool psalm_top = false;
  std::vector<Block> blocks;
  std::vector<PlacedGalley> headings;
  std::size_t column = 0;

  LayoutState(text::Fonts& f, LayoutStyle s) : fonts(&f), style(std::move(s)) {}
};

// Appends text in a format, extending the last section when it has the
// same format and ends where the text does.
void append_run(text::LayoutJob& job, std::string_view text, const text::TextFormat& format);
// Appends bytes [from, to) of a verse text styled by `mask`.
void append_verse_runs(text::LayoutJob& job, std::string_view verse_text, std::size_t from, std::size_t to,
                       std::uint32_t mask, const LayoutStyle& style);
// The style mask of every byte of a segment [from, to) of a verse: its
// spans, and SMALL_CAPS inside all-caps words of the segment.
std::vector<std::uint32_t> segment_masks(const model::VerseView& verse, std::size_t from, std::size_t to);
// Appends a segment of a verse as runs of equal mask.
void append_segment(text::LayoutJob& job, const model::VerseView& verse, std::size_t from, std::size_t to,
                    const LayoutStyle& style);

// One heading galley: capitalised words in small capitals.
void heading_text(LayoutState& state, std::string_view text, std::string_view family, Colour colour,
                  float size, float line_height, float tracking_em, bool centred);
// One label line ("ui-semibold" 11/20 × s, letter-spaced); text as given.
void push_label(LayoutState& state, std::string_view text, bool centred, Colour colour);
// Lays the job out at the state's width and places it at the cursor.
void push_galley(LayoutState& state, text::LayoutJob job, bool centred);

// The chapter heading; without a translation the title is the canon's.
void chapter_heading(LayoutState& state, const model::Translation* translation, books::ChapterIdx chapter);
// Closes the current paragraph into a block.
void push_block(LayoutState& state);
std::vector<VerseAnchor> build_anchors(std::span<const Block> blocks);

}  // namespace tolvane::reader::layout
