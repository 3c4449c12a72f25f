#pragma once
// "read" prints a passage, "list" the library's translations.

#include <filesystem>
#include <span>
#include <string>

#include "app/cli/cli.h"
#include "core/error.h"

namespace tolvane::cli {

Result<void> read(std::span<const std::string> rest, const std::filesystem::path& data_dir, Output io);
// Cannot fail.
Result<void> list(const std::filesystem::path& data_dir, Output io);

}  // namespace tolvane::cli
