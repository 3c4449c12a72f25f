/*
 * Aborts the process when a property fails: a translation must survive encoding and decoding, an
 * import that succeeds must hold verses and survive the same, and a JSON tree must hold no float
 * that could be an integer.
 */
#include "fuzz/checks.h"

#include <algorithm>
#include <cmath>

#include "core/import/driver.h"
#include "core/import/peek.h"
#include "core/scripture/format.h"
#include "fuzz/fuzz.h"

namespace tolvane::fuzz {

void expect_round_trip(const model::Translation& t) {
  auto bytes = format::encode(t, 1);
  FUZZ_CHECK(bytes.has_value());
  auto back = format::decode(*bytes);
  FUZZ_CHECK(back.has_value());
  FUZZ_CHECK(back->meta == t.meta);
  FUZZ_CHECK(back->extra == t.extra);
  FUZZ_CHECK(back->chapter_starts == t.chapter_starts);
  // Equal counts are checked first, so each index in the loop exists on both sides.
  FUZZ_CHECK(back->verse_count() == t.verse_count());
  for (std::uint32_t i = 0; i < t.verse_count(); ++i) {
    model::VerseView a = *t.verse_view(i);
    model::VerseView b = *back->verse_view(i);
    FUZZ_CHECK(a.text == b.text);
    FUZZ_CHECK(a.chapter == b.chapter && a.number == b.number && a.number_end == b.number_end);
    FUZZ_CHECK(std::ranges::equal(a.marks, b.marks));
    FUZZ_CHECK(std::ranges::equal(a.spans, b.spans));
  }
}

void import_and_check(const std::filesystem::path& path) {
  (void)import::peek(path);
  auto imported = import::import_path(path, {});
  // A refused input is a valid outcome; only a translation that comes out is checked.
  if (!imported) return;
  FUZZ_CHECK(imported->translation.verse_count() > 0);
  expect_round_trip(imported->translation);
}

void import_file_and_check(std::string_view file_name, const std::uint8_t* data, std::size_t size) {
  const auto path = scratch_dir() / file_name;
  write_file(path, text(data, size));
  import_and_check(path);
}

void expect_backend_floats(const json::Value& v) {
  if (v.kind == json::Kind::Float) {
    // Needed beside the next check, which NaN and infinity would pass.
    FUZZ_CHECK(std::isfinite(v.number));
    // 3.0 fails, while 0.5 passes by its fraction and 1e16 by its size.
    FUZZ_CHECK(v.number != std::floor(v.number) || std::fabs(v.number) >= 9e15);
  }
  for (const auto& i : v.items) expect_backend_floats(i);
  for (const auto& m : v.members) expect_backend_floats(m.value);
}

}  // namespace tolvane::fuzz
