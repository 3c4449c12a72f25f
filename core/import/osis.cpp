/*
 * Turns XML tokens into calls on a translation builder, remembering what each closing tag has to
 * end. For a start tag, feed asks effect_of, which acts on the builder at once and returns an
 * Effect that waits on stack_ until an end tag hands it to undo. Text goes to the builder, into a
 * capture for titles and headings, or nowhere while skipping or inside an unrecognised book.
 * Outside entry mode, structure opens books, chapters and verses from their tags. After a module
 * entry, end_entry clears half-open state but leaves styles for the next feed.
 */
#include "core/import/osis.h"

#include <algorithm>

#include "core/unicode.h"
#include "core/xml/tokens.h"

namespace tolvane::import::osis {

namespace {

using model::MarkKind;
using model::Style;

// Bounds for malformed input: real documents nest about a dozen elements
// and keep a few quotations open. Beyond them the work per tag would grow
// with the input.
constexpr std::size_t MAX_DEPTH = 256;
constexpr std::size_t MAX_QUOTATIONS = 64;

// Touches A to Z only, so the bytes of multi-byte UTF-8 characters pass through unchanged.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

std::string ascii_lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

// Decimal digits with an optional "+", the whole text, fitting 32 bits.
std::optional<std::uint32_t> parse_u32(std::string_view s) {
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after each digit, so v is at most 4294967295 before the next multiplication and
    // cannot overflow 64 bits. "4294967296" gives nothing.
    if (v > UINT32_MAX) return std::nullopt;
  }
  return static_cast<std::uint32_t>(v);
}

// The value of attribute `name`, or the empty text.
std::string attr_or_empty(std::string_view attrs, std::string_view name) {
  auto v = xml::attr(attrs, name);
  return v ? std::move(*v).into_string() : std::string();
}

// The "type" attribute, ASCII-lower-cased.
std::string type_of(std::string_view attrs) { return ascii_lowered(attr_or_empty(attrs, "type")); }

// Presence alone counts for sID and eID; attr_or_empty cannot tell an absent attribute from an
// empty one.
bool has_attr(std::string_view attrs, std::string_view name) { return xml::attr(attrs, name).has_value(); }

// The level attribute of l and item: 1-4, 1 when absent or unreadable.
std::uint8_t level_of(std::string_view attrs) {
  auto v = parse_u32(attr_or_empty(attrs, "level"));
  // "7" is capped to 4 below, but "0" and "300" count as unreadable and give 1.
  if (!v || *v == 0 || *v > 255) return 1;
  return static_cast<std::uint8_t>(std::min<std::uint32_t>(*v, 4));
}

bool ascii_white(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The words of a reference list such as "Gen.1.1 Gen.1.2".
template <class F>
void for_each_word(std::string_view s, F f) {
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && ascii_white(s[i])) ++i;
    std::size_t start = i;
    while (i < s.size() && !ascii_white(s[i])) ++i;
    // Trailing white space leaves an empty last word, which is not reported. The words are views
    // into s and live no longer than it does.
    if (i > start) f(s.substr(start, i - start));
  }
}

}  // namespace

std::optional<OsisRef> parse_osis_ref(std::string_view text) {
  // "Gen.3.16!b" becomes "Gen.3.16", then book Gen, chapter 3, verse 16. A part after a third dot
  // is ignored too, and "Gen" alone returns with chapter and verse 0.
  text = text.substr(0, text.find('!'));
  std::size_t dot1 = text.find('.');
  auto book = books::BookId::from_osis(text.substr(0, dot1));
  if (!book) return std::nullopt;
  OsisRef ref{*book};
  if (dot1 == std::string_view::npos) return ref;
  std::string_view rest = text.substr(dot1 + 1);
  std::size_t dot2 = rest.find('.');
  ref.chapter = parse_u32(rest.substr(0, dot2)).value_or(0);
  if (dot2 == std::string_view::npos) return ref;
  rest = rest.substr(dot2 + 1);
  ref.verse = parse_u32(rest.substr(0, rest.find('.'))).value_or(0);
  return ref;
}

