/*
 * Turns the light markup of a chat answer into structured blocks and finds the passages and
 * library items it cites. blocks() sorts lines into paragraphs, headings, quotes and list entries,
 * then passes each block's text to runs(), which splits it with segments() into text and "{{…}}"
 * citations and has RunBuilder apply "*" and "**". A citation is tried as a scripture reference
 * first, then as an item or sermon; one that is neither stays as written. plain_blocks() turns
 * blocks back into text. The table of book keys is shared, built on first use and then just read.
 */
#include "core/chat/answer.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <unordered_map>

#include "core/recording/transcript.h"
#include "core/unicode.h"

namespace tolvane::chat {

namespace {

bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

bool ascii_hex_or_dash(char c) {
  return ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-';
}

// Folds only A-Z, byte by byte, so the result does not depend on the locale and other letters must
// match exactly.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}


std::optional<std::uint32_t> page_number(std::string_view digits) {
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), ascii_digit)) return std::nullopt;
  std::uint32_t n = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // A number too large for 32 bits is refused, not cut: "4294967296" gives none, and so does "0",
  // while "007" is page 7.
  if (ec != std::errc() || end != digits.data() + digits.size() || n == 0) return std::nullopt;
  return n;
}

// Accepts "item ID", "item ID p12", and "item ID TIME" or "sermon ID TIME" with a clock time. A
// sermon needs its time, an item does not. The id is at least four characters, hex digits or
// dashes, which keeps ordinary words such as "item list" out.
std::optional<Segment> library_citation(std::string_view inner) {
  const std::vector<std::string_view> words = unicode::words(inner);
  if (words.size() < 2 || words.size() > 3) return std::nullopt;
  const bool item = equals_ignoring_ascii_case(words[0], "item");
  const bool sermon = equals_ignoring_ascii_case(words[0], "sermon");
  if (!item && !sermon) return std::nullopt;
  const std::string_view id = words[1];
  if (id.size() < 4 || !std::all_of(id.begin(), id.end(), ascii_hex_or_dash)) return std::nullopt;
  if (words.size() == 2) {
    if (!item) return std::nullopt;
    return Segment{Segment::Item{std::string(id), std::nullopt, std::nullopt}};
  }
  const std::string_view third = words[2];
  if (item && (third.starts_with('p') || third.starts_with('P'))) {
    if (auto page = page_number(third.substr(1))) return Segment{Segment::Item{std::string(id), page, std::nullopt}};
  }
  // An item's third word that begins with "p" but holds no page, such as "p0", also arrives here,
  // and parse_clock decides.
  const std::optional<std::uint64_t> at = transcribe::parse_clock(third);
  if (!at) return std::nullopt;
  if (item) return Segment{Segment::Item{std::string(id), std::nullopt, at}};
  return Segment{Segment::Sermon{std::string(id), *at}};
}

std::optional<Segment> citation(std::string_view inner) {
  if (auto r = exact_reference(inner)) return Segment{Segment::Verse{*r}};
  return library_citation(inner);
}

// Together with equal_to<>, is_transparent lets find() take a string_view without building a
// std::string for the lookup.
struct KeyHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// Book keys of every book, built once: names, codes and ids normalised,
// aliases as stored. A key two books share stays the earlier book's.
// Looked up for every citation of every frame, so hashed.
struct BookKeys {
  std::unordered_map<std::string, books::BookId, KeyHash, std::equal_to<>> keys;
  BookKeys() {
    auto norm = [](std::string_view s) {
      std::string out = unicode::to_lower(s);
      std::erase_if(out, [](char c) { return c == '.' || c == ' '; });
      return out;
    };
    for (std::size_t b = 0; b < books::BOOKS.size(); ++b) {
      const books::Book& book = books::BOOKS[b];
      // A book's position in BOOKS is its id, so the order of that table matters beyond the
      // precedence of shared keys.
      const books::BookId id(static_cast<std::uint8_t>(b));
      for (std::string_view k : {book.name, book.short_name, book.usfm, book.osis}) keys.emplace(norm(k), id);
      // Aliases do not pass through norm, so they must be stored in lower case without dots or
      // blanks; book_key reduces the searched text to that form and would miss an alias written
      // differently.
      for (std::string_view a : book.aliases) keys.emplace(std::string(a), id);
    }
  }
};

