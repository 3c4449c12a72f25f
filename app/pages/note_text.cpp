/*
 * Handles a note's text as it is edited, stored, counted and drawn. Stored text marks list items
 * with "- " or "* "; the display form shows a bullet instead, and the line, emphasis and layout
 * functions work on that form. Selections count characters while string positions are bytes, so
 * the editing functions convert before they cut. NoteFacts keeps word counts and passages per
 * block of lines: `reset` builds them, and `update` then redoes just the blocks around an edit.
 * The layout keeps every character of the text, hiding markers by size and colour, so positions in
 * the two agree.
 */
#include "app/pages/note_text.h"

#include <algorithm>
#include <iterator>

#include "core/unicode.h"

namespace tolvane::pages::notes {
namespace {

// Two characters but four bytes. "- " is two characters as well, so changing between the forms
// leaves character positions where they were.
constexpr std::string_view BULLET = "\u2022 ";

// One line more than there are breaks: "a\n" gives "a" and an empty line, and an empty text gives
// one empty line. The lines are views into `text`.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      out.push_back(text.substr(start));
      return out;
    }
    out.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
}

// Puts a break between lines and none after the last, so a text keeps exactly the breaks it had, a
// trailing one included.
template <class F>
std::string map_lines(std::string_view text, F&& f) {
  std::string out;
  out.reserve(text.size() + 8);
  bool first = true;
  for (std::string_view line : split_lines(text)) {
    if (!first) out += '\n';
    first = false;
    f(line, out);
  }
  return out;
}

// Byte offset of character `index` (the end when past it).
std::size_t byte_at(std::string_view s, std::size_t index) {
  std::size_t i = 0;
  for (std::size_t n = 0; n < index && i < s.size(); ++n) unicode::next_char(s, i);
  return i;
}

text::TextFormat fmt_of(std::string_view family, float size, float line_height, text::Colour colour) {
  text::TextFormat f;
  f.font = {std::string(family), size};
  f.line_height = line_height;
  f.colour = colour;
  f.valign = text::Align::Max;
  return f;
}

}  // namespace

// "- milk\n* eggs" becomes "• milk\n• eggs". Only a marker at the very start of a line counts; an
// indented one stays as typed.
std::string display_text(std::string_view stored) {
  return map_lines(stored, [](std::string_view line, std::string& out) {
    if (line.size() >= 2 && (line.starts_with("- ") || line.starts_with("* "))) {
      out += BULLET;
      out += line.substr(2);
    } else {
      out += line;
    }
  });
}

// Converts only the lines that [begin, end] touches and returns the whole text, or nothing when
// they are already in display form. In "a\n- b\nc" with both at 4, the line is bytes 2 to 5 and
// only "- b" changes.
std::optional<std::string> display_text_around(std::string_view text, std::size_t begin, std::size_t end) {
  end = std::min(end, text.size());
  begin = std::min(begin, end);
  // The search starts one byte before `begin`, so a break right at `begin` ends its line and
  // doesn't start it. At 0 there is nothing before, and subtracting would wrap.
  const std::size_t nl = begin == 0 ? std::string_view::npos : text.rfind('\n', begin - 1);
  const std::size_t a = nl == std::string_view::npos ? 0 : nl + 1;
  const std::size_t b = std::min(text.find('\n', end), text.size());
  const std::string_view lines = text.substr(a, b - a);
  std::string formed = display_text(lines);
  if (formed == lines) return std::nullopt;
  std::string out;
  out.reserve(text.size() - lines.size() + formed.size());
  out.append(text.substr(0, a));
  out += formed;
  out.append(text.substr(b));
  return out;
}

// Every bullet is written as "- ", so an item first stored with "* " comes back with "- ".
std::string stored_text(std::string_view display) {
  return map_lines(display, [](std::string_view line, std::string& out) {
    if (line.starts_with(BULLET)) {
      out += "- ";
      out += line.substr(BULLET.size());
    } else {
      out += line;
    }
  });
}

