/*
 * Turns one entry's markup into builder calls: text, styles, headings, paragraph and poetry marks.
 * OSIS goes to a handler that outlives the entry, while ThML and GBF are parsed here with state
 * that starts afresh each time. Both parsers share one plan: notes are dropped, heading text is
 * gathered apart and written when the heading closes, and other text goes straight to the verse.
 * Styles still open at the end are closed, so bad nesting in one entry does not run on into the
 * next.
 */
#include "core/import/sword_filters.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/import/osis.h"
#include "core/xml/tokens.h"

namespace tolvane::import::sword {

namespace {

using model::MarkKind;
using model::Style;

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

// The styles this entry opened, innermost last, mirroring the builder's
// stack so they can all be closed when the entry ends.
class OpenStyles {
 public:
  explicit OpenStyles(model::TranslationBuilder& b) : b_(b) {}

  void push(Style s) {
    b_.push_style(s);
    open_.push_back(s);
  }
  // The builder is told even when this entry opened no such style; only the record kept here
  // depends on a match.
  void pop(Style s) {
    b_.pop_style(s);
    auto it = std::find(open_.rbegin(), open_.rend(), s);
    // Turns the reverse iterator into a forward one for the same element, the innermost match.
    if (it != open_.rend()) open_.erase(std::next(it).base());
  }
  void close_all() {
    while (!open_.empty()) {
      b_.pop_style(open_.back());
      open_.pop_back();
    }
  }

