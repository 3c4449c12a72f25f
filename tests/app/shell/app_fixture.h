#pragma once
// The application object over a real data folder, study database and
// library, driven frame by frame through the headless frame harness with a
// fake clock and a fake window.

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/shell/bible_app.h"
#include "app/shell/startup.h"
#include "tests/core/study/study_support.h"
#include "tests/support/ui_harness.h"

namespace tolvane::test {

using app::Frame;
using app::StartupTiming;
using app::Viewport;
using actions::Action;
using ui::Key;
using ui::Mods;

class FakeViewport final : public Viewport {
 public:
  void set_inner_size(int w, int h) override { sizes.emplace_back(w, h); }
  void centre() override { ++centred; }
  void close() override { closed = true; }
  void set_fullscreen(bool on) override { fullscreen = on; }
  std::optional<bool> system_dark() const override { return dark; }
  void set_clipboard(const std::string& text) override { clipboard = text; }
  bool focused() const override { return true; }
  bool hidden() const override { return minimised; }

  std::vector<std::pair<int, int>> sizes;
  int centred = 0;
  bool closed = false, fullscreen = false;
  bool minimised = false;
  std::optional<bool> dark;
  std::string clipboard;
};

// A real data folder, study database and library behind the application
// object, driven frame by frame with a fake clock.
struct AppFixture {
  TempFolder dir;
  FakeViewport viewport;
  UiHarness h;
  std::unique_ptr<app::BibleApp> app;

  // A home that has been through the first-run walkthrough, unless
  // `onboarded` is false (the walkthrough then shows first).
  explicit AppFixture(bool onboarded = true) : onboarded_(onboarded) { open(); }
  // A window of another size.
  explicit AppFixture(UiOptions window, bool onboarded = true) : h(window), onboarded_(onboarded) { open(); }
  void open() {
    auto init = app::initialize(dir.path(), library::no_change());
    EXPECT_TRUE(init) << init.error().full();
    if (onboarded_) init->settings.onboarded = true;
    app = std::make_unique<app::BibleApp>(std::move(*init), std::make_shared<std::atomic<std::uint64_t>>(0),
                                     StartupTiming{}, viewport, std::nullopt);
  }
  void frame() {
    h.frame([&](UiFrame& f) {
      Frame fr{f.ia, f.painter, f.screen, viewport, nullptr};
      app->ui(fr);
    });
  }
  void frames(int n, double dt = 1.0 / 60) {
    for (int i = 0; i < n; ++i) {
      h.advance(dt);
      frame();
    }
  }
  void dispatch(Action a) {
    h.frame([&](UiFrame& f) {
      Frame fr{f.ia, f.painter, f.screen, viewport, nullptr};
      app->dispatch(std::move(a), fr);
    });
  }
  void chord(Key key, Mods mods = {}) {
    h.press_key(key, mods);
    frame();
  }

 private:
  bool onboarded_ = true;
};

}  // namespace tolvane::test
