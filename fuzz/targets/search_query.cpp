// The search box's query: quoted phrases, excluded words and folding. The
// query matched against its own text gives ranges inside the text, in
// order, apart from each other.
#include "core/search/query.h"
#include "fuzz/fuzz.h"

using namespace tolvane;

TOLVANE_FUZZ(data, size) {
  if (size == 0) return 0;
  const std::string_view text = fuzz::text(data + 1, size - 1);
  const auto query = search::Query::parse(text, (data[0] & 1) != 0);
  for (const auto* terms : {&query.terms, &query.excluded})
    for (const auto& term : *terms) FUZZ_CHECK(!term.words.empty() && !term.needle().empty());
  std::size_t end = 0;
  bool first = true;
  for (const auto& r : query.match_ranges(text)) {
    FUZZ_CHECK(r.start < r.end && r.end <= text.size());
    FUZZ_CHECK(first || r.start > end);
    end = r.end;
    first = false;
  }
  if (auto m = query.first_match(text)) FUZZ_CHECK(m->start <= m->end && m->end <= text.size());
  return 0;
}
