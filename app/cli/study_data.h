#pragma once
// "export" writes the study data as the JSON export document or as
// Markdown; "import-notes" reads a JSON export back.

#include <filesystem>
#include <span>
#include <string>

#include "app/cli/cli.h"
#include "core/error.h"

namespace tolvane::cli {

Result<void> export_cmd(std::span<const std::string> rest, const std::filesystem::path& data_dir, Output io);
Result<void> import_notes(std::span<const std::string> rest, const std::filesystem::path& data_dir, Output io);

}  // namespace tolvane::cli