// The second value is the marker's length in bytes: 3 for "## Title", 4 for a bullet. It expects
// the display form, so a line starting with "- " is plain. So is one with four or more hashes.
std::pair<LineKind, std::size_t> line_kind(std::string_view line) {
  if (line.starts_with("### ")) return {LineKind::Heading, 4};
  if (line.starts_with("## ")) return {LineKind::Heading, 3};
  if (line.starts_with("# ")) return {LineKind::Heading, 2};
  if (line.starts_with(BULLET)) return {LineKind::Bullet, BULLET.size()};
  if (line.starts_with("> ")) return {LineKind::Quote, 2};
  return {LineKind::Plain, 0};
}

// Bold and italic stretches as byte ranges in `line`. In "a **b** *c*" the bold has its markers at
// 2 to 4 and 5 to 7, the italic at 8 to 9 and 10 to 11. The scan goes on after each closing
// marker, so the spans are in order and never overlap, which note_job needs to copy the text
// between them.
std::vector<Span> spans(std::string_view line) {
  std::vector<Span> out;
  std::size_t p = 0;
  while (p < line.size()) {
    if (line[p] != '*') {
      p = std::min(line.find('*', p), line.size());  // a long line is mostly without
      continue;
    }
    if (p + 1 < line.size() && line[p + 1] == '*') {
      const std::size_t close = line.find("**", p + 2);
      // Bold needs some text inside, so "****" gives no span.
      if (close != std::string_view::npos && close > p + 2) {
        out.push_back({{p, p + 2}, {close, close + 2}, {p + 2, close}, true, false});
        p = close + 2;
      } else {
        // Moves on by one star and not two, so the second may still open an italic: "**a*" gives
        // an italic "a".
        ++p;
      }
      continue;
    }
    const std::size_t close = line.find('*', p + 1);
    if (close != std::string_view::npos) {
      out.push_back({{p, p + 1}, {close, close + 1}, {p + 1, close}, false, true});
      p = close + 1;
    } else {
      ++p;
    }
  }
  return out;
}

// Removes the marker if the line has it, swaps it for one of the other markers, or else puts it in
// front. `line_start` is a character position and must be the start of a line.
std::pair<std::string, Selection> toggle_line_prefix(std::string_view text, std::size_t line_start,
                                                     Selection selection, std::string_view marker) {
  const std::size_t lb = byte_at(text, line_start);
  std::size_t le = text.find('\n', lb);
  if (le == std::string_view::npos) le = text.size();
  const std::string_view line = text.substr(lb, le - lb);
  const auto m = static_cast<std::ptrdiff_t>(unicode::char_count(marker));
  std::string new_line;
  std::ptrdiff_t delta = 0;
  if (line.starts_with(marker)) {
    new_line = line.substr(marker.size());
    delta = -m;
  } else if (line.starts_with("# ") || line.starts_with(BULLET) || line.starts_with("> ")) {
    const std::size_t old = line.starts_with(BULLET) ? BULLET.size() : 2;
    new_line = std::string(marker) + std::string(line.substr(old));
    // Each marker replaced here is two characters long, the bullet too, although it is four bytes.
    delta = m - 2;
  } else {
    new_line = std::string(marker) + std::string(line);
    delta = m;
  }
  std::string out(text.substr(0, lb));
  out += new_line;
  out += text.substr(le);
  auto move = [&](std::size_t at) {
    const std::ptrdiff_t moved = static_cast<std::ptrdiff_t>(at) + delta;
    // Keeps the selection from sliding into the line before: with the caret at 1 in the first
    // line, taking away "# " would give -1 and ends at 0.
    return static_cast<std::size_t>(std::max(moved, static_cast<std::ptrdiff_t>(line_start)));
  };
  return {std::move(out), {move(selection.first), move(selection.second)}};
}

