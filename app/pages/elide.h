#pragma once
// Text cut to a width with a trailing ellipsis, shared by every painter
// that shows one line of outside text.

#include <optional>
#include <string>
#include <utility>
#include <string_view>

#include "app/ui/painter.h"
#include "app/ui/text.h"

namespace tolvane::pages {

// The text unchanged when it fits `max_width` in `font`; else its longest
// prefix that fits with "…", trailing white space removed. `colour` is the
// one the caller lays the text out in (it leaves the widths alone).
std::string elide(const ui::Painter& painter, std::string_view text, const text::FontId& font, float max_width,
                  text::Colour colour = text::PLACEHOLDER);

// The byte range of the folders of an absolute path that ends the text
// (from its first " /" on), up to the path's last "/"; none without one.
std::optional<std::pair<std::size_t, std::size_t>> path_folders(std::string_view text);

// The text unchanged when it fits; else with the fewest characters taken
// from the middle of the byte range [begin, end) and "…" in their place.
// What lies outside the range is always kept, even when it is too wide.
std::string elide_middle(const ui::Painter& painter, std::string_view text, const text::FontId& font, float max_width,
                         std::size_t begin, std::size_t end);

}  // namespace tolvane::pages
