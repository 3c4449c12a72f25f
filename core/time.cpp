/*
 * Turns seconds since 1970 into text, either UTC timestamps or short dates and relative times in
 * local time. Seconds are floored to a day number, which civil turns into a year, month and day;
 * for local text the UTC offset is added before the floor. That offset comes through a function
 * pointer, so the overloads that take one can work for another zone than the system's.
 */
#include "core/time.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <string_view>

#include <fmt/format.h>

namespace tolvane::time {

namespace {

// C++ division truncates towards zero, which would put times before 1970 on the wrong day: -1 /
// 86400 is 0, while this gives -1, the day 1969-12-31.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

struct Date {
  std::int64_t year, month, day;
};

// Days since 1970-01-01 to the proleptic Gregorian date, with eras of 400
// years starting on 1 March.
Date civil(std::int64_t days) {
  std::int64_t z = days + 719468;
  std::int64_t era = floor_div(z, 146097);
  std::int64_t doe = z - era * 146097;
  // Taking out the leap days first keeps the year within its era at 0 to 399: the last day,
  // 146096, gives 145999 / 365 = 399.
  std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t y = yoe + era * 400;
  std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  std::int64_t mp = (5 * doy + 2) / 153;
  std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
  std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
  // Years here start in March, so January and February belong to the next calendar year.
  if (m <= 2) ++y;
  return {y, m, d};
}

std::int64_t system_utc_offset(std::int64_t t) {
  const std::time_t tt = static_cast<std::time_t>(t);
  std::tm local{};
  // A time that localtime_r cannot convert is treated as UTC.
  if (localtime_r(&tt, &local) == nullptr) return 0;
  return local.tm_gmtoff;
}

constexpr std::string_view WEEKDAYS[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::string_view MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

std::string rfc3339(std::int64_t seconds) {
  std::int64_t days = floor_div(seconds, 86400);
  std::int64_t sod = seconds - days * 86400;
  const Date date = civil(days);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", date.year, date.month, date.day, sod / 3600,
                     sod / 60 % 60, sod % 60);
}

std::int64_t now_seconds() {
  auto s = std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
               .count();
  return s < 0 ? 0 : s;
}

std::string ago(std::int64_t t) { return ago(t, now_seconds(), system_utc_offset); }

std::string ago(std::int64_t t, std::int64_t now, std::int64_t (*utc_offset)(std::int64_t)) {
  // Times read from synced records may be anything; held within 2^62
  // seconds (far beyond any calendar use) the arithmetic cannot overflow.
  constexpr std::int64_t LIMIT = std::int64_t{1} << 62;
  t = std::clamp(t, -LIMIT, LIMIT);
  now = std::clamp(now, -LIMIT, LIMIT);
  const std::int64_t d = now - t;
  // A time ahead of now makes d negative and also ends here.
  if (d < 60) return "Just now";
  if (d < 3600) return fmt::format("{} min ago", d / 60);
  const std::int64_t local_now = now + utc_offset(now);
  // With now 90000 and an offset of 3600, local time 93600 is 7200 seconds into its day, so today
  // began at 82800.
  const std::int64_t start_of_today = now - (local_now - floor_div(local_now, 86400) * 86400);
  if (t >= start_of_today) return fmt::format("{} h ago", d / 3600);
  // Takes the offset at t, not at now, since the clocks may have changed in between.
  const std::int64_t local_days = floor_div(t + utc_offset(t), 86400);
  if (t >= start_of_today - 518400) {
    // 1970-01-01 was a Thursday.
    const std::int64_t weekday = local_days + 4 - floor_div(local_days + 4, 7) * 7;
    return std::string(WEEKDAYS[weekday]);
  }
  return month_day(t, utc_offset);
}

std::string month_day(std::int64_t t) { return month_day(t, system_utc_offset); }

std::string month_day(std::int64_t t, std::int64_t (*utc_offset)(std::int64_t)) {
  constexpr std::int64_t LIMIT = std::int64_t{1} << 62;
  t = std::clamp(t, -LIMIT, LIMIT);
  const Date date = civil(floor_div(t + utc_offset(t), 86400));
  return fmt::format("{} {}", MONTHS[date.month - 1], date.day);
}

}  // namespace tolvane::time
