#pragma once
// An answer as plain text while it streams: markup dropped, each citation
// as the caller writes it, a bullet as "- ", a numbered item as "N. ", a
// quote's lines after "> "; blocks apart by an empty line, the items of a
// list by a line feed alone. Each piece gives back what is settled now; only
// an unfinished citation, emphasis marker or line marker is held back (and
// blanks, which a line end drops). Fed whole or piece by piece, an answer
// gives the same text.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "core/chat/answer.h"

namespace tolvane::chat {

class PlainStream {
 public:
  using Cite = std::function<std::string(const Segment&)>;
  explicit PlainStream(Cite cite) : cite_(std::move(cite)) {}

  // The text settled by this piece.
  std::string feed(std::string_view piece);
  // The end of the answer: what was held back.
  std::string finish();

 private:
  void run();
  bool start_line();
  bool step();
  bool stars();
  bool brace();
  void end_line();
  void begin_block(BlockKind kind, std::string prefix);
  void show(std::string_view text);
  bool ends_at(std::size_t i) const { return i >= in_.size(); }

  Cite cite_;
  std::string partial_;  // an unfinished UTF-8 sequence
  std::string in_;       // whole characters not yet read
  std::size_t pos_ = 0;
  std::size_t literal_until_ = 0;  // braces before this offset of `in_` are text
  bool eof_ = false;
  std::string out_;

  // The line.
  bool line_start_ = true;
  bool content_ = false;      // the line's text has begun
  bool closes_line_ = false;  // a heading ends its block with its line

  // The block.
  bool open_ = false;  // a following line may continue it
  BlockKind kind_ = BlockKind::Paragraph;
  std::string prefix_;
  bool block_shown_ = false;
  std::string joins_;  // line joins not yet shown
  std::string blanks_;  // blanks of this line after its last text
  char32_t prev_ = 0;   // the block text's last character; 0 at its start
  bool bold_ = false;
  bool italic_ = false;

  // The whole.
  bool shown_ = false;
  BlockKind shown_kind_ = BlockKind::Paragraph;
};

// The whole answer at once.
std::string plain_text(std::string_view answer, const PlainStream::Cite& cite);

}  // namespace tolvane::chat