void OsisHandler::feed(std::string_view text) {
  xml::Tokens tokens(text);
  while (auto token = tokens.next()) {
    if (auto* start = std::get_if<xml::Start>(&*token)) {
      // Elements nested deeper than any real document are transparent.
      if (stack_.size() < MAX_DEPTH) push(start->name, effect_of(start->name, start->attrs, false));
    } else if (auto* empty = std::get_if<xml::Empty>(&*token)) {
      // An empty element has no end tag, so effect_of completes its work itself and returns
      // Kind::None here.
      undo(effect_of(empty->name, empty->attrs, true));
    } else if (auto* end = std::get_if<xml::End>(&*token)) {
      // Searches from the innermost element outwards. An end tag that matches nothing open leaves
      // the stack alone.
      auto it = std::find_if(stack_.rbegin(), stack_.rend(), [&](const Open& o) { return o.name == end->name; });
      if (it != stack_.rend()) {
        // Closes the match and whatever was left open inside it, innermost first. With osisText,
        // div, p and hi open, an end tag for p gives keep = 2, so hi and then p are undone.
        std::size_t keep = static_cast<std::size_t>(stack_.rend() - it) - 1;
        while (stack_.size() > keep) {
          Open o = std::move(stack_.back());
          stack_.pop_back();
          if (o.name == "header") --headers_open_;
          undo(o.effect);
        }
      }
      // A line group has no effect on the stack that undo could reverse, so its flag is cleared
      // here.
      if (end->name == "lg") in_line_group_ = false;
    } else {
      const auto& t = std::get<xml::Text>(*token);
      // Tested before the capture, so a note inside a heading stays out of the heading's text.
      if (skip_depth_ > 0 || dropping_) continue;
      if (capture_) {
        capture_->text.append(t.text.view());
      } else {
        std::string_view piece = t.text.view();
        if (piece.empty()) continue;
        std::size_t i = 0;
        bool starts_alnum = unicode::is_alphanumeric(unicode::next_char(piece, i));
        // A space goes in only when letters or digits would meet across the dropped element. With
        // "God", a note, then ", who", the comma follows directly and no space is added.
        if (gap_after_drop_ && last_alnum_ && starts_alnum) b_.text(" ");
        gap_after_drop_ = false;
        std::size_t j = piece.size();
        last_alnum_ = unicode::is_alphanumeric(unicode::prev_char(piece, j));
        b_.text(piece);
      }
    }
  }
}

void OsisHandler::end_entry() {
  capture_.reset();
  skip_depth_ = 0;
  // These elements are removed without undo, which is why the capture, skip depth and header count
  // are reset by hand. Styles stay so that an end tag in a later entry can still pop them.
  std::erase_if(stack_, [](const Open& o) { return o.effect.kind != Effect::Kind::Style; });
  headers_open_ = 0;
}

void OsisHandler::push(std::string_view name, Effect effect) {
  if (name == "header") ++headers_open_;
  stack_.push_back(Open{std::string(name), effect});
}

void OsisHandler::begin_book(books::BookId book) {
  b_.begin_book(book);
  book_ = book;
  // A chapter belongs to its book, so the next verse must open its chapter again.
  chapter_.reset();
}

void OsisHandler::begin_chapter(std::uint32_t number) {
  // Cleared first, so a number the builder refuses leaves no current chapter. The number is
  // narrowed to 8 bits only after the builder has accepted it.
  chapter_.reset();
  if (b_.begin_chapter(number) && book_) {
    chapter_ = books::ChapterIdx::make(*book_, static_cast<std::uint8_t>(number));
  }
}

Effect OsisHandler::skip(bool empty) {
  if (empty) return {};
  // Reached only at depth 0, since effect_of handles elements inside a skip itself. A note holding
  // a p counts 1, 2, then back to 1 and 0 as they close.
  skip_depth_ = 1;
  return {Effect::Kind::Skip};
}

Effect OsisHandler::start_capture(bool empty, Target target, MarkKind kind, std::uint8_t extra) {
  // Captures do not nest: a title inside a title adds its text to the outer one, and its own end
  // tag must not finish that capture.
  if (empty || capture_) return {};
  capture_ = Capture{target, kind, extra, {}};
  return {Effect::Kind::Capture};
}

void OsisHandler::undo(const Effect& effect) {
  switch (effect.kind) {
    case Effect::Kind::None:
      break;
    case Effect::Kind::Style:
      b_.pop_style(effect.style);
      break;
    case Effect::Kind::Skip:
      if (skip_depth_ > 0 && --skip_depth_ == 0) gap_after_drop_ = true;
      break;
    case Effect::Kind::Verse:
      b_.end_verse();
      break;
    case Effect::Kind::Capture:
      finish_capture();
      break;
  }
}

