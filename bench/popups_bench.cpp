// One frame of the reading column and one popup over it per iteration,
// headless: the verse menu with anchored library items, the note and
// compare popovers and the verse panel over the built-in translations, the
// book picker filtering "1 john", and the share sheet on John 3:16–18 and on
// the whole of Psalm 119 (its fitted card kept between frames).

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "app/popups/book_picker.h"
#include "app/popups/compare_popover.h"
#include "app/popups/note_popover.h"
#include "app/popups/panel.h"
#include "app/popups/share_sheet.h"
#include "app/popups/verse_menu.h"
#include "app/reader/reader.h"
#include "bench/study_support.h"
#include "core/library/library.h"
#include "tests/support/ui_harness.h"

namespace {

using namespace tolvane;

// Draws popups frame after frame against one shared World, a temporary folder with a library, a
// study store and settings, built by the first benchmark that asks for it. The folder is declared
// first because the library and the store take their paths from it, and so it is also destroyed
// last. Most benchmarks make their popup once and hand frames() a callback that shows it; frames()
// draws the reader beneath, runs three untimed frames, then one per iteration. The keystroke
// benchmark has its own loop without the reader, so that the popover's cost stands alone.
struct World {
  study::bench::BenchFolder folder{"popups"};
  library::Library library = library::Library::open(folder.path(), library::no_change());
  study::StudyStore store = study::bench::open_or_die(folder.file("study.sqlite"));
  app::Settings settings;

  World() {
    // Loading everything here keeps first loads out of the timed frames. The results are dropped,
    // so an entry that fails to load does not stop the run.
    for (const auto& e : library.entries()) (void)library.load(e->meta.id);
    // Twenty library items anchored at John 1:1.
    const books::VerseRef v{books::BookId(42), 1, 1};
    // The range {v, v} covers a single verse, the one the verse menu and the note popover open on.
    // A failed save aborts rather than let the menu be timed with fewer items.
    for (int i = 0; i < 20; ++i)
      if (!store.save_note_item("Anchored note " + std::to_string(i), {{v, v}})) std::abort();
  }

