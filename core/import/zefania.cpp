/*
 * Makes one pass over the tokens and turns them into builder calls, returning the title,
 * identifier and rights from the information header. State decides where text goes: nowhere inside
 * notes or a book outside the 66, to a buffer while a header field or caption is open, else to the
 * builder. The end tag of such a field files the buffer. Names are compared without regard to
 * ASCII case, and unusable numbers get defaults, so the pass has no error result.
 */
#include "core/import/zefania.h"

#include <cstdint>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "core/unicode.h"
#include "core/xml/tokens.h"

namespace tolvane::import::zefania {

namespace {

using model::MarkKind;
using model::Style;

constexpr std::size_t MAX_OPEN_STYLES = 64;

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// `lower` must be given in lower case, as only `name` is folded.
bool is(std::string_view name, std::string_view lower) {
  if (name.size() != lower.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i)
    if (ascii_lower(name[i]) != lower[i]) return false;
  return true;
}

bool is_skipped_element(std::string_view name) { return is(name, "note") || is(name, "xref") || is(name, "media"); }

// Trimmed, an optional "+", then decimal digits only, at most `max`.
std::optional<std::uint64_t> number(std::string_view s, std::uint64_t max) {
  s = unicode::trim(s);
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    auto d = static_cast<std::uint64_t>(c - '0');
    // Tests v * 10 + d <= max without overflowing. For max 4294967295 and v 429496729, a next
    // digit of 5 passes and 6 is refused. `max` must be at least 9, or max - d could wrap.
    if (v > (max - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

std::optional<std::uint32_t> number32(const std::optional<xml::CowStr>& value) {
  if (!value) return std::nullopt;
  auto v = number(value->view(), UINT32_MAX);
  if (!v) return std::nullopt;
  return static_cast<std::uint32_t>(*v);
}

// A missing attribute gives an empty text, which matches none of the tests in style_of.
std::string lowered_attr(std::string_view attrs, std::string_view name) {
  auto v = xml::attr(attrs, name);
  std::string out = v ? std::move(*v).into_string() : std::string();
  for (char& c : out) c = ascii_lower(c);
  return out;
}

// Gives one style at most, so the order is the rule: red in the css wins over fs, and fs "bold"
// with an italic css gives Italic.
std::optional<Style> style_of(std::string_view attrs) {
  std::string css = lowered_attr(attrs, "css");
  std::string fs = lowered_attr(attrs, "fs");
  auto has = [&css](std::string_view s) { return css.find(s) != std::string::npos; };
  if (has("#ff0000") || has("color:red")) return Style::WordsOfJesus;
  if (fs == "italic") return Style::Italic;
  if (fs == "red") return Style::WordsOfJesus;
  if (has("italic")) return Style::Italic;
  if (fs == "bold" || has("bold")) return Style::Bold;
  if (fs == "divine-name") return Style::DivineName;
  if (has("small-caps")) return Style::DivineName;
  return std::nullopt;
}

enum class Target { Title, Abbrev, Rights, Caption };

struct Collecting {
  Target target;
  std::string text;
};

class Reader {
 public:
  explicit Reader(model::TranslationBuilder& b) : b_(b) {}

  Info run(std::string_view text) {
    xml::Tokens tokens(text);
    while (auto token = tokens.next()) {
      if (skip_depth_ > 0) {
        if (auto* s = std::get_if<xml::Start>(&*token)) {
          // Only the skipped names are counted, so other tags inside a note need not balance. An
          // xref inside a note counts 1, 2, 1, 0.
          if (is_skipped_element(s->name)) ++skip_depth_;
        } else if (auto* e = std::get_if<xml::End>(&*token)) {
          if (is_skipped_element(e->name)) --skip_depth_;
        }
        continue;
      }
      if (auto* s = std::get_if<xml::Start>(&*token)) {
        on_start(s->name, s->attrs);
      } else if (auto* e = std::get_if<xml::Empty>(&*token)) {
        on_empty(e->name, e->attrs);
      } else if (auto* e = std::get_if<xml::End>(&*token)) {
        on_end(e->name);
      } else if (!skipping_book_) {
        std::string_view t = std::get<xml::Text>(*token).text.view();
        if (collecting_) {
          collecting_->text.append(t);
        } else {
          b_.text(t);
        }
      }
    }
    // Moved out, so a Reader serves one run.
    return std::move(info_);
  }

 private:
  void on_start(std::string_view name, std::string_view attrs) {
    if (is_skipped_element(name)) {
      skip_depth_ = 1;
    } else if (is(name, "information")) {
      in_information_ = true;
    } else if (in_information_ && is(name, "title")) {
      collecting_ = Collecting{Target::Title, {}};
    } else if (in_information_ && is(name, "identifier")) {
      collecting_ = Collecting{Target::Abbrev, {}};
    } else if (in_information_ && is(name, "rights")) {
      collecting_ = Collecting{Target::Rights, {}};
    } else if (is(name, "biblebook")) {
      // Tested before skipping_book_, since only the next book start can end the skipping.
      begin_book(attrs);
    } else if (skipping_book_) {
      // Chapters, captions and verses of a book outside the canon.
    } else if (is(name, "chapter")) {
      b_.begin_chapter(number32(xml::attr(attrs, "cnumber")).value_or(0));
    } else if (is(name, "caption")) {
      collecting_ = Collecting{Target::Caption, {}};
    } else if (is(name, "vers")) {
      std::uint32_t verse = number32(xml::attr(attrs, "vnumber")).value_or(0);
      // A range end comes from "vend", else "aix". A "vend" that is present but not a number does
      // not fall back to "aix"; the verse then ends at itself.
      auto end_attr = xml::attr(attrs, "vend");
      if (!end_attr) end_attr = xml::attr(attrs, "aix");
      b_.begin_verse(verse, number32(end_attr).value_or(verse));
    }
    // Stands apart from the chain above so that styles are tracked in skipped books too and each
    // end tag meets its own entry.
    if (is(name, "style")) {
      std::optional<Style> style = style_of(attrs);
      // Past any real nesting a STYLE only balances its end tag.
      if (styles_.size() >= MAX_OPEN_STYLES) style.reset();
      if (style) b_.push_style(*style);
      // Pushed even when empty, so that the end tag takes off this entry and not an outer style.
      styles_.push_back(style);
    }
  }

  void begin_book(std::string_view attrs) {
    // 0 when absent or invalid.
    std::uint64_t n = 0;
    if (auto raw = xml::attr(attrs, "bnumber")) n = number(raw->view(), UINT64_MAX).value_or(0);
    auto bname = xml::attr(attrs, "bname");
    // Checked in 64 bits before the cast, so 257 cannot pass for 1. Books count from 0 here:
    // bnumber 1 gives BookId 0 and 66 gives 65.
    if (n >= 1 && n <= 66) {
      books::BookId book(static_cast<std::uint8_t>(n - 1));
      b_.begin_book(book);
      if (bname) b_.set_book_title(book, bname->view(), std::nullopt);
      skipping_book_ = false;
    } else {
      if (bname) {
        b_.skip_book(bname->view());
      } else {
        b_.skip_book(fmt::format("book {}", n));
      }
      skipping_book_ = true;
    }
  }

  void on_empty(std::string_view name, std::string_view attrs) {
    if (!is(name, "br")) return;
    auto art = xml::attr(attrs, "art");
    if (art && art->view().find("x-p") != std::string_view::npos) {
      b_.mark(MarkKind::Paragraph, 0);
    } else {
      b_.mark(MarkKind::Poetry, 1);
    }
  }

  void on_end(std::string_view name) {
    if (is(name, "vers")) {
      b_.end_verse();
    } else if (is(name, "title") || is(name, "identifier") || is(name, "rights") || is(name, "caption")) {
      // Such an end tag outside a collected field, like a title past the header, has nothing to
      // file.
      if (!collecting_) return;
      Collecting c = std::move(*collecting_);
      collecting_.reset();
      std::string_view text = unicode::trim(c.text);
      switch (c.target) {
        case Target::Title:
          // A repeated field overwrites the earlier one.
          info_.title = std::string(text);
          break;
        case Target::Abbrev:
          info_.abbrev = std::string(text);
          break;
        case Target::Rights:
          info_.rights = std::string(text);
          break;
        case Target::Caption:
          b_.heading(MarkKind::Heading, 1, text);
          break;
      }
    } else if (is(name, "style")) {
      if (styles_.empty()) return;
      std::optional<Style> style = styles_.back();
      styles_.pop_back();
      if (style) b_.pop_style(*style);
    } else if (is(name, "information")) {
      in_information_ = false;
    }
  }

  model::TranslationBuilder& b_;
  std::uint32_t skip_depth_ = 0;
  bool skipping_book_ = false;
  bool in_information_ = false;
  std::optional<Collecting> collecting_;
  std::vector<std::optional<Style>> styles_;
  Info info_;
};

}  // namespace

Info read(model::TranslationBuilder& builder, std::string_view text) { return Reader(builder).run(text); }

}  // namespace tolvane::import::zefania
