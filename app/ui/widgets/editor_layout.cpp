#include "app/ui/widgets/editor_layout.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

namespace tolvane::widgets {

namespace {

// A piece is whole paragraphs of at least this many bytes (the text's last
// may be shorter, and a longer paragraph is a piece of its own).
constexpr std::size_t PIECE = 4 * 1024;
// An edit that lays out more pieces than this (a paste, a wrap change)
// keeps none of their glyphs: the frame lays out what it shows.
constexpr std::size_t KEPT_AFTER_EDIT = 4;

bool same_wrap(const text::TextWrapping& a, const text::TextWrapping& b) {
  return a.max_width == b.max_width && a.max_rows == b.max_rows && a.break_anywhere == b.break_anywhere &&
         a.overflow_character == b.overflow_character;
}

bool same_job(const text::LayoutJob& a, const text::LayoutJob& b) {
  if (a.text.size() != b.text.size()) return false;  // a letter typed: told at once
  if (a.halign != b.halign || a.justify != b.justify || !same_wrap(a.wrap, b.wrap)) return false;
  if (a.sections.size() != b.sections.size()) return false;
  for (std::size_t i = 0; i < a.sections.size(); ++i) {
    const text::Section &x = a.sections[i], &y = b.sections[i];
    if (x.begin != y.begin || x.end != y.end || x.leading_space != y.leading_space || !(x.format == y.format))
      return false;
  }
  return a.text == b.text;
}

// Unlimited rows, left-aligned, sections one after another from the start
// to the end: each paragraph lays out alone (an empty one at the height its
// line break before gives), so the text can be laid out in pieces.
bool pieceable(const text::LayoutJob& job) {
  if (job.halign != text::Align::Min || job.justify || job.wrap.max_rows != std::numeric_limits<std::size_t>::max() ||
      job.sections.empty())
    return false;
  std::size_t at = 0;
  for (const text::Section& sec : job.sections) {
    if (sec.begin != at || sec.end < sec.begin) return false;
    at = sec.end;
  }
  return at >= job.text.size();
}

// The sections of `job` over bytes [begin, end), cut to them and counted
// from `begin`.
std::vector<text::Section> sections_in(const text::LayoutJob& job, std::size_t begin, std::size_t end) {
  std::vector<text::Section> out;
  auto it = std::upper_bound(job.sections.begin(), job.sections.end(), begin,
                             [](std::size_t b, const text::Section& sec) { return b < sec.end; });
  for (; it != job.sections.end() && it->begin < end; ++it) {
    text::Section sec = *it;
    if (sec.begin < begin) sec.leading_space = 0;  // given where it began
    sec.begin = std::max(sec.begin, begin) - begin;
    sec.end = std::min(sec.end, end) - begin;
    out.push_back(std::move(sec));
  }
  return out;
}

bool same_sections(const std::vector<text::Section>& a, const std::vector<text::Section>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].begin != b[i].begin || a[i].end != b[i].end || a[i].leading_space != b[i].leading_space ||
        !(a[i].format == b[i].format))
      return false;
  return true;
}

std::size_t chars_in(std::string_view s) {
  std::size_t n = 0;
  for (const char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// The byte after `chars` characters of `s` (its end when it has fewer).
std::size_t bytes_of(std::string_view s, std::size_t chars) {
  std::size_t i = 0;
  for (; i < s.size(); ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && chars-- == 0) break;
  return i;
}

float bottom_of(const text::Galley& g) { return g.rows.empty() ? 0 : g.rect.max.y; }

}  // namespace

std::pair<std::size_t, std::size_t> common_ends(std::string_view a, std::string_view b) {
  // Compared a block at a time first: the texts may be long.
  constexpr std::size_t BLOCK = 256;
  const std::size_t shorter = std::min(a.size(), b.size());
  std::size_t prefix = 0;
  while (prefix + BLOCK <= shorter && std::memcmp(a.data() + prefix, b.data() + prefix, BLOCK) == 0) prefix += BLOCK;
  while (prefix < shorter && a[prefix] == b[prefix]) ++prefix;
  std::size_t suffix = 0;
  while (suffix + BLOCK <= shorter - prefix &&
         std::memcmp(a.data() + a.size() - suffix - BLOCK, b.data() + b.size() - suffix - BLOCK, BLOCK) == 0)
    suffix += BLOCK;
  while (suffix < shorter - prefix && a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix]) ++suffix;
  return {prefix, suffix};
}

