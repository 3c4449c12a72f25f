/*
 * Reads USFM text and feeds it to a TranslationBuilder as books, chapters, verses, marks,
 * headings, styles and titles. Parse::run cuts the text at backslashes and hands the pieces to
 * on_text, on_close, on_argument and on_open. The current mode decides where text goes: to the
 * builder at once, into a buffer for a heading or title, or nowhere. The buffer is emptied when a
 * paragraph-level marker, \id, \c, \v or the end of the text shows that the heading or title is
 * over. Book titles are held longer, until the next \id, \c or the end.
 */
#include "core/usfm/usfm.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "core/scripture/books.h"
#include "core/unicode.h"

namespace tolvane::usfm {

namespace {

using model::MarkKind;
using model::Style;

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A leading + marks a nested character marker; run strips it, so \+nd and \nd share one name.
bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c) || c == '-' || c == '+';
}

template <std::size_t N>
bool one_of(std::string_view s, const std::array<std::string_view, N>& list) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

// Text inside these is kept without a style. They are still tracked in open_, so that attributes
// after a bar are recognised and cut off.
constexpr std::array<std::string_view, 20> PLAIN_CHAR_MARKERS{
    "w",   "wh",  "wg",  "wa",  "rb",  "no",  "pn",  "xt",  "fv",  "jmp",
    "pro", "ord", "sup", "png", "ref", "lik", "liv", "qac", "litl", "addpn",
};

// on_open has everything dropped from one of these up to the closer of the same name.
constexpr std::array<std::string_view, 6> NOTE_MARKERS{"f", "x", "fe", "ef", "ex", "fig"};

constexpr std::array<std::string_view, 8> PERIPHERAL_CODES{"FRT", "BAK", "OTH", "INT", "CNC", "GLO", "TDX", "NDX"};

constexpr std::array<std::string_view, 11> SMALL_WORDS{"a",  "an", "and", "by", "for", "in",
                                                       "of", "on", "the", "to", "unto"};

std::optional<books::BookId> book_of_code(std::string_view code) {
  for (std::size_t b = 0; b < books::BOOKS.size(); ++b) {
    if (ascii_iequal(books::BOOKS[b].usfm, code)) return books::BookId(static_cast<std::uint8_t>(b));
  }
  return std::nullopt;
}

bool is_peripheral(std::string_view code) {
  if (code.size() >= 2 && ascii_iequal(code.substr(0, 2), "XX")) return true;
  for (std::string_view p : PERIPHERAL_CODES)
    if (ascii_iequal(p, code)) return true;
  return false;
}

// Real files nest a handful of character markers; unclosed ones beyond this
// are ignored so that closing markers and styles stay cheap.
constexpr std::size_t MAX_OPEN_MARKERS = 64;

// Level 0 counts as 1, and a level that is too deep as the deepest allowed: limit(7, 4) is 4.
std::uint8_t limit(std::uint8_t level, std::uint8_t max) {
  return std::clamp<std::uint8_t>(level == 0 ? 1 : level, 1, max);
}

enum class Mode { Text, Heading, Title, Drop };

struct OpenMarker {
  std::string_view name;
  std::optional<Style> style;
};

// The state of one parse; names borrow from the parsed text.
class Parse {
 public:
  explicit Parse(model::TranslationBuilder& b) : b_(b) {}

  void run(std::string_view text);

 private:
  void on_text(std::string_view s);
  void on_close(std::string_view name);
  void on_argument(std::string_view name, std::string_view arg);
  void on_open(std::string_view name);
  void flush_collected();
  void flush_titles();
  void push_style(Style s);
  void pop_style(Style s);
  void close_styles();

  model::TranslationBuilder& b_;
  Mode mode_ = Mode::Text;
  MarkKind heading_kind_ = MarkKind::Heading;
  std::uint8_t heading_extra_ = 0;
  TitleSlot title_slot_ = TitleSlot::Short;
  std::string collected_;
  std::vector<OpenMarker> open_;
  // While this is set, everything is ignored except the closer of this name.
  std::optional<std::string_view> ignore_until_;
  bool skipping_ = false;
  bool after_bar_ = false;
  std::optional<std::string> short_title_;
  std::optional<std::string> long_title_;
  std::vector<std::string> main_titles_;
  // The book this parse began, and the styles it opened in the builder
  // (innermost last), mirroring the builder's own state.
  std::optional<books::BookId> book_;
  std::vector<Style> styles_;
};

