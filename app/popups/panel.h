#pragma once
// The verse inspector: a side panel with one verse in every translation of
// the library, a row per translation with its abbreviation, short name, an
// "In parallel" badge and the text (or why there is none). A row click
// picks a translation; the footer adds the picked one, or another from a
// menu, as a parallel column.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "app/actions/action.h"
#include "app/model/settings.h"
#include "app/ui/interact.h"
#include "app/ui/text.h"
#include "app/ui/theme.h"
#include "core/library/library.h"
#include "core/scripture/books.h"
#include "core/scripture/model.h"

namespace tolvane::panel {

// The strip the panel takes at the right of the content area.
inline constexpr float STRIP = 344;

// Byte ranges [start, end) of the verse's plain text spoken by Jesus: its
// spans of that style moved over the spaces plain_text inserts at marks,
// held to character boundaries; a range past the text's end, or empty, is
// left out. The share card colours its words by the same ranges.
std::vector<std::pair<std::size_t, std::size_t>> red_letter_ranges(const model::VerseView& verse,
                                                                   std::string_view plain);

// Appends `text` to `job` in `format`, its red-letter ranges in `red`
// (a range that overlaps the one before or runs past the text is skipped).
void append_red_letters(text::LayoutJob& job, std::string_view text,
                        std::span<const std::pair<std::size_t, std::size_t>> ranges, const text::TextFormat& format,
                        theme::Colour red);

// The entry's name without a final " Version", " Bible" or " Translation".
std::string_view short_name(std::string_view name);
// "Psalm 23:1": the current translation's long title, else the canon's name.
std::string reference_label(const library::Library& library, const std::string& current, books::VerseRef verse);
// The entries that are not columns, as (id, "ABBR  Name").
std::vector<std::pair<std::string, std::string>> addable(const library::Library& library,
                                                         std::span<const std::string> columns);
// The text every translation's ready chapter gives, for the clipboard.
std::string copy_text(const library::Library& library, const std::string& label, books::VerseRef verse);

struct VersePanel {
  std::optional<std::string> translation;  // picked; none: the current one
  books::VerseRef verse;

  // Once a frame in the panel's card (`ui`'s whole rectangle); true when
  // its close button was clicked.
  bool show(ui::Ui& ui, const library::Library& library, const app::Settings& settings,
            std::span<const std::string> columns, std::vector<actions::Action>& actions);
};

}  // namespace tolvane::panel
