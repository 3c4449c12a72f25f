/*
 * Turns calls made in reading order into one flat translation: a single text buffer, plus tables
 * of rows, marks and spans that refer to it by offset. Opening a verse pushes its row and records
 * where its text starts. Text calls then append normalised characters, while marks, styles and a
 * single space wait in a pending state until the next visible character fixes their offset.
 * Closing the verse cuts it to size, fills in the row and moves its marks and spans to the shared
 * tables. Opening a book, chapter or verse and finishing all close the open verse first. Text
 * outside an open verse is dropped, which is how rejected chapters and verses lose their content.
 */
#include "core/scripture/builder.h"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "core/unicode.h"

namespace tolvane::model {

namespace {

constexpr std::size_t TEXT_RESERVE = 4 * 1024 * 1024;
constexpr std::size_t ROW_RESERVE = 31'200;
// The table of chapter starts has one entry more than there are chapters, so that the last chapter
// also has an end.
constexpr std::size_t CHAPTERS = CHAPTER_STARTS - 1;
constexpr std::uint32_t MAX_VERSE_LEN = 65'535;
constexpr std::size_t MAX_PER_VERSE = 65'535;  // mark and span counts are 16-bit
constexpr std::string_view REPLACEMENT_UTF8 = "\xEF\xBF\xBD";
constexpr char32_t PILCROW = U'\u00B6';

bool ascii_white(unsigned char b) { return b == ' ' || (b >= 0x09 && b <= 0x0D); }

// Appends the character decoded from s[start, end); a malformed byte
// becomes U+FFFD so every buffer the builder fills stays valid UTF-8.
void append_char(std::string& out, std::string_view s, std::size_t start, std::size_t end, char32_t c) {
  // The decoder also returns U+FFFD for a real one in the input, which takes three bytes and is
  // copied as it stands. Another length means bad input: a lone 0xFF spans one byte and is written
  // as three.
  if (c == unicode::REPLACEMENT && end - start != 3) {
    out.append(REPLACEMENT_UTF8);
  } else {
    out.append(s.substr(start, end - start));
  }
}

// Trimmed, inner white-space runs as one space, malformed bytes replaced.
std::string clean_text(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool space = false;
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t start = i;
    char32_t c = unicode::next_char(s, i);
    if (unicode::is_white_space(c)) {
      // A space is only noted here and written before the next visible character, so leading and
      // trailing white space vanish: "  a \n b " becomes "a b".
      space = !out.empty();
      continue;
    }
    if (space) out.push_back(' ');
    space = false;
    append_char(out, s, start, i, c);
  }
  return out;
}

bool is_white_run(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    if (!unicode::is_white_space(unicode::next_char(s, i))) return false;
  }
  return true;
}

}  // namespace

TranslationBuilder::TranslationBuilder(TranslationMeta meta) : meta_(std::move(meta)) {
  // Titles are indexed by book id, so the list must be as long as the canon.
  if (meta_.books.size() != books::BOOKS.size()) meta_.books.assign(books::BOOKS.size(), BookTitle{});
  text_.reserve(TEXT_RESERVE);
  rows_.reserve(ROW_RESERVE);
  // Each chapter has 256 bits, one for each verse number that fits in a byte; adding 63 rounds up
  // to whole 64-bit words.
  opened_.assign((CHAPTERS * 256 + 63) / 64, 0);
}

void TranslationBuilder::begin_book(books::BookId book) {
  (void)book.info();  // aborts for ids past the canon
  if (progress) progress(book);
  // The open verse has to end before the book changes. Waiting marks are then dropped so that they
  // don't slip into the new book, and with no chapter set, verses are ignored until
  // `begin_chapter` succeeds. Open styles carry over.
  end_verse();
  pending_.clear();
  book_ = book;
  chapter_.reset();
}

void TranslationBuilder::skip_book(std::string_view name) {
  std::string cleaned = clean_text(name);
  if (cleaned.empty()) return;
  // The set detects repeats while the vector keeps the order of first appearance. The insert
  // copies the string, so it can still be moved afterwards.
  if (skipped_names_.insert(cleaned).second) skipped_books.push_back(std::move(cleaned));
}

void TranslationBuilder::set_book_title(books::BookId book, std::optional<std::string_view> short_title,
                                        std::optional<std::string_view> long_title) {
  (void)book.info();
  BookTitle& title = meta_.books[book.value];
  if (short_title) {
    std::string s = clean_text(*short_title);
    // A title that is empty after cleaning leaves the earlier one in place.
    if (!s.empty()) title.short_title = std::move(s);
  }
  if (long_title) {
    std::string s = clean_text(*long_title);
    if (!s.empty()) title.long_title = std::move(s);
  }
}