void Parse::run(std::string_view text) {
  // Parsing starts in Text mode, so a byte order mark left in place would reach the builder as
  // text.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  const std::size_t n = text.size();
  std::size_t pos = 0;
  while (pos < n) {
    const void* hit = std::memchr(text.data() + pos, '\\', n - pos);
    if (hit == nullptr) {
      on_text(text.substr(pos));
      break;
    }
    auto bs = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
    if (bs > pos) on_text(text.substr(pos, bs - pos));
    std::size_t i = bs + 1;
    while (i < n && is_name_char(text[i])) ++i;
    if (i == bs + 1) {
      on_text(text.substr(bs, 1));
      pos = bs + 1;
      continue;
    }
    std::string_view name = text.substr(bs + 1, i - bs - 1);
    bool closing = false;
    if (i < n && text[i] == '*') {
      closing = true;
      ++i;
    } else if (i < n && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) {
      // One white space character after the name belongs to the marker and is dropped, with \r\n
      // counting as one; a second space would be text.
      ++i;
    } else if (i < n && text[i] == '\r') {
      ++i;
      if (i < n && text[i] == '\n') ++i;
    }
    while (!name.empty() && name[0] == '+') name.remove_prefix(1);
    pos = i;

    if (closing) {
      on_close(name);
      continue;
    }
    if (name == "id" || name == "c" || name == "v" || name == "ca" || name == "va" || name == "vp" || name == "cp") {
      if (ignore_until_) continue;
      while (pos < n && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
      std::size_t end = pos;
      while (end < n) {
        char c = text[end];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == '\\') break;
        ++end;
      }
      std::string_view arg = text.substr(pos, end - pos);
      pos = end;
      // "\v 3 In" gives the argument "3" and the text "In", without a leading space.
      if (pos < n && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
      on_argument(name, arg);
      continue;
    }
    on_open(name);
  }
  // The order matters: flush_collected may store a last title, which flush_titles then reads.
  flush_collected();
  flush_titles();
  // Styles left open at the end of a file must not run on into the next
  // file's books.
  close_styles();
}

void Parse::on_text(std::string_view s) {
  if (ignore_until_ || skipping_ || after_bar_) return;
  if (!open_.empty()) {
    // Word-level attributes follow a bar: \w grace|lemma="..."\w*.
    std::size_t bar = s.find('|');
    if (bar != std::string_view::npos) {
      s = s.substr(0, bar);
      after_bar_ = true;
    }
  }
  switch (mode_) {
    case Mode::Text:
      b_.text(s);
      break;
    case Mode::Heading:
    case Mode::Title:
      collected_.append(s);
      break;
    case Mode::Drop:
      break;
  }
}

void Parse::on_close(std::string_view name) {
  if (ignore_until_) {
    // Only the closer of the marker that began the ignored stretch ends it; closers of markers
    // nested in a note do not.
    if (name == *ignore_until_) ignore_until_.reset();
    return;
  }
  if (skipping_) return;
  after_bar_ = false;
  // The search runs from the innermost marker outwards, so markers may close out of order. A
  // closer without an opener has no effect on open_.
  auto it = std::find_if(open_.rbegin(), open_.rend(), [name](const OpenMarker& m) { return m.name == name; });
  if (it == open_.rend()) return;
  std::optional<Style> style = it->style;
  open_.erase(std::next(it).base());
  if (style && mode_ == Mode::Text) pop_style(*style);
}

void Parse::on_argument(std::string_view name, std::string_view arg) {
  if (name == "id") {
    // The previous book's titles must go out while book_ and skipping_ still describe that book.
    flush_collected();
    flush_titles();
    if (auto book = book_of_code(arg)) {
      b_.begin_book(*book);
      book_ = book;
      skipping_ = false;
    } else {
      skipping_ = true;
      if (!is_peripheral(arg)) b_.skip_book(arg);
    }
    // What follows the code on the \id line is free text, dropped until a later marker sets
    // another mode.
    mode_ = Mode::Drop;
    return;
  }
  if (skipping_) return;
  if (name == "c") {
    flush_collected();
    flush_titles();
    // Character markers left open end with their chapter: the builder's styles are closed before
    // the new chapter begins, and open_ is cleared so that late closers find nothing.
    close_styles();
    open_.clear();
    after_bar_ = false;
    b_.begin_chapter(leading_number(arg).value_or(0));
    mode_ = Mode::Text;
  } else if (name == "v") {
    // A verse may follow a heading with no paragraph marker between them; it then ends the heading
    // itself.
    if (mode_ != Mode::Text) {
      flush_collected();
      mode_ = Mode::Text;
    }
    auto [first, last] = verse_range(arg);
    // Without a leading number no verse begins, and the text that follows still goes to the
    // builder.
    if (first != 0) b_.begin_verse(first, last);
  } else if (name == "vp") {
    ignore_until_ = name;
  }
  // \ca, \va and \cp: the alternative numbers are not shown.
}

void Parse::on_open(std::string_view name) {
  if (ignore_until_) return;
  if (one_of(name, NOTE_MARKERS)) {
    ignore_until_ = name;
    return;
  }
  if (skipping_) return;
  if (auto style = char_style(name)) {
    if (open_.size() < MAX_OPEN_MARKERS) {
      open_.push_back({name, style});
      // Headings and titles are collected as bare text, so there the marker is recorded but its
      // style is not sent.
      if (mode_ == Mode::Text) push_style(*style);
    }
    return;
  }
  if (one_of(name, PLAIN_CHAR_MARKERS)) {
    if (open_.size() < MAX_OPEN_MARKERS) open_.push_back({name, std::nullopt});
    return;
  }
  // Whatever gets this far is treated as a paragraph-level marker and ends the heading or title
  // being collected. Open character markers stay open across it.
  flush_collected();
  MarkerClass cls = split_level(name);
  if (auto* m = std::get_if<MarkerClass::Mark>(&cls.value)) {
    b_.mark(m->kind, m->extra);
    mode_ = Mode::Text;
  } else if (std::holds_alternative<MarkerClass::Plain>(cls.value)) {
    mode_ = Mode::Text;
  } else if (auto* h = std::get_if<MarkerClass::Heading>(&cls.value)) {
    mode_ = Mode::Heading;
    heading_kind_ = h->kind;
    heading_extra_ = h->extra;
  } else if (auto* t = std::get_if<MarkerClass::Title>(&cls.value)) {
    mode_ = Mode::Title;
    title_slot_ = t->slot;
  } else {
    mode_ = Mode::Drop;
  }
}

// Leaves mode_ as it was. In Heading mode a second call would send an empty heading, so callers
// that go on parsing must set mode_ straight afterwards.
void Parse::flush_collected() {
  if (mode_ == Mode::Heading) {
    b_.heading(heading_kind_, heading_extra_, collected_);
  } else if (mode_ == Mode::Title) {
    std::string_view t = unicode::trim(collected_);
    if (!t.empty()) {
      switch (title_slot_) {
        case TitleSlot::Short:
          // The first of \h and \toc2 wins, while a later \toc1 replaces an earlier one and \mt
          // lines add up in order.
          if (!short_title_) short_title_ = std::string(t);
          break;
        case TitleSlot::Long:
          long_title_ = std::string(t);
          break;
        case TitleSlot::Main:
          main_titles_.emplace_back(t);
          break;
      }
    }
  }
  collected_.clear();
}

// The long title is \toc1 if there was one, else the \mt lines joined with spaces: "THE BOOK OF"
// and "GENESIS" become "The Book of Genesis". The builder is called only when a known book is
// current and at least one title exists.
void Parse::flush_titles() {
  if (book_ && !skipping_) {
    std::string long_title;
    if (long_title_) {
      long_title = *long_title_;
    } else {
      for (const std::string& t : main_titles_) {
        if (!long_title.empty()) long_title.push_back(' ');
        long_title.append(t);
      }
    }
    long_title = smart_title_case(long_title);
    std::optional<std::string_view> short_arg;
    if (short_title_) short_arg = *short_title_;
    std::optional<std::string_view> long_arg;
    if (!long_title.empty()) long_arg = long_title;
    if (short_arg || long_arg) b_.set_book_title(*book_, short_arg, long_arg);
  }
  // Reset even when nothing was sent, so that titles from a skipped book do not reach the next
  // one.
  short_title_.reset();
  long_title_.reset();
  main_titles_.clear();
}

void Parse::push_style(Style s) {
  if (styles_.size() >= MAX_OPEN_MARKERS) return;
  b_.push_style(s);
  styles_.push_back(s);
}

// Removes the innermost entry equal to s, which need not be the last: closing DivineName in
// [DivineName, Added] leaves [Added].
void Parse::pop_style(Style s) {
  b_.pop_style(s);
  auto it = std::find(styles_.rbegin(), styles_.rend(), s);
  if (it != styles_.rend()) styles_.erase(std::next(it).base());
}

void Parse::close_styles() {
  while (!styles_.empty()) {
    Style s = styles_.back();
    styles_.pop_back();
    b_.pop_style(s);
  }
}

}  // namespace

