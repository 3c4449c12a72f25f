#pragma once
// A recording's transcript, "transcript.json" in its folder: the bytes the
// hosted service sent, in its current camelCase layout or the earlier
// snake_case one that older files still hold; and the transcript joined
// with what its recording's manifest says, as lists show it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// `records::Transcript` and its `records::Segment`, with the reader and
// writer of the current layout (`Transcript::from_json`, `to_json`).
#include "core/records/search.h"
#include "core/recording/manifest.h"

namespace tolvane::transcribe {

// The folder's transcript: the current layout, else the earlier one; none
// when the file is missing, unreadable or in neither layout.
std::optional<records::Transcript> read(const std::filesystem::path& recording_folder);

// What a transcript knows of its recording.
struct About {
  recording::Details details;
  recording::Source source = recording::Source::Microphone;
  std::optional<std::string> passage;  // the chapter preached on, "Romans 8"

  bool operator==(const About&) const = default;
};

struct Transcript {
  std::string recording_id;
  records::Transcript text;
  About about;
  std::int64_t started_at = 0;
  std::optional<std::string> recorded_on;

  // `about` and `recorded_on` from the manifest, the passage from the text.
  Transcript with_manifest(const recording::Manifest& manifest) &&;
  // The typed title, else "{passage or Sermon} · Mar 2, 2025" of the day
  // the recording was made.
  std::string title() const;

  bool operator==(const Transcript&) const = default;
};

// The day a recording was made as "Mar 2, 2025": its local "recorded_on"
// when it has one (so an evening sermon keeps its day), else the UTC date
// of its start.
std::string recording_date(std::int64_t started_at, const std::optional<std::string>& recorded_on);

// The transcript of "recordings"/{id} joined with its manifest; none
// without a readable manifest or transcript.
std::optional<Transcript> load(const std::filesystem::path& data_folder, std::string_view id);
std::optional<Transcript> joined(const std::filesystem::path& folder, const recording::Manifest& manifest);
// Every recording's transcript, newest recording first; those without one
// are left out.
std::vector<Transcript> all(const std::filesystem::path& data_folder);

// "m:ss", from an hour on "h:mm:ss"; milliseconds are cut off.
std::string clock(std::uint64_t ms);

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
