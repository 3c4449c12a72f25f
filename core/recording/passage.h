#pragma once
// The chapter a sermon preaches on: the "Book N" named most often in its
// transcript, when it is named at least twice.

#include <optional>
#include <span>
#include <string>

#include "core/records/search.h"

namespace tolvane::transcribe {

// "Romans 8", "Psalm 23"; none when no chapter is named twice.
std::optional<std::string> main_passage(std::span<const records::Segment> segments);

}  // namespace tolvane::transcribe
