// The settings document as the study database keeps it. What it reads is
// in range and writes a document that reads back to itself.
#include "app/model/settings.h"
#include "fuzz/fuzz.h"

using namespace tolvane;

TOLVANE_FUZZ(data, size) {
  auto settings = app::Settings::from_json(fuzz::text(data, size));
  if (!settings) return 0;
  // Whatever was stored, the sizes the pages lay out with are in range.
  const auto& t = settings->typo;
  FUZZ_CHECK(t.size >= app::MIN_TEXT_SIZE && t.size <= app::MAX_TEXT_SIZE);
  FUZZ_CHECK(t.line_height >= app::MIN_LINE_HEIGHT && t.line_height <= app::MAX_LINE_HEIGHT);
  FUZZ_CHECK(t.measure >= app::MIN_MEASURE && t.measure <= app::MAX_MEASURE);
  FUZZ_CHECK(settings->chapter.value <= 1188);
  // One round first: a value that does not survive writing (a float that
  // is not finite is written as null) reads back as its default.
  auto once = app::Settings::from_json(settings->to_json());
  FUZZ_CHECK(once);
  auto again = app::Settings::from_json(once->to_json());
  FUZZ_CHECK(again && *again == *once);
  return 0;
}
