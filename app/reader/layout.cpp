/*
 * Typesets a chapter into positioned blocks of laid-out text and answers where its verses and
 * characters ended up. Everything flows through one LayoutState: the chapter heading is written
 * first, then the verses are walked mark by mark, their text gathering in an open paragraph until
 * push_block() lays it out and moves y down. Spacing is held back in pending_gap for what comes
 * next. Once the last paragraph is closed, the anchors are derived from the blocks. Offsets into a
 * block count characters, not bytes, and include inline verse numbers, which text_chars() strips
 * again.
 */
#include "app/reader/layout.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <unordered_map>

#include <fmt/format.h>

#include "app/reader/layout_state.h"
#include "core/unicode.h"

namespace tolvane::reader::layout {

namespace {


// The book's title in chapter headings: the translation's short title when
// it has one, else the canon's name.
std::string_view book_title(const model::Translation* translation, books::BookId book) {
  if (translation != nullptr && book.value < translation->meta.books.size()) {
    const std::string& short_title = translation->meta.books[book.value].short_title;
    if (!short_title.empty()) return short_title;
  }
  return books::BOOKS[book.value].name;
}

// A heading mark's text: empty unless its range lies in the store on
// character boundaries.
std::string_view heading_payload(const model::Translation& translation, const model::Mark& mark) {
  const std::string_view store = translation.extra;
  const std::uint64_t start = mark.payload.start;
  const std::uint64_t end = start + mark.payload.len;
  if (end > store.size()) return {};
  if (!unicode::is_char_boundary(store, start) || !unicode::is_char_boundary(store, end)) return {};
  return store.substr(start, end - start);
}

bool ends_with_break(std::string_view text) {
  return text.ends_with('\n') || text.ends_with(' ') || text.ends_with("\u00A0");
}

// The verses of one chapter typeset into the layout state.
class Typesetter {
 public:
  Typesetter(LayoutState& state, const model::Translation& translation)
      : st_(state), translation_(translation), typography_(state.style.typography) {}

  // Walks the marks, which must come in ascending offset, and cuts the text between them. Text of
  // 20 bytes with marks at 0 and 8 goes: apply, segment 0 to 8, apply, segment 8 to 20. An empty
  // verse still gets one empty segment, so its start and number are recorded; a mark right at the
  // end is followed by an empty one as well.
  void verse(const model::VerseView& v) {
    started_ = false;
    block_mark_seen_ = false;
    const std::size_t len = v.text.size();
    const std::span<const model::Mark> marks = v.marks;
    std::size_t offset = 0;
    std::size_t next = 0;  // the first mark not visited
    // Marks past the end of the text are never reached.
    auto pending_mark = [&] { return next < marks.size() && marks[next].offset <= len; };
    while (true) {
      while (next < marks.size() && marks[next].offset <= offset) apply(marks[next++]);
      const std::size_t end = pending_mark() ? marks[next].offset : len;
      segment(v, offset, end);
      offset = end;
      if (offset >= len && !pending_mark()) break;
    }
  }

 private:
  float s() const { return typography_.size; }

  // Replaces whatever paragraph is open without laying it out, so callers close it with
  // push_block() first.
  void open(BlockKind kind, bool indent, std::uint8_t level, text::Align halign, bool justify) {
    Paragraph p;
    p.kind = kind;
    p.indent = indent;
    p.level = level;
    p.job.halign = halign;
    p.job.justify = justify;
    st_.paragraph = std::move(p);
  }

  // A paragraph that goes on with the remembered poetry level or indent.
  void open_continuing() {
    if (in_poetry_) {
      open(BlockKind::Poetry, false, remembered_, text::Align::Min, false);
    } else {
      open(BlockKind::Paragraph, remembered_ != 0, 0, text::Align::Min, typography_.justify);
    }
  }

  // Needs an open paragraph. The start is the paragraph's character count so far, so it must be
  // recorded before the verse's number or text is added.
  void record_start(const model::VerseView& v) {
    Paragraph& p = *st_.paragraph;
    p.starts.push_back({p.char_count, v.index, v.number});
  }