// Takes the markers away when they stand directly on both sides of the selection, else adds them.
// Wrapping the "b" of "a b" in "**" gives "a **b**" and moves the selection from 2..3 to 4..5,
// still on the "b". The selection's first position mustn't lie after its second.
std::pair<std::string, Selection> toggle_wrap(std::string_view text, Selection selection, std::string_view marker) {
  const std::size_t sb = byte_at(text, selection.first), eb = byte_at(text, selection.second);
  const std::string_view before = text.substr(0, sb), mid = text.substr(sb, eb - sb), after = text.substr(eb);
  const std::size_t m = unicode::char_count(marker);
  if (before.ends_with(marker) && after.starts_with(marker) && selection.first >= m) {
    std::string out(before.substr(0, before.size() - marker.size()));
    out += mid;
    out += after.substr(marker.size());
    return {std::move(out), {selection.first - m, selection.second - m}};
  }
  std::string out(before);
  out += marker;
  out += mid;
  out += marker;
  out += after;
  return {std::move(out), {selection.first + m, selection.second + m}};
}

// One line of running text: "# Grace\n\n- by **faith**" becomes "Grace by faith". It expects the
// stored form, as the bullet isn't among the leading characters it strips.
std::string plain_preview(std::string_view stored) {
  std::vector<std::string_view> lines = split_lines(stored);
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  std::string out;
  for (std::string_view line : lines) {
    const std::size_t lead = line.find_first_not_of(" #*->");
    std::string rest(lead == std::string_view::npos ? std::string_view{} : line.substr(lead));
    for (std::size_t at; (at = rest.find("**")) != std::string::npos;) rest.erase(at, 2);
    std::erase(rest, '*');
    // A line made only of markers, such as "---", is dropped before the space is added, so it
    // leaves no double gap.
    if (unicode::trim(rest).empty()) continue;
    if (!out.empty()) out += ' ';
    out += rest;
  }
  return out;
}

// Counts runs between white space that hold at least one letter or digit: "well-known" is one
// word, and the dash in "a - b" is none.
std::size_t word_count(std::string_view text) {
  std::size_t count = 0;
  bool in_word = false, counted = false;
  for (std::size_t i = 0; i < text.size();) {
    const char32_t c = unicode::next_char(text, i);
    if (unicode::is_white_space(c)) {
      in_word = false;
      continue;
    }
    if (!in_word) {
      in_word = true;
      counted = false;
    }
    if (!counted && unicode::is_alphanumeric(c)) {
      ++count;
      counted = true;
    }
  }
  return count;
}

std::vector<reference::Reference> mentioned(std::string_view text) {
  std::vector<reference::Reference> out;
  for (const auto& found : reference::find_all(text))
    if (std::find(out.begin(), out.end(), found.reference) == out.end()) out.push_back(found.reference);
  return out;
}

namespace {

// A block is whole lines of at least this many bytes (the text's last may
// be shorter), cut only where find_all's passages end with it.
constexpr std::size_t FACT_BLOCK = 4 * 1024;

// Whether [begin, end) may be a block: whole lines (it ends with a line
// break or the text) that searching for passages may take apart from what
// follows. The display form's bullet is not ASCII, which the search's test
// does not take, so what holds for this form holds for the stored one.
bool whole_block(std::string_view text, std::size_t begin, std::size_t end) {
  if (end < text.size() && (end == begin || text[end - 1] != '\n')) return false;
  return end == text.size() || reference::closes_references(text.substr(begin, end - begin));
}

}  // namespace

// Splits [begin, end) into adjoining blocks and works out the facts of each. Where no break
// qualifies, a block simply runs on to `end`. An empty range gives no blocks.
std::vector<NoteFacts::Block> NoteFacts::cut(std::string_view text, std::size_t begin, std::size_t end) const {
  std::vector<Block> out;
  for (std::size_t p = begin; p < end;) {
    // The first line break far enough on after which the block may end.
    std::size_t q = end;
    // Starting at p + 4095 makes the block at least 4096 bytes long with its break included.
    for (std::size_t nl = text.find('\n', p + FACT_BLOCK - 1); nl != std::string_view::npos && nl + 1 < end;
         nl = text.find('\n', nl + 1))
      if (whole_block(text, p, nl + 1)) {
        q = nl + 1;
        break;
      }
    const std::string stored = stored_text(text.substr(p, q - p));
    Block b;
    b.begin = p;
    b.end = q;
    b.words = word_count(stored);
    // Repeats are kept here; they are dropped when the blocks are put together in mentioned().
    for (const auto& found : reference::find_all(stored)) b.found.push_back(found.reference);
    out.push_back(std::move(b));
    p = q;
  }
  return out;
}

