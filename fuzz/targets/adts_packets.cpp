// An AAC part file: the ADTS splitter and the cut after the last whole
// frame agree on every input.
#include "core/recording/aac.h"
#include "fuzz/fuzz.h"

using namespace tolvane;

TOLVANE_FUZZ(data, size) {
  std::span<const std::uint8_t> in(data, size);
  auto whole = recording::aac::whole_frames(in);
  FUZZ_CHECK(whole.bytes <= size);
  auto packets = recording::aac::adts_packets(in);
  if (packets) {
    FUZZ_CHECK(whole.bytes == size && whole.packets == packets->size());
  } else {
    FUZZ_CHECK(recording::aac::adts_packets(in.first(whole.bytes))->size() == whole.packets);
  }
  return 0;
}