void EditorLayout::update(text::Fonts& fonts, std::shared_ptr<const text::LayoutJob> job) {
  fonts_ = &fonts;
  if (job_ && (job_ == job || same_job(*job_, *job))) return;
  if (pieceable(*job) && job->text.size() >= LAID_OUT_WHOLE) {
    if (mend(job)) return;
    lay_out_pieces(std::move(job));
  } else {
    lay_out_whole(*job);
  }
}

void EditorLayout::lay_out_whole(const text::LayoutJob& job) {
  // A short text (or one laid out whole for its wrapping): copied.
  auto g = std::make_shared<text::Galley>(fonts_->layout(job));
  job_ = g->job;
  Piece p;
  p.end = job_->text.size();
  p.chars = g->char_count();
  p.height = bottom_of(*g);
  p.galley = std::move(g);
  pieces_.assign(1, std::move(p));
  whole_ = true;
}

void EditorLayout::lay_out_pieces(std::shared_ptr<const text::LayoutJob> job) {
  job_ = std::move(job);
  whole_ = false;
  pieces_.clear();
  pieces_ = cut(0, job_->text.size(), 0, 0, false);
}

text::Galley EditorLayout::lay_out_piece(std::size_t begin, std::size_t end) const {
  const std::string_view text = job_->text;
  text::LayoutJob piece;
  piece.text = std::string(text.substr(begin, end - begin));
  piece.sections = sections_in(*job_, begin, end);
  piece.wrap = job_->wrap;
  text::Galley g = fonts_->layout(std::move(piece));
  // A piece's closing line break opens an empty row; the next piece starts
  // there, so only the text's last piece keeps it.
  if (end < text.size() && !g.rows.empty() && g.rows.back().glyphs.empty() && !g.rows.back().ends_with_newline) {
    g.rows.pop_back();
    g.recompute_bounds();
  }
  return g;
}

std::vector<EditorLayout::Piece> EditorLayout::cut(std::size_t begin, std::size_t end, std::size_t first_char,
                                                   float top, bool keep) const {
  const std::string_view text = std::string_view(job_->text).substr(0, end);
  std::vector<Piece> out;
  if (begin >= end) return out;
  for (std::size_t p = begin; p < end;) {
    std::size_t q = end;
    if (end - p > PIECE) {
      // Cut before a paragraph with text: an empty one's height is its
      // line break before's.
      std::size_t nl = text.find('\n', p + PIECE - 1);
      while (nl != std::string_view::npos && nl + 1 < end && text[nl + 1] == '\n') nl = text.find('\n', nl + 1);
      if (nl != std::string_view::npos && nl + 1 < end) q = nl + 1;
    }
    Piece piece;
    piece.begin = p;
    piece.end = q;
    piece.first_char = first_char;
    piece.chars = chars_in(text.substr(p, q - p));
    piece.top = top;
    auto g = std::make_shared<text::Galley>(lay_out_piece(p, q));
    piece.height = bottom_of(*g);
    if (keep) {
      piece.galley = std::move(g);
      piece.used = true;
    }
    first_char += piece.chars;
    top += piece.height;
    out.push_back(std::move(piece));
    p = q;
  }
  return out;
}