void NoteFacts::reset(std::string_view text) {
  blocks_ = cut(text, 0, text.size());
  size_ = text.size();
}

// `text` is the note after the edit; `front` and `back` are how many bytes at its start and end
// are unchanged. With blocks starting at 0, 4100 and 8300 in 10,000 bytes, five bytes typed at
// 5000 give 5000 and 5000: the middle block is redone and the last one moves to 8305.
void NoteFacts::update(std::string_view text, std::size_t front, std::size_t back) {
  const std::size_t shorter = std::min(size_, text.size());
  // Counts that overlap or exceed either text can't describe an edit, so everything is rebuilt.
  // `front` is tested first so that the subtraction can't wrap.
  if (blocks_.empty() || front > shorter || back > shorter - front) {
    reset(text);
    return;
  }
  // The blocks the edit touched: from the one holding its first byte to the
  // one holding its last (in the text before it).
  const std::size_t old_end = size_ - back;
  auto holding = [&](std::size_t byte) {
    const auto it = std::upper_bound(blocks_.begin(), blocks_.end(), byte,
                                     [](std::size_t b, const Block& k) { return b < k.begin; });
    // The first block starts at 0, so the search always lands past it and subtracting 1 is in
    // range.
    return static_cast<std::size_t>(it - blocks_.begin()) - 1;
  };
  // Text added at the very end has `front` equal to the old size, which no block holds; it counts
  // towards the last one.
  std::size_t a = holding(std::min(front, size_ - 1));
  std::size_t b = old_end > front ? holding(old_end - 1) : a;
  // Blocks after them only move. The last one's end is a place to cut only
  // if the edit left it one, else the next block joins.
  const auto moved = [&](std::size_t old) { return old + text.size() - size_; };  // wraps round when it shrank
  while (b + 1 < blocks_.size() && !whole_block(text, blocks_[a].begin, moved(blocks_[b].end))) ++b;
  const std::vector<Block> redone = cut(text, blocks_[a].begin, moved(blocks_[b].end));
  std::vector<Block> out;
  out.reserve(blocks_.size() + redone.size());
  std::move(blocks_.begin(), blocks_.begin() + static_cast<std::ptrdiff_t>(a), std::back_inserter(out));
  out.insert(out.end(), redone.begin(), redone.end());
  for (std::size_t i = b + 1; i < blocks_.size(); ++i) {
    Block k = std::move(blocks_[i]);
    k.begin = moved(k.begin);
    k.end = moved(k.end);
    out.push_back(std::move(k));
  }
  blocks_ = std::move(out);
  // Set only now, because `moved` takes `size_` as the length before the edit.
  size_ = text.size();
}

// Blocks end at a line break or the end of the text, so no word is split between two and the sums
// add up.
std::size_t NoteFacts::words() const {
  std::size_t n = 0;
  for (const Block& b : blocks_) n += b.words;
  return n;
}

std::vector<reference::Reference> NoteFacts::mentioned() const {
  std::vector<reference::Reference> out;
  for (const Block& b : blocks_)
    for (const reference::Reference& r : b.found)
      if (std::find(out.begin(), out.end(), r) == out.end()) out.push_back(r);
  return out;
}

// How much lower the italic serif's baseline sits than the normal font's in a line of the same
// height, measured by laying out one letter in each. Baselines at 18.5 and 17 give 1.5, and italic
// text then gets a line height of 25.5.
float format_offset(text::Fonts& fonts) {
  auto first_baseline = [&](std::string_view family) {
    text::LayoutJob job;
    job.append("H", 0, fmt_of(family, 15, 24, text::PLACEHOLDER));
    const text::Galley g = fonts.layout(std::move(job));
    return g.rows.empty() || g.rows[0].glyphs.empty() ? 0.0f : g.rows[0].pos.y + g.rows[0].glyphs[0].y;
  };
  return first_baseline("serif-italic") - first_baseline("ui");
}