// "*" itself belongs to this set, which is what lets italics open directly after a "**".
bool ascii_punctuation(char32_t c) { return c >= 0x21 && c <= 0x7E && !(c < 0x80 && unicode::is_alphanumeric(c)); }

// The emphasis pass of one block.
class RunBuilder {
 public:
  // A citation takes on the emphasis in force around it, so in "**see {{…}} now**" it is bold like
  // the words beside it.
  void citation(Segment segment) {
    flush();
    out_.push_back(Run{std::move(segment), bold_, italic_});
  }

  // Handles one text segment. bold_ and italic_ outlive the call, so emphasis can open before a
  // citation and close after it. Emphasis that is not closed lasts to the end of the block, and
  // the next block starts plain with a new builder.
  void text(std::string_view s, bool first_segment, bool segment_follows) {
    std::size_t i = 0;
    while (i < s.size()) {
      if (s[i] != '*') {
        const std::size_t start = i;
        while (i < s.size() && s[i] != '*') ++i;
        piece_.append(s.substr(start, i - start));
        continue;
      }
      // A pair of stars is taken as bold before a single one is considered. "***x***" therefore
      // switches bold on, italic on, bold off and italic off, in that order.
      const bool is_bold = i + 1 < s.size() && s[i + 1] == '*';
      const std::size_t len = is_bold ? 2 : 1;
      // The characters around the delimiter; 0 stands for none.
      char32_t before = 0;
      if (i > 0) {
        std::size_t j = i;
        before = unicode::prev_char(s, j);
      } else if (!first_segment) {
        // A citation stands before this text, since segments() does not put two texts side by
        // side. It counts as a letter: a star here can close italics but not open them.
        before = U'a';
      }
      char32_t after = 0;
      if (i + len < s.size()) {
        std::size_t j = i + len;
        after = unicode::next_char(s, j);
      } else if (segment_follows) {
        // The citation that follows counts as a letter too, so the first star of "*{{…}}*" has
        // something solid after it and opens italics.
        after = U'a';
      }
      const bool after_solid = after != 0 && !unicode::is_white_space(after);
      const bool before_solid = before != 0 && !unicode::is_white_space(before);
      bool accepted = false;
      if (is_bold) {
        // A closing mark needs a non-blank before it, an opening mark a non-blank after it. An
        // opening single star also needs a blank, ASCII punctuation or nothing before it, so
        // outside italics "2 * 3" and "5*3" keep their stars.
        accepted = bold_ ? before_solid : after_solid;
        if (accepted) {
          flush();
          bold_ = !bold_;
        }
      } else {
        accepted = italic_ ? before_solid
                           : after_solid && (before == 0 || unicode::is_white_space(before) || ascii_punctuation(before));
        if (accepted) {
          flush();
          italic_ = !italic_;
        }
      }
      // A refused mark goes back into the text whole, both stars of a pair included.
      if (!accepted) piece_.append(s.substr(i, len));
      i += len;
    }
    flush();
  }

  std::vector<Run> finish() {
    flush();
    // Strips the blanks at the end of the block. A run emptied by that is dropped and the one
    // before it is trimmed in turn, until a run keeps some text or is a citation.
    while (!out_.empty()) {
      Segment::Text* t = std::get_if<Segment::Text>(&out_.back().segment.value);
      if (!t) break;
      t->text.resize(unicode::trim_end(t->text).size());
      if (!t->text.empty()) break;
      out_.pop_back();
    }
    return std::move(out_);
  }

 private:
  void flush() {
    if (piece_.empty()) return;
    if (!out_.empty()) {
      Run& last = out_.back();
      // Text joins the previous run when the style is the same, as after emphasis that enclosed
      // nothing: "a****b" switches bold on and off again and ends as the single run "ab".
      if (auto* t = std::get_if<Segment::Text>(&last.segment.value); t && last.bold == bold_ && last.italic == italic_) {
        t->text += piece_;
        piece_.clear();
        return;
      }
    }
    out_.push_back(Run{Segment{Segment::Text{std::move(piece_)}}, bold_, italic_});
    piece_.clear();
  }

  std::vector<Run> out_;
  std::string piece_;
  bool bold_ = false;
  bool italic_ = false;
};

