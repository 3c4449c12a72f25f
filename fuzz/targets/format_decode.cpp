// A whole translation file as found on disk.
#include <algorithm>

#include "core/scripture/chapter_decode.h"
#include "core/scripture/format.h"
#include "fuzz/fuzz.h"
#include "fuzz/checks.h"

using namespace tolvane;

namespace {

// A file that decodes whole reads the same chapter alone.
void expect_chapter_alone(std::span<const std::uint8_t> bytes, const model::Translation& whole) {
  books::ChapterIdx c(0);
  if (whole.verse_count() > 0) c = whole.verse_view(whole.verse_count() / 2)->chapter;
  auto part = format::decode_chapter(bytes, c);
  FUZZ_CHECK(part.has_value());
  const model::VerseViews want = whole.verses_in(c), got = part->verses_in(c);
  FUZZ_CHECK(got.size() == want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    FUZZ_CHECK(got[i].text == want[i].text && got[i].number == want[i].number &&
               got[i].number_end == want[i].number_end);
    FUZZ_CHECK(std::ranges::equal(got[i].marks, want[i].marks) && std::ranges::equal(got[i].spans, want[i].spans));
  }
  FUZZ_CHECK(part->extra == whole.extra);
}

}  // namespace

TOLVANE_FUZZ(data, size) {
  auto t = format::decode(std::span(data, size));
  if (t) {
    fuzz::expect_round_trip(*t);
    expect_chapter_alone(std::span(data, size), *t);
  }
  (void)format::read_header(std::span(data, size));
  return 0;
}
