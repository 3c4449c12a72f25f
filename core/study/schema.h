#pragma once
// The layout of "study.sqlite" and the ladder of steps that brings a file
// of any older version up to the current one.

#include "core/error.h"
#include "core/study/db.h"

namespace tolvane::study {

inline constexpr int SCHEMA_VERSION = 7;

// Run once right after opening a connection, before any other statement.
Result<void> migrate(Connection& db);

}  // namespace tolvane::study
