// The settings document as the study database keeps it. A document that
// reads writes back to the same settings.
#include "app/model/settings.h"
#include "fuzz/fuzz.h"

using namespace tolvane;

TOLVANE_FUZZ(data, size) {
  auto settings = app::Settings::from_json(fuzz::text(data, size));
  if (!settings) return 0;
  auto again = app::Settings::from_json(settings->to_json());
  FUZZ_CHECK(again && *again == *settings);
  return 0;
}