// The marks must stand without blanks between them: "---" is a break, while "- - -" goes on and
// becomes a bullet.
bool thematic_break(std::string_view line) {
  if (line.size() < 3) return false;
  const char c = line.front();
  if (c != '-' && c != '*' && c != '_') return false;
  return std::all_of(line.begin(), line.end(), [c](char x) { return x == c; });
}

// 1 to 3 digits and ". " or ") ": the number and where the rest begins.
std::optional<std::pair<std::uint32_t, std::size_t>> list_number(std::string_view line) {
  // Counts as far as a fourth digit so that a longer number is noticed: "2024. " reaches 4 and is
  // refused. "12. Text" gives the number 12 and the offset 4, where "Text" begins.
  std::size_t n = 0;
  while (n < line.size() && n < 4 && ascii_digit(line[n])) ++n;
  if (n == 0 || n > 3 || n + 1 >= line.size()) return std::nullopt;
  if ((line[n] != '.' && line[n] != ')') || line[n + 1] != ' ') return std::nullopt;
  std::uint32_t number = 0;
  for (std::size_t i = 0; i < n; ++i) number = number * 10 + static_cast<std::uint32_t>(line[i] - '0');
  return std::pair{number, n + 2};
}

struct RawBlock {
  BlockKind kind;
  std::uint32_t number = 0;
  std::string text;
  // Cleared when a second line joins a paragraph; blocks() needs it to tell a bold title from a
  // longer bold passage.
  bool single_line = true;
};

}  // namespace

std::vector<Segment> segments(std::string_view text) {
  std::vector<Segment> out;
  std::string buffer;
  auto push_buffer = [&] {
    if (buffer.empty()) return;
    out.push_back(Segment{Segment::Text{std::move(buffer)}});
    buffer.clear();
  };
  std::size_t pos = 0;
  for (;;) {
    const std::size_t open = text.find("{{", pos);
    if (open == std::string_view::npos) break;
    const std::size_t close = text.find("}}", open + 2);
    // An opening without its closing ends the search, and everything from `pos` on becomes text.
    if (close == std::string_view::npos) break;
    buffer.append(text.substr(pos, open - pos));
    const std::string_view inner = text.substr(open + 2, close - open - 2);
    if (std::optional<Segment> c = citation(inner)) {
      push_buffer();
      out.push_back(std::move(*c));
    } else {
      // What is no citation returns to the buffer with its braces, so it forms one segment with
      // the text around it. The search goes on behind the "}}".
      buffer.append(text.substr(open, close + 2 - open));
    }
    pos = close + 2;
  }
  buffer.append(text.substr(pos));
  push_buffer();
  return out;
}

std::vector<Run> runs(std::string_view block_text) {
  const std::vector<Segment> segs = segments(block_text);
  RunBuilder builder;
  for (std::size_t i = 0; i < segs.size(); ++i) {
    if (const Segment::Text* t = segs[i].text())
      builder.text(t->text, i == 0, i + 1 < segs.size());
    else
      builder.citation(segs[i]);
  }
  return builder.finish();
}

