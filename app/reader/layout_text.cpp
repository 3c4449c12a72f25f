#include "app/reader/layout_state.h"

#include <cmath>

namespace tolvane::reader::layout {

float round_half_away(float x) { return std::round(x); }
float LayoutStyle::line() const { return round_half_away(typography.size * typography.line_height); }
text::TextFormat LayoutStyle::body() const { return {}; }
LayoutStyle layout_style(text::Fonts&, const LayoutInput& input) {
  LayoutStyle s;
  s.typography = input.typography;
  s.width = input.width;
  s.gap = input.gap;
  s.dark = input.dark;
  s.theme = input.theme;
  return s;
}
void append_run(text::LayoutJob&, std::string_view, const text::TextFormat&) {}
void append_verse_runs(text::LayoutJob&, std::string_view, std::size_t, std::size_t, std::uint32_t,
                       const LayoutStyle&) {}
std::vector<std::uint32_t> segment_masks(const model::VerseView&, std::size_t, std::size_t) { return {}; }
void append_segment(text::LayoutJob&, const model::VerseView&, std::size_t, std::size_t, const LayoutStyle&) {}
void heading_text(LayoutState&, std::string_view, std::string_view, Colour, float, float, float, bool) {}
void push_label(LayoutState&, std::string_view, bool, Colour) {}
void push_galley(LayoutState&, text::LayoutJob, bool) {}
float measure_row(text::Fonts&, const text::TextFormat&) { return 0; }
float baseline_offset(text::Fonts&, const text::TextFormat&) { return 0; }

}  // namespace tolvane::reader::layout
