#pragma once
// Timestamp text for exports, backups and recordings.

#include <cstdint>
#include <string>

namespace tolvane::time {

// "YYYY-MM-DDTHH:MM:SSZ" in UTC, at least four year digits.
std::string rfc3339(std::int64_t seconds);

// Whole seconds since the Unix epoch from the system clock; 0 before 1970.
std::int64_t now_seconds();

}  // namespace tolvane::time
