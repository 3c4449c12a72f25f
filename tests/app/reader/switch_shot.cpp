// The real window keeps the reading place when the translation changes
// after a jump: John 3:16 opened through the palette, then another
// translation taken with Ctrl+2 or from the compare popover. The place is
// the verse the window saves when it closes (the one read at the top of the
// view), compared with the one it saved after the jump alone.

#include "tests/support/build_paths.h"
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "app/model/settings.h"
#include "app/ui/png.h"
#include "core/study/store.h"
#include "tests/support/program_window.h"
#include "tests/support/wait.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;

const books::ChapterIdx JOHN_1 = *books::ChapterIdx::make(books::BookId(42), 1);
const books::ChapterIdx JOHN_3 = *books::ChapterIdx::make(books::BookId(42), 3);

std::optional<app::Settings> saved(const fs::path& home) {
  auto store = study::StudyStore::open(home / "study.sqlite");
  if (!store) return std::nullopt;
  return app::Settings::load(*store);
}

// Opens John 3:16 through the palette as a person types it.
void jump_to_john_3_16(test::ProgramWindow& program) {
  program.press(XK_k, ControlMask);
  ASSERT_TRUE(program.wait_control("Command palette")) << "Ctrl+K opened no palette";
  program.type("jn 3:16");
  program.press_return();
  (void)program.wait_for(test::Settled{});
}

struct Case {
  const char* name;
  std::function<void(test::ProgramWindow&)> switch_translation;
};

class SwitchAfterAJump : public ::testing::TestWithParam<Case> {};

TEST_P(SwitchAfterAJump, KeepsTheVerseAtTheTop) {
  const Case& c = GetParam();
  // The verse the window reads after the jump alone.
  int jumped = 0;
  {
    const fs::path home = test::ProgramWindow::reading_home(std::string("jump-") + c.name, JOHN_1);
    test::ProgramWindow program(home, {{"TOLVANE_BACKGROUND", "1"}});
    ASSERT_TRUE(program.started());
    (void)program.wait_for(test::Settled{});
    ASSERT_TRUE(program.found());
    jump_to_john_3_16(program);
    ASSERT_EQ(program.close(), 0);
    const auto s = saved(home);
    ASSERT_TRUE(s);
    ASSERT_EQ(s->chapter, JOHN_3) << "the palette's jump did not land";
    jumped = s->verse;
    EXPECT_GE(jumped, 14);
    EXPECT_LE(jumped, 18);
    fs::remove_all(home);
  }
  // The same jump, then the switch.
  const fs::path home = test::ProgramWindow::reading_home(std::string("switch-") + c.name, JOHN_1);
  test::ProgramWindow program(home, {{"TOLVANE_BACKGROUND", "1"}});
  ASSERT_TRUE(program.started());
  (void)program.wait_for(test::Settled{});
  ASSERT_TRUE(program.found());
  jump_to_john_3_16(program);
  (void)ui::write_png(std::string(TOLVANE_READER_SHOT_DIR) + "/switch-" + c.name + "-jumped.png",
                      program.wait_for(test::Settled{}).image);
  c.switch_translation(program);
  (void)ui::write_png(std::string(TOLVANE_READER_SHOT_DIR) + "/switch-" + c.name + ".png",
                      program.wait_for(test::Settled{}).image);
  // The compare popover, when it is open, is inside the window.
  const auto [width, height] = program.size();
  for (const test::Control& control : program.controls())
    if (control.label == "Compare") {
      EXPECT_GE(control.y0, 0) << "the compare popover hangs above the window";
      EXPECT_LE(control.y1, height) << "the compare popover hangs below the window";
      EXPECT_GE(control.x0, 0);
      EXPECT_LE(control.x1, width);
    }
  ASSERT_EQ(program.close(), 0);
  const auto s = saved(home);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->translation, "web");
  EXPECT_EQ(s->chapter, JOHN_3);
  // Paragraphs differ between the translations, so the verse read a little
  // below the top may be its neighbour; the place lost is several verses
  // further on.
  EXPECT_LE(std::abs(int{s->verse} - jumped), 1) << "after the jump " << jumped << ", after the switch "
                                                  << int{s->verse};
  fs::remove_all(home);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, SwitchAfterAJump,
    ::testing::Values(Case{"keys", [](test::ProgramWindow& p) { p.press(XK_2, ControlMask); }},
                      Case{"compare", [](test::ProgramWindow& p) {
                             p.press(XK_c);
                             const std::optional<test::Control> row = p.wait_control("WEB");
                             ASSERT_TRUE(row) << "C opened no compare popover with a WEB row";
                             p.click(*row);
                           }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tolvane
