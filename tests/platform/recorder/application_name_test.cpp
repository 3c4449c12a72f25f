/*
 * Checks application_name by a table: the name ends where " Helper" begins, and blanks around what
 * is left go.
 */
#include <gtest/gtest.h>

#include "platform/recorder/pulse.h"

namespace tolvane::recorder::pulse {
namespace {

TEST(ApplicationName, AHelperProcessCountsAsItsProgram) {
  struct Case {
    const char* raw;
    const char* name;
  };
  // The cut comes before the trimming: " Helper" gives an empty name, while trimming first would
  // leave "Helper".
  const Case cases[] = {
      {"Chromium Helper", "Chromium"},
      {"Google Chrome Helper (Renderer)", "Google Chrome"},
      {"  Firefox  ", "Firefox"},
      {"Zoom Helper Helper", "Zoom"},
      {"HelperApp", "HelperApp"},      // no blank before it
      {"Chromium helper", "Chromium helper"},  // the cut is case-sensitive
      {" Helper", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(application_name(c.raw), c.name) << c.raw;
}

}  // namespace
}  // namespace tolvane::recorder::pulse
