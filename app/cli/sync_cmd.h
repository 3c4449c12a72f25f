#pragma once
// `tolvane sync`: runs the library sync engine until idle and reports the
// cursor and the conflicts this run recorded.

#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "app/cli/cli.h"
#include "core/error.h"

namespace tolvane::study {
class StudyStore;
}

namespace tolvane::cli {

// The window's library sync consent, from its settings document; none when
// not asked yet.
std::optional<bool> library_consent(study::StudyStore& store);

Result<void> sync_cmd(std::span<const std::string> rest, const std::filesystem::path& data_dir, Output io);

}  // namespace tolvane::cli
