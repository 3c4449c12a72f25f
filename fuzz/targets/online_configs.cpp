// The list of online translations ("online.json"): a list that reads holds
// at most MAX_CONFIGS entries and reads back the same from what it writes;
// the lenient reader keeps only usable bible ids.
#include "core/online/source.h"
#include "fuzz/fuzz.h"

using namespace tolvane;

TOLVANE_FUZZ(data, size) {
  if (auto lenient = online::read_configs(fuzz::text(data, size)))
    for (const auto& c : lenient->configs) {
      const auto id = c.provider.bible_id();
      FUZZ_CHECK(id.empty() || online::valid_bible_id(id));
    }
  auto list = online::parse_configs(fuzz::text(data, size));
  if (!list) return 0;
  FUZZ_CHECK(list->size() <= online::MAX_CONFIGS);
  for (const auto& c : *list) {
    const auto id = c.provider.bible_id();
    FUZZ_CHECK(id.empty() || online::valid_bible_id(id));
  }
  auto again = online::parse_configs(online::write_configs(*list));
  FUZZ_CHECK(again && *again == *list);
  auto lenient = online::read_configs(fuzz::text(data, size));
  FUZZ_CHECK(lenient && lenient->configs == *list && lenient->left_out.empty());
  return 0;
}