  void apply(const model::Mark& m) {
    using model::MarkKind;
    switch (m.kind) {
      case MarkKind::Paragraph: {
        push_block(st_);
        // Read after push_block(), which clears after_heading once it lays out text. Read earlier,
        // the second paragraph below a heading would still count as the first and lose its indent.
        const bool indent = typography_.mode == app::ReadingMode::Paragraph && !st_.after_heading;
        open(BlockKind::Paragraph, indent, 0, text::Align::Min, typography_.justify);
        in_poetry_ = false;
        remembered_ = indent ? 1 : 0;
        block_mark_seen_ = true;
        break;
      }
      case MarkKind::Flush:
        push_block(st_);
        open(BlockKind::Paragraph, false, 0, text::Align::Min, typography_.justify);
        in_poetry_ = false;
        remembered_ = 0;
        block_mark_seen_ = true;
        break;
      case MarkKind::Poetry:
      case MarkKind::ListItem: {
        // Space before poetry that follows prose; taken by the close below
        // when the open paragraph has text.
        if (!in_poetry_ && !st_.blocks.empty()) st_.pending_gap = std::max(st_.pending_gap, 0.3f * s());
        push_block(st_);
        const std::uint8_t level = m.level == 0 ? 1 : m.level;
        open(BlockKind::Poetry, false, level, text::Align::Min, false);
        in_poetry_ = true;
        remembered_ = level;
        block_mark_seen_ = true;
        break;
      }
      case MarkKind::Right:
        push_block(st_);
        open(BlockKind::Right, false, 0, text::Align::Max, false);
        block_mark_seen_ = true;
        break;
      case MarkKind::Center:
        push_block(st_);
        open(BlockKind::Centre, false, 0, text::Align::Center, false);
        block_mark_seen_ = true;
        break;
      case MarkKind::Blank:
        push_block(st_);
        // Set after push_block(), which would otherwise spend it above the block being closed. No
        // paragraph is opened here: the next text does that, in the remembered style. At text size
        // 20 the gap is 15.
        st_.pending_gap = std::max(st_.pending_gap, 0.75f * s());
        break;
      case MarkKind::Heading:
      case MarkKind::Title:
      case MarkKind::Speaker:
        heading(m);
        break;
    }
  }

  void heading(const model::Mark& m) {
    using model::MarkKind;
    if (m.kind == MarkKind::Heading && !typography_.headings) {
      in_poetry_ = false;
      remembered_ = 0;
      return;
    }
    push_block(st_);
    // Asked after push_block(), since closing a paragraph may add the first block. A heading at
    // the very top of a psalm is set large, as its title.
    const bool top = st_.psalm_top && st_.blocks.empty();
    const theme::Palette& palette = st_.style.palette();
    std::string_view family = SERIF_ITALIC;
    Colour colour = palette.ink_2;
    float size = 17, line = 24, tracking = 0, above = 0, below = 0;
    switch (m.kind) {
      case MarkKind::Heading:
        colour = palette.ink;
        if (top) {
          family = SERIF_HEADING;
          size = 28;
          line = 36;
          tracking = -0.01f;
          above = 4;
        } else {
          family = SERIF_SEMIBOLD;
          above = 24;
          below = 8;
        }
        break;
      case MarkKind::Title:
        above = top ? 0 : 4;
        below = 8;
        break;
      default:  // speaker
        above = 12;
        below = 4;
        break;
    }
    above = scaled(above, s());
    // The heading's own space and the pending gap don't add up; the larger wins. At the top of a
    // psalm the pending gap is dropped for the heading's space alone.
    st_.y += top ? above : std::max(above, st_.pending_gap);
    st_.pending_gap = 0;
    heading_text(st_, heading_payload(translation_, m), family, colour, round_half_away(scaled(size, s())),
                 scaled(line, s()), tracking, false);
    if (top) {
      // At the top the space below stays pending and merges with the next block's gap; elsewhere
      // it is added to y right away and comes on top of that gap.
      st_.pending_gap = scaled(16, s());
    } else {
      st_.y += scaled(below, s());
    }
    st_.after_heading = true;
    in_poetry_ = false;
    remembered_ = 0;
  }

