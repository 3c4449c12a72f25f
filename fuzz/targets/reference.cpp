// Typed references: the parser, the suggestions and the finder in free text.
#include "core/scripture/reference.h"
#include "fuzz/fuzz.h"

using namespace tolvane;

namespace {

void check(const reference::Reference& r) {
  FUZZ_CHECK(r.book.value < 66);
  FUZZ_CHECK(r.chapter >= 1);
  FUZZ_CHECK(!r.verse || *r.verse >= 1);
  (void)r.display();
  (void)r.chapter_idx();
}

}  // namespace

TOLVANE_FUZZ(data, size) {
  const std::string_view in = fuzz::text(data, size);
  if (auto r = reference::parse(in)) check(*r);
  auto suggestions = reference::suggest(in, 5);
  FUZZ_CHECK(suggestions.size() <= 5);
  for (const auto& r : suggestions) check(r);

  std::size_t last_end = 0;
  for (const auto& found : reference::find_all(in)) {
    FUZZ_CHECK(found.start >= last_end);  // in text order, never overlapping
    FUZZ_CHECK(found.start < found.end && found.end <= in.size());
    check(found.reference);
    last_end = found.end;
  }
  return 0;
}
