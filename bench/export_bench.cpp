// The study export and import at the size of a well-used store: 10,000
// highlights and 5,000 notes. Reading and checking a document is measured
// on its own: the import does that before it takes the write lock, so the
// lock is held for about the import's time less the reading.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/scripture/books.h"
#include "core/library/library.h"
#include "core/study/export.h"
#include "core/study/import.h"
#include "core/study/store.h"
#include "bench/study_support.h"

namespace tolvane::study {
namespace {

using bench::BenchFolder;
using bench::open_or_die;

constexpr std::size_t HIGHLIGHTS = 10'000;
constexpr std::size_t NOTES = 5'000;

// The verse texts of the bundled King James translation.
const VerseText& kjv_text() {
  static BenchFolder folder("export-library");
  static auto translation = [] {
    auto t = library::Library::open(folder.path(), library::no_change()).load("kjv");
    if (!t) die(t.error().full());
    return *t;
  }();
  static const VerseText text = [](books::VerseRef v) -> std::optional<std::string> {
    if (auto view = translation->find(v)) return view->plain_text();
    return std::nullopt;
  };
  return text;
}

// The export of a store with a highlight on each of the canon's first
// 10,000 verses and a note on every other one of them.
const std::string& document() {
  static const std::string text = [] {
    ExportDoc doc;
    doc.exported_at = "2024-05-01T10:00:00Z";
    doc.translation = "KJV";
    std::size_t n = 0;
    for (std::uint16_t c = 0; c < books::FIRST_CHAPTER[66] && n < HIGHLIGHTS; ++c) {
      books::ChapterIdx idx(c);
      for (std::uint8_t v = 1; v <= books::kjv_verse_count(idx) && n < HIGHLIGHTS; ++v, ++n) {
        books::VerseRef verse{idx.book(), idx.chapter(), v};
        ExportHighlight h;
        static_cast<ExportVerse&>(h) = export_verse(verse, kjv_text());
        h.color = static_cast<records::HighlightColor>(n % 6);
        h.created = "2024-05-01T10:00:00Z";
        doc.highlights.push_back(std::move(h));
        if (n % 2 == 0) {
          ExportNote note;
          static_cast<ExportVerse&>(note) = export_verse(verse, kjv_text());
          note.note = fmt::format("Note {} on this verse, compare jn 3:16 and ps 23", n);
          note.created = note.updated = "2024-05-01T10:00:00Z";
          note.uid = fmt::format("00000000-0000-4000-8000-{:012}", n);
          doc.notes.push_back(std::move(note));
        }
      }
    }
    return doc.serialize();
  }();
  return text;
}

void import_or_die(StudyStore& store) {
  auto r = store.import_json(document());
  if (!r) die(r.error().full());
}

// One store holding the document, shared by the export benchmarks.
StudyStore& full_store() {
  static BenchFolder folder("export-full");
  static StudyStore store = [] {
    auto s = open_or_die(folder.path() / "study.sqlite");
    import_or_die(s);
    return s;
  }();
  return store;
}

void BM_ExportJson(benchmark::State& state) {
  auto& store = full_store();
  for (auto _ : state) {
    auto text = store.export_json("KJV", kjv_text());
    if (!text) die(text.error().full());
    benchmark::DoNotOptimize(text->data());
  }
}
BENCHMARK(BM_ExportJson)->Unit(benchmark::kMillisecond);

void BM_ExportMarkdown(benchmark::State& state) {
  auto& store = full_store();
  for (auto _ : state) {
    auto text = store.export_markdown("KJV", kjv_text());
    benchmark::DoNotOptimize(text.data());
  }
}
BENCHMARK(BM_ExportMarkdown)->Unit(benchmark::kMillisecond);

// The part of an import that runs before the write lock.
void BM_ReadExport(benchmark::State& state) {
  const auto& text = document();
  for (auto _ : state) {
    auto doc = read_export(text);
    if (!doc) die(doc.error().full());
    benchmark::DoNotOptimize(doc->notes.data());
  }
}
BENCHMARK(BM_ReadExport)->Unit(benchmark::kMillisecond);

void BM_ImportIntoEmptyStore(benchmark::State& state) {
  document();
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    BenchFolder folder("export-empty-" + std::to_string(round++));
    auto store = open_or_die(folder.path() / "study.sqlite");
    state.ResumeTiming();
    import_or_die(store);
  }
}
BENCHMARK(BM_ImportIntoEmptyStore)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ImportAgain(benchmark::State& state) {
  BenchFolder folder("export-again");
  auto store = open_or_die(folder.path() / "study.sqlite");
  import_or_die(store);
  for (auto _ : state) import_or_die(store);
}
BENCHMARK(BM_ImportAgain)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace tolvane::study