 private:
  model::TranslationBuilder& b_;
  std::vector<Style> open_;
};

void filter_osis(model::TranslationBuilder& builder, std::string_view entry, osis::OsisHandler* handler) {
  if (handler == nullptr) {
    builder.text(entry);
    return;
  }
  handler->feed(entry);
  // Only character styles live on into the next entry.
  handler->end_entry();
}

void filter_thml(model::TranslationBuilder& builder, std::string_view entry) {
  struct Open {
    std::string name;
    std::optional<Style> style;
  };
  // Start tags are kept here with or without a style, so that an end tag finds its own start: when
  // a plain span closes inside an Added span, the outer style stays on.
  std::vector<Open> stack;
  std::optional<std::string> heading;
  // Counts the open elements of a dropped note, whatever their names. A note holding an italic
  // word counts 1, 2, 1, 0, and text returns at 0.
  std::size_t skip = 0;
  OpenStyles styles(builder);

  xml::Tokens tokens(entry);
  while (auto token = tokens.next()) {
    if (auto* start = std::get_if<xml::Start>(&*token)) {
      if (skip > 0) {
        ++skip;
        continue;
      }
      std::string name = ascii_lower(start->name);
      if (name == "note" || name == "scripref" || name == "scripture") {
        skip = 1;
        continue;
      }
      std::string cls;
      if (auto v = xml::attr(start->attrs, "class")) cls = ascii_lower(v->view());
      std::optional<Style> style;
      bool starts_heading = false;
      // Cleared for p and h1 to h4, whose class is then not looked at for "sechead".
      bool heading_test = true;
      if (name == "b" || name == "strong") {
        style = Style::Bold;
      } else if (name == "i" || name == "em") {
        style = Style::Italic;
      } else if (name == "span") {
        if (contains(cls, "jesus") || contains(cls, "wj")) {
          style = Style::WordsOfJesus;
        } else if (contains(cls, "added")) {
          style = Style::Added;
        }
      } else if (name == "font") {
        std::string color;
        if (auto v = xml::attr(start->attrs, "color")) color = ascii_lower(v->view());
        if (contains(color, "red") || contains(color, "#ff0000")) style = Style::WordsOfJesus;
      } else if (name == "added") {
        style = Style::Added;
      } else if (name == "p") {
        builder.mark(MarkKind::Paragraph, 0);
        heading_test = false;
      } else if (name == "h1" || name == "h2" || name == "h3" || name == "h4") {
        starts_heading = true;
        heading_test = false;
      }
      if (heading_test && contains(cls, "sechead")) starts_heading = true;
      // From here text is gathered instead of written; a heading opened within another starts the
      // text over.
      if (starts_heading) heading.emplace();
      if (style) styles.push(*style);
      stack.push_back(Open{std::move(name), style});
    } else if (auto* empty = std::get_if<xml::Empty>(&*token)) {
      if (skip == 0 && ascii_lower(empty->name) == "br") builder.mark(MarkKind::Poetry, 1);
    } else if (auto* end = std::get_if<xml::End>(&*token)) {
      if (skip > 0) {
        --skip;
        continue;
      }
      std::string name = ascii_lower(end->name);
      // The innermost element of that name is taken even if others opened later, so overlapping
      // tags still close their own style. An end tag with no start changes no style.
      auto it = std::find_if(stack.rbegin(), stack.rend(), [&](const Open& o) { return o.name == name; });
      if (it != stack.rend()) {
        std::optional<Style> style = it->style;
        stack.erase(std::next(it).base());
        if (style) styles.pop(*style);
      }
      // Any of these end tags closes the heading, whichever element began it.
      if (heading && (name == "div" || name == "h1" || name == "h2" || name == "h3" || name == "h4")) {
        builder.heading(MarkKind::Heading, 1, *heading);
        heading.reset();
      }
    } else if (auto* text = std::get_if<xml::Text>(&*token)) {
      if (skip > 0) continue;
      if (heading) {
        heading->append(text->text.view());
      } else {
        builder.text(text->text.view());
      }
    }
  }
  styles.close_all();
}

void filter_gbf(model::TranslationBuilder& builder, std::string_view entry) {
  bool note = false;
  std::optional<std::string> title;
  OpenStyles styles(builder);

  // Routes text by state: dropped in a note, gathered in a title, else written to the verse.
  auto piece = [&](std::string_view s) {
    if (note || s.empty()) return;
    if (title) {
      title->append(s);
    } else {
      builder.text(s);
    }
  };

  std::size_t pos = 0;
  while (pos < entry.size()) {
    std::size_t lt = entry.find('<', pos);
    if (lt == std::string_view::npos) {
      piece(entry.substr(pos));
      break;
    }
    std::size_t gt = entry.find('>', lt + 1);
    if (gt == std::string_view::npos) {
      // A "<" that is never closed is not a tag, so the rest is kept as text, "<" included.
      piece(entry.substr(pos));
      break;
    }
    piece(entry.substr(pos, lt - pos));
    std::string_view tag = entry.substr(lt + 1, gt - lt - 1);
    pos = gt + 1;
    // The tags handled below have two letters, and case matters: "FI" opens italic and "Fi" closes
    // it. Other tags are dropped and the text around them is kept.
    if (tag.size() != 2) continue;
    // One flag serves both kinds, so notes do not nest and the first closing tag ends the note.
    if (tag == "RF" || tag == "RX") {
      note = true;
    } else if (tag == "Rf" || tag == "Rx") {
      note = false;
    } else if (tag == "FR") {
      styles.push(Style::WordsOfJesus);
    } else if (tag == "Fr") {
      styles.pop(Style::WordsOfJesus);
    } else if (tag == "FI") {
      styles.push(Style::Italic);
    } else if (tag == "Fi") {
      styles.pop(Style::Italic);
    } else if (tag == "FB") {
      styles.push(Style::Bold);
    } else if (tag == "Fb") {
      styles.pop(Style::Bold);
    } else if (tag == "FS") {
      styles.push(Style::SmallCaps);
    } else if (tag == "Fs") {
      styles.pop(Style::SmallCaps);
    } else if (tag == "CM") {
      builder.mark(MarkKind::Paragraph, 0);
    } else if (tag == "CL") {
      builder.mark(MarkKind::Poetry, 1);
    } else if (tag == "TS") {
      title.emplace();
    } else if (tag == "Ts") {
      if (title) {
        builder.heading(MarkKind::Heading, 1, *title);
        title.reset();
      }
    }
  }
  styles.close_all();
}

}  // namespace

Markup markup_of(std::string_view source_type) {
  std::string s = ascii_lower(source_type);
  if (s == "osis") return Markup::Osis;
  if (s == "thml") return Markup::Thml;
  if (s == "gbf") return Markup::Gbf;
  return Markup::Plain;
}

void filter_entry(model::TranslationBuilder& builder, Markup markup, std::string_view entry,
                  osis::OsisHandler* osis) {
  switch (markup) {
    case Markup::Osis:
      filter_osis(builder, entry, osis);
      return;
    case Markup::Thml:
      filter_thml(builder, entry);
      return;
    case Markup::Gbf:
      filter_gbf(builder, entry);
      return;
    case Markup::Plain:
      builder.text(entry);
      return;
  }
}

}  // namespace tolvane::import::sword