std::optional<Style> char_style(std::string_view m) {
  if (m == "wj") return Style::WordsOfJesus;
  if (m == "add") return Style::Added;
  if (m == "nd") return Style::DivineName;
  if (m == "qs") return Style::Selah;
  if (m == "it" || m == "em" || m == "tl" || m == "bk" || m == "qt" || m == "dc" || m == "rq" || m == "sls" ||
      m == "k")
    return Style::Italic;
  if (m == "bd" || m == "bdit") return Style::Bold;
  if (m == "sc") return Style::SmallCaps;
  return std::nullopt;
}

// Reads the digits at the start and ignores the rest, so "3a" gives 3. There is no value when the
// text starts with something else or the number exceeds 32 bits.
std::optional<std::uint32_t> leading_number(std::string_view text) {
  std::size_t i = 0;
  std::uint64_t value = 0;
  while (i < text.size() && is_digit(text[i])) {
    // value is at most UINT32_MAX before this step, so the 64-bit sum cannot overflow.
    value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
    if (value > UINT32_MAX) return std::nullopt;
    ++i;
  }
  if (i == 0) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

// Reads the number before the first separator and the one after it, up to a second separator:
// "2-4,7" gives 2 and 4, "1,3-4" gives 1 and 3. A missing or smaller second number repeats the
// first, so "5-3" gives 5 and 5. No leading number makes first 0, which on_argument takes as no
// verse.
std::pair<std::uint32_t, std::uint32_t> verse_range(std::string_view text) {
  constexpr std::string_view EN_DASH = "\u2013";
  std::uint32_t first = leading_number(text).value_or(0);
  // The first separator and its byte length.
  auto separator_at = [&](std::size_t from) -> std::pair<std::size_t, std::size_t> {
    for (std::size_t i = from; i < text.size(); ++i) {
      if (text[i] == ',' || text[i] == '-') return {i, 1};
      if (text.substr(i).starts_with(EN_DASH)) return {i, EN_DASH.size()};
    }
    return {std::string_view::npos, 0};
  };
  auto [sep, sep_len] = separator_at(0);
  if (sep == std::string_view::npos) return {first, first};
  std::size_t from = sep + sep_len;
  std::size_t to = separator_at(from).first;
  std::string_view after = text.substr(from, to == std::string_view::npos ? std::string_view::npos : to - from);
  std::optional<std::uint32_t> last = leading_number(after);
  if (last && *last >= first) return {first, *last};
  return {first, first};
}

// Splits trailing digits off the name and classifies the rest: "q2" is base "q" with level 2. The
// level is 1 when there are no digits or they exceed 255. A base that matches no case becomes
// Skip, and on_open then drops its text.
MarkerClass split_level(std::string_view marker) {
  std::size_t e = marker.size();
  while (e > 0 && is_digit(marker[e - 1])) --e;
  std::string_view base = marker.substr(0, e);
  std::uint8_t level = 1;
  if (e < marker.size()) {
    auto n = leading_number(marker.substr(e));
    if (n && *n <= 255) level = static_cast<std::uint8_t>(*n);
  }
  using C = MarkerClass;
  auto is = [base](std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), base) != names.end();
  };
  if (is({"p", "pi", "ph", "lh", "lf", "tr"})) return {C::Mark{MarkKind::Paragraph, 0}};
  if (is({"m", "mi", "pm", "po", "pmo", "pmc", "lim"})) return {C::Mark{MarkKind::Flush, 0}};
  if (is({"q", "qm", "qd"})) return {C::Mark{MarkKind::Poetry, limit(level, 4)}};
  if (is({"pr", "qr", "pmr", "cls"})) return {C::Mark{MarkKind::Right, 0}};
  if (is({"pc", "qc"})) return {C::Mark{MarkKind::Center, 0}};
  if (base == "li") return {C::Mark{MarkKind::ListItem, limit(level, 4)}};
  if (base == "b") return {C::Mark{MarkKind::Blank, 0}};
  if (base == "nb") return {C::Plain{}};
  // The extra value tells headings apart: 1 or 2 for \s, 0 for \ms and 3 for \qa. A level beyond 2
  // counts as 2.
  if (base == "s") return {C::Heading{MarkKind::Heading, limit(level, 2)}};
  if (base == "ms") return {C::Heading{MarkKind::Heading, 0}};
  if (base == "qa") return {C::Heading{MarkKind::Heading, 3}};
  // Despite its kind, this goes to the builder through heading and does not become a book title.
  if (base == "d") return {C::Heading{MarkKind::Title, 0}};
  if (base == "sp") return {C::Heading{MarkKind::Speaker, 0}};
  if (base == "mt") return {C::Title{TitleSlot::Main, level}};
  if (base == "h") return {C::Title{TitleSlot::Short, level}};
  if (base == "toc" && level == 1) return {C::Title{TitleSlot::Long, level}};
  if (base == "toc" && level == 2) return {C::Title{TitleSlot::Short, level}};
  return {C::Skip{}};
}

