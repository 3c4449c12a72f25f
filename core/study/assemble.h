#pragma once
// A recording's audio as one M4A file for upload.

#include <filesystem>
#include <optional>
#include <string>

#include "core/error.h"

namespace tolvane::study {

// The bytes of "audio.m4a" in the recording folder: the file an earlier
// attempt made, else one written now from the AAC parts the manifest lists,
// or, for a recording whose AAC parts stopped, from its WAV chunks. None
// without a readable manifest, or with neither parts nor chunks.
Result<std::optional<std::string>> assemble_m4a(const std::filesystem::path& folder);

}  // namespace tolvane::study
