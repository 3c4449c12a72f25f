/*
 * Formats verses for copying: one verse becomes a quotation followed by its reference, while
 * several become a heading line and then their numbered texts in one paragraph. Verses the
 * translation lacks are skipped, and nothing is returned if none is left.
 */
#include "core/scripture/copy.h"

#include <fmt/format.h>

#include "core/scripture/reference.h"

namespace tolvane::copy {

std::optional<std::string> format_verses(const model::Translation& translation,
                                         std::span<const books::VerseRef> verses) {
  struct Found {
    books::VerseRef ref;
    std::string text;
  };
  std::vector<Found> found;
  found.reserve(verses.size());
  for (const auto& wanted : verses) {
    auto view = translation.find(wanted);
    if (!view) continue;
    // A verse inside a combined row is copied as the row, once.
    books::VerseRef own = view->reference();
    // Compares with the last entry only, so repeats must be adjacent: asking for 3, 4 and 5 of a
    // combined row gives one entry.
    if (!found.empty() && found.back().ref == own) continue;
    found.push_back({own, view->plain_text()});
  }
  if (found.empty()) return std::nullopt;
  const std::string& abbrev = translation.meta.abbrev;
  if (found.size() == 1)
    return fmt::format("\u201C{}\u201D \u2014 {} ({})", found[0].text, found[0].ref.display(), abbrev);
  // The heading runs from the first verse found to the last and doesn't show gaps between them.
  std::string out = fmt::format("{} ({})\n", reference::format_range(found.front().ref, found.back().ref), abbrev);
  for (std::size_t i = 0; i < found.size(); ++i) {
    if (i) out += ' ';
    fmt::format_to(std::back_inserter(out), "{} {}", found[i].ref.verse, found[i].text);
  }
  return out;
}

}  // namespace tolvane::copy