std::vector<Block> blocks(std::string_view answer) {
  std::vector<RawBlock> raw;
  // True while the last raw block may take in the next line. It is set after a block was pushed or
  // extended, so raw.back() exists wherever `open` is tested first. Blank lines, breaks and
  // headings clear it.
  bool open = false;
  std::size_t pos = 0;
  // After the last line `pos` is one past the size, which ends the loop. An empty answer passes
  // once with an empty line and yields no blocks.
  while (pos <= answer.size()) {
    std::size_t end = answer.find('\n', pos);
    if (end == std::string_view::npos) end = answer.size();
    const std::string_view line = unicode::trim(answer.substr(pos, end - pos));
    pos = end + 1;

    if (line.empty() || thematic_break(line)) {
      open = false;
      continue;
    }
    std::size_t hashes = 0;
    while (hashes < line.size() && line[hashes] == '#') ++hashes;
    if (hashes >= 1 && hashes <= 6 && hashes < line.size() && line[hashes] == ' ') {
      raw.push_back({BlockKind::Heading, 0, std::string(unicode::trim(line.substr(hashes + 1)))});
      open = false;
      continue;
    }
    if (line.front() == '>') {
      const std::string_view rest = unicode::trim(line.substr(1));
      // Quote lines in a row form one block and keep their line breaks, which plain_blocks needs
      // to mark each line again.
      if (open && raw.back().kind == BlockKind::Quote) {
        raw.back().text += '\n';
        raw.back().text += rest;
      } else {
        raw.push_back({BlockKind::Quote, 0, std::string(rest)});
      }
      open = true;
      continue;
    }
    if (line.starts_with("- ") || line.starts_with("* ") || line.starts_with("+ ") || line.starts_with("\u2022 ")) {
      // The bullet sign is three bytes in UTF-8, so with its blank it takes 4 where the ASCII
      // marks take 2.
      const std::size_t skip = line.starts_with("\u2022 ") ? 4 : 2;
      raw.push_back({BlockKind::Bullet, 0, std::string(unicode::trim(line.substr(skip)))});
      open = true;
      continue;
    }
    if (auto numbered = list_number(line)) {
      raw.push_back({BlockKind::Numbered, numbered->first, std::string(unicode::trim(line.substr(numbered->second)))});
      open = true;
      continue;
    }
    // A plain line continues the open block above it: a paragraph keeps the line break, a list
    // entry gets a blank instead. After a quote it begins a new paragraph.
    if (open && raw.back().kind == BlockKind::Paragraph) {
      raw.back().text += '\n';
      raw.back().text += line;
      raw.back().single_line = false;
    } else if (open && (raw.back().kind == BlockKind::Bullet || raw.back().kind == BlockKind::Numbered)) {
      raw.back().text += ' ';
      raw.back().text += line;
    } else {
      raw.push_back({BlockKind::Paragraph, 0, std::string(line)});
    }
    open = true;
  }

  std::vector<Block> out;
  out.reserve(raw.size());
  for (RawBlock& b : raw) {
    Block block{b.kind, b.number, runs(b.text)};
    // A one-line paragraph enclosed in a single pair of "**" counts as a heading. The size test
    // keeps out "****", which has nothing inside, and the search keeps out "**a** and **b**",
    // where bold ends midway.
    if (b.kind == BlockKind::Paragraph && b.single_line && b.text.size() > 4 && b.text.starts_with("**") &&
        b.text.ends_with("**") && b.text.substr(2, b.text.size() - 4).find("**") == std::string::npos)
      block.kind = BlockKind::Heading;
    // Bold is cleared so that "# Title", "# **Title**" and "**Title**" give the same runs; italics
    // stay.
    if (block.kind == BlockKind::Heading)
      for (Run& r : block.runs) r.bold = false;
    // A block without runs, such as one from a lone ">", is left out.
    if (!block.runs.empty()) out.push_back(std::move(block));
  }
  return out;
}

std::string book_key(std::string_view text) {
  text = unicode::trim(text);
  // Keeps a leading book number and stops before the chapter. In "1 Cor. 13:4" the leading digits
  // are "1", the name reaches to the next digit, and without dot and blanks the key is "1cor".
  std::size_t digits = 0;
  while (digits < text.size() && ascii_digit(text[digits])) ++digits;
  std::size_t end = digits;
  while (end < text.size() && !ascii_digit(text[end])) ++end;
  std::string key(text.substr(0, digits));
  std::string rest = unicode::to_lower(text.substr(digits, end - digits));
  std::erase_if(rest, [](char c) { return c == '.' || c == ' '; });
  return key + rest;
}

std::optional<books::BookId> book_by_key(std::string_view key) {
  static const BookKeys table;
  const auto found = table.keys.find(key);
  if (found == table.keys.end()) return std::nullopt;
  return found->second;
}

std::optional<reference::Reference> exact_reference(std::string_view text) {
  text = unicode::trim(text);
  // The exact book first: it is a lookup, the parser's guessing is not.
  const std::optional<books::BookId> book = book_by_key(book_key(text));
  if (!book) return std::nullopt;
  std::optional<reference::Reference> r = reference::parse(text);
  // The parser has to arrive at the book the lookup found; a reference it reads as another book is
  // refused.
  if (!r || r->book != *book) return std::nullopt;
  return r;
}

