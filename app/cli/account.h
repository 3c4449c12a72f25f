#pragma once
// The account commands: signin (through the browser) and signout.

#include <filesystem>
#include <span>
#include <string>

#include "app/cli/cli.h"
#include "core/error.h"

namespace tolvane::cli {

Result<void> signin(const std::filesystem::path& data_dir, Output io);
// Refuses while local changes wait to be sent, unless "--force" is given.
Result<void> signout(std::span<const std::string> rest, const std::filesystem::path& data_dir, Output io);

}  // namespace tolvane::cli
