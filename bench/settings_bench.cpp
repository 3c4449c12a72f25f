// Frames of the settings pages, the quick text popover and the onboarding
// through the headless frame harness.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <fstream>
#include <string>
#include <vector>

#include "app/onboarding/walkthrough.h"
#include "app/settings/settings_ui.h"
#include "bench/study_support.h"
#include "core/scripture/bundled.h"
#include "core/scripture/format.h"
#include "core/scripture/model.h"
#include "core/study/store.h"
#include "tests/support/ui_harness.h"

namespace {

using namespace tolvane;
namespace fs = std::filesystem;

// The data folder, its translations folder given `copies` extra files.
const fs::path& filled(const study::bench::BenchFolder& folder, int copies) {
  // The files must be on disk before Library::open reads the folder, which is why callers pass
  // this function's result straight to it. The folder is created even for zero copies, and the ylt
  // text is decoded on the first call whatever the count, then kept for the process.
  const fs::path& dir = folder.path();
  fs::create_directories(dir / "translations");
  // One small translation under many ids, as imports would install it.
  static const auto t = [] {
    auto bytes = bundled::translation_bytes("ylt");
    if (!bytes) std::abort();
    auto decoded = format::decode(*bytes);
    if (!decoded) std::abort();
    return std::make_shared<model::Translation>(std::move(*decoded));
  }();
  // The one shared translation is relabelled in place and encoded again for each file, so the
  // files differ only in these meta fields. With 30 copies the ids run from imported-0 to
  // imported-29, and i = 0, 3, ... 27 makes ten of them German.
  for (int i = 0; i < copies; ++i) {
    t->meta.id = "imported-" + std::to_string(i);
    t->meta.abbrev = "IMP" + std::to_string(i);
    t->meta.name = "Imported translation " + std::to_string(i);
    t->meta.language = i % 3 == 0 ? "de" : "en";
    t->meta.origin.value = model::Origin::Imported{"USFM", "imported.zip"};
    auto bytes = format::encode(*t, 1);
    if (!bytes) std::abort();
    // The stream closes at the end of each round, so its buffer has been written out before the
    // library is opened.
    std::ofstream out(dir / "translations" / (t->meta.id + ".bbl"), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
  }
  return folder.path();
}

// Everything one settings page needs to be drawn. The order of the members matters: folder comes
// first because library and store open files inside it, and library comes before state, which is
// constructed from it. Destruction runs the other way, so the folder goes last.
struct Pages {
  study::bench::BenchFolder folder;
  library::Library library;
  study::StudyStore store;
  app::Settings settings;
  settings_ui::SettingsUi state;
  test::UiHarness h{{.size = {1280, 800}}};
  std::vector<actions::Action> actions;

  Pages(const std::string& name, int copies, std::uint8_t page)
      : folder("settings-" + name),
        library(library::Library::open(filled(folder, copies), library::no_change())),
        store(study::bench::open_or_die(folder.file("study.sqlite"))),
        state(page, library) {}
  void frame() {
    h.frame([&](test::UiFrame& f) {
      settings_ui::PageInputs in;
      in.library = &library;
      in.settings = &settings;
      in.store = &store;
      in.top_inset = 52;
      state.page_frame(f.ui, {{256, 0}, {1280, 800}}, in, actions);
    });
    // Nothing here carries the actions out; clearing them keeps the vector from growing from frame
    // to frame.
    actions.clear();
  }
};

// The argument is the page number, one run for each of 0 to 6. Three untimed frames come first, so
// that work done only at the start stays out of the figure; BM_SettingsFirstFrame measures that
// for page 0.
void BM_SettingsPageFrame(benchmark::State& state) {
  Pages p("page", 0, static_cast<std::uint8_t>(state.range(0)));
  for (int i = 0; i < 3; ++i) p.frame();
  for (auto _ : state) p.frame();
}
BENCHMARK(BM_SettingsPageFrame)->DenseRange(0, 6)->Unit(benchmark::kMillisecond);

void BM_SettingsFirstFrame(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    // Held by pointer so that it can be destroyed at a chosen point, with the clock stopped. It
    // must be gone before the next round builds another one under the same folder name.
    auto p = std::make_unique<Pages>("first", 0, 0);
    state.ResumeTiming();
    p->frame();
    state.PauseTiming();
    p.reset();
    state.ResumeTiming();
  }
}
// The count is fixed because Google Benchmark otherwise chooses it from the measured time, and the
// untimed set-up in each round would then make the run very long.
BENCHMARK(BM_SettingsFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(10);

// Page 2 again, as in BM_SettingsPageFrame, but with 30 more files in the folder, so the gap
// between the two figures is the price of the longer list.
void BM_TranslationsPage30Imported(benchmark::State& state) {
  Pages p("imported", 30, 2);
  for (int i = 0; i < 3; ++i) p.frame();
  for (auto _ : state) p.frame();
}
BENCHMARK(BM_TranslationsPage30Imported)->Unit(benchmark::kMillisecond);

void BM_QuickTextFrame(benchmark::State& state) {
  test::UiHarness h;
  app::Settings settings;
  std::vector<actions::Action> actions;
  auto frame = [&] {
    h.frame([&](test::UiFrame& f) {
      ui::Ui body = f.ui.child({{10, 10}, {260, 400}}, "popover");
      settings_ui::quick_text_settings(body, settings, actions);
    });
  };
  frame();
  for (auto _ : state) frame();
}
BENCHMARK(BM_QuickTextFrame)->Unit(benchmark::kMillisecond);

void BM_OnboardingFrame(benchmark::State& state) {
  const study::bench::BenchFolder folder("settings-onboarding");
  auto library = library::Library::open(filled(folder, state.range(0) == 0 ? 193 : 0), library::no_change());
  app::Settings settings;
  onboarding::Onboarding o(true);
  // Goes straight to the step under test. Step 0 is drawn with 193 extra translation files, step 1
  // with none.
  o.step = static_cast<std::uint32_t>(state.range(0));
  test::UiHarness h({.size = {960, 680}});
  std::vector<actions::Action> actions;
  auto frame = [&] {
    h.frame([&](test::UiFrame& f) { o.show(f.ui, f.screen, std::nullopt, library, settings, actions); });
    actions.clear();
  };
  for (int i = 0; i < 3; ++i) frame();
  for (auto _ : state) frame();
}
BENCHMARK(BM_OnboardingFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_OnboardingFirstFrame(benchmark::State& state) {
  const study::bench::BenchFolder folder("settings-onboarding-first");
  auto library = library::Library::open(filled(folder, 0), library::no_change());
  app::Settings settings;
  std::vector<actions::Action> actions;
  for (auto _ : state) {
    state.PauseTiming();
    test::UiHarness h({.size = {960, 680}});
    state.ResumeTiming();
    // Constructed with the clock running, unlike the harness, so its construction counts towards
    // the first frame.
    onboarding::Onboarding o(false);  // the preview comes from the worker
    h.frame([&](test::UiFrame& f) { o.show(f.ui, f.screen, std::nullopt, library, settings, actions); });
    state.PauseTiming();
    // Waiting with the clock stopped keeps this round's worker from competing with the next
    // round's timed frame.
    if (o.receiver) o.receiver->wait();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OnboardingFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
