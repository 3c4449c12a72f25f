#pragma once
// A verse note's text: the stored form (what the store, exports and other
// devices see) and the display form the editor holds, the emphasis spans,
// the editor's styled layout, the toolbar's two editing operations, the
// one-line preview, the word count and the passages a note mentions.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/ui/text.h"
#include "app/ui/theme.h"
#include "core/scripture/reference.h"

namespace tolvane::pages::notes {

// Bullets "- " and "* " become "• "; nothing else changes.
std::string display_text(std::string_view stored);
// Bullets "• " become "- ".
std::string stored_text(std::string_view display);
// The display form of a text in that form but for bytes [begin, end): the
// lines those touch are formed again. None when they are in it already.
std::optional<std::string> display_text_around(std::string_view text, std::size_t begin, std::size_t end);

enum class LineKind : std::uint8_t { Plain, Heading, Bullet, Quote };
// The kind of a display-form line and the byte length of its marker.
std::pair<LineKind, std::size_t> line_kind(std::string_view line);

struct ByteRange {
  std::size_t start = 0, end = 0;
  bool operator==(const ByteRange&) const = default;
};

// One "*" or "**" span in a line; offsets are bytes of the line.
struct Span {
  ByteRange open, close, text;
  bool bold = false;
  bool italic = false;
  bool operator==(const Span&) const = default;
};
std::vector<Span> spans(std::string_view line);

// A selection as character indices, start not after end.
using Selection = std::pair<std::size_t, std::size_t>;

// Adds, replaces or removes the marker ("# ", "• " or "> ") at the line
// that starts at character `line_start`.
std::pair<std::string, Selection> toggle_line_prefix(std::string_view text, std::size_t line_start,
                                                     Selection selection, std::string_view marker);
// Wraps the selection in the marker ("**" or "*"), or unwraps it.
std::pair<std::string, Selection> toggle_wrap(std::string_view text, Selection selection,
                                              std::string_view marker);

// The stored text on one line without its markers.
std::string plain_preview(std::string_view stored);
// Pieces between white space that hold a letter or a digit.
std::size_t word_count(std::string_view text);
// The distinct passages named in the text, in text order.
std::vector<reference::Reference> mentioned(std::string_view text);

// The word count and the passages of a display-form text, as word_count and
// mentioned give them for its stored form, kept in blocks of whole lines so
// that an edit works out again only the blocks it touched.
class NoteFacts {
 public:
  // Of the whole of `text`.
  void reset(std::string_view text);
  // Of `text` after an edit that left its first `front` and last `back`
  // bytes as they were in the text last given.
  void update(std::string_view text, std::size_t front, std::size_t back);

  std::size_t words() const;
  std::vector<reference::Reference> mentioned() const;
  std::size_t blocks() const { return blocks_.size(); }

 private:
  struct Block {
    std::size_t begin = 0, end = 0;  // bytes of the text
    std::size_t words = 0;
    std::vector<reference::Reference> found;  // in text order, repeats kept
  };
  std::vector<Block> cut(std::string_view text, std::size_t begin, std::size_t end) const;
  std::vector<Block> blocks_;
  std::size_t size_ = 0;  // of the text
};

// The difference of the first baselines of "H" in "serif-italic" 15 and
// "ui" 15, both with a 24-point line height.
float format_offset(text::Fonts& fonts);
// Appends a marker: faint on the cursor line, else practically invisible.
void append_marker(text::LayoutJob& job, std::string_view marker, const text::TextFormat& line_format,
                   bool cursor_line, const theme::Palette& palette);
// The editor's layout job: markers hidden except on `cursor_line`.
text::LayoutJob note_job(text::Fonts& fonts, std::string_view text, float wrap_width,
                         std::optional<std::size_t> cursor_line, const theme::Palette& palette);
// The editor's layouter.
text::GalleyRef render_note_text(text::Fonts& fonts, std::string_view text, float wrap_width,
                                 std::optional<std::size_t> cursor_line, const theme::Palette& palette);

}  // namespace tolvane::pages::notes