// Lays out again only the pieces whose text or sections differ between the
// last job and this one, moving the pieces after them; false where the last
// layout was not in pieces of the same wrapping.
bool EditorLayout::mend(std::shared_ptr<const text::LayoutJob>& job) {
  if (whole_ || !job_ || pieces_.empty() || !same_wrap(job_->wrap, job->wrap)) return false;
  const std::shared_ptr<const text::LayoutJob> old = std::exchange(job_, std::move(job));
  const std::string_view old_text = old->text, text = job_->text;
  const auto [prefix, suffix] = common_ends(old_text, text);
  const std::size_t old_end = old_text.size() - suffix;
  const bool text_changed = prefix != old_text.size() || old_text.size() != text.size();
  const std::size_t grown = text.size() - old_text.size();  // wraps round when the text shrank

  // The pieces the text changed in: from the one before the change (its
  // line break may be what changed) to the one holding the first byte
  // after it, so that both ends stay where paragraphs with text begin.
  auto holding = [&](std::size_t byte) {
    const auto it = std::upper_bound(pieces_.begin(), pieces_.end(), byte,
                                     [](std::size_t b, const Piece& p) { return b < p.begin; });
    return static_cast<std::size_t>(it - pieces_.begin()) - 1;
  };
  std::size_t a = pieces_.size(), b = pieces_.size();
  if (text_changed) {
    a = holding(std::max<std::size_t>(prefix, 1) - 1);
    b = holding(std::min(old_end, old_text.size() - 1));
  }
  // Pieces after the change moved by the bytes it added.
  auto moved = [&](std::size_t i) { return text_changed && i > b; };
  std::vector<bool> dirty(pieces_.size());
  for (std::size_t i = 0; i < pieces_.size(); ++i) {
    const Piece& p = pieces_[i];
    const std::size_t shift = moved(i) ? grown : 0;
    dirty[i] = (text_changed && i >= a && i <= b) ||
               !same_sections(sections_in(*old, p.begin, p.end), sections_in(*job_, p.begin + shift, p.end + shift));
  }
  std::vector<Piece> out;
  out.reserve(pieces_.size() + 4);
  std::size_t chars = 0;
  float top = 0;
  for (std::size_t i = 0; i < pieces_.size();) {
    if (!dirty[i]) {
      Piece p = std::move(pieces_[i]);
      if (moved(i)) {
        p.begin += grown;
        p.end += grown;
      }
      p.first_char = chars;
      p.top = top;
      chars += p.chars;
      top += p.height;
      out.push_back(std::move(p));
      ++i;
      continue;
    }
    // A run of changed pieces, laid out again in the new text.
    std::size_t j = i;
    while (j + 1 < pieces_.size() && dirty[j + 1]) ++j;
    const std::size_t start = pieces_[i].begin + (moved(i) ? grown : 0);
    const std::size_t end = pieces_[j].end + (moved(j) || (text_changed && j == b) ? grown : 0);
    // The pieces an edit touches are near the caret: the frame will show them.
    const bool keep = end - start <= KEPT_AFTER_EDIT * PIECE;
    for (Piece& p : cut(start, end, chars, top, keep)) {
      chars += p.chars;
      top += p.height;
      out.push_back(std::move(p));
    }
    i = j + 1;
  }
  pieces_ = std::move(out);
  return true;
}

bool EditorLayout::empty() const {
  if (pieces_.empty()) return true;
  return whole_ ? pieces_[0].galley->rows.empty() : false;
}

float EditorLayout::top() const {
  if (empty()) return 0;
  return whole_ ? pieces_[0].galley->rows.front().pos.y : pieces_[0].top;
}

float EditorLayout::bottom() const {
  if (empty()) return 0;
  return pieces_.back().top + pieces_.back().height;
}

std::size_t EditorLayout::char_count() const {
  return pieces_.empty() ? 0 : pieces_.back().first_char + pieces_.back().chars;
}

EditorLayout::Piece& EditorLayout::piece_of_char(std::size_t c) {
  const auto it = std::upper_bound(pieces_.begin(), pieces_.end(), c,
                                   [](std::size_t x, const Piece& p) { return x < p.first_char; });
  return it == pieces_.begin() ? pieces_.front() : *(it - 1);
}

EditorLayout::Piece& EditorLayout::piece_at_y(float y) {
  // The first piece reaching below y, else the last.
  const auto it = std::upper_bound(pieces_.begin(), pieces_.end(), y,
                                   [](float v, const Piece& p) { return v < p.top + p.height; });
  return it == pieces_.end() ? pieces_.back() : *it;
}

