#pragma once
// A recording's audio as one M4A file for upload.

#include <filesystem>
#include <optional>
#include <string>

#include "core/error.h"

namespace tolvane::study {

// The bytes of "audio.m4a" in the recording folder when an earlier attempt
// made it; none when the manifest lists no AAC parts.
Result<std::optional<std::string>> assemble_m4a(const std::filesystem::path& folder);

}  // namespace tolvane::study