  void verse_start(const model::VerseView& v) {
    if (typography_.mode == app::ReadingMode::VersePerLine && !block_mark_seen_) {
      push_block(st_);
      if (in_poetry_) {
        open(BlockKind::Poetry, false, remembered_, text::Align::Min, false);
      } else {
        open(BlockKind::Paragraph, false, 0, text::Align::Min, typography_.justify);
      }
    } else {
      if (!st_.paragraph) open_continuing();
      Paragraph& p = *st_.paragraph;
      // Verses joined in one paragraph need a space between them unless the text already ends in a
      // break. It is added before record_start(), so it belongs to the verse before.
      if (!p.job.text.empty() && !ends_with_break(p.job.text)) {
        append_run(p.job, " ", st_.style.body());
        ++p.char_count;
      }
    }
    record_start(v);
    if (!typography_.verse_numbers) return;
    Paragraph& p = *st_.paragraph;
    // At the head of such a block the number goes to the gutter and stays out of the text, so
    // character offsets don't count it.
    if ((p.kind == BlockKind::Poetry || typography_.mode == app::ReadingMode::VersePerLine) && p.char_count == 0) {
      p.gutter_number = v.number;
      return;
    }
    // A merged verse reads "16–17". The no-break space ties the number to the first word, and
    // Block::text_chars() recognises a number by just this form of digits, en dash and no-break
    // space.
    const std::string number = v.number_end > v.number ? fmt::format("{}\u2013{}\u00A0", v.number, v.number_end)
                                                       : fmt::format("{}\u00A0", v.number);
    text::TextFormat f;
    f.font = {std::string(UI_SEMIBOLD), round_half_away(scaled(11, s()))};
    f.colour = st_.style.palette().verse;
    f.line_height = st_.style.number_line_height > 0 ? st_.style.number_line_height : st_.style.line();
    f.valign = text::Align::Max;
    append_run(p.job, number, f);
    // Characters, not bytes: "16–17" with its no-break space is 6 characters but 9 bytes.
    p.char_count += unicode::char_count(number);
  }

  // Adds one stretch of verse text between marks. It may be empty and still does its bookkeeping:
  // the first one begins the verse, and one after a block mark records that the verse goes on
  // there.
  void segment(const model::VerseView& v, std::size_t from, std::size_t to) {
    if (!started_) {
      verse_start(v);
      started_ = true;
    } else if (block_mark_seen_) {
      // The verse goes on in a new block.
      if (!st_.paragraph) open_continuing();
      record_start(v);
    }
    block_mark_seen_ = false;
    if (from >= to) return;
    if (!st_.paragraph) open_continuing();
    Paragraph& p = *st_.paragraph;
    // After a blank mark the paragraph has just been opened with no start, so the verse is
    // recorded here; otherwise the new block would belong to no verse.
    if (p.starts.empty() || p.starts.back().verse != v.index) record_start(v);
    append_segment(p.job, v, from, to, st_.style);
    p.char_count += unicode::char_count(v.text.substr(from, to - from));
  }

