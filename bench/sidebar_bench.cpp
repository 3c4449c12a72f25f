// Frames of the sidebar and the list pages, headless (a toolkit context
// without a renderer, our painter filling draw lists). Each iteration is one
// frame.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "app/pages/pages.h"
#include "app/sidebar/sidebar.h"
#include "bench/study_support.h"
#include "core/library/library.h"
#include "tests/support/ui_harness.h"

namespace {

using namespace tolvane;

// One folder, library and store shared by the benchmarks here, opened on the first get() and kept
// until the process ends. Members are built in the order written, so folder must stay ahead of the
// two that open files in it. What one benchmark writes is still there for the next, so the steps
// that add highlights, bookmarks and notes count first.
struct World {
  study::bench::BenchFolder folder{"sidebar"};
  library::Library library = library::Library::open(folder.path(), library::no_change());
  study::StudyStore store = study::bench::open_or_die(folder.file("study.sqlite"));
  app::Settings settings;

  static World& get() {
    static World w;
    return w;
  }
};

sidebar::SidebarContext context_of(World& w) {
  sidebar::SidebarContext c;
  c.library = &w.library;
  c.store = &w.store;
  c.translation = "kjv";
  // Book ids start at 0, so 42 is John and this is John 3. The result is dereferenced without a
  // test, which holds because John has 21 chapters.
  c.chapter = *books::ChapterIdx::make(books::BookId(42), 3);
  return c;
}

const ui::Rect SIDEBAR{{0, 36}, {320, 756}};

// The Sidebar belongs to the caller and keeps its query and results between frames, while whole
// and actions are made afresh and thrown away, so no frame is affected by what an earlier one
// asked for.
void sidebar_frame(test::UiHarness& h, sidebar::Sidebar& sb, const sidebar::SidebarContext& c) {
  bool whole = false;
  std::vector<actions::Action> actions;
  h.frame([&](test::UiFrame& f) {
    ui::Ui body = f.ui.child(SIDEBAR, "sidebar");
    sb.show(body, c, whole, actions);
  });
}

void BM_SidebarSearchThe(benchmark::State& state) {
  World& w = World::get();
  (void)w.library.load("kjv");
  test::UiHarness h({.size = {1280, 800}});
  sidebar::Sidebar sb;
  sb.search.query = "the";
  const auto c = context_of(w);
  sidebar_frame(h, sb, c);  // the index is built once per translation
  for (auto _ : state) {
    // Makes the next frame search again; with the earlier results kept, the loop would time little
    // more than the drawing.
    sb.invalidate_search();
    sidebar_frame(h, sb, c);
  }
  state.counters["results"] = static_cast<double>(sb.result_verses->size());
}
BENCHMARK(BM_SidebarSearchThe)->Unit(benchmark::kMillisecond);

// Times drawing and scrolling, not searching: the query runs in the first, untimed frame and is
// not invalidated afterwards. The two callers give it a very common word and a rare one, so a long
// list can be set against a short one.
void results_frames(benchmark::State& state, const char* query) {
  World& w = World::get();
  (void)w.library.load("kjv");
  test::UiHarness h({.size = {1280, 800}});
  sidebar::Sidebar sb;
  sb.search.query = query;
  const auto c = context_of(w);
  sidebar_frame(h, sb, c);
  // The pointer has to rest over the sidebar, which starts at y 36 and is 320 wide, for the wheel
  // to reach its list.
  h.move({160, 400});
  // Counts frames to turn the wheel every 50: 0 to 49 give -3, 50 to 99 give +3, so the two
  // directions cancel out over 100 frames.
  std::size_t n = 0;
  for (auto _ : state) {
    // Scrolled into the results, down and back.
    h.wheel({0, (n++ / 50) % 2 == 0 ? -3.0f : 3.0f});
    sidebar_frame(h, sb, c);
  }
  state.counters["results"] = static_cast<double>(sb.result_verses->size());
}

void BM_SidebarResults(benchmark::State& state) { results_frames(state, "the"); }
BENCHMARK(BM_SidebarResults)->Unit(benchmark::kMillisecond);

void BM_SidebarResultsShort(benchmark::State& state) { results_frames(state, "shepherd"); }
BENCHMARK(BM_SidebarResultsShort)->Unit(benchmark::kMillisecond);

void page_frames(benchmark::State& state, pages::Page page, std::string query) {
  World& w = World::get();
  test::UiHarness h({.size = {1280, 800}});
  pages::Pages p;
  p.open(page);
  pages::PageContext c;
  c.library = &w.library;
  c.store = &w.store;
  c.settings = &w.settings;
  c.query = std::move(query);
  // Read once, so the frames are all drawn for the same moment.
  c.now = study::now();
  std::vector<actions::Action> actions;
  auto frame = [&] {
    h.frame([&](test::UiFrame& f) { p.show(f.ui, f.screen, c, actions); });
  };
  frame();
  for (auto _ : state) frame();
}

void fill_highlights(World& w, std::size_t n) {
  // Google Benchmark may call a benchmark several times while it settles the iteration count. The
  // store outlives those calls, so a later one that finds enough highlights has nothing to add.
  if (w.store.highlights().size() >= n) return;
  std::size_t made = 0;
  // 1,189 chapters with nine verses each offer 10,701 places, enough for 10,000. The loops then
  // stop after verse 1 of chapter index 1111, since 1,111 times 9 is 9,999.
  for (std::uint16_t c = 0; c < 1189 && made < n; ++c)
    for (std::uint8_t v = 1; v <= 9 && made < n; ++v, ++made) {
      const books::ChapterIdx ch(c);
      (void)w.store.set_highlight({ch.book(), ch.chapter(), v}, static_cast<records::HighlightColor>(made % 6));
    }
}

void BM_PageHighlights(benchmark::State& state) {
  World& w = World::get();
  fill_highlights(w, 10000);
  page_frames(state, pages::Page::Highlights, "");
}
BENCHMARK(BM_PageHighlights)->Unit(benchmark::kMillisecond);

void BM_PageBookmarks(benchmark::State& state) {
  World& w = World::get();
  // Two verses in each of 1,000 chapters make up the 2,000 tested for here.
  if (w.store.bookmarks().size() < 2000)
    for (std::uint16_t c = 0; c < 1000; ++c)
      for (std::uint8_t v = 1; v <= 2; ++v) {
        const books::ChapterIdx ch(c);
        (void)w.store.set_bookmark({ch.book(), ch.chapter(), v}, std::string());
      }
  page_frames(state, pages::Page::Bookmarks, "");
}
BENCHMARK(BM_PageBookmarks)->Unit(benchmark::kMillisecond);

void BM_PageHistory(benchmark::State& state) {
  World& w = World::get();
  const std::int64_t now = study::now();
  // One reading for each chapter index from 0 to 999, each stamped 3,000 earlier than the one
  // before, so the oldest lies 2,997,000 before now.
  for (int i = 0; i < 1000; ++i) {
    const books::ChapterIdx ch(static_cast<std::uint16_t>(i));
    (void)w.store.record_reading({"kjv", now - i * 3000, 240, ch.book(), ch.chapter(), 10, 30});
  }
  page_frames(state, pages::Page::History, "");
}
BENCHMARK(BM_PageHistory)->Unit(benchmark::kMillisecond);

void BM_PageLibrary(benchmark::State& state) {
  World& w = World::get();
  auto count = w.store.item_count();
  // Tops the store up to 500 items instead of adding 500, and takes a failed count as 0. The text
  // of each note contains the word promise, so the query below has all of them to find.
  for (std::int64_t i = count ? *count : 0; i < 500; ++i)
    (void)w.store.save_note_item("Note " + std::to_string(i) + " on grace and the promise of rest", {});
  page_frames(state, pages::Page::Library, "promise");
}
BENCHMARK(BM_PageLibrary)->Unit(benchmark::kMillisecond);

}  // namespace
