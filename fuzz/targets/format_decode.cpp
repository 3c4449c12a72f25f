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
  // The middle verse picks the chapter: with 5 verses, index 2. A file without verses keeps
  // chapter 0, where both sides must then list no verses.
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
  // The extra data belongs to the whole file, so a decode of one chapter must still carry all of
  // it.
  FUZZ_CHECK(part->extra == whole.extra);
  // Two chapters at their indices: the same rows.
  const books::ChapterIdx both[] = {c, books::ChapterIdx(0)};
  // The list is deliberately awkward: chapter 0 comes last, and when c is 0 it appears twice. The
  // verse count must still equal the whole file's, though at most two chapters were asked for, so
  // verse indices mean the same in both.
  auto placed = format::decode_chapters(bytes, both);
  FUZZ_CHECK(placed.has_value() && placed->verse_count() == whole.verse_count());
  for (books::ChapterIdx k : both) {
    const model::VerseViews want2 = whole.verses_in(k), got2 = placed->verses_in(k);
    FUZZ_CHECK(got2.size() == want2.size());
    for (std::size_t i = 0; i < want2.size(); ++i) {
      FUZZ_CHECK(got2[i].text == want2[i].text && got2[i].number == want2[i].number &&
                 std::ranges::equal(got2[i].marks, want2[i].marks) && std::ranges::equal(got2[i].spans, want2[i].spans));
    }
  }
}

}  // namespace

TOLVANE_FUZZ(data, size) {
  // Refusing the input is a valid outcome; the checks below apply only to a file that decoded.
  auto t = format::decode(std::span(data, size));
  if (t) {
    fuzz::expect_round_trip(*t);
    expect_chapter_alone(std::span(data, size), *t);
  }
  (void)format::read_header(std::span(data, size));
  return 0;
}
