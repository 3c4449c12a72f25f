// A whole translation file as found on disk.
#include "core/scripture/format.h"
#include "fuzz/fuzz.h"
#include "fuzz/checks.h"

using namespace tolvane;

TOLVANE_FUZZ(data, size) {
  auto t = format::decode(std::span(data, size));
  if (t) fuzz::expect_round_trip(*t);
  (void)format::read_header(std::span(data, size));
  return 0;
}