const text::Galley& EditorLayout::laid(Piece& p) {
  if (!p.galley) p.galley = std::make_shared<text::Galley>(lay_out_piece(p.begin, p.end));
  p.used = true;
  return *p.galley;
}

text::Rect EditorLayout::cursor_rect(std::size_t c) {
  if (pieces_.empty()) return {{0, 0}, {0, 0}};
  Piece& p = piece_of_char(c);
  const text::Rect r = laid(p).cursor_rect(c - p.first_char);
  return {{r.min.x, r.min.y + p.top}, {r.max.x, r.max.y + p.top}};
}

std::size_t EditorLayout::char_at(text::Vec2 pos) {
  if (pieces_.empty()) return 0;
  Piece& p = piece_at_y(pos.y);
  return p.first_char + laid(p).char_at({pos.x, pos.y - p.top});
}

std::pair<std::size_t, std::size_t> EditorLayout::row_span(std::size_t c) {
  if (pieces_.empty()) return {0, 0};
  Piece& p = piece_of_char(c);
  const text::Galley& g = laid(p);
  std::size_t start = p.first_char;
  for (std::size_t i = 0; i < g.rows.size(); ++i) {
    const std::size_t n = g.rows[i].char_count();
    if (c < start + n || i + 1 == g.rows.size()) return {start, start + g.rows[i].glyphs.size()};
    start += n;
  }
  return {p.first_char, p.first_char};
}

text::Rect EditorLayout::caret_rect(std::size_t c, float row_height) {
  if (empty()) return {{0, 0}, {0, row_height}};
  const std::string_view text = job_->text;
  if (!text.empty() && text.back() == '\n' && c >= char_count()) {
    Piece& last = pieces_.back();
    const text::Galley& g = laid(last);
    if (!g.rows.empty() && g.rows.back().ends_with_newline) {
      const text::Row& row = g.rows.back();
      const float h = row.height > 0 ? row.height : row_height;
      const float y = last.top + row.pos.y + row.height;
      return {{0, y}, {0, y + h}};
    }
  }
  return cursor_rect(c);
}

std::size_t EditorLayout::char_of_byte(std::size_t byte) const {
  if (pieces_.empty()) return 0;
  const std::string_view text = job_->text;
  byte = std::min(byte, text.size());
  const auto it = std::upper_bound(pieces_.begin(), pieces_.end(), byte,
                                   [](std::size_t b, const Piece& p) { return b < p.begin; });
  const Piece& p = it == pieces_.begin() ? pieces_.front() : *(it - 1);
  return p.first_char + chars_in(text.substr(p.begin, byte - p.begin));
}

std::size_t EditorLayout::byte_of_char(std::size_t chars) const {
  if (pieces_.empty()) return 0;
  const auto it = std::upper_bound(pieces_.begin(), pieces_.end(), chars,
                                   [](std::size_t x, const Piece& p) { return x < p.first_char; });
  const Piece& p = it == pieces_.begin() ? pieces_.front() : *(it - 1);
  const std::string_view text = job_->text;
  return p.begin + bytes_of(text.substr(p.begin), chars - p.first_char);
}

void EditorLayout::each_in(float y0, float y1, const std::function<void(const Slice&)>& f) {
  if (empty()) return;
  if (whole_) {
    f({&laid(pieces_[0]), 0, 0});
    return;
  }
  const auto from = std::upper_bound(pieces_.begin(), pieces_.end(), y0,
                                     [](float v, const Piece& p) { return v < p.top + p.height; });
  for (auto p = from; p != pieces_.end() && p->top <= y1; ++p) f({&laid(*p), p->top, p->first_char});
}

void EditorLayout::trim() {
  if (whole_) return;
  for (Piece& p : pieces_) {
    if (!p.used) p.galley.reset();
    p.used = false;
  }
}

std::size_t EditorLayout::held_chars() const {
  std::size_t n = 0;
  for (const Piece& p : pieces_)
    if (p.galley) n += p.chars;
  return n;
}

}  // namespace tolvane::widgets
