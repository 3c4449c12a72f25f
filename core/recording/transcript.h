#pragma once
// A recording's transcript, "transcript.json" in its folder: the bytes the
// hosted service sent, in its current camelCase layout or the earlier
// snake_case one that older files still hold.

#include <filesystem>
#include <optional>

// `transcribe::Transcript` and its `records::Segment`, with the reader and
// writer of the current layout (`Transcript::from_json`, `to_json`).
#include "core/records/search.h"

namespace tolvane::transcribe {

// The folder's transcript: the current layout, else the earlier one; none
// when the file is missing, unreadable or in neither layout.
std::optional<Transcript> read(const std::filesystem::path& recording_folder);

}  // namespace tolvane::transcribe
