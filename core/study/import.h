#pragma once
// Reading an export document back: the strict reader of the document and
// the reading of its time texts. The merge itself is
// `StudyStore::import_json`.

#include <cstdint>
#include <filesystem>
#include <string>
#include <optional>
#include <string_view>

#include "core/error.h"
#include "core/study/export.h"
#include "core/study/store.h"

namespace tolvane::study {

using ImportCounts = StudyStore::ImportCounts;

// Seconds since the epoch of a time text of the export; its offset and any
// fraction are ignored, so every time is taken as UTC. None when the fixed
// fields do not read as numbers.
std::optional<std::int64_t> parse_export_time(std::string_view text);

// What the reader may keep of one document (its records and their texts):
// past it, EXPORT_TOO_LARGE. What it does not read (unknown keys at any
// level) is checked but never kept.
inline constexpr std::uint64_t IMPORT_BUDGET = 512ull * 1024 * 1024;
inline constexpr std::string_view EXPORT_TOO_LARGE = "export document too large";

// The document by the reader's rules, with the reader's own error (the
// import puts "not a tolvane export" in front of it, except before
// EXPORT_TOO_LARGE). The app name is not checked here.
Result<ExportDoc> read_export(std::string_view text, std::uint64_t budget = IMPORT_BUDGET);

// A whole export file as UTF-8 text; the system's error, or that it is not
// UTF-8, without the path (callers name it).
Result<std::string> read_export_file(const std::filesystem::path& path);
// The same for a file named on the command line, which may be a pipe
// (`import-notes /dev/stdin`), read up to the same cap.
Result<std::string> read_named_export_file(const std::filesystem::path& path);
// The largest export file read; "{file} is larger than 256 MiB" past it.
inline constexpr std::uint64_t EXPORT_FILE_CAP = 256ull * 1024 * 1024;

}  // namespace tolvane::study
