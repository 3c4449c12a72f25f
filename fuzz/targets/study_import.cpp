// A study export document: the strict reader, then the merge into a study
// database of its own. A document that reads must read back from what it
// writes; an import never counts more entries than the document lists.
#include <optional>

#include "core/study/import.h"
#include "core/study/store.h"
#include "fuzz/fuzz.h"

using namespace tolvane;

namespace {

// One database for the run, started afresh now and then so it stays small.
study::StudyStore& store() {
  static std::optional<study::StudyStore> s;
  static int uses = 0;
  if (!s || ++uses % 500 == 0) {
    s.reset();
    auto opened = study::StudyStore::open(fuzz::scratch_dir() / "study.sqlite");
    FUZZ_CHECK(opened.has_value());
    s.emplace(std::move(*opened));
  }
  return *s;
}

}  // namespace

TOLVANE_FUZZ(data, size) {
  const std::string_view in = fuzz::text(data, size);
  auto doc = study::read_export(in);
  if (!doc) return 0;
  const std::string written = doc->serialize();
  auto again = study::read_export(written);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(again->serialize() == written);

  auto counts = store().import_json(in);
  if (!counts) return 0;
  FUZZ_CHECK(counts->highlights <= doc->highlights.size());
  FUZZ_CHECK(counts->notes <= doc->notes.size());
  FUZZ_CHECK(counts->bookmarks <= doc->bookmarks.size());
  return 0;
}
