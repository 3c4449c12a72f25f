#pragma once
// A sermon recording's folder under the data folder's "recordings" and its
// manifest, "recording.json": what the recording is, which audio files it
// has, the details the user typed and whether the library has it.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace tolvane::recording {

// Samples a second of every recording.
inline constexpr std::uint32_t SAMPLE_RATE = 16'000;

enum class Source : std::uint8_t { Microphone, SystemAudio, File };
inline constexpr std::array<std::string_view, 3> SOURCES = {"microphone", "system_audio", "file"};
constexpr std::span<const std::string_view> variant_names(Source) { return SOURCES; }

// One closed WAV chunk.
struct Chunk {
  std::uint32_t index = 0;
  std::string file;  // "chunk-0003.wav"
  std::uint64_t start_ms = 0;
  std::uint64_t duration_ms = 0;

  bool operator==(const Chunk&) const = default;
};

// What the user typed about a recording; `app` is set by the recorder for
// the computer's audio.
struct Details {
  std::optional<std::string> title;
  std::optional<std::string> speaker;
  std::optional<std::string> from;
  std::optional<std::string> app;

  // Each field trimmed of white space at both ends; one left empty is absent.
  Details cleaned() const;

  bool operator==(const Details&) const = default;
};

// One closed AAC part.
struct Part {
  std::uint32_t index = 0;
  std::string file;  // "part-0000.aac"
  std::uint32_t packets = 0;

  bool operator==(const Part&) const = default;
};

struct Parts {
  std::uint32_t priming_frames = 0;
  std::vector<Part> files;

  bool operator==(const Parts&) const = default;
};

// Set once the library has accepted the recording.
struct Uploaded {
  std::string owner;
  std::uint64_t seq = 0;

  bool operator==(const Uploaded&) const = default;
};

struct Manifest {
  std::string id;
  Source source = Source::Microphone;
  std::int64_t started_at = 0;           // seconds since the Unix epoch
  std::optional<std::int64_t> ended_at;  // none while the recording is open
  std::uint32_t sample_rate = SAMPLE_RATE;
  std::vector<Chunk> chunks;
  Details details;
  std::uint64_t samples = 0;  // in the chunks listed
  std::optional<Parts> aac;   // only while AAC parts are kept
  std::optional<std::string> recorded_on;  // local "YYYY-MM-DD" of the start
  std::optional<Uploaded> uploaded;

  // The last chunk's start plus its length; 0 without chunks.
  std::uint64_t duration_ms() const;

  // Pretty-printed, two spaces a level, no final newline.
  std::string to_json() const;
  // Strict: unknown keys are skipped, a key twice or a required one missing
  // fails, and only white space may follow the value.
  static Result<Manifest> from_json(std::string_view text);

  bool operator==(const Manifest&) const = default;
};

// The data folder's "recordings".
std::filesystem::path recordings_dir(const std::filesystem::path& data_folder);
// "recordings"/id, when the id can name a folder ("..", "/" and the empty
// text cannot).
Result<std::filesystem::path> recording_dir(const std::filesystem::path& data_folder, std::string_view id);

// The folder's manifest; none when "recording.json" is missing, unreadable
// or not a manifest.
std::optional<Manifest> read(const std::filesystem::path& folder);
// The manifests of the folders under "recordings", newest start first (equal
// starts in listing order). Folders without a readable manifest, and ones
// whose manifest's id cannot name a folder or is not the folder's own name,
// are passed over; a missing "recordings" gives none.
std::vector<Manifest> list(const std::filesystem::path& data_folder);

// The one writer of "recording.json": the text goes to "recording.json.tmp",
// is flushed to the disk and renamed over the manifest, so a reader sees the
// old or the new one whole; the folder is flushed after the rename, so the
// new name survives a power loss too.
// Every writer of the file holds the folder's lock (flock) from its read
// to its rename, so no two writes interleave, in one process or several.
Result<void> write_recording_manifest(const std::filesystem::path& folder, const Manifest& manifest);
// The chunk writer's write of its own copy: it owns the id, the times, the
// chunks, the samples and the parts; what others save while it records (the
// details, the library's mark) is taken from the file first, so a write of
// the copy never undoes it. `app`, when set, is the recorder's answer for
// the details' "app".
Result<void> write_own_manifest(const std::filesystem::path& folder, Manifest& own,
                                const std::optional<std::string>& app);

// Replaces the whole details (app included) with the cleaned ones and gives
// the updated manifest; "no recording {id}" without a readable manifest.
Result<Manifest> save_details(const std::filesystem::path& data_folder, std::string_view id,
                              const Details& details);
// Records that the library holds the recording, replacing an earlier mark;
// "no recording in {folder}" without a readable manifest.
Result<void> mark_uploaded(const std::filesystem::path& folder, std::string_view owner, std::uint64_t seq);
// Gives a recording left open (its process ended without finishing it) the
// end its samples reach; an ended one is returned as it is, unwritten.
// First the chunk and the part that were being written when it died are
// listed: the chunk with its header set from its length, the part cut
// after its last whole frame (the AAC parts keep only what the WAV chunks
// also hold up to a part's worth, as the recorder left them).
Result<Manifest> close_interrupted(const std::filesystem::path& folder);

}  // namespace tolvane::recording