  // Built on the first call. Each benchmark makes that call before its timed loop, so the setup is
  // never part of a frame.
  static World& get() {
    static World w;
    return w;
  }
};

// Book ids count from zero here, so John, the 43rd book, is 42. The result of make() is
// dereferenced unchecked at program start: book and chapter must be a valid pair.
const books::ChapterIdx JOHN_1 = *books::ChapterIdx::make(books::BookId(42), 1);
constexpr books::VerseRef JOHN_1_1{books::BookId(42), 1, 1};

// Frames of the reader with `popup` drawn over it.
template <class Popup>
void frames(benchmark::State& state, Popup&& popup) {
  World& w = World::get();
  test::UiHarness h({.size = {1280, 800}});
  reader::Reader r(JOHN_1, 1);
  reader::ShowInput in;
  in.columns = {"kjv"};
  in.library = &w.library;
  in.store = &w.store;
  in.generation = std::make_shared<std::atomic<std::uint64_t>>(0);
  std::vector<actions::Action> actions;
  auto frame = [&] {
    h.frame([&](test::UiFrame& f) {
      // The reader goes first so that the popup is drawn over it; both add to the same action
      // list.
      r.show(f.ui, in, actions);
      popup(f, actions);
    });
    // Requested actions are discarded, never carried out, so the list can't grow from frame to
    // frame.
    actions.clear();
    h.advance(1.0 / 60);
  };
  // These untimed frames take the first layout of the chapter and the popup's opening. The book
  // picker depends on there being three: it types its filter on its third call.
  for (int i = 0; i < 3; ++i) frame();
  for (auto _ : state) frame();
}

void BM_PopupVerseMenu(benchmark::State& state) {
  World& w = World::get();
  verse_menu::VerseMenu menu{std::nullopt, {400, 200}, false};
  const std::vector<books::VerseRef> refs{JOHN_1_1};
  frames(state, [&](test::UiFrame& f, std::vector<actions::Action>& acts) {
    menu.show(f.ui, f.palette, w.store, refs, w.settings, acts);
  });
}

void BM_PopupNote(benchmark::State& state) {
  World& w = World::get();
  auto pop = note_popover::NotePopover::make(JOHN_1_1, w.store);
  frames(state, [&](test::UiFrame& f, std::vector<actions::Action>& acts) {
    pop.show(f.ui, f.palette, w.library, w.store, "kjv", {{400, 200}, {700, 230}}, acts);
  });
}

// A keystroke in a note of two thousand lines (2 MB): the character typed
// and the popover's frame drawn, alone. The text's memory is reported.
void BM_PopupNoteKeystroke2MB(benchmark::State& state) {
  World& w = World::get();
  auto pop = note_popover::NotePopover::make(JOHN_1_1, w.store);
  pop.text.clear();
  const std::string line = "And the LORD spake unto Moses, saying, Speak unto the children of Israel. ";
  // The target is a running total, so overshoot doesn't build up. The sentence has 74 characters:
  // the first line takes 14 of them, 1,036 bytes, to pass 1,024, and the whole text ends less than
  // 75 bytes above 2,048,000.
  for (int i = 0; i < 2000; ++i) {
    while (pop.text.size() < static_cast<std::size_t>(i + 1) * 1024) pop.text += line;
    pop.text += '\n';
  }
  // Text and saved copy start equal, so the first difference between them comes from the typed
  // characters.
  pop.saved = pop.text;
  test::UiHarness h({.size = {1280, 800}});
  std::vector<actions::Action> actions;
  auto frame = [&] {
    h.frame([&](test::UiFrame& f) {
      pop.show(f.ui, f.palette, w.library, w.store, "kjv", {{400, 200}, {700, 230}}, actions);
    });
    actions.clear();
    h.advance(1.0 / 60);
  };
  for (int i = 0; i < 3; ++i) frame();
  for (auto _ : state) {
    // Queued before the frame, so that the same iteration takes the key in and draws its result.
    h.type("a");
    frame();
  }
  state.counters["text_MB"] = static_cast<double>(pop.text.size()) / 1e6;
}

void BM_PopupCompare(benchmark::State& state) {
  World& w = World::get();
  const compare_popover::ComparePopover pop{JOHN_1_1};
  frames(state, [&](test::UiFrame& f, std::vector<actions::Action>& acts) {
    pop.show(f.ui, f.palette, w.library, w.settings, {{400, 200}, {700, 230}}, acts);
  });
}

void BM_PopupVersePanel(benchmark::State& state) {
  World& w = World::get();
  panel::VersePanel p{std::nullopt, JOHN_1_1};
  const std::vector<std::string> columns{"kjv", "web"};
  frames(state, [&](test::UiFrame& f, std::vector<actions::Action>& acts) {
    // The rectangle is given by two corners, not by a corner and a size: 344 × 740, leaving 8 free
    // at the right and bottom of the window.
    ui::Ui card = f.ui.child({{928, 52}, {1272, 792}}, "verse-panel");
    p.show(card, w.library, w.settings, columns, acts);
  });
}

void BM_PopupBookPicker(benchmark::State& state) {
  World& w = World::get();
  // Both variables live outside the callback because they must last from frame to frame; each run
  // of the benchmark starts them afresh.
  bool typed = false;
  int n = 0;
  frames(state, [&](test::UiFrame& f, std::vector<actions::Action>& acts) {
    ui::Response anchor = f.ui.interact(ui::Id("picker", "book"), {{500, 10}, {660, 42}}, ui::Sense::Click,
                                        {ui::Role::Picker, "John 1"});
    // Open on the first frame; type the filter once it shows.
    if (n++ == 0) anchor.clicked = true;
    // The counter has already been raised above, so 3 means the third call: the picker was opened
    // on the first and has been shown twice. This falls within the untimed frames, so the timed
    // ones draw the filtered list.
    if (n == 3 && !typed) {
      f.input.text("1 john");
      typed = true;
    }
    book_picker::show(f.ui, anchor, f.palette, &w.library.entries().front()->meta, JOHN_1, acts);
  });
}

void share(benchmark::State& state, std::vector<books::VerseRef> selection) {
  World& w = World::get();
  auto sheet = share_sheet::ShareSheet::make(std::move(selection));
  // This local keeps its hold on the translation for the whole run, while the sheet is handed only
  // a raw pointer each frame.
  auto kjv = *w.library.load("kjv");
  app::ShareOptions options;
  share_sheet::Services services;
  frames(state, [&](test::UiFrame& f, std::vector<actions::Action>&) {
    sheet.show(f.ui, f.palette, kjv.get(), options, services);
  });
}

void BM_PopupShareJohn3(benchmark::State& state) {
  share(state, {{books::BookId(42), 3, 16}, {books::BookId(42), 3, 17}, {books::BookId(42), 3, 18}});
}

void BM_PopupSharePsalm119(benchmark::State& state) {
  std::vector<books::VerseRef> all;
  // A std::uint8_t can count to 176 and still step past it, so the loop ends.
  for (std::uint8_t v = 1; v <= 176; ++v) all.push_back({books::PSALMS, 119, v});
  share(state, std::move(all));
}

}  // namespace

BENCHMARK(BM_PopupVerseMenu)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PopupNote)->Unit(benchmark::kMillisecond);
// Every iteration lengthens the note by a character, so a fixed count keeps the text the same size
// from run to run.
BENCHMARK(BM_PopupNoteKeystroke2MB)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_PopupCompare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PopupVersePanel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PopupBookPicker)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PopupShareJohn3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PopupSharePsalm119)->Unit(benchmark::kMillisecond);