bool TranslationBuilder::begin_chapter(std::uint32_t number) {
  end_verse();
  // A heading before a chapter number belongs to that chapter's first verse.
  std::erase_if(pending_, [](const PendingMark& m) { return is_layout(m.kind); });
  // Cleared before the checks, so a rejected number leaves no chapter open and its verses are
  // skipped.
  chapter_.reset();
  if (!book_) return false;
  const books::Book& info = book_->info();
  if (number >= 1 && number <= 255 && number <= info.chapters) {
    // Chapters are numbered through the whole canon from zero: in a book whose first index is 50,
    // chapter 3 gets 50 + 3 - 1 = 52.
    chapter_ = books::ChapterIdx(static_cast<std::uint16_t>(books::FIRST_CHAPTER[book_->value] + number - 1));
    return true;
  }
  add_warning(fmt::format("{} {}: chapter outside the canonical grid, skipped", info.name, number));
  return false;
}

void TranslationBuilder::begin_verse(std::uint32_t number, std::uint32_t end) {
  end_verse();
  if (!chapter_) return;
  if (number > 255 || end > 255) {
    add_warning(fmt::format("{}: verse {} out of range", chapter_->display(), number));
    return;
  }
  if (number == 0) return;
  // Chapter index 2, verse 5 gives bit 2 * 256 + 5 = 517, which is bit 5 of word 8. The range
  // check above keeps a number from spilling into the next chapter's bits.
  std::size_t bit = std::size_t{chapter_->value} * 256 + number;
  std::uint64_t mask = std::uint64_t{1} << (bit % 64);
  if (opened_[bit / 64] & mask) {
    add_warning(fmt::format("{}:{} appears twice; later copy skipped", chapter_->display(), number));
    return;
  }
  opened_[bit / 64] |= mask;
  open_ = true;
  pending_space_ = false;
  verse_start_ = text_.size();
  // Marks and headings gathered since the last visible character belong to the start of this
  // verse.
  attach_pending(0);
  Verse row;
  row.text_start = static_cast<std::uint32_t>(verse_start_);
  row.number = static_cast<std::uint8_t>(number);
  // An end of 0, or one below the number, gives a single verse: (4, 0) stores 4 to 4, and (4, 6)
  // stores 4 to 6.
  row.number_end = static_cast<std::uint8_t>(std::max(number, end));
  rows_.push_back(Row{row, *chapter_});
}

void TranslationBuilder::text(std::string_view s) {
  if (!open_) return;
  // Row offsets are 32-bit; a malformed byte may grow to three.
  constexpr std::size_t LIMIT = std::numeric_limits<std::uint32_t>::max();
  // The first test keeps 3 * s.size() below the limit, so the subtraction in the second can't
  // wrap. A piece that might not fit is dropped whole.
  if (s.size() > LIMIT / 4 || text_.size() > LIMIT - 3 * s.size()) return;
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      if (ascii_white(b)) {
        white_space();
        ++i;
        continue;
      }
      // A run of visible ASCII is written in one go.
      std::size_t j = i + 1;
      while (j < n) {
        auto c = static_cast<unsigned char>(s[j]);
        if (c >= 0x80 || ascii_white(c)) break;
        ++j;
      }
      // Must come before the append: marks and styles take the current end of the text as their
      // offset.
      before_visible();
      text_.append(s.data() + i, j - i);
      i = j;
      continue;
    }
    std::size_t start = i;
    char32_t c = unicode::next_char(s, i);
    if (unicode::is_white_space(c)) {
      white_space();
    } else if (c == PILCROW) {
      pilcrow();
    } else {
      before_visible();
      append_char(text_, s, start, i, c);
    }
  }
}

void TranslationBuilder::white_space() {
  // White space at the start of a verse or after a waiting mark is ignored. As `mark` and
  // `heading` also cancel a space before them, "one ", a mark and " two" store "onetwo" with the
  // mark at offset 3.
  if (offset() > 0 && pending_.empty()) pending_space_ = true;
}

bool TranslationBuilder::verse_has_layout_mark() const {
  // Marks set before the verse opened have already moved here from the pending list, so both lists
  // have to be searched.
  for (const OpenMark& m : verse_marks_)
    if (is_layout(m.mark.kind)) return true;
  for (const PendingMark& m : pending_)
    if (is_layout(m.kind)) return true;
  return false;
}

void TranslationBuilder::pilcrow() {
  // A pilcrow becomes a paragraph mark only ahead of the verse's text and when the source gave no
  // layout mark of its own. Elsewhere it is dropped, and it never enters the text.
  if (offset() == 0 && !verse_has_layout_mark()) pending_.push_back({MarkKind::Paragraph, 0, 0, 0});
}