void OsisHandler::finish_capture() {
  if (!capture_) return;
  Capture c = std::move(*capture_);
  capture_.reset();
  std::string_view text = unicode::trim(c.text);
  auto fill = [text](std::string& field) {
    // Blank text leaves the field empty, so a later element can still fill it.
    if (field.empty()) field = std::string(text);
  };
  switch (c.target) {
    case Target::Mark:
      b_.heading(c.kind, c.extra, text);
      break;
    case Target::BookTitle:
      if (book_) b_.set_book_title(*book_, std::nullopt, text);
      break;
    case Target::WorkTitle:
      fill(title);
      break;
    case Target::WorkAbbreviation:
      fill(abbreviation);
      break;
    case Target::WorkRights:
      fill(rights);
      break;
  }
}

Effect OsisHandler::structure(std::string_view name, std::string_view attrs, bool empty, bool& handled) {
  handled = true;
  if (name == "div") {
    if (type_of(attrs) != "book") {
      handled = false;
      return {};
    }
    std::string id = attr_or_empty(attrs, "osisID");
    std::string_view first = std::string_view(id).substr(0, id.find('.'));
    if (auto book = books::BookId::from_osis(first)) {
      dropping_ = false;
      begin_book(*book);
    } else {
      // Text is dropped until a div, chapter or verse starts a recognised book.
      dropping_ = true;
      b_.skip_book(first);
    }
    return {};
  }
  if (name == "chapter") {
    if (has_attr(attrs, "eID")) return {};
    if (auto ref = parse_osis_ref(attr_or_empty(attrs, "osisID"))) {
      // Covers documents without book divs: the first chapter or verse that names another book
      // starts that book.
      if (book_ != ref->book) {
        begin_book(ref->book);
        dropping_ = false;
      }
      begin_chapter(ref->chapter);
    } else if (auto n = parse_u32(attr_or_empty(attrs, "n"))) {
      begin_chapter(*n);
    }
    return {};
  }
  if (name == "verse") {
    if (has_attr(attrs, "eID")) {
      b_.end_verse();
      return {};
    }
    std::string ids = attr_or_empty(attrs, "osisID");
    std::optional<OsisRef> first;
    std::string_view last;
    std::size_t count = 0;
    for_each_word(ids, [&](std::string_view word) {
      if (count++ == 0) first = parse_osis_ref(word);
      last = word;
    });
    if (first) {
      std::uint32_t end = 0;
      if (count > 1) {
        // "Gen.1.1 Gen.1.2 Gen.1.3" begins verse 1 with end 3. A single reference, or an
        // unreadable last one, leaves end at 0.
        if (auto r = parse_osis_ref(last)) end = r->verse;
      }
      if (book_ != first->book) {
        begin_book(first->book);
        dropping_ = false;
      }
      // Verses can open chapters by themselves, but a chapter already current is not begun again.
      // The bound matters because 257 narrowed to 8 bits would be 1 and match chapter 1.
      bool current = chapter_ && first->chapter <= 255 &&
                     chapter_ == books::ChapterIdx::make(first->book, static_cast<std::uint8_t>(first->chapter));
      if (!current) begin_chapter(first->chapter);
      b_.begin_verse(first->verse, end);
    }
    // Only the container form ends with its own tag. A verse with sID runs on until the matching
    // eID milestone calls end_verse.
    if (!empty && !has_attr(attrs, "sID")) return {Effect::Kind::Verse};
    return {};
  }
  if (name == "head") return start_capture(empty, Target::BookTitle);
  handled = false;
  return {};
}

