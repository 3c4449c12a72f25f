/*
 * Checks openable_url against a table: http, https and mailto pass, the scheme may be in capitals,
 * and other schemes, blanks, line breaks and the empty string are refused.
 */
#include "platform/open_url.h"

#include <gtest/gtest.h>

namespace tolvane::platform {
namespace {

TEST(OpenUrl, OnlyWebAndMailAddressesAreOpened) {
  struct Case {
    const char* url;
    bool ok;
  };
  // The two entries that start with a dash have no scheme and would read as options on a command
  // line.
  const Case cases[] = {
      {"https://example.org/a?b=c", true},
      {"HTTP://example.org", true},
      {"mailto:someone@example.org", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"-e/bin/sh", false},
      {"--help", false},
      {"https://example.org/a b", false},
      {"https://example.org/\n", false},
      {"ftp://example.org", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(openable_url(c.url), c.ok) << c.url;
}

}  // namespace
}  // namespace tolvane::platform
