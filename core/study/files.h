#pragma once
// What the sync engine must download: conversations made elsewhere and the
// files of items (texts and thumbnails always, others once requested).

#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/study/db.h"

namespace tolvane::study {

struct PendingDownload {
  std::string uid;
  std::string url;
  std::optional<std::string> owner;
  bool conversation = false;
  bool operator==(const PendingDownload&) const = default;
};

Result<std::vector<PendingDownload>> pending_downloads(Connection& db);

}  // namespace tolvane::study