std::vector<std::string> plain_blocks(const std::vector<Block>& blocks,
                                      const std::function<std::string(const Segment&)>& cite) {
  std::vector<std::string> out;
  for (const Block& b : blocks) {
    std::string joined;
    for (const Run& run : b.runs) {
      if (const auto* t = run.segment.text())
        joined += t->text;
      else
        joined += cite(run.segment);
    }
    const std::string text(unicode::trim(joined));
    switch (b.kind) {
      case BlockKind::Bullet: out.push_back("- " + text); break;
      case BlockKind::Numbered: out.push_back(std::to_string(b.number) + ". " + text); break;
      case BlockKind::Quote: {
        std::string q;
        // Marks the lines one by one, so "a" and "b" on two lines become "> a" and "> b". `start`
        // is above 0 from the second line on, which puts the line break between lines and not
        // before the first.
        for (std::size_t start = 0;;) {
          const std::size_t nl = text.find('\n', start);
          if (start > 0) q += "\n";
          q += "> " + text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
          if (nl == std::string::npos) break;
          start = nl + 1;
        }
        out.push_back(std::move(q));
        break;
      }
      default: out.push_back(text);
    }
  }
  return out;
}

std::string_view settled(std::string_view text) {
  // Holds back a citation that is still arriving: "See {{John 3" yields "See " until the "}}" is
  // there, since segments() would pass the unfinished piece on as text. The result is a view into
  // `text`, which must outlive it.
  const std::size_t open = text.rfind("{{");
  if (open == std::string_view::npos || text.find("}}", open + 2) != std::string_view::npos) return text;
  return text.substr(0, open);
}

std::optional<VerseRange> verse_range(const reference::Reference& r) {
  const std::optional<books::ChapterIdx> chapter = books::ChapterIdx::make(r.book, r.chapter);
  // A chapter the book does not have ends here, so the verse count below is asked with a valid
  // index.
  if (!chapter) return std::nullopt;
  if (r.verse) {
    const std::uint8_t v = *r.verse;
    // An end before the start is raised to the start: 8 to 5 becomes 8 to 8, so a range does not
    // run backwards.
    const std::uint8_t e = r.verse_end ? std::max(v, *r.verse_end) : v;
    return VerseRange{books::VerseRef{r.book, r.chapter, v}, books::VerseRef{r.book, r.chapter, e}};
  }
  return VerseRange{books::VerseRef{r.book, r.chapter, 1},
                    books::VerseRef{r.book, r.chapter, books::kjv_verse_count(*chapter)}};
}

std::string title_for(std::string_view question) {
  std::string_view line;
  std::size_t pos = 0;
  while (pos <= question.size()) {
    std::size_t end = question.find('\n', pos);
    if (end == std::string_view::npos) end = question.size();
    line = unicode::trim(question.substr(pos, end - pos));
    pos = end + 1;
    if (!line.empty()) break;
  }
  // Reached with an empty line when the question has no text at all; the loop then stopped on its
  // last blank line.
  if (line.empty()) return "New conversation";
  const std::size_t i = unicode::char_prefix(line, 60);
  if (i >= line.size()) return std::string(line);
  std::string_view head = line.substr(0, i);
  // Goes back to the last blank so that the title does not end inside a word; a prefix without
  // blanks is kept whole. Marks left at the end are removed next, so "grace," ends as "grace"
  // before the ellipsis.
  if (const std::size_t space = head.rfind(' '); space != std::string_view::npos) head = head.substr(0, space);
  while (!head.empty() && (head.back() == ' ' || head.back() == ',' || head.back() == '.' || head.back() == ':' ||
                           head.back() == ';'))
    head.remove_suffix(1);
  return std::string(head) + "\u2026";
}

std::vector<std::pair<books::VerseRef, books::VerseRef>> Message::cited() const {
  std::vector<VerseRange> out;
  for (const Segment& s : segments(text)) {
    const auto* v = std::get_if<Segment::Verse>(&s.value);
    if (!v) continue;
    const std::optional<VerseRange> range = verse_range(v->reference);
    // Ranges stay in the order of their first mention and repeats are dropped. The whole range is
    // compared, so a verse and the chapter around it are both kept.
    if (range && std::find(out.begin(), out.end(), *range) == out.end()) out.push_back(*range);
  }
  return out;
}

}  // namespace tolvane::chat
