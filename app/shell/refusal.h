#pragma once
// What the window shows when it cannot open the study data at start-up (a
// database written by a newer version, say): the error and the file, and
// a way out, instead of a window that vanishes with a line on a terminal.

#include <filesystem>

#include "app/ui/interact.h"
#include "app/ui/theme.h"
#include "core/error.h"

namespace tolvane::app {

inline constexpr const char* REFUSAL_TITLE = "Tolvane can't open your study data";

// One frame of the page over `area`; true when Quit was clicked.
bool refusal_page(ui::Ui& ui, const theme::Palette& palette, ui::Rect area, const Error& error,
                  const std::filesystem::path& path);

}  // namespace tolvane::app
