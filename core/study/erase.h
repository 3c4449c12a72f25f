#pragma once
// Forgetting the synced library on this device (nothing is told to the
// server): every table that mirrors it, and the downloaded files.

#include "core/error.h"
#include "core/study/db.h"

namespace tolvane::study {

Result<void> wipe_library(Connection& db);

}  // namespace tolvane::study