  LayoutState& st_;
  const model::Translation& translation_;
  const app::Typography& typography_;
  bool in_poetry_ = false;
  // The poetry level, or 1 for an indented paragraph.
  std::uint8_t remembered_ = 0;
  bool started_ = false;
  bool block_mark_seen_ = false;
};

// The chapter's rows, clamped to the translation's rows.
std::pair<std::uint32_t, std::uint32_t> chapter_rows(const model::Translation& t, books::ChapterIdx chapter) {
  // A chapter ends where the next entry begins: starts of 31 and 56 mean rows 31 to 55. Without
  // that next entry the chapter has no rows.
  if (std::size_t{chapter.value} + 1 >= t.chapter_starts.size()) return {0, 0};
  const std::uint32_t count = t.verse_count();
  const std::uint32_t first = std::min(t.chapter_starts[chapter.value], count);
  const std::uint32_t end = std::min(t.chapter_starts[chapter.value + 1], count);
  return {first, std::max(first, end)};
}

}  // namespace

ChapterLayout layout_chapter(text::Fonts& fonts, const LayoutInput& input, const model::Translation& translation,
                             books::ChapterIdx chapter) {
  LayoutState state(fonts, layout_style(fonts, input));
  chapter_heading(state, &translation, chapter);
  const auto [first, end] = chapter_rows(translation, chapter);
  Typesetter typesetter(state, translation);
  for (std::uint32_t row = first; row < end; ++row) typesetter.verse(translation.view(chapter, row));
  push_block(state);

  ChapterLayout layout;
  layout.anchors = build_anchors(state.blocks);
  layout.blocks = std::move(state.blocks);
  layout.headings = std::move(state.headings);
  layout.height = state.y + scaled(80, state.style.size());
  layout.chapter = chapter;
  return layout;
}

// Writes one of four openings and leaves a pending gap for the text. `translation` may be null:
// the title then comes from the canon and there is no long title.
void chapter_heading(LayoutState& state, const model::Translation* translation, books::ChapterIdx chapter) {
  const books::BookId book = chapter.book();
  const unsigned number = chapter.chapter();
  const std::string_view title = book_title(translation, book);
  const bool psalms = book == books::PSALMS;
  const float s = state.style.size();
  const theme::Palette& palette = state.style.palette();
  auto display = [&](std::string_view text) {
    heading_text(state, text, SERIF_DISPLAY, palette.ink, round_half_away(scaled(48, s)), scaled(56, s), -0.015f,
                 true);
  };

  if (state.style.typography.focus) {
    const std::string upper = psalms ? std::string("PSALM") : unicode::to_upper(title);
    const std::string_view abbrev = translation != nullptr ? std::string_view(translation->meta.abbrev) : "";
    push_label(state, fmt::format("{} {} \u00B7 {}", upper, number, abbrev), true, palette.ink_3);
    state.y += 32 - scaled(16, s);
    state.pending_gap = 20;
  } else if (psalms) {
    push_label(state, fmt::format("PSALM {}", number), false, palette.accent);
    state.psalm_top = true;
    state.pending_gap = scaled(16, s);
  } else if (number == 1) {
    state.y += scaled(16, s);
    display(title);
    if (translation != nullptr && book.value < translation->meta.books.size()) {
      const std::string& long_title = translation->meta.books[book.value].long_title;
      if (!long_title.empty() && long_title != title) {
        state.y += scaled(4, s);
        heading_text(state, long_title, SERIF_ITALIC, palette.ink_2, round_half_away(scaled(17, s)), scaled(24, s), 0,
                     true);
      }
    }
    state.y += scaled(16, s);
    push_label(state, fmt::format("CHAPTER {}", number), true, palette.accent);
    state.y += scaled(24, s);
    state.pending_gap = scaled(16, s);
  } else {
    state.y += scaled(16, s);
    push_label(state, unicode::to_upper(title), true, palette.accent);
    state.y += scaled(4, s);
    display(fmt::format("{}", number));
    state.y += scaled(24, s);
    state.pending_gap = scaled(16, s);
  }
  state.after_heading = true;
}

void push_block(LayoutState& state) {
  if (!state.paragraph) return;
  Paragraph p = std::move(*state.paragraph);
  state.paragraph.reset();
  const LayoutStyle& style = state.style;
  // A paragraph without text or gutter number, such as one left by two block marks in a row,
  // vanishes and leaves the pending gap for the next.
  if (p.job.text.empty()) {
    // A verse without text keeps its gutter number on a line of its own.
    if (!p.gutter_number) return;
    append_run(p.job, " ", style.body());
  }
  const float s = style.size();
  const float u = scaled(32, s);
  const float min_wrap = 6 * s;
  float left = 0, hang = 0, gap = 0, wrap = std::max(style.width, min_wrap);
  switch (p.kind) {
    case BlockKind::Poetry:
      // Level 1 starts at the column's edge and each further level one step of `u` in. The wrap
      // width also gives up `u` for the hang: with a width of 600, u = 32 and level 2, rows wrap
      // at 536, and a hanging one ends at 32 + 32 + 536 = 600 at most.
      left = static_cast<float>(std::max<int>(p.level, 1) - 1) * u;
      wrap = std::max(style.width - left - u, min_wrap);
      hang = u;
      break;
    case BlockKind::Paragraph:
      if (p.indent && !p.job.sections.empty()) p.job.sections.front().leading_space = u;
      gap = scaled(style.typography.mode == app::ReadingMode::VersePerLine ? 8 : 16, s);
      break;
    case BlockKind::Right:
    case BlockKind::Centre:
      break;
  }
  // Gaps don't add up: a paragraph's 16 and a pending 15 give 16. With no block or heading above,
  // the pending gap is used alone.
  if (!state.blocks.empty() || !state.headings.empty()) {
    state.y += std::max(gap, state.pending_gap);
  } else {
    state.y += state.pending_gap;
  }
  state.pending_gap = 0;

  p.job.wrap.max_width = wrap;
  text::Galley galley = state.fonts->layout(std::move(p.job));
  // A row after an explicit line break begins a new line and isn't moved. The rows are shifted by
  // hand, so the bounds have to be computed again afterwards.
  if (hang > 0 && galley.rows.size() >= 2) {
    // Wrapped lines of a poetry line hang under its first line's text.
    for (std::size_t r = 1; r < galley.rows.size(); ++r)
      if (!galley.rows[r - 1].ends_with_newline) galley.rows[r].pos.x += hang;
    galley.recompute_bounds();
  }

  Block block;
  switch (p.kind) {
    case BlockKind::Poetry:
      block.x = state.x_origin + left;
      break;
    case BlockKind::Paragraph:
      block.x = state.x_origin;
      break;
    case BlockKind::Right:
      block.x = state.x_origin + style.width;
      break;
    case BlockKind::Centre:
      block.x = state.x_origin + style.width / 2;
      break;
  }
  block.y = state.y + style.baseline_shift;
  block.column = state.column;
  block.starts = std::move(p.starts);
  if (p.gutter_number) {
    block.number = state.fonts->layout_no_wrap(fmt::format("{}", *p.gutter_number),
                                               {std::string(UI_SEMIBOLD), round_half_away(scaled(12, s))},
                                               style.palette().verse);
    block.number_pos = {state.x_origin - block.number->width() - scaled(12, s),
                        state.y + (style.line() - block.number->height()) / 2};
  }
  const float height = galley.height();
  block.galley = std::make_shared<const text::Galley>(std::move(galley));
  state.blocks.push_back(std::move(block));
  state.y += height;
  state.after_heading = false;
}

// Gives one anchor per verse and column, however many blocks the verse runs through. The first
// start fixes the top and later blocks push the bottom down: blocks at 100 to 140 and 150 to 190
// make 100 to 190.
std::vector<VerseAnchor> build_anchors(std::span<const Block> blocks) {
  std::vector<VerseAnchor> anchors;
  std::unordered_map<std::uint64_t, std::size_t> index;
  for (const Block& block : blocks) {
    const float bottom = block.y + (block.galley ? block.galley->height() : 0.0f);
    for (const VerseStart& start : block.starts) {
      const std::uint64_t key = (static_cast<std::uint64_t>(block.column) << 32) | start.verse;
      auto [it, fresh] = index.try_emplace(key, anchors.size());
      if (!fresh) {
        VerseAnchor& a = anchors[it->second];
        a.bottom = std::max(a.bottom, bottom);
        continue;
      }
      const float top = block.y + (block.galley ? block.galley->cursor_rect(start.offset).min.y : 0.0f);
      anchors.push_back({block.column, start.verse, top, bottom, start.number});
    }
  }
  return anchors;
}

const VerseAnchor* ChapterLayout::verse_at_y(float y) const {
  // Anchors of all columns are in ascending top order; the search finds the
  // last one at or above y, then the nearest one of column 0 before it.
  auto first_of_column = std::find_if(anchors.begin(), anchors.end(), [](const VerseAnchor& a) { return a.column == 0; });
  if (first_of_column == anchors.end()) return nullptr;
  // With tops of 100, 140 and 200 in column 0, y = 150 finds 140, and y = 50 falls through to the
  // first anchor, 100.
  auto after = std::partition_point(anchors.begin(), anchors.end(), [y](const VerseAnchor& a) { return a.top <= y; });
  while (after != anchors.begin()) {
    --after;
    if (after->column == 0) return &*after;
  }
  return &*first_of_column;
}

namespace {

// A galley's characters by index, walked from row to row: a verse of a
// hostile length costs the rows passed, not its characters.
class RowWalk {
 public:
  explicit RowWalk(const text::Galley& g) : g_(g) {}
  // Character `c` (a row's line break is '\n'); none past the end.
  std::optional<char32_t> at(std::size_t c) {
    if (g_.rows.empty()) return std::nullopt;
    while (c < first_ && row_ > 0) first_ -= g_.rows[--row_].char_count();
    while (row_ + 1 < g_.rows.size() && first_ + g_.rows[row_].char_count() <= c) first_ += g_.rows[row_++].char_count();
    const text::Row& row = g_.rows[row_];
    const std::size_t k = c - first_;
    if (k < row.glyphs.size()) return row.glyphs[k].chr;
    if (k < row.char_count()) return U'\n';
    return std::nullopt;
  }

