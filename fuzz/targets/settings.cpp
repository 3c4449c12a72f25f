// The settings document as the study database keeps it. What it reads
// writes a document that reads back to itself.
#include "app/model/settings.h"
#include "fuzz/fuzz.h"

using namespace tolvane;

TOLVANE_FUZZ(data, size) {
  auto settings = app::Settings::from_json(fuzz::text(data, size));
  if (!settings) return 0;
  // One round first: a value that does not survive writing (a float that
  // is not finite is written as null) reads back as its default.
  auto once = app::Settings::from_json(settings->to_json());
  FUZZ_CHECK(once);
  auto again = app::Settings::from_json(once->to_json());
  FUZZ_CHECK(again && *again == *once);
  return 0;
}
