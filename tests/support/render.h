/*
 * Turns a loaded translation into plain text in one pass over its verses, where `render` copies
 * the verse text piecewise around its marks and takes the bracketed tags and style names from the
 * two label helpers.
 */
#pragma once
// A translation as one line per verse, "Genesis 1:1 [p]In the {wj:the}":
// marks where they stand and each span's text after the verse, so reader
// tests compare whole documents at a glance.

#include <string>
#include <string_view>

#include <fmt/format.h>

#include "core/scripture/model.h"

namespace tolvane::test_support {

inline std::string mark_label(const model::Translation& t, const model::Mark& m) {
  using model::MarkKind;
  // Cut before the switch, so even a kind that prints no payload needs a start within `extra`, or
  // substr throws.
  std::string_view payload = std::string_view(t.extra).substr(m.payload.start, m.payload.len);
  switch (m.kind) {
    case MarkKind::Paragraph: return "[p]";
    case MarkKind::Flush: return "[m]";
    case MarkKind::Poetry: return fmt::format("[q{}]", m.level);
    case MarkKind::Right: return "[r]";
    case MarkKind::Center: return "[c]";
    case MarkKind::ListItem: return fmt::format("[li{}]", m.level);
    case MarkKind::Blank: return "[b]";
    case MarkKind::Heading: return fmt::format("[h{}:{}]", m.level, payload);
    case MarkKind::Title: return fmt::format("[d:{}]", payload);
    case MarkKind::Speaker: return fmt::format("[sp:{}]", payload);
  }
  return "[?]";
}

inline std::string_view style_label(model::Style s) {
  // Indexed by the enum's value, so the order here must match `Style`.
  constexpr std::string_view NAMES[] = {"wj", "add", "nd", "qs", "it", "bd", "sc"};
  return NAMES[static_cast<int>(s)];
}

inline std::string render(const model::Translation& t) {
  std::string out;
  for (std::uint32_t i = 0; i < t.verse_count(); ++i) {
    model::VerseView v = *t.verse_view(i);
    // Newlines go between verses only: no verses give an empty string, and the last line has no
    // newline.
    if (!out.empty()) out.push_back('\n');
    out += fmt::format("{}:{}", v.chapter.display(), v.number);
    if (v.number_end != v.number) out += fmt::format("-{}", v.number_end);
    out.push_back(' ');
    std::size_t at = 0;
    for (const model::Mark& m : v.marks) {
      // Marks must come in ascending offset order, or the unsigned difference wraps; with "In
      // the", marks at 0 and 3 give "[p]In [q1]the".
      out.append(v.text.substr(at, m.offset - at));
      at = m.offset;
      out += mark_label(t, m);
    }
    out.append(v.text.substr(at));
    // Span ends are exclusive: 3 to 6 of "In the" gives "the".
    for (const model::Span& s : v.spans)
      out += fmt::format(" {{{}:{}}}", style_label(s.style), v.text.substr(s.start, s.end - s.start));
  }
  return out;
}

}  // namespace tolvane::test_support
