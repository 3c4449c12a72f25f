// A recording folder's own files: the manifest ("recording.json") and the
// transcript ("transcript.json", current or earlier form), read from the
// folder as the program reads them. The first byte chooses the file. A
// manifest or transcript that reads writes back to the same.
#include "core/recording/manifest.h"
#include "core/recording/transcript.h"
#include "fuzz/fuzz.h"

using namespace tolvane;

TOLVANE_FUZZ(data, size) {
  if (size == 0) return 0;
  const std::string_view in = fuzz::text(data + 1, size - 1);
  const auto dir = fuzz::scratch_dir() / "recording";
  if (data[0] % 2 == 0) {
    fuzz::write_file(dir / "recording.json", in);
    if (auto m = recording::read(dir)) {
      auto again = recording::Manifest::from_json(m->to_json());
      FUZZ_CHECK(again && *again == *m);
    }
  } else {
    fuzz::write_file(dir / "transcript.json", in);
    if (auto t = transcribe::read(dir)) {
      auto again = records::Transcript::from_json(t->to_json());
      FUZZ_CHECK(again && *again == *t);
    }
  }
  return 0;
}