void TranslationBuilder::before_visible() {
  // The space goes first so that marks and styles start on the visible character: after "In", a
  // space and a pushed style, "the" starts its span at 3, not 2.
  if (pending_space_) {
    pending_space_ = false;
    if (offset() > 0) text_.push_back(' ');
  }
  if (!pending_.empty()) attach_pending(offset());
  // The count saves a walk over the open styles for each run of text when none is waiting for a
  // start.
  if (unstarted_styles_ > 0) {
    for (StyleEntry& e : styles_)
      if (e.start == NO_START) e.start = offset();
    unstarted_styles_ = 0;
  }
}

void TranslationBuilder::attach_pending(std::uint32_t at) {
  for (const PendingMark& m : pending_) verse_marks_.push_back(OpenMark{m, at});
  pending_.clear();
}

void TranslationBuilder::push_style(Style style) {
  styles_.push_back(StyleEntry{style, NO_START});
  ++unstarted_styles_;
}

void TranslationBuilder::pop_style(Style style) {
  // Searched from the innermost entry outwards, so styles may close out of order; closing one that
  // isn't open does nothing.
  auto it = std::find_if(styles_.rbegin(), styles_.rend(), [style](const StyleEntry& e) { return e.style == style; });
  if (it == styles_.rend()) return;
  StyleEntry e = *it;
  // A reverse iterator's base lies one past its element, so the next one's base is the element
  // itself.
  styles_.erase(std::next(it).base());
  if (e.start == NO_START) {
    --unstarted_styles_;
  } else if (open_ && e.start < offset()) {
    // A space still pending isn't in the text yet, so the span ends at the last visible character.
    // A style that met no text leaves no span.
    verse_spans_.push_back(OpenSpan{e.start, offset(), style});
  }
}

void TranslationBuilder::mark(MarkKind kind, std::uint8_t level) {
  pending_space_ = false;
  // Of several layout marks before any text only the last stays; a blank
  // line stands beside them and headings are kept.
  if (kind != MarkKind::Blank) {
    std::erase_if(pending_, [](const PendingMark& m) { return static_cast<std::uint8_t>(m.kind) <= 5; });
  }
  pending_.push_back({kind, level, 0, 0});
}

void TranslationBuilder::heading(MarkKind kind, std::uint8_t level, std::string_view text) {
  std::string cleaned = clean_text(text);
  if (cleaned.empty()) return;
  // Start and length are stored in 32 bits, so a heading that would push the payload text past
  // that range is dropped.
  if (extra_.size() + cleaned.size() > std::numeric_limits<std::uint32_t>::max()) return;
  auto start = static_cast<std::uint32_t>(extra_.size());
  extra_.append(cleaned);
  pending_space_ = false;
  pending_.push_back({kind, level, start, static_cast<std::uint32_t>(cleaned.size())});
}

