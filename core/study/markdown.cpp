// The readable export: bookmarks, highlights with their verse texts, notes
// under their verses and, when chosen, the reading history. Never read back.

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/study/export.h"
#include "core/time.h"
#include "core/unicode.h"

namespace tolvane::study {
namespace {

// The first ten characters of an RFC 3339 time are the year, month and day with their hyphens.
std::string date(std::int64_t seconds) { return time::rfc3339(seconds).substr(0, 10); }

std::string progress(std::uint8_t furthest, std::uint8_t verses) {
  // Tested first, so reaching the last verse reads as a word and not as 100%. The next line keeps
  // a chapter with no verse count out of the division.
  if (verses > 0 && furthest >= verses) return "finished";
  if (verses == 0) return "0%";
  // Single precision, halves to the even neighbour: 1 of 8 is 12%.
  float share = std::min(static_cast<float>(furthest) / static_cast<float>(verses), 1.0f);
  // nearbyint follows the current rounding mode, by default halves to even: 3 of 8 is 37.5 and
  // gives 38%, 5 of 8 is 62.5 and gives 62%.
  return fmt::format("{}%", static_cast<int>(std::nearbyint(share * 100.0f)));
}

}  // namespace

// The include flags are read by position: 0 highlights, 1 notes, 2 bookmarks, 3 reading history. A
// section without entries is left out together with its heading.
std::string build_markdown(StudyStore& store, std::string_view abbrev, const VerseText& text,
                           ExportInclude include, std::int64_t now) {
  auto verse_text = [&](books::VerseRef v) -> std::optional<std::string> {
    // Without a text source the export still works, only without quoted verses.
    if (!text) return std::nullopt;
    return text(v);
  };

  std::string out = "# Bible study notes\n\n";
  out += fmt::format("Exported from tolvane on {} \u00b7 verse text: {}\n\n", date(now), abbrev);

  if (include[2]) {
    auto marks = store.bookmarks();
    if (!marks.empty()) {
      out += "## Bookmarks\n\n";
      for (const auto& [verse, b] : marks) {
        if (b.label.empty())
          out += fmt::format("- **{}**\n", verse.display());
        else
          out += fmt::format("- **{}** \u2014 {}\n", verse.display(), b.label);
      }
      out += '\n';
    }
  }

  if (include[0]) {
    auto marks = store.highlights();
    if (!marks.empty()) {
      out += "## Highlights\n\n";
      // Empty at first, so the first highlight writes a book heading. One heading per book relies
      // on highlights() returning the marks sorted by verse.
      std::optional<books::BookId> heading;
      for (const auto& [verse, color] : marks) {
        if (heading != verse.book) {
          out += fmt::format("### {}\n\n", verse.book.info().name);
          heading = verse.book;
        }
        // The color's numeric value indexes the name table, so the enum and the table must keep
        // the same order.
        out += fmt::format("- **{}** ({}) {}\n", verse.display(),
                           records::HIGHLIGHT_COLORS[static_cast<std::size_t>(color)],
                           verse_text(verse).value_or(""));
      }
      out += '\n';
    }
  }

  if (include[1]) {
    auto notes = store.notes();
    if (!notes.empty()) {
      out += "## Notes\n\n";
      for (const auto& [verse, note] : notes) {
        out += fmt::format("### {}\n\n", verse.display());
        if (auto quoted = verse_text(verse)) out += fmt::format("> {}\n\n", *quoted);
        // Trailing space is cut so that the two line breaks added next leave exactly one blank
        // line.
        out += unicode::trim_end(note.text);
        out += "\n\n";
      }
    }
  }

  if (include[3]) {
    auto sessions = store.reading_since(0);
    if (!sessions.empty()) {
      out += "## Reading history\n\n";
      for (const auto& s : sessions) {
        // Minutes are rounded to the nearest: 29 s gives 0, 89 s gives 1 and 90 s gives 2.
        // Widening to 64 bits first keeps the added 30 from wrapping.
        out += fmt::format("- {} \u2014 {} {} ({}), {} min, {}\n", date(s.started), s.book.info().name,
                           unsigned{s.chapter}, s.translation, (std::uint64_t{s.seconds} + 30) / 60,
                           progress(s.furthest, s.verses));
      }
      out += '\n';
    }
  }
  return out;
}

std::string StudyStore::export_markdown(std::string_view abbrev, const VerseText& text) {
  return build_markdown(*this, abbrev, text, EXPORT_STUDY, now());
}

}  // namespace tolvane::study
