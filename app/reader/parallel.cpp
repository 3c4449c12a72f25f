// Several translations side by side: one row per verse number, every cell a
// single block of running text, rows aligned across the columns.

#include <algorithm>
#include <array>
#include <bitset>
#include <limits>
#include <string>

#include <fmt/format.h>

#include "app/reader/layout.h"
#include "app/reader/layout_state.h"
#include "core/unicode.h"

namespace tolvane::reader::layout {
namespace {


constexpr std::uint32_t NO_ROW = std::numeric_limits<std::uint32_t>::max();
// Cells start this far right of their slot; the verse number sits before.
constexpr float TEXT_INSET = 24;

// The chapter's rows, clamped to the translation's rows.
std::pair<std::uint32_t, std::uint32_t> chapter_rows(const model::Translation& t, books::ChapterIdx chapter) {
  if (chapter.value + 1u >= t.chapter_starts.size()) return {0, 0};
  const std::uint32_t count = t.verse_count();
  const std::uint32_t first = std::min(t.chapter_starts[chapter.value], count);
  const std::uint32_t end = std::min(t.chapter_starts[chapter.value + 1], count);
  return {first, std::max(first, end)};
}

// A mark's text in the heading store; empty unless its range lies inside it
// on character boundaries.
std::string_view mark_text(const model::Translation& t, const model::Mark& mark) {
  const std::string_view store = t.extra;
  const std::uint64_t start = mark.payload.start;
  const std::uint64_t end = start + mark.payload.len;
  if (end > store.size()) return {};
  if (!unicode::is_char_boundary(store, start) || !unicode::is_char_boundary(store, end)) return {};
  return store.substr(start, end - start);
}


// One translation column: the first row of every verse number in the
// chapter, so that a row finds its verse without scanning.
struct TranslationColumn {
  std::size_t column = 0;
  const model::Translation* translation = nullptr;
  std::array<std::uint32_t, 256> row_of{};
};

// The cell of one verse: descriptive titles first, each on its own line,
// then the text with its block breaks joined by single spaces.
text::LayoutJob cell_job(const model::Translation& t, const model::VerseView& verse, const LayoutStyle& style,
                         const text::TextFormat& title) {
  text::LayoutJob job;
  for (const model::Mark& mark : verse.marks) {
    if (mark.offset != 0 || mark.kind != model::MarkKind::Title) continue;
    std::string line(mark_text(t, mark));
    line.push_back('\n');
    append_run(job, line, title);
  }
  const std::string_view text = verse.text;
  const text::TextFormat body = style.body();
  std::size_t from = 0;
  // Every mark inside the text joins, headings too: the source's white
  // space at a heading is gone, and without the heading line the words
  // on either side would run together.
  for (const model::Mark& mark : verse.marks) {
    if (mark.offset == 0) continue;
    const std::size_t at = std::max<std::size_t>(from, std::min<std::size_t>(mark.offset, text.size()));
    if (at == from) continue;
    append_segment(job, verse, from, at, style);
    if (!job.text.ends_with(' ') && !text.substr(at).starts_with(' ')) append_run(job, " ", body);
    from = at;
  }
  append_segment(job, verse, from, text.size(), style);
  job.wrap.max_width = style.width - TEXT_INSET;
  job.halign = text::Align::Min;
  job.justify = false;
  return job;
}

}  // namespace

ChapterLayout layout_parallel(text::Fonts& fonts, const LayoutInput& input, std::span<const Column> columns,
                              books::ChapterIdx chapter) {
  const float s = input.typography.size;
  const float line = round_half_away(scaled(28, s));
  const float width = input.width;
  const float slot = width + input.gap;
  const theme::Palette& palette = theme::palette(input.dark, input.theme);

  // The columns' smaller type, with its line height kept whole.
  LayoutInput column_input = input;
  const float small = round_half_away(scaled(17, s));
  column_input.typography.size = small;
  column_input.typography.line_height = line / small;
  const LayoutStyle style = layout_style(fonts, column_input);
  const float shift = style.baseline_shift;

  const std::size_t n = std::max<std::size_t>(columns.size(), 1);
  const float all_width = static_cast<float>(n) * width + static_cast<float>(n - 1) * input.gap + 16;

  ChapterLayout layout;
  layout.chapter = chapter;

  // The label over all columns. Only its size, width and palette are read,
  // so the label's style needs no measuring.
  const books::BookId book = chapter.book();
  const model::Translation* first_translation = nullptr;
  for (const Column& c : columns) {
    if (const auto* t = std::get_if<library::SharedTranslation>(&c.content); t && *t) {
      first_translation = t->get();
      break;
    }
  }
  float y = 0;
  {
    LayoutStyle label_style;
    label_style.typography = input.typography;
    label_style.width = all_width;
    label_style.gap = input.gap;
    label_style.dark = input.dark;
    label_style.theme = input.theme;
    LayoutState label(fonts, std::move(label_style));
    label.x_origin = -8;
    std::string_view title = books::BOOKS[book.value].name;
    if (first_translation != nullptr && book.value < first_translation->meta.books.size() &&
        !first_translation->meta.books[book.value].short_title.empty())
      title = first_translation->meta.books[book.value].short_title;
    const std::string text = book == books::PSALMS
                                 ? fmt::format("PSALM {}", chapter.chapter())
                                 : fmt::format("{} {}", unicode::to_upper(title), chapter.chapter());
    push_label(label, text, true, palette.accent);
    layout.headings = std::move(label.headings);
    y = label.y + scaled(16, s);
  }

  // Verse numbers over every translation column: a set of 256 flags keeps
  // them sorted and unique in one pass. A combined row counts under its
  // first number.
  std::vector<TranslationColumn> translations;
  std::bitset<256> numbers;
  bool any_message = false;
  for (std::size_t c = 0; c < columns.size(); ++c) {
    if (const auto* message = std::get_if<std::string>(&columns[c].content)) {
      any_message = true;
      text::LayoutJob job;
      append_run(job, *message, reading_format(SERIF_ITALIC, small, line, palette.ink_2));
      job.wrap.max_width = width - TEXT_INSET;
      job.halign = text::Align::Min;
      layout.headings.push_back(
          {static_cast<float>(c) * slot + TEXT_INSET, y + 6, fonts.layout_shared(std::move(job))});
      continue;
    }
    const library::SharedTranslation& t = std::get<library::SharedTranslation>(columns[c].content);
    if (!t) continue;
    TranslationColumn& tc = translations.emplace_back();
    tc.column = c;
    tc.translation = t.get();
    tc.row_of.fill(NO_ROW);
    const auto [first, end] = chapter_rows(*t, chapter);
    for (std::uint32_t row = first; row < end; ++row) {
      const std::uint8_t number = t->verses[row].number;
      if (tc.row_of[number] == NO_ROW) tc.row_of[number] = row;
      numbers.set(number);
    }
  }
  if (any_message && numbers.none()) y += 3 * line;

  const text::TextFormat title = reading_format(SERIF_ITALIC, round_half_away(0.88f * small), line, palette.ink_2);
  const text::TextFormat number_format = reading_format(UI_SEMIBOLD, round_half_away(scaled(11, s)), {}, palette.verse);
  const bool show_numbers = input.typography.verse_numbers;
  for (std::size_t v = 0; v < numbers.size(); ++v) {
    if (!numbers.test(v)) continue;
    const auto number = static_cast<std::uint8_t>(v);
    const float top = y + 6;
    float height = 0;
    // The same digits in every column of the row: laid out once.
    text::GalleyRef digits;
    if (show_numbers) {
      text::LayoutJob job;
      append_run(job, fmt::format("{}", v), number_format);
      digits = fonts.layout_shared(std::move(job));
    }
    for (const TranslationColumn& tc : translations) {
      const std::uint32_t row = tc.row_of[v];
      if (row == NO_ROW) continue;
      const model::VerseView verse = tc.translation->view(chapter, row);
      text::GalleyRef galley = fonts.layout_shared(cell_job(*tc.translation, verse, style, title));
      height = std::max(height, galley->height());
      const float x = static_cast<float>(tc.column) * slot;
      Block block;
      block.starts.push_back({0, row, number});
      block.galley = std::move(galley);
      block.x = x + TEXT_INSET;
      block.y = top + shift;
      block.column = tc.column;
      if (digits) {
        block.number = digits;
        block.number_pos = {x, top + (line - digits->height()) / 2};
      }
      layout.blocks.push_back(std::move(block));
    }
    y = top + height + 6;
  }

  layout.anchors = build_anchors(layout.blocks);
  layout.height = y + scaled(80, s);
  return layout;
}

}  // namespace tolvane::reader::layout
