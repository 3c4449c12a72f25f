#pragma once
// Text cut to a width with a trailing ellipsis, shared by every painter
// that shows one line of outside text.

#include <string>
#include <string_view>

#include "app/ui/painter.h"
#include "app/ui/text.h"

namespace tolvane::pages {

// The text unchanged when it fits `max_width` in `font`; else its longest
// prefix that fits with "…", trailing white space removed.
std::string elide(const ui::Painter& painter, std::string_view text, const text::FontId& font, float max_width);

}  // namespace tolvane::pages
