/*
 * Draws the start-up refusal page in a UI harness and checks that the title, the full error with
 * its context and the path are labels on it, and that its return value turns true after a click on
 * Quit.
 */
#include "app/shell/refusal.h"

#include <gtest/gtest.h>

#include "tests/support/ui_harness.h"

namespace tolvane::app {
namespace {

TEST(Refusal, ShowsTheErrorAndThePathAndQuits) {
  test::UiHarness h{{.size = {900, 700}}};
  const Error error = Error("study.sqlite was written by a newer Tolvane (schema 99)").context("opening the study data");
  const std::filesystem::path path = "/home/someone/.local/share/tolvane/study.sqlite";
  const auto frame = [&] {
    return h.frame([&](test::UiFrame& f) { return refusal_page(f.ui, f.palette, f.screen, error, path); });
  };
  EXPECT_FALSE(frame());
  EXPECT_NE(h.find_label(REFUSAL_TITLE), nullptr);
  EXPECT_NE(h.find_label(error.full()), nullptr);
  EXPECT_NE(h.find_label(path.string()), nullptr);
  const ui::WidgetRecord* quit = h.find(ui::Role::Button, "Quit");
  ASSERT_NE(quit, nullptr);
  h.press(quit->rect.center());
  // Pressing alone does not quit; the page answers true in the frame after the release.
  EXPECT_FALSE(frame());
  h.release(quit->rect.center());
  EXPECT_TRUE(frame());
}

}  // namespace
}  // namespace tolvane::app
