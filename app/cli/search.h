#pragma once
// "search" runs a full-text search and prints the hits with their timing.

#include <filesystem>
#include <span>
#include <string>

#include "app/cli/cli.h"
#include "core/error.h"

namespace tolvane::cli {

Result<void> search_cmd(std::span<const std::string> rest, const std::filesystem::path& data_dir, Output io);

}  // namespace tolvane::cli
