#pragma once
// Zefania XML Bibles into a translation builder. Books, chapters and verses
// come from numeric attributes, captions become headings, STYLE elements
// character styles and BR elements paragraph or line marks; notes, cross
// references and media are dropped. INFORMATION gives the work's texts.

#include <string>
#include <string_view>

#include "core/scripture/builder.h"

namespace tolvane::import::zefania {

// From INFORMATION, each trimmed and possibly empty; the last field wins.
struct Info {
  std::string title;
  std::string abbrev;
  std::string rights;
};

// Reads a whole document into the builder, which is not finished. Never
// fails: problems are the builder's warnings or dropped text.
Info read(model::TranslationBuilder& builder, std::string_view text);

}  // namespace tolvane::import::zefania
