/*
 * Lays out a chapter that has a message to show instead of verses, and adds linked notices to the
 * foot of a finished layout. Both place their text as headings, measured from the chapter's top.
 * add_notices counts on the layout ending in the same scaled(80) padding that layout_message
 * leaves.
 */
#include <algorithm>
#include <cmath>
#include <string>

#include "app/reader/layout.h"
#include "app/reader/layout_state.h"

namespace tolvane::reader::layout {

ChapterLayout layout_message(text::Fonts& fonts, const LayoutInput& input, books::ChapterIdx chapter,
                             std::string_view message) {
  // Only the typography, width and palette are read: no metrics to derive.
  const LayoutStyle style = plain_style(input);
  LayoutState state(fonts, style);
  chapter_heading(state, nullptr, chapter);

  const float s = style.size();
  text::LayoutJob job;
  append_run(job, message, reading_format(SERIF_ITALIC, s, style.line(), style.palette().ink_2));
  job.wrap.max_width = input.width;
  job.halign = text::Align::Center;

  // fmax gives s when the pending gap is not a number.
  state.y += std::fmax(s, state.pending_gap);
  state.pending_gap = 0;
  text::GalleyRef galley = fonts.layout_shared(std::move(job));
  // Read before the galley is moved into the headings.
  const float height = galley->height();
  // Centred text takes its x as the middle of the lines, hence half the width.
  state.headings.push_back({input.width / 2, state.y, std::move(galley)});
  state.y += 2 * s + height;

  ChapterLayout layout;
  layout.headings = std::move(state.headings);
  layout.height = state.y + scaled(80, s);
  layout.chapter = chapter;
  return layout;
}

void add_notices(text::Fonts& fonts, const LayoutInput& input, ChapterLayout& layout,
                 std::span<const Notice> notices, std::size_t columns) {
  // An empty list must stop here, or the gap above the notices would still be added to the height.
  if (notices.empty()) return;
  const float s = input.typography.size;
  const theme::Palette& palette = theme::palette(input.dark, input.theme);
  float x0 = 0;
  float wrap = input.width;
  if (columns >= 2) {
    const auto n = static_cast<float>(columns);
    x0 = 24;
    // From the inset to the last column's right edge: two columns of 400 with a gap of 40 give 840
    // - 24 = 816.
    wrap = n * input.width + (n - 1) * input.gap - 24;
  }
  const float size = round_half_away(scaled(11, s));
  const float line = round_half_away(scaled(16, s));
  // The bottom padding gives way to a small gap above the notices.
  float y = layout.height - scaled(80, s) + scaled(16, s);
  for (const Notice& notice : notices) {
    text::LayoutJob job;
    job.wrap.max_width = wrap;
    job.halign = text::Align::Min;
    if (!notice.label.empty()) job.append(notice.label, 0, reading_format(UI_SEMIBOLD, size, line, palette.accent));
    if (!notice.text.empty()) job.append(notice.text, scaled(6, s), reading_format(UI, size, line, palette.ink_3));
    text::GalleyRef galley = fonts.layout_shared(std::move(job));
    const float width = galley->width(), height = galley->height();
    // Kept in chapter coordinates like the heading; paint_links shifts it to the screen.
    layout.links.push_back({ui::Rect{{x0, y}, {x0 + width, y + height}}, notice.link});
    layout.headings.push_back({x0, y, std::move(galley)});
    y += height + scaled(8, s);
  }
  // Puts the bottom padding back below the last notice.
  layout.height = y + scaled(80, s);
}

}  // namespace tolvane::reader::layout
