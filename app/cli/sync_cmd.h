#pragma once
// `tolvane sync`: runs the library sync engine until idle and reports the
// cursor and the conflicts this run recorded.

#include <filesystem>
#include <span>
#include <string>

#include "app/cli/cli.h"
#include "core/error.h"

namespace tolvane::cli {

Result<void> sync_cmd(std::span<const std::string> rest, const std::filesystem::path& data_dir, Output io);

}  // namespace tolvane::cli