void TranslationBuilder::end_verse() {
  // Makes a second call harmless, so sources may end verses themselves or leave it to the next
  // opening call. Marks still pending are kept for the next verse.
  if (!open_) return;
  open_ = false;
  pending_space_ = false;
  std::uint32_t len = offset();

  // A style that runs on past the verse gets a span up to its end, then waits again, so speech
  // over three verses yields one span in each.
  for (StyleEntry& e : styles_) {
    if (e.start == NO_START) continue;
    if (e.start < len) verse_spans_.push_back(OpenSpan{e.start, len, e.style});
    e.start = NO_START;
    ++unstarted_styles_;
  }

  if (len > MAX_VERSE_LEN) {
    add_warning("verse longer than 64 KiB truncated");
    // Cut on a character boundary and keep the row well-formed: no trailing
    // space, no mark or span past the end.
    std::string_view verse(text_.data() + verse_start_, len);
    std::size_t cut = unicode::floor_char_boundary(verse, MAX_VERSE_LEN);
    while (cut > 0 && verse[cut - 1] == ' ') --cut;
    len = static_cast<std::uint32_t>(cut);
    text_.resize(verse_start_ + cut);
    // After a cut to 65,530 bytes, a mark at 66,000 moves to 65,530, a span from 65,000 to 70,000
    // ends there, and one starting at 66,000 is removed.
    for (OpenMark& m : verse_marks_) m.offset = std::min(m.offset, len);
    std::erase_if(verse_spans_, [len](const OpenSpan& s) { return s.start >= len; });
    for (OpenSpan& s : verse_spans_) s.end = std::min(s.end, len);
  }

  Row& row = rows_.back();
  row.verse.text_len = static_cast<std::uint16_t>(len);

  std::size_t mark_count = std::min(verse_marks_.size(), MAX_PER_VERSE);
  // Marks and spans of a verse lie together in the shared tables, so a start and a count are
  // enough, and rows can be sorted later without moving them.
  row.verse.mark_start = static_cast<std::uint32_t>(marks_.size());
  row.verse.mark_count = static_cast<std::uint16_t>(mark_count);
  for (std::size_t i = 0; i < mark_count; ++i) {
    const OpenMark& m = verse_marks_[i];
    marks_.push_back(Mark{{m.mark.payload_start, m.mark.payload_len},
                          static_cast<std::uint16_t>(m.offset),
                          m.mark.level,
                          m.mark.kind});
  }
  verse_marks_.clear();

  // Style comes first in the order, so that spans that may merge become neighbours.
  std::stable_sort(verse_spans_.begin(), verse_spans_.end(), [](const OpenSpan& a, const OpenSpan& b) {
    if (a.style != b.style) return a.style < b.style;
    if (a.start != b.start) return a.start < b.start;
    return a.end < b.end;
  });
  std::string_view verse(text_.data() + verse_start_, len);
  std::vector<OpenSpan> merged;
  merged.reserve(verse_spans_.size());
  for (const OpenSpan& s : verse_spans_) {
    if (!merged.empty()) {
      OpenSpan& last = merged.back();
      std::uint32_t lo = std::min(last.end, s.start);
      std::uint32_t hi = std::max(last.end, s.start);
      // Joins spans of one style when the stretch between the end of one and the start of the next
      // is empty or white: 0 to 4 and 5 to 9 with a space at byte 4 become 0 to 9.
      if (last.style == s.style && s.start >= last.start && hi <= len && unicode::is_char_boundary(verse, lo) &&
          unicode::is_char_boundary(verse, hi) && is_white_run(verse.substr(lo, hi - lo))) {
        last.end = std::max(last.end, s.end);
        continue;
      }
    }
    merged.push_back(s);
  }
  verse_spans_.clear();
  // Merging needed the spans grouped by style; they are stored by position in the text.
  std::stable_sort(merged.begin(), merged.end(), [](const OpenSpan& a, const OpenSpan& b) {
    if (a.start != b.start) return a.start < b.start;
    return a.end < b.end;
  });
  std::size_t span_count = std::min(merged.size(), MAX_PER_VERSE);
  row.verse.span_start = static_cast<std::uint32_t>(spans_.size());
  row.verse.span_count = static_cast<std::uint16_t>(span_count);
  for (std::size_t i = 0; i < span_count; ++i) {
    const OpenSpan& s = merged[i];
    spans_.push_back(Span{static_cast<std::uint16_t>(s.start), static_cast<std::uint16_t>(s.end), s.style});
  }
}

Translation TranslationBuilder::finish() && {
  end_verse();

  // Rows without text go before the counting below, so that chapter starts match the rows that are
  // kept.
  std::erase_if(rows_, [](const Row& r) { return r.verse.text_len == 0; });
  auto by_place = [](const Row& a, const Row& b) {
    if (a.chapter != b.chapter) return a.chapter < b.chapter;
    return a.verse.number < b.verse.number;
  };
  // Sources in canonical order need no sort at all.
  if (!std::is_sorted(rows_.begin(), rows_.end(), by_place)) std::stable_sort(rows_.begin(), rows_.end(), by_place);

  Translation t;
  std::array<std::uint32_t, CHAPTERS> counts{};
  t.verses.reserve(rows_.size());
  for (const Row& r : rows_) {
    ++counts[r.chapter.value];
    t.verses.push_back(r.verse);
  }
  t.chapter_starts[0] = 0;
  // Running sums: counts of 31 and 25 give starts 0, 31 and 56. Chapter c holds the rows from its
  // start up to the next start, and an empty chapter has two equal starts.
  for (std::size_t c = 0; c < CHAPTERS; ++c) t.chapter_starts[c + 1] = t.chapter_starts[c] + counts[c];

  meta_.red_letters =
      std::any_of(spans_.begin(), spans_.end(), [](const Span& s) { return s.style == Style::WordsOfJesus; });
  auto paragraphs = std::count_if(marks_.begin(), marks_.end(), [](const Mark& m) { return m.kind == MarkKind::Paragraph; });
  // A few scattered marks don't count as paragraphing: 1,300 still gives false, 1,301 true.
  meta_.paragraphs = paragraphs > 1300;
  meta_.headings = std::any_of(marks_.begin(), marks_.end(), [](const Mark& m) { return m.kind == MarkKind::Heading; });
  for (std::size_t b = 0; b < meta_.books.size(); ++b) {
    if (meta_.books[b].short_title.empty()) meta_.books[b].short_title = std::string(books::BOOKS[b].name);
  }

  // The members are moved out last, because the flags and titles above are still worked out from
  // them.
  t.meta = std::move(meta_);
  t.text = std::move(text_);
  t.extra = std::move(extra_);
  t.marks = std::move(marks_);
  t.spans = std::move(spans_);
  return t;
}

}  // namespace tolvane::model
