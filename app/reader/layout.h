#pragma once
// Chapter layouts of the reading column: one chapter of one translation, or
// of several side by side, typeset once into blocks of laid-out text with
// their verse starts, the placed heading galleys, the verse anchors and the
// total height. A layout is built in one call, then shared read-only by the
// chapter cache and every painter; highlights, notes and the selection are
// painted over it and never change it.
//
// Coordinates are points: x = 0 is the left edge of the (first) text
// column, y = 0 the top of the layout.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "app/model/settings.h"
#include "app/ui/geometry.h"
#include "app/ui/text.h"
#include "core/scripture/books.h"
#include "core/library/library.h"
#include "core/scripture/model.h"

namespace tolvane::reader::layout {

// Where a verse, or its continuation in a later block, begins in a block.
struct VerseStart {
  std::size_t offset = 0;   // character index in the block's text
  std::uint32_t verse = 0;  // the verse's row index in its translation
  std::uint8_t number = 0;  // the verse number
  bool operator==(const VerseStart&) const = default;
};

// One row extent of a verse's characters, in galley coordinates.
struct RowRun {
  float left = 0, right = 0, baseline = 0;
  bool operator==(const RowRun&) const = default;
};

struct Block {
  std::vector<VerseStart> starts;  // in order of offset
  text::GalleyRef galley;
  // The galley's alignment anchor: left edge, right edge or centre.
  float x = 0, y = 0;
  text::GalleyRef number;  // gutter verse number, or null
  ui::Vec2 number_pos;
  std::size_t column = 0;

  // The characters [from, to) without a leading inline verse number (digits
  // and en dashes followed by a no-break space) and trailing white space.
  std::pair<std::size_t, std::size_t> text_chars(std::size_t from, std::size_t to) const;
  // One run per galley row that holds characters of [from, to), top to
  // bottom.
  std::vector<RowRun> char_runs(std::size_t from, std::size_t to) const;
};

struct VerseAnchor {
  std::size_t column = 0;
  std::uint32_t verse = 0;  // row index
  float top = 0;            // where the verse begins
  float bottom = 0;         // bottom of the last block holding part of it
  std::uint8_t number = 0;
  bool operator==(const VerseAnchor&) const = default;
};

// A galley painted as it is: heading parts, labels, messages, notice lines.
// x is its anchor (left edge, or centre when laid out centred).
struct PlacedGalley {
  float x = 0, y = 0;
  text::GalleyRef galley;
};

struct LinkArea {
  ui::Rect rect;
  std::string_view link;  // a fixed address
};

struct ChapterLayout {
  std::vector<Block> blocks;  // reading order
  std::vector<VerseAnchor> anchors;
  std::vector<PlacedGalley> headings;
  std::vector<LinkArea> links;
  float height = 0;  // with the bottom padding
  books::ChapterIdx chapter;

  // The last anchor of column 0 whose top is at or above y; the first one
  // when y lies above it (or is NaN); null without anchors.
  const VerseAnchor* verse_at_y(float y) const;
};

using SharedLayout = std::shared_ptr<const ChapterLayout>;

struct LayoutInput {
  app::Typography typography;
  float width = 0;               // the column width
  float gap = 0;                 // between parallel columns
  float number_line_height = 0;  // inline verse numbers; 0: derived
  bool dark = false;
  std::uint8_t theme = 0;
};

// One column of a parallel chapter: its label and the translation, or the
// message saying why it has no text for the chapter.
struct Column {
  std::string label;
  std::variant<library::SharedTranslation, std::string> content;
};

// The attribution line of an online translation, linking to its provider.
struct Notice {
  std::string label;
  std::string text;
  std::string_view link;
};

ChapterLayout layout_chapter(text::Fonts& fonts, const LayoutInput& input,
                             const model::Translation& translation, books::ChapterIdx chapter);
ChapterLayout layout_parallel(text::Fonts& fonts, const LayoutInput& input, std::span<const Column> columns,
                              books::ChapterIdx chapter);
// The chapter heading and one centred italic message.
ChapterLayout layout_message(text::Fonts& fonts, const LayoutInput& input, books::ChapterIdx chapter,
                             std::string_view message);
// Appends the notice lines below a freshly built layout.
void add_notices(text::Fonts& fonts, const LayoutInput& input, ChapterLayout& layout,
                 std::span<const Notice> notices, std::size_t columns);

// The baseline y of a capital "H" laid out alone in the format (0 without a
// glyph).
float measure_row(text::Fonts& fonts, const text::TextFormat& format);
// What to add to a galley's y so that its first baseline sits where the
// reading fonts' metrics put it.
float baseline_offset(text::Fonts& fonts, const text::TextFormat& format);

}  // namespace tolvane::reader::layout