// Changes only text without a single lower-case letter; anything else is taken as already cased
// and returned as it is, spacing included. Rewritten text has one space between words.
std::string smart_title_case(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    if (unicode::is_lowercase(unicode::next_char(text, i))) return std::string(text);
  }
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  bool first_word = true;
  auto white_at = [&](std::size_t at, std::size_t& next) {
    next = at;
    return unicode::is_white_space(unicode::next_char(text, next));
  };
  for (;;) {
    std::size_t next = 0;
    while (i < text.size() && white_at(i, next)) i = next;
    if (i == text.size()) break;
    std::size_t start = i;
    while (i < text.size() && !white_at(i, next)) i = next;
    std::string_view word = text.substr(start, i - start);

    // Narrows the word to the part between its first and last letter or digit, so that punctuation
    // does not hide a small word: "(OF" is looked up as "of".
    std::size_t a = 0;
    std::size_t z = word.size();
    while (a < z) {
      std::size_t j = a;
      if (unicode::is_alphanumeric(unicode::next_char(word, j))) break;
      a = j;
    }
    while (z > a) {
      std::size_t j = z;
      if (unicode::is_alphanumeric(unicode::prev_char(word, j))) break;
      z = j;
    }
    std::string core = unicode::to_lower(word.substr(a, z - a));

    if (!first_word) out.push_back(' ');
    // The first word is capitalised even when it is a small one, as in "The Book of Genesis".
    if (!first_word && one_of(std::string_view(core), SMALL_WORDS)) {
      out.append(unicode::to_lower(word));
    } else {
      std::size_t j = 0;
      unicode::next_char(word, j);
      out.append(unicode::to_upper(word.substr(0, j)));
      out.append(unicode::to_lower(word.substr(j)));
    }
    first_word = false;
  }
  return out;
}

// Each call gets a new Parse, so no marker, mode or title carries over to the next text, and the
// views into this text end with the call.
void UsfmParser::parse(std::string_view text) { Parse(builder_).run(text); }

}  // namespace tolvane::usfm