// Away from the cursor's line the marker is tiny and transparent but still part of the job.
// Leaving it out would shift every later position against the text.
void append_marker(text::LayoutJob& job, std::string_view marker, const text::TextFormat& line_format,
                   bool cursor_line, const theme::Palette& palette) {
  if (cursor_line) {
    text::TextFormat f = line_format;
    f.colour = palette.ink_3;
    job.append(marker, 0, f);
  } else {
    job.append(marker, 0, fmt_of("ui", 0.5f, 24, text::Colour{0, 0, 0, 0}));
  }
}

text::LayoutJob note_job(text::Fonts& fonts, std::string_view text, float wrap_width,
                         std::optional<std::size_t> cursor_line, const theme::Palette& palette) {
  const float delta = format_offset(fonts);
  const text::TextFormat base = fmt_of("ui", 15, 24, palette.ink);
  const text::TextFormat heading = fmt_of("ui-semibold", 17, 24, palette.ink);
  const text::TextFormat quote = fmt_of("serif-italic", 15, 24 + delta, palette.ink_2);
  const text::TextFormat bullet = fmt_of("ui", 15, 24, palette.ink_3);
  const text::TextFormat empty = fmt_of("ui", 0.5f, 8, text::Colour{0, 0, 0, 0});

  text::LayoutJob job;
  job.wrap.max_width = std::max(wrap_width, 1.0f);
  const std::vector<std::string_view> lines = split_lines(text);
  // A line break opens the row after it at its own format's height, so the
  // break before a blank line (not the text's last) takes the blank format.
  auto break_format = [&](std::size_t n, const text::TextFormat& line_format) -> const text::TextFormat& {
    // In "a\n\nb" the break after "a" opens the blank line, so that row is 8 high. In "a\n" the
    // blank line is the last and keeps the full height.
    if (n + 2 < lines.size() && lines[n + 1].empty()) return empty;
    return lines[n].empty() && n + 2 < lines.size() ? empty : line_format;
  };
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const std::string_view line = lines[n];
    const bool last = n + 1 == lines.size();
    const bool cursor = cursor_line && *cursor_line == n;
    if (line.empty()) {
      if (!last) job.append("\n", 0, break_format(n, base));
      continue;
    }
    const auto [kind, marker] = line_kind(line);
    text::TextFormat format = base;
    switch (kind) {
      case LineKind::Heading:
        append_marker(job, line.substr(0, marker), heading, cursor, palette);
        format = heading;
        break;
      case LineKind::Quote:
        append_marker(job, line.substr(0, marker), base, cursor, palette);
        format = quote;
        break;
      case LineKind::Bullet:
        // Unlike the other markers a bullet is visible on every line, wherever the cursor is.
        job.append(line.substr(0, marker), 0, bullet);
        break;
      case LineKind::Plain:
        break;
    }
    const std::string_view rest = line.substr(marker);
    std::size_t at = 0;
    // The spans are measured from the end of the line's marker, so all the cuts below are made in
    // `rest`, and `at` is where the last span ended.
    for (const Span& s : spans(rest)) {
      if (s.open.start > at) job.append(rest.substr(at, s.open.start - at), 0, format);
      append_marker(job, rest.substr(s.open.start, s.open.end - s.open.start), format, cursor, palette);
      text::TextFormat emphasis = format;
      if (s.italic) {
        emphasis.font = {"serif-italic", 15};
        emphasis.line_height = 24 + delta;
      } else {
        // Only the family changes, so bold text in a heading keeps the heading's size.
        emphasis.font.family = "ui-bold";
      }
      job.append(rest.substr(s.text.start, s.text.end - s.text.start), 0, emphasis);
      append_marker(job, rest.substr(s.close.start, s.close.end - s.close.start), format, cursor, palette);
      at = s.close.end;
    }
    if (at < rest.size()) job.append(rest.substr(at), 0, format);
    if (!last) job.append("\n", 0, break_format(n, format));
  }
  return job;
}

text::GalleyRef render_note_text(text::Fonts& fonts, std::string_view text, float wrap_width,
                                 std::optional<std::size_t> cursor_line, const theme::Palette& palette) {
  return fonts.layout_shared(note_job(fonts, text, wrap_width, cursor_line, palette));
}

}  // namespace tolvane::pages::notes
