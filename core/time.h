#pragma once
// Timestamp text for exports, backups and recordings, and the short
// relative time shown beside study entries.

#include <cstdint>
#include <string>

namespace tolvane::time {

// "YYYY-MM-DDTHH:MM:SSZ" in UTC, at least four year digits.
std::string rfc3339(std::int64_t seconds);

// Whole seconds since the Unix epoch from the system clock; 0 before 1970.
std::int64_t now_seconds();

// How long ago `t` was, as of the system clock and local time zone: "Just
// now", "5 min ago", "3 h ago" (since local midnight), "Tue" within the six
// days before today, else "Mar 5".
std::string ago(std::int64_t t);
// The same as of `now`, with `utc_offset(s)` the local time's offset from
// UTC in seconds at time s.
std::string ago(std::int64_t t, std::int64_t now, std::int64_t (*utc_offset)(std::int64_t));

// The local date of `t` as "Mar 5" (month abbreviation, day of month).
std::string month_day(std::int64_t t);
std::string month_day(std::int64_t t, std::int64_t (*utc_offset)(std::int64_t));

}  // namespace tolvane::time
