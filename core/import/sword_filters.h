#pragma once
// The markup of one SWORD module entry (OSIS, ThML, GBF or plain text)
// written into the verse the module reader has just begun.

#include <string_view>

#include "core/scripture/builder.h"

namespace tolvane::import::osis {
class OsisHandler;
}

namespace tolvane::import::sword {

enum class Markup { Osis, Thml, Gbf, Plain };

// From a SourceType value: "osis", "thml", "gbf" (any case), else plain.
Markup markup_of(std::string_view source_type);

// Writes one entry. `osis` is the testament's handler in entry mode; it is
// used, and must be given, only for OSIS markup. Never fails.
void filter_entry(model::TranslationBuilder& builder, Markup markup, std::string_view entry,
                  osis::OsisHandler* osis);

}  // namespace tolvane::import::sword
