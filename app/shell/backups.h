#pragma once
// The study data's backups in the data folder's "backups": the listing, the
// newest one, and (as BibleApp members, in backups.cpp) writing one, the
// automatic schedule and the export and import dialogs.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace tolvane::app {

// The entries of a listing whose file name has the extension "json" (in
// lower case, after a dot that is not the first character), in listing
// order. Entries that cannot be read are skipped.
std::vector<std::filesystem::path> list_backups(std::filesystem::directory_iterator listing);

struct LastBackup {
  std::int64_t modified = 0;  // seconds since the Unix epoch
  std::uint64_t size = 0;     // bytes
};

// The newest regular file (by modification time, symbolic links not
// followed) directly in the data folder's "backups"; none when there is no
// such file or the folder cannot be read.
std::optional<LastBackup> last_backup(const std::filesystem::path& data_dir);

}  // namespace tolvane::app
