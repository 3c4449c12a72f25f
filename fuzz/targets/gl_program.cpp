// The kept OpenGL program of the window's cache folder: whatever the file
// holds, a read either refuses it or gives back exactly the bytes that
// encode to it, within the limit.
#include "app/ui/program_cache.h"
#include "fuzz/fuzz.h"

using namespace tolvane;

TOLVANE_FUZZ(data, size) {
  const std::string_view file = fuzz::text(data, size);
  if (auto kept = ui::decode_program(file)) {
    FUZZ_CHECK(kept->binary.size() <= ui::MAX_PROGRAM_BYTES);
    FUZZ_CHECK(ui::encode_program(kept->format, kept->binary) == file);
  }
  return 0;
}
