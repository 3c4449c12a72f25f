// The study database on a real file: one highlight and a 100-verse
// selection, reloading the caches of a well-used store, the spans the reader
// draws beside a chapter, and carrying a large version-0 file forward.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/scripture/books.h"
#include "core/records/item.h"
#include "core/records/verse.h"
#include "core/study/db.h"
#include "core/study/items.h"
#include "core/study/schema.h"
#include "core/study/store.h"
#include "bench/study_support.h"

namespace tolvane::study {
namespace {

using bench::BenchFolder;
using bench::open_or_die;

// Ends the run with the full error text, so that no benchmark goes on to time a store that was
// only partly filled.
void check(const Result<void>& r) {
  if (!r) die(r.error().full());
}

// Every verse of the canon, in canon order.
const std::vector<books::VerseRef>& canon() {
  // Built on the first call and kept for the process, so the returned reference stays valid and
  // callers may index it freely while filling a database.
  static const std::vector<books::VerseRef> verses = [] {
    std::vector<books::VerseRef> out;
    // Entry 66 lies one past the last book, so it holds the number of chapters in the whole canon,
    // 1,189.
    for (std::uint16_t c = 0; c < books::FIRST_CHAPTER[66]; ++c) {
      books::ChapterIdx idx(c);
      // v has 8 bits and the test is <=, so the loop ends only because no chapter reaches 255
      // verses; the longest, Psalm 119, has 176.
      for (std::uint8_t v = 1; v <= books::kjv_verse_count(idx); ++v) out.push_back({idx.book(), idx.chapter(), v});
    }
    return out;
  }();
  return verses;
}

// Makes a repeatable id in UUID form. The last group is n itself, which keeps ids distinct, while
// the first group scatters neighbours so that they don't arrive in sorted order: 1 gives
// 9e3779b1-0000-4000-8000-000000000001 and 2 starts with 3c6ef363. The remainder is below 2^32, so
// it fits the eight digits.
std::string uid(std::size_t n) { return fmt::format("{:08x}-0000-4000-8000-{:012x}", n * 2654435761u % 0xFFFFFFFF, n); }

const std::string NOTE_TEXT =
    "The servant songs point past Israel to one who bears the sins of many; compare Isaiah 53:5 and 1 Peter 2:24.";

void BM_SetHighlight(benchmark::State& state) {
  BenchFolder dir("study-one");
  auto store = open_or_die(dir.file("study.sqlite"));
  books::VerseRef verse{books::BookId(42), 3, 16};
  std::size_t n = 0;
  // Colours run from 0 to 5 and round again, so no call repeats the colour of the one before and
  // each has a real change to store.
  for (auto _ : state) check(store.set_highlight(verse, static_cast<records::HighlightColor>(n++ % 6)));
}
BENCHMARK(BM_SetHighlight)->Unit(benchmark::kMicrosecond);

// The reader's "highlight selection": one call, and one transaction, per verse.
void BM_SetHighlightSelection100(benchmark::State& state) {
  BenchFolder dir("study-selection");
  auto store = open_or_die(dir.file("study.sqlite"));
  std::size_t n = 0;
  for (auto _ : state) {
    // Picked once per iteration, so the whole selection gets one colour and the next iteration
    // changes it on all 100 verses. Psalm 119 is long enough to supply them. The time reported is
    // for the 100 calls together.
    auto color = static_cast<records::HighlightColor>(n++ % 6);
    for (std::uint8_t v = 1; v <= 100; ++v) check(store.set_highlight({books::BookId(18), 119, v}, color));
  }
}
BENCHMARK(BM_SetHighlightSelection100)->Unit(benchmark::kMillisecond);

// 10,000 highlights, 2,000 bookmarks and 5,000 verse notes.
void BM_ReloadCache(benchmark::State& state) {
  BenchFolder dir("study-reload");
  auto store = open_or_die(dir.file("study.sqlite"));
  auto& db = store.connection();
  const auto& verses = canon();
  // The 17,000 rows and items go in under one transaction, since a commit for each would make the
  // set-up very slow. TRY leaves the lambda with the first error, which check then reports.
  check(in_immediate(db, [&]() -> Result<void> {
    // The steps of 3, 15 and 6 spread the rows over the canon and stay inside its 31,102 verses:
    // the highest indexes are 29,997, 29,985 and 29,995. No verse comes up twice within a table.
    // Each bookmarked verse is also highlighted, as 15 is a multiple of 3, while the notes at 6i +
    // 1 fall on verses with neither.
    for (std::size_t i = 0; i < 10'000; ++i) {
      auto stmt = TRY(db.cached("INSERT INTO highlights(verse, color, created, updated) VALUES(?1, ?2, ?3, ?3)"));
      TRY(stmt.run(std::int64_t{records::VerseId::pack(verses[i * 3])}, static_cast<std::int64_t>(i % 6),
                   static_cast<std::int64_t>(1'700'000'000 + i)));
    }
    for (std::size_t i = 0; i < 2'000; ++i) {
      auto stmt = TRY(db.cached("INSERT INTO bookmarks(verse, label, created, updated) VALUES(?1, ?2, ?3, ?3)"));
      TRY(stmt.run(std::int64_t{records::VerseId::pack(verses[i * 15])}, fmt::format("mark {}", i),
                   static_cast<std::int64_t>(1'700'000'000 + i)));
    }
    for (std::size_t i = 0; i < 5'000; ++i) {
      // The same id serves as start and end of the anchor, so the note covers a single verse.
      auto id = records::VerseId::pack(verses[i * 6 + 1]);
      auto item = note_item(uid(i), {{id, id, records::AnchorOrigin::User, {}, {}}}, NOTE_TEXT,
                            static_cast<std::int64_t>(1'700'000'000 + i));
      TRY(upsert_item(db, item, 1'700'000'000 + static_cast<std::int64_t>(i), 1'700'000'000));
    }
    return {};
  }));
  for (auto _ : state) check(store.reload_cache());
  // Counted after the reloads, because the rows went in through the connection and not through the
  // store's own calls.
  auto counts = store.counts();
  state.counters["highlights"] = static_cast<double>(counts.highlights);
  state.counters["notes"] = static_cast<double>(counts.notes);
  state.counters["bookmarks"] = static_cast<double>(counts.bookmarks);
}
BENCHMARK(BM_ReloadCache)->Unit(benchmark::kMillisecond);

// 1,000 items anchored over the Psalms (about seven per psalm), one psalm drawn.
void BM_SpansInChapter(benchmark::State& state) {
  BenchFolder dir("study-spans");
  auto store = open_or_die(dir.file("study.sqlite"));
  auto& db = store.connection();
  constexpr books::BookId PSALMS{18};
  check(in_immediate(db, [&]() -> Result<void> {
    for (std::size_t i = 0; i < 1'000; ++i) {
      // 1,000 is 6 times 150 plus 100, so psalms 1 to 100 get seven items and the rest six.
      auto chapter = static_cast<std::uint8_t>(i % 150 + 1);
      auto last = books::kjv_verse_count(*books::ChapterIdx::make(PSALMS, chapter));
      // Keeps the start between 1 and last; the end is then two verses on, cut off at the psalm's
      // last verse. For Psalm 23, with six verses, i = 22 gives 22 % 6 + 1 = 5, and the end is 6
      // instead of 7.
      auto first = static_cast<std::uint8_t>(i % last + 1);
      auto from = records::VerseId::pack({PSALMS, chapter, first});
      auto to = records::VerseId::pack({PSALMS, chapter, static_cast<std::uint8_t>(std::min<int>(first + 2, last))});
      auto item = note_item(uid(i), {{from, to, records::AnchorOrigin::User, {}, {}}}, NOTE_TEXT, 1'700'000'000);
      TRY(upsert_item(db, item, 1'700'000'000, 1'700'000'000));
    }
    return {};
  }));
  auto psalm = *books::ChapterIdx::make(PSALMS, 23);
  // This result is also kept for the counter after the loop, and a failure shows here before
  // anything is timed.
  auto spans = store.spans_in_chapter(psalm);  // prepares the statement
  if (!spans) die(spans.error().full());
  for (auto _ : state) {
    auto r = store.spans_in_chapter(psalm);
    benchmark::DoNotOptimize(r);
  }
  state.counters["spans"] = static_cast<double>(spans->size());
}
BENCHMARK(BM_SpansInChapter)->Unit(benchmark::kMicrosecond);

// A version-0 file with 10,000 highlights and 2,000 notes, written in one
// transaction, then copied afresh before every migration.
void BM_MigrateVersion0(benchmark::State& state) {
  BenchFolder dir("study-migrate");
  auto pristine = dir.file("v0.sqlite");
  {
    // The connection lives only in this block. It has to be closed before the copying starts,
    // because the loop copies the main file alone and would miss anything still in a journal.
    auto db = Connection::open_file(pristine);
    if (!db) die(db.error().full());
    check(db->exec(R"sql(
CREATE TABLE highlights (book TEXT NOT NULL, chapter INTEGER NOT NULL, verse INTEGER NOT NULL,
  color INTEGER NOT NULL, created INTEGER NOT NULL, PRIMARY KEY(book, chapter, verse));
CREATE TABLE notes (book TEXT NOT NULL, chapter INTEGER NOT NULL, verse INTEGER NOT NULL,
  body TEXT NOT NULL, created INTEGER NOT NULL, updated INTEGER NOT NULL, PRIMARY KEY(book, chapter, verse));
)sql"));
    const auto& verses = canon();
    check(in_immediate(*db, [&]() -> Result<void> {
      for (std::size_t i = 0; i < 10'000; ++i) {
        // The table's key is book, chapter and verse, so each row needs a verse of its own;
        // stepping by 3 here and by 15 for the notes provides that.
        const auto& v = verses[i * 3];
        auto stmt = TRY(db->cached("INSERT INTO highlights VALUES(?1, ?2, ?3, ?4, ?5)"));
        TRY(stmt.run(v.book.info().usfm, int{v.chapter}, int{v.verse}, static_cast<std::int64_t>(i % 6),
                     static_cast<std::int64_t>(1'600'000'000 + i)));
      }
      for (std::size_t i = 0; i < 2'000; ++i) {
        const auto& v = verses[i * 15 + 1];
        auto stmt = TRY(db->cached("INSERT INTO notes VALUES(?1, ?2, ?3, ?4, ?5, ?6)"));
        TRY(stmt.run(v.book.info().usfm, int{v.chapter}, int{v.verse}, NOTE_TEXT,
                     static_cast<std::int64_t>(1'600'000'000 + i), static_cast<std::int64_t>(1'600'000'000 + i)));
      }
      return {};
    }));
  }
  auto target = dir.file("study.sqlite");
  // Optional, so that the loop can close the last connection at a point of its choosing and put a
  // new one in its place.
  std::optional<Connection> db;
  for (auto _ : state) {
    state.PauseTiming();
    db.reset();  // closing checkpoints the journal: not part of the step
    // A leftover -wal file could be replayed into the fresh copy, so it goes along with the
    // database. The main file must go too, as copy_file throws when the target exists. In the
    // first round there is nothing to delete, which remove accepts.
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(target.string() + suffix);
    std::filesystem::copy_file(pristine, target);
    auto opened = open_connection(target);
    if (!opened) die(opened.error().full());
    db = std::move(*opened);
    state.ResumeTiming();
    // The only step on the clock; copying and opening are done by now.
    check(migrate(*db));
  }
  db.reset();
}
// Five rounds are set by hand, as the untimed copying would stretch a run whose length was chosen
// from measured time.
BENCHMARK(BM_MigrateVersion0)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace tolvane::study
