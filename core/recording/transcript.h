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

#include <cstdint>
#include <string_view>

namespace tolvane::transcribe {

// A clock text ("12:30", "1:02:03", a lone "90" for seconds) in
// milliseconds: fields split at ":", each trimmed, an unsigned decimal with
// an optional "+", each worth sixty of the next. None when a field is no
// number or the total overflows.
std::optional<std::uint64_t> parse_clock(std::string_view text);

}  // namespace tolvane::transcribe
