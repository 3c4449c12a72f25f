#pragma once
// The multi-line editor's layout, kept between frames.
//
// A short text, or one in several formats, is one galley, laid out again
// when its job changes. A long text in one format is laid out in pieces of
// whole paragraphs: each piece's place and height are kept, its glyphs only
// while the frame uses them (the rows in view, the caret's), so what a long
// note holds follows the view, not the text, and an edit lays out again only
// the pieces it touched.

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "app/ui/text.h"

namespace tolvane::widgets {

// Texts shorter than this are laid out whole each time: it costs less than
// a frame's budget.
inline constexpr std::size_t LAID_OUT_WHOLE = 16 * 1024;

// The lengths of the longest common start and end of `a` and `b` that do
// not overlap in the shorter: what lies between is what an edit changed.
std::pair<std::size_t, std::size_t> common_ends(std::string_view a, std::string_view b);

class EditorLayout {
 public:
  // Lays out `job` (the editor's text: one character per glyph, as the
  // layouter promises), keeping what is the same as the last job's.
  void update(text::Fonts& fonts, std::shared_ptr<const text::LayoutJob> job);
  void update(text::Fonts& fonts, text::LayoutJob job) {
    update(fonts, std::make_shared<const text::LayoutJob>(std::move(job)));
  }

  bool empty() const;      // no rows
  float top() const;       // of the first row
  float bottom() const;    // of the last row
  std::size_t char_count() const;

  // As a galley of the whole text answers them, in the text's coordinates.
  text::Rect cursor_rect(std::size_t char_index);
  std::size_t char_at(text::Vec2 pos);
  // The first character of the row holding character `c`, and its end (the
  // character before its line break, or its last).
  std::pair<std::size_t, std::size_t> row_span(std::size_t c);
  // Where the caret before character `c` stands: a text ending in a line
  // break puts its end at the start of a new row, `row_height` high.
  text::Rect caret_rect(std::size_t c, float row_height);

  // Byte offset ↔ character index in the laid-out text.
  std::size_t char_of_byte(std::size_t byte) const;
  std::size_t byte_of_char(std::size_t chars) const;

  // The laid-out rows that reach into [y0, y1]: each galley with the y its
  // rows are placed from and the index of its first character.
  struct Slice {
    const text::Galley* galley;
    float top;
    std::size_t first_char;
  };
  void each_in(float y0, float y1, const std::function<void(const Slice&)>& f);

  // Lets go of the glyphs of the pieces nothing asked for since the last
  // call; a layout in one galley keeps it.
  void trim();

  // Characters whose glyphs are held now, and whether the text is in pieces.
  std::size_t held_chars() const;
  bool in_pieces() const { return pieces_.size() > 1 || (!pieces_.empty() && !whole_); }

 private:
  struct Piece {
    std::size_t begin = 0, end = 0;  // bytes of the text, whole paragraphs
    std::size_t first_char = 0, chars = 0;
    float top = 0, height = 0;
    std::shared_ptr<text::Galley> galley;  // none while let go
    bool used = false;
  };

  Piece& piece_of_char(std::size_t c);
  Piece& piece_at_y(float y);
  const text::Galley& laid(Piece& p);
  text::Galley lay_out_piece(std::size_t begin, std::size_t end) const;
  void lay_out_whole(const text::LayoutJob& job);
  void lay_out_pieces(std::shared_ptr<const text::LayoutJob> job);
  bool mend(std::shared_ptr<const text::LayoutJob>& job);
  std::vector<Piece> cut(std::size_t begin, std::size_t end, std::size_t first_char, float top, bool keep) const;

  text::Fonts* fonts_ = nullptr;
  std::shared_ptr<const text::LayoutJob> job_;
  std::vector<Piece> pieces_;
  bool whole_ = true;  // one piece: the whole job
};

}  // namespace tolvane::widgets
