#pragma once
// Text runs and flowed text for painted panels: one unwrapped line, small
// capitals for words written in capitals, runs of several sizes on one
// baseline, and text broken into a few lines ending in an ellipsis.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/ui/painter.h"
#include "app/ui/text.h"

namespace tolvane::widgets {

using Colour = appearance::Colour;

// One stretch of text in one font.
struct Run {
  text::FontId font;
  std::string text;
  float tracking = 0;  // em; the spacing in points is tracking × the font size
  bool operator==(const Run&) const = default;
};

struct ByteRange {
  std::size_t start = 0, end = 0;
  bool operator==(const ByteRange&) const = default;
};

// One line of text in one font, unwrapped, letter-spaced by tracking em.
text::GalleyRef line(const ui::Painter& painter, std::string_view text, const text::FontId& font,
                     Colour colour, float tracking);

// The words of at least two letters that are all upper case (LORD, GOD).
std::vector<ByteRange> split_words(std::string_view text);

// The text as runs, each capitalised word as its first letter followed by
// the rest at the small-capitals size, letter-spaced 0.04 em.
std::vector<Run> word_runs(std::string_view text, const text::FontId& font,
                           float small_caps_size);

// Paints runs one after another on one baseline; returns the x after the last.
float paint_runs(const ui::Painter& painter, std::span<const Run> runs, Colour colour, float x,
                 float baseline_y);

// Breaks text into at most `max_lines` lines of runs, the first `first_width`
// wide and the others `width` wide; a text that does not fit ends in "…".
std::vector<std::vector<Run>> flow_indented(const ui::Painter& painter, std::string_view text,
                                            const text::FontId& font, std::size_t max_lines,
                                            float small_caps_size, float width,
                                            float first_width);

}  // namespace tolvane::widgets