Effect OsisHandler::effect_of(std::string_view name, std::string_view attrs, bool empty) {
  // Comes before all other cases, so nothing inside a dropped element can reach the builder. Each
  // nested start tag adds a level that its end tag removes.
  if (skip_depth_ > 0) {
    if (empty) return {};
    ++skip_depth_;
    return {Effect::Kind::Skip};
  }
  if (name == "rdg" || name == "note" || name == "index" || name == "figure" || name == "catchWord") {
    return skip(empty);
  }
  // Within the header, a title names the work, so this must precede the title cases further down.
  if (headers_open_ > 0) {
    if (name == "title") return start_capture(empty, Target::WorkTitle);
    if (name == "abbreviation") return start_capture(empty, Target::WorkAbbreviation);
    if (name == "rights") return start_capture(empty, Target::WorkRights);
    return {};
  }
  if (!entry_mode_) {
    bool handled = false;
    Effect e = structure(name, attrs, empty, handled);
    if (handled) return e;
  }

  if (name == "q") {
    if (auto eid = xml::attr(attrs, "eID")) {
      // Only quotations of Jesus are stored, so the closing milestone of another speaker finds
      // nothing and pops no style.
      auto it = milestones_.find(std::string(eid->view()));
      if (it != milestones_.end()) {
        Style s = it->second;
        milestones_.erase(it);
        b_.pop_style(s);
      }
      return {};
    }
    auto who = xml::attr(attrs, "who");
    if (!who || !ascii_iequal(who->view(), "jesus")) return {};
    auto sid = xml::attr(attrs, "sID");
    // Refused before the style is pushed. Its eID will then find no entry, which keeps pushes and
    // pops balanced.
    if (sid && milestones_.size() >= MAX_QUOTATIONS) return {};
    b_.push_style(Style::WordsOfJesus);
    if (sid) {
      milestones_[std::move(*sid).into_string()] = Style::WordsOfJesus;
      // The style must outlast this tag, so it is held in milestones_ and not on the element
      // stack.
      return {};
    }
    if (empty) {
      b_.pop_style(Style::WordsOfJesus);
      return {};
    }
    return {Effect::Kind::Style, Style::WordsOfJesus};
  }

  if (name == "lg") {
    // A closing milestone ends the group just as an end tag does.
    in_line_group_ = !has_attr(attrs, "eID");
    return {};
  }
  if (name == "l") {
    if (has_attr(attrs, "eID")) return {};
    std::string type = type_of(attrs);
    if (type == "x-selah" || type == "selah") {
      b_.mark(MarkKind::Right, 0);
    } else {
      b_.mark(MarkKind::Poetry, level_of(attrs));
    }
    return {};
  }
  if (name == "lb") {
    // Inside a line group a break starts a new poetry line whatever its type. Elsewhere a type
    // containing "end", such as "x-end", makes no mark.
    if (in_line_group_) {
      b_.mark(MarkKind::Poetry, 1);
    } else if (type_of(attrs).find("end") == std::string::npos) {
      b_.mark(MarkKind::Flush, 0);
    }
    return {};
  }
  if (name == "item") {
    b_.mark(MarkKind::ListItem, level_of(attrs));
    return {};
  }
  if (name == "p") {
    b_.mark(MarkKind::Paragraph, 0);
    return {};
  }
  if (name == "milestone") {
    std::string type = type_of(attrs);
    if (type == "x-p" || type == "pilcrow" || type == "x-pilcrow" || type == "x-paragraph") {
      b_.mark(MarkKind::Paragraph, 0);
    }
    return {};
  }

  if (name == "title") {
    if (empty) return {};
    std::string type = type_of(attrs);
    if (type == "main") return start_capture(empty, Target::BookTitle);
    if (type == "psalm") return start_capture(empty, Target::Mark, MarkKind::Title, 0);
    if (type == "acrostic") return start_capture(empty, Target::Mark, MarkKind::Heading, 3);
    if (type == "scope" || type == "chapter" || type == "parallel" || type == "x-chapter-label") return skip(empty);
    // Tested after the types above and before "major": a canonical acrostic title remains a level
    // 3 heading, while a canonical major title becomes MarkKind::Title.
    if (attr_or_empty(attrs, "canonical") == "true") return start_capture(empty, Target::Mark, MarkKind::Title, 0);
    if (type == "major") return start_capture(empty, Target::Mark, MarkKind::Heading, 0);
    return start_capture(empty, Target::Mark, MarkKind::Heading, 1);
  }
  if (name == "speaker") return start_capture(empty, Target::Mark, MarkKind::Speaker, 0);

  // Elements that match no style here fall through with no effect, and their text runs on in the
  // surrounding style.
  if (!empty) {
    std::optional<Style> style;
    if (name == "hi") {
      std::string type = type_of(attrs);
      if (type == "bold") {
        style = Style::Bold;
      } else if (type == "italic" || type == "emphasis") {
        style = Style::Italic;
      } else if (type == "small-caps" || type == "x-small-caps") {
        style = Style::SmallCaps;
      }
    } else if (name == "divineName") {
      style = Style::DivineName;
    } else if (name == "transChange") {
      if (type_of(attrs) == "added") style = Style::Added;
    }
    if (style) {
      b_.push_style(*style);
      return {Effect::Kind::Style, *style};
    }
  }
  return {};
}

}  // namespace tolvane::import::osis
