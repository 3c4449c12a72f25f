#include "core/time.h"

#include <gtest/gtest.h>

namespace tolvane::time {
namespace {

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