 private:
  const text::Galley& g_;
  // The current row and the index of its first character, kept between calls so that neighbouring
  // lookups are cheap.
  std::size_t row_ = 0, first_ = 0;
};

bool number_char(std::optional<char32_t> c) { return c && ((*c >= U'0' && *c <= U'9') || *c == U'\u2013'); }

}  // namespace

// Narrows a range to the verse's words, without an inline number in front or white space behind.
// "16–17" and a no-break space move the start by 6; a verse beginning "40 days" with a plain space
// keeps its digits. Without a galley, or past its end, the range is empty.
std::pair<std::size_t, std::size_t> Block::text_chars(std::size_t from, std::size_t to) const {
  const std::size_t stop = galley ? std::min(to, galley->char_count()) : from;
  if (from >= stop) return {from, from};
  RowWalk walk(*galley);
  std::size_t start = from;
  while (start < stop && number_char(walk.at(start))) ++start;
  if (start > from && start < stop && walk.at(start) == U'\u00A0') {
    ++start;
  } else {
    start = from;
  }
  std::size_t end = stop;
  while (end > start) {
    const std::optional<char32_t> c = walk.at(end - 1);
    if (!c || !unicode::is_white_space(*c)) break;
    --end;
  }
  return {start, end};
}

// Gives one run per row touched. With 10 glyphs and a line break in the first row, 8 to 14 takes
// its glyphs 8 and 9, then glyphs 0 to 2 of the next, which starts at index 11.
std::vector<RowRun> Block::char_runs(std::size_t from, std::size_t to) const {
  std::vector<RowRun> runs;
  if (!galley) return runs;
  std::size_t index = 0;
  for (const text::Row& row : galley->rows) {
    if (index >= to) break;
    const std::size_t n = row.glyphs.size();
    // Shared glyphs: the row's line break has none.
    const std::size_t a = std::max(from, index);
    const std::size_t b = std::min(to, index + n);
    if (a < b) {
      const text::Glyph& first = row.glyphs[a - index];
      const text::Glyph& last = row.glyphs[b - 1 - index];
      float baseline = 0;
      for (const text::Glyph& g : row.glyphs) baseline = std::max(baseline, g.y);
      runs.push_back({row.pos.x + first.x, row.pos.x + last.x + last.advance, row.pos.y + baseline});
    }
    // char_count() includes the line break, unlike the glyph list, so the index stays in step with
    // the text offsets.
    index += row.char_count();
  }
  return runs;
}

}  // namespace tolvane::reader::layout
