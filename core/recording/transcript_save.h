#pragma once
// Writing a recording's transcript as it arrived from the library.

#include <filesystem>
#include <string_view>

#include "core/error.h"

namespace tolvane::transcribe {

// Checks that the bytes are a transcript and writes "transcript.json"
// through "transcript.json.tmp" (mode 0600) and a rename.
Result<void> save(const std::filesystem::path& recording_folder, std::string_view bytes);

}  // namespace tolvane::transcribe
