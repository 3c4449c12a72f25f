/*
 * Checks how seconds since the Unix epoch become text, either as a UTC timestamp or as a short age
 * such as "1 h ago". The first age test passes in both the current time and a zone function, so
 * its results are fixed. The second lets `ago` use the system clock and zone, so it changes the
 * process-wide TZ variable and puts it back at the end.
 */
#include "core/time.h"

#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace tolvane::time {
namespace {

// Times before 1970 must round down to the earlier day: -1 is the last second of 31 December, not
// a negative time on 1 January.
TEST(Time, Rfc3339) {
  struct Case {
    std::int64_t seconds;
    const char* text;
  } cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {-1, "1969-12-31T23:59:59Z"},
      {-86400, "1969-12-31T00:00:00Z"},
      {951782400, "2000-02-29T00:00:00Z"},
      {951868800, "2000-03-01T00:00:00Z"},
      {1700000000, "2023-11-14T22:13:20Z"},
      {253402300799, "9999-12-31T23:59:59Z"},
      {253402300800, "10000-01-01T00:00:00Z"},
      {-62135596800, "0001-01-01T00:00:00Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(rfc3339(c.seconds), c.text) << c.seconds;
}

}  // namespace
}  // namespace tolvane::time

namespace tolvane::time {
namespace {

// Wednesday 2024-05-01, 10:00 in a zone two hours ahead of UTC.
constexpr std::int64_t MAY_1_UTC = 1714521600;  // 2024-05-01T00:00:00Z
constexpr std::int64_t HOUR = 3600, DAY = 86400;
// Two hours ahead of UTC, the local day starts two hours before the UTC one: 1714521600 - 7200 =
// 1714514400.
constexpr std::int64_t LOCAL_MIDNIGHT = MAY_1_UTC - 2 * HOUR;
constexpr std::int64_t TEN_AM = LOCAL_MIDNIGHT + 10 * HOUR;

std::int64_t plus_two(std::int64_t) { return 2 * HOUR; }
std::int64_t minus_seven(std::int64_t) { return -7 * HOUR; }

TEST(Ago, FollowsTheLocalCalendar) {
  struct Case {
    std::int64_t now, t;
    std::int64_t (*zone)(std::int64_t);
    const char* text;
  } cases[] = {
      {TEN_AM, TEN_AM + 1, plus_two, "Just now"},
      {TEN_AM, TEN_AM + 365 * DAY, plus_two, "Just now"},
      {TEN_AM, TEN_AM - 59, plus_two, "Just now"},
      {TEN_AM, TEN_AM - 60, plus_two, "1 min ago"},
      {TEN_AM, TEN_AM - 3599, plus_two, "59 min ago"},
      {TEN_AM, LOCAL_MIDNIGHT + 8 * HOUR + 30 * 60, plus_two, "1 h ago"},
      {TEN_AM, LOCAL_MIDNIGHT, plus_two, "10 h ago"},
      {TEN_AM, LOCAL_MIDNIGHT - 1, plus_two, "Tue"},
      // Six calendar days back reaches Thursday of last week, not Wednesday.
      {TEN_AM, LOCAL_MIDNIGHT - 6 * DAY, plus_two, "Thu"},
      {TEN_AM, LOCAL_MIDNIGHT - 6 * DAY - 1, plus_two, "Apr 24"},
      // 2019-03-05T23:30:00Z is already 6 March locally.
      {TEN_AM, 1551828600, plus_two, "Mar 6"},
      {TEN_AM, 1551828600 - 2 * HOUR, plus_two, "Mar 5"},
      // At 00:30, a time an hour and a half earlier was yesterday.
      {LOCAL_MIDNIGHT + 30 * 60, LOCAL_MIDNIGHT - HOUR, plus_two, "Tue"},
      // 20:00 on Tuesday 30 April, seven hours behind UTC.
      {MAY_1_UTC + 3 * HOUR, MAY_1_UTC + 30 * 60, minus_seven, "2 h ago"},
      {MAY_1_UTC + 3 * HOUR, MAY_1_UTC - 17 * HOUR - 1, minus_seven, "Mon"},
      {TEN_AM, std::numeric_limits<std::int64_t>::max(), plus_two, "Just now"},
  };
  for (const auto& c : cases) EXPECT_EQ(ago(c.t, c.now, c.zone), c.text) << c.now << " " << c.t;
  // A time from before any calendar still reads as a date, without overflow.
  const std::string oldest = ago(std::numeric_limits<std::int64_t>::min(), TEN_AM, plus_two);
  // Only the shape is checked: three characters, a space and a day of one or two digits without a
  // leading zero. The size tests come first so that the indexing stays in range.
  const bool month = oldest.size() >= 5 && oldest.size() <= 6 && oldest[3] == ' ' && oldest[4] >= '1' &&
                     oldest[4] <= '9' && (oldest.size() == 5 || (oldest[5] >= '0' && oldest[5] <= '9'));
  EXPECT_TRUE(month) << oldest;
}

TEST(Ago, UsesTheSystemClockAndZone) {
  const char* old = std::getenv("TZ");
  // Copied into a string because the pointer from getenv may not survive the setenv call below.
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  ::setenv("TZ", "XYZ-14", 1);  // fourteen hours ahead of UTC
  ::tzset();

  const std::int64_t now = now_seconds();
  // 150 seconds lies midway between two and three minutes, so a small delay before `ago` reads the
  // clock does not change the minute.
  EXPECT_EQ(ago(now - 150), "2 min ago");
  const std::int64_t t = now - 30 * DAY;
  // Adding the zone's offset makes the UTC formatter print the local date. Month and day are then
  // cut out at offsets 5 and 8, and stoi drops a leading zero.
  const std::string local = rfc3339(t + 14 * HOUR);
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  EXPECT_EQ(ago(t), fmt::format("{} {}", months[std::stoi(local.substr(5, 2)) - 1], std::stoi(local.substr(8, 2))));

  // A variable that was unset is removed again, not set to an empty string.
  if (saved) ::setenv("TZ", saved->c_str(), 1);
  else ::unsetenv("TZ");
  ::tzset();
}

}  // namespace
}  // namespace tolvane::time
