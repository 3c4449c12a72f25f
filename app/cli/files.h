#pragma once
// "import" installs a Bible file as a translation, "remove" takes one away.

#include <filesystem>
#include <span>
#include <string>

#include "app/cli/cli.h"
#include "core/error.h"

namespace tolvane::cli {

Result<void> import(std::span<const std::string> rest, const std::filesystem::path& data_dir, Output io);
Result<void> remove(std::span<const std::string> rest, const std::filesystem::path& data_dir, Output io);

}  // namespace tolvane::cli
