#pragma once
// The text that goes to the clipboard when verses are copied.

#include <optional>
#include <span>
#include <string>

#include "core/scripture/books.h"
#include "core/scripture/model.h"

namespace tolvane::copy {

// One verse: “text” — John 3:16 (KJV). Several: a reference line, then the
// numbered verses in one paragraph. Nothing when the translation has none.
std::optional<std::string> format_verses(const model::Translation& translation,
                                         std::span<const books::VerseRef> verses);

}  // namespace tolvane::copy
