/*
 * Strips markup from an answer as it arrives and gives back text that later input can no longer
 * change. feed() puts whole characters into in_; run() then uses start_line() to settle a line's
 * kind and step() to read its characters, with stars() and brace() for the ambiguous ones. A false
 * return means that more input is needed, and the unread text waits in in_. Output passes through
 * show(), which writes pending separators, joins and blanks just before the text that needs them.
 * finish() comes last, because it sets eof_ and so forces the open decisions.
 */
#include "core/chat/plain_stream.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "core/unicode.h"

namespace tolvane::chat {

namespace {

// A citation is short: "{{" without "}}" this far after it is text.
constexpr std::size_t CITATION_REACH = 200;
// How much of a line its kind is told from.
constexpr std::size_t LOOK = 4096;

bool is_list(BlockKind k) { return k == BlockKind::Bullet || k == BlockKind::Numbered; }

bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

bool ascii_punctuation(char32_t c) { return c >= 0x21 && c <= 0x7E && !(c < 0x80 && unicode::is_alphanumeric(c)); }

// The bytes at the end of `s` that begin a character still unfinished.
std::size_t unfinished_tail(std::string_view s) {
  // A UTF-8 character has at most 4 bytes, so at most 3 can be waiting. For E2 82, the last byte
  // is a continuation and is passed over; E2 at back = 2 needs 3 bytes, so 2 are held back.
  for (std::size_t back = 1; back <= 3 && back <= s.size(); ++back) {
    const auto c = static_cast<unsigned char>(s[s.size() - back]);
    if ((c & 0xC0) == 0x80) continue;
    const std::size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return need > back ? back : 0;
  }
  return 0;
}

char32_t char_at(std::string_view s, std::size_t i, std::size_t& len) {
  std::size_t j = i;
  const char32_t c = unicode::next_char(s, j);
  len = j - i;
  return c;
}

bool has_text(std::string_view s) {
  for (std::size_t i = 0; i < s.size();)
    if (!unicode::is_white_space(unicode::next_char(s, i))) return true;
  return false;
}

enum class LineKind { Break, Heading, Quote, Bullet, Numbered, Text };

struct Marker {
  LineKind kind = LineKind::Text;
  std::uint32_t number = 0;
  std::size_t skip = 0;  // the marker's bytes
};

// What a line is, from its first character on (white space before it
// passed over); nothing while more of it is needed to tell. The same rules
// as `blocks`, on a line that may be unfinished.
std::optional<Marker> classify(std::string_view line, bool complete) {
  // The caller must not pass an empty line; start_line() checks for that first.
  const char c = line[0];
  if (c == '-' || c == '*' || c == '_') {
    std::size_t k = 0;
    while (k < line.size() && line[k] == c) ++k;
    // A run of one marker character with only blanks after it may still become a break, a bullet
    // or text, so an unfinished line waits. At the line's end "---" is a break, while "--" falls
    // through and ends as text.
    if (!has_text(line.substr(k))) {
      if (!complete) return std::nullopt;
      if (k >= 3) return Marker{LineKind::Break};
    }
  }
  if (c == '#') {
    std::size_t h = 0;
    while (h < line.size() && line[h] == '#') ++h;
    // More '#' or the deciding space may still come.
    if (h == line.size() && !complete) return std::nullopt;
    // A heading needs one to six '#', a space and some text; "#tag" and seven '#' are plain text.
    if (h <= 6 && h < line.size() && line[h] == ' ') {
      if (has_text(line.substr(h + 1))) return Marker{LineKind::Heading, 0, h + 1};
      if (!complete) return std::nullopt;
    }
    return Marker{};
  }
  if (c == '>') return Marker{LineKind::Quote, 0, 1};
  for (std::string_view bullet : {std::string_view("- "), std::string_view("* "), std::string_view("+ "),
                                  std::string_view("\u2022 ")}) {
    if (line.starts_with(bullet)) {
      if (has_text(line.substr(bullet.size()))) return Marker{LineKind::Bullet, 0, bullet.size()};
      if (!complete) return std::nullopt;
      return Marker{};
    }
    // The line so far is the beginning of a bullet marker, such as a lone "+", so the next
    // character decides.
    if (!complete && bullet.starts_with(line)) return std::nullopt;
  }
  // Reads up to four digits so that a fourth can rule the number out: "2024. x" is text, while
  // "12. x" gives n = 2, number 12 and skip 4.
  std::size_t n = 0;
  while (n < line.size() && n < 4 && ascii_digit(line[n])) ++n;
  if (n == 0 || n > 3) return Marker{};
  if (n == line.size()) return complete ? std::optional(Marker{}) : std::nullopt;
  if (line[n] != '.' && line[n] != ')') return Marker{};
  if (n + 1 == line.size()) return complete ? std::optional(Marker{}) : std::nullopt;
  if (line[n + 1] != ' ') return Marker{};
  if (!has_text(line.substr(n + 2))) return complete ? std::optional(Marker{}) : std::nullopt;
  std::uint32_t number = 0;
  for (std::size_t i = 0; i < n; ++i) number = number * 10 + static_cast<std::uint32_t>(line[i] - '0');
  return Marker{LineKind::Numbered, number, n + 2};
}

}  // namespace

std::string PlainStream::feed(std::string_view piece) {
  out_.clear();
  partial_ += piece;
  // An unfinished character stays in partial_, so in_ holds no sequence that the next piece would
  // complete.
  const std::size_t whole = partial_.size() - unfinished_tail(partial_);
  in_.append(partial_, 0, whole);
  partial_.erase(0, whole);
  run();
  // Drops what has been read and moves literal_until_ by the same amount: with pos_ 10 and
  // literal_until_ 14 the new value is 4. Both are offsets into in_, so they must change together.
  in_.erase(0, pos_);
  literal_until_ = literal_until_ > pos_ ? literal_until_ - pos_ : 0;
  pos_ = 0;
  return std::move(out_);
}

// Reads the rest with eof_ set, so that the methods which would wait decide on what there is. eof_
// is not reset afterwards, so a stream serves one answer.
std::string PlainStream::finish() {
  out_.clear();
  in_ += partial_;
  partial_.clear();
  eof_ = true;
  run();
  if (!line_start_) end_line();
  in_.clear();
  pos_ = 0;
  return std::move(out_);
}

// A method that returns false leaves the undecided text from pos_ on, and the loop must stop there
// or it would never end.
void PlainStream::run() {
  while (pos_ < in_.size())
    if (line_start_ ? !start_line() : !step()) break;
}

// Passes over blanks and empty lines, then settles the line's kind and either continues the open
// block or begins a new one. Returns false while the kind is open.
bool PlainStream::start_line() {
  while (pos_ < in_.size()) {
    if (in_[pos_] == '\n') {
      open_ = false;  // an empty line ends the block
      ++pos_;
      continue;
    }
    std::size_t len = 0;
    if (!unicode::is_white_space(char_at(in_, pos_, len))) break;
    pos_ += len;
  }
  if (ends_at(pos_)) return false;
  const std::size_t nl = in_.find('\n', pos_);
  std::string_view line = std::string_view(in_).substr(pos_, nl == std::string::npos ? std::string::npos : nl - pos_);
  // Only the line's first bytes tell what it is: a longer line still
  // undecided is text (and never a break).
  const bool longer = line.size() > LOOK;
  if (longer) line = line.substr(0, LOOK);
  // The line counts as complete only if it was not shortened and its end has been seen, by a line
  // feed or the end of the answer.
  std::optional<Marker> m = classify(line, !longer && (nl != std::string::npos || eof_));
  if (!m && !longer) return false;
  if (!m) m = Marker{};
  // Keeps the join in joins_ and not in the output, because it must vanish if no text follows.
  // prev_ is set so that an emphasis marker next on the line sees white space before it.
  auto join = [&](char c) {
    joins_ += c;
    prev_ = static_cast<char32_t>(c);
  };
  switch (m->kind) {
    case LineKind::Break:
      open_ = false;
      // A break reads its own line feed, since line_start_ stays true and step() never sees the
      // line.
      pos_ = nl == std::string::npos ? in_.size() : nl + 1;
      return true;
    case LineKind::Heading:
      begin_block(BlockKind::Heading, "");
      // Set after begin_block(), which clears it.
      closes_line_ = true;
      break;
    case LineKind::Quote:
      if (open_ && kind_ == BlockKind::Quote)
        join('\n');
      else
        begin_block(BlockKind::Quote, "> ");
      break;
    case LineKind::Bullet: begin_block(BlockKind::Bullet, "- "); break;
    case LineKind::Numbered: begin_block(BlockKind::Numbered, std::to_string(m->number) + ". "); break;
    case LineKind::Text:
      // Plain text continues a paragraph with a line feed and a list item with a space; after a
      // quote or a heading it begins a new paragraph.
      if (open_ && kind_ == BlockKind::Paragraph)
        join('\n');
      else if (open_ && is_list(kind_))
        join(' ');
      else
        begin_block(BlockKind::Paragraph, "");
      break;
  }
  open_ = true;
  pos_ += m->skip;
  line_start_ = false;
  content_ = false;
  return true;
}

bool PlainStream::step() {
  const char b = in_[pos_];
  if (b == '\n') {
    end_line();
    ++pos_;
    return true;
  }
  if (b == '*') return stars();
  if (b == '{' && pos_ >= literal_until_) return brace();
  std::size_t len = 0;
  const char32_t c = char_at(in_, pos_, len);
  if (unicode::is_white_space(c)) {
    // Blanks count once text follows them on the line.
    if (content_) {
      // Held back until text follows, so blanks at a line's end are never written.
      blanks_.append(in_, pos_, len);
      prev_ = c;
    }
  } else {
    show(std::string_view(in_).substr(pos_, len));
    prev_ = c;
  }
  pos_ += len;
  return true;
}

// One or two asterisks: an emphasis marker or text, as `runs` decides with
// the characters around them.
bool PlainStream::stars() {
  // Each look ahead waits for its character, so "*" at the end of a piece is not taken for a
  // single one when "**" is coming.
  if (ends_at(pos_ + 1) && !eof_) return false;
  const bool is_bold = !ends_at(pos_ + 1) && in_[pos_ + 1] == '*';
  const std::size_t n = is_bold ? 2 : 1;
  if (ends_at(pos_ + n) && !eof_) return false;
  char32_t after = 0;
  if (!ends_at(pos_ + n)) {
    std::size_t len = 0;
    after = char_at(in_, pos_ + n, len);
  }
  content_ = true;
  const bool after_solid = after != 0 && !unicode::is_white_space(after);
  const bool before_solid = prev_ != 0 && !unicode::is_white_space(prev_);
  bool accepted = false;
  if (is_bold) {
    // In "**a**" the first marker has 'a' after it and opens, and the second has 'a' before it and
    // closes; neither is shown.
    accepted = bold_ ? before_solid : after_solid;
    if (accepted) bold_ = !bold_;
  } else {
    // An opening single asterisk also needs a blank, punctuation or the block's start before it,
    // so "2*3" keeps its asterisk.
    accepted = italic_ ? before_solid
                       : after_solid && (prev_ == 0 || unicode::is_white_space(prev_) || ascii_punctuation(prev_));
    if (accepted) italic_ = !italic_;
  }
  if (!accepted) show(is_bold ? "**" : "*");
  // Set even when the marker is dropped: in "***x" the "**" opens bold, and the third asterisk
  // then finds punctuation before it and opens italic.
  prev_ = U'*';
  pos_ += n;
  return true;
}

// "{{": a citation when it closes on its line, soon enough, and reads as
// one; otherwise text up to its "}}" (or the line's end).
bool PlainStream::brace() {
  if (ends_at(pos_ + 1) && !eof_) return false;
  if (!ends_at(pos_ + 1) && in_[pos_ + 1] == '{') {
    // Only so far is looked at, so a long line costs no more than a short one.
    const std::size_t limit = pos_ + 2 + CITATION_REACH;
    const std::string_view window = std::string_view(in_).substr(0, std::min(in_.size(), limit));
    std::size_t stop = window.find('\n', pos_);
    const bool line_ends = stop != std::string::npos;
    if (!line_ends) stop = window.size();
    const std::size_t close = window.substr(0, stop).find("}}", pos_ + 2);
    if (close != std::string::npos) {
      const std::vector<Segment> s = segments(std::string_view(in_).substr(pos_, close + 2 - pos_));
      // Exactly one segment that is not text means that the whole stretch reads as a citation.
      if (s.size() == 1 && !s[0].text()) {
        if (const std::string text = cite_(s[0]); !text.empty()) show(text);
        content_ = true;
        // Stands for a letter, so that an emphasis marker right after a citation can close.
        prev_ = U'a';
        pos_ = close + 2;
        return true;
      }
      // The stretch up to its "}}" is now read as text, and its inner braces are not tried again.
      literal_until_ = close + 2;
    } else if (line_ends || limit <= in_.size() || eof_) {
      // No close within reach, so both opening braces are text. Until the line ends, the window is
      // full or the answer is over, the branch below waits, which keeps the result the same
      // however the answer is cut into pieces.
      literal_until_ = pos_ + 2;
    } else {
      return false;
    }
  }
  show("{");
  prev_ = U'{';
  ++pos_;
  return true;
}

void PlainStream::end_line() {
  blanks_.clear();
  if (closes_line_) {
    open_ = false;
    closes_line_ = false;
  }
  line_start_ = true;
}

// Writes nothing itself; the separator and prefix wait for show(), so a block without text leaves
// no trace. Emphasis is reset, so an unclosed marker does not reach into the next block.
void PlainStream::begin_block(BlockKind kind, std::string prefix) {
  kind_ = kind;
  prefix_ = std::move(prefix);
  block_shown_ = false;
  joins_.clear();
  blanks_.clear();
  prev_ = 0;
  bold_ = italic_ = false;
  closes_line_ = false;
}

void PlainStream::show(std::string_view text) {
  content_ = true;
  if (!block_shown_) {
    // White space before a block's first text is dropped.
    if (shown_) out_ += is_list(shown_kind_) && is_list(kind_) ? "\n" : "\n\n";
    out_ += prefix_;
    block_shown_ = true;
    shown_ = true;
    shown_kind_ = kind_;
  } else {
    // Joins come before the blanks, as they did in the input, and a quote's new line gets its "> "
    // again.
    for (char c : joins_) out_ += c == '\n' && kind_ == BlockKind::Quote ? std::string_view("\n> ") : std::string_view(&c, 1);
    out_ += blanks_;
  }
  joins_.clear();
  blanks_.clear();
  out_ += text;
}

// Uses the streaming path itself, so the two forms cannot drift apart.
std::string plain_text(std::string_view answer, const PlainStream::Cite& cite) {
  PlainStream stream(cite);
  std::string out = stream.feed(answer);
  out += stream.finish();
  return out;
}

}  // namespace tolvane::chat
