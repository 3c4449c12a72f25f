// The real window under X, where drawn things once lay over each other:
// the More menu's labels and keys, the share sheet's footer fill, and the
// dots of cited verses over their numbers. Read from the controls the
// drawn frame lists and from its pixels.

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/study/store.h"
#include "tests/support/program_window.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;

// The roles of the controls file (ui::Role's order).
constexpr int KEYCAP = 15, MENU_ITEM = 19, LABEL = 20, BADGE = 14;

// The prefix keeps these data folders apart from other tests' folders, and `name` keeps the tests
// of this suite apart from each other. The lambda takes `mode` by value and writes it into the
// settings handed to it, so the reader starts in that layout.
fs::path home_for(const std::string& name, books::ChapterIdx chapter,
                  app::ReadingMode mode = app::ReadingMode::Paragraph) {
  return test::ProgramWindow::reading_home("overlap-" + name, chapter,
                                           [mode](app::Settings& settings) { settings.typo.mode = mode; });
}

// Book ids count from zero while chapters count from one: Genesis is 0, so John, the 43rd book, is
// 42.
const books::ChapterIdx JOHN_3 = *books::ChapterIdx::make(books::BookId(42), 3);

test::ProgramWindow::Env quiet(test::ProgramWindow::Env more = {}) {
  more.insert(more.end(), {{"TOLVANE_BACKGROUND", "1"}, {"TOLVANE_OFFSCREEN", "1"}});
  return more;
}

// The role is needed as well as the text, since a menu row and the label drawn in it carry the
// same words. The first match is returned as a copy, so it stays good after the list is gone.
std::optional<test::Control> control_of(const std::vector<test::Control>& controls, int role, std::string_view label) {
  for (const test::Control& c : controls)
    if (c.role == role && c.label == label) return c;
  return std::nullopt;
}

// Half a unit of slack on all four sides lets an edge that was rounded outwards still count as
// inside.
bool inside_rows(const test::Control& inner, const test::Control& row) {
  return inner.y0 >= row.y0 - 0.5f && inner.y1 <= row.y1 + 0.5f && inner.x0 >= row.x0 - 0.5f &&
         inner.x1 <= row.x1 + 0.5f;
}

TEST(OverlapWindow, TheMoreMenusKeysStandClearOfTheirLabels) {
  const fs::path home = home_for("more", books::ChapterIdx(0));
  test::ProgramWindow program(home, quiet());
  ASSERT_TRUE(program.started());
  program.wait_for(test::Settled{});
  ASSERT_TRUE(program.found());
  for (const int width : {1000, 1280}) {
    SCOPED_TRACE(width);
    program.resize(width, 800);
    // The button is looked up only after the resized window has settled, so the click goes to its
    // place at the new width.
    program.wait_for(test::Settled{});
    const auto more = program.wait_control("More");
    ASSERT_TRUE(more) << "no More button";
    program.click(*more);
    ASSERT_TRUE(program.wait_control("Focus Mode")) << "the More menu did not open";
    // Rows, labels and keys are compared within one snapshot, so their positions belong together.
    const std::vector<test::Control> controls = program.controls();
    int rows = 0;
    for (const test::Control& row : controls) {
      if (row.role != MENU_ITEM) continue;
      // The same words may be drawn elsewhere in the window, so a label counts only if it lies
      // within this row. Rows without a label or keys are passed over and not counted.
      const auto label = control_of(controls, LABEL, row.label);
      if (!label || !inside_rows(*label, row)) continue;
      std::optional<test::Control> keys;
      for (const test::Control& c : controls)
        if (c.role == KEYCAP && inside_rows(c, row)) keys = c;
      if (!keys) continue;
      ++rows;
      EXPECT_LT(label->x1, keys->x0) << row.label << " runs into " << keys->label;
    }
    // Without this count the test would pass when no row was compared at all.
    EXPECT_EQ(rows, 4) << "the rows with keys were not all found";
    // The menu has to be shut before the next width, where a click on More must open it afresh.
    program.press(XK_Escape);
  }
  EXPECT_EQ(program.close(), 0);
  fs::remove_all(home);
}

TEST(OverlapWindow, TheShareSheetsFooterIsOneEvenFill) {
  const fs::path home = home_for("share", JOHN_3);
  test::ProgramWindow program(home, quiet({{"TOLVANE_DEMO", "jump:John 3:16; select:John 3:16; share"}}));
  ASSERT_TRUE(program.started());
  program.wait_for(test::Settled{});
  const auto copy = program.wait_control("Copy Text");
  const auto save = program.wait_control("Save Image\u2026");
  ASSERT_TRUE(copy && save) << "no share sheet";
  // Nothing under the pointer lights up or shows a tip.
  program.move_pointer(4, 4);
  program.wait_for(test::Settled{});
  const test::Shot sheet = program.shot();
  // The buttons stand on the footer's middle line, 32 points below its top.
  const float scale = (copy->y1 - copy->y0) / 32;
  // The scale comes from the button, taken as 32 points tall. If it measures 64 pixels the scale
  // is 2, and with its centre at y = 700 the footer runs from 636 to 764.
  const int top = static_cast<int>(std::lround(copy->cy() - 32 * scale));
  const int bottom = static_cast<int>(std::lround(copy->cy() + 32 * scale));
  // The strip between the two buttons is sampled, 8 pixels clear of each so that their edges stay
  // out of it. The assertion below keeps an empty strip from passing as an even one.
  const int x0 = static_cast<int>(copy->x1) + 8, x1 = static_cast<int>(save->x0) - 8;
  ASSERT_LT(x0, x1);
  // Four bytes make a pixel and `width` pixels a row; the fourth byte is left out. The point must
  // lie inside the image, since nothing here checks it.
  const auto pixel = [&](int x, int y) {
    const auto* p = &sheet.image.rgba[(static_cast<std::size_t>(y) * sheet.image.width + x) * 4];
    return std::array<int, 3>{p[0], p[1], p[2]};
  };
  const auto base = pixel((x0 + x1) / 2, (top + bottom) / 2);
  int uneven = 0;
  // Below the rule along its top, down to the sheet's bottom edge.
  for (int y = top + static_cast<int>(std::ceil(2 * scale)); y < bottom - static_cast<int>(std::ceil(2 * scale)); ++y)
    for (int x = x0; x < x1; x += 4) {
      const auto p = pixel(x, y);
      // The differences of the three channels are summed: a pixel off by 1 in each gives 3 and
      // passes, one off by 2, 1 and 1 gives 4 and counts as uneven.
      if (std::abs(p[0] - base[0]) + std::abs(p[1] - base[1]) + std::abs(p[2] - base[2]) > 3) ++uneven;
    }
  EXPECT_EQ(uneven, 0) << "the footer's fill is not one shade";
  EXPECT_EQ(program.close(), 0);
  fs::remove_all(home);
}

struct CitedCase {
  const char* name;
  app::ReadingMode mode;
};

class CitedDots : public ::testing::TestWithParam<CitedCase> {};

TEST_P(CitedDots, StandBesideTheVerseNumbersNotOverThem) {
  const CitedCase& c = GetParam();
  // The mode's name is part of the folder's name, so the two runs don't share study data or
  // settings.
  const fs::path home = home_for(std::string("cited-") + c.name, JOHN_3, c.mode);
  // The demo answer cites John 3:3, 3:4, 3:5, 3:8, 3:10 and 3:16.
  test::ProgramWindow program(home, quiet({{"TOLVANE_DEMO", "consent; ask-answer:full"}}));
  ASSERT_TRUE(program.started());
  program.wait_for(test::Settled{});
  // The wait comes before the snapshot, because the dots can't be listed until the demo answer has
  // been given and drawn.
  ASSERT_TRUE(program.wait_control("Cited 3")) << "no dot beside John 3:3";
  const std::vector<test::Control> controls = program.controls();
  int checked = 0;
  for (const int verse : {3, 4, 5}) {
    const auto dot = control_of(controls, BADGE, "Cited " + std::to_string(verse));
    const auto number = control_of(controls, LABEL, "Verse " + std::to_string(verse));
    // A verse whose dot or number isn't listed is skipped; the count after the loop demands that
    // at least one pair was compared.
    if (!dot || !number) continue;
    ++checked;
    // The dot may touch the number's left edge but not pass it, and its middle must fall within
    // the number's height.
    EXPECT_LE(dot->x1, number->x0) << "the dot of verse " << verse << " lies over its number";
    const float cy = (dot->y0 + dot->y1) / 2;
    EXPECT_TRUE(cy >= number->y0 && cy <= number->y1) << "the dot of verse " << verse << " is not on its line";
  }
  EXPECT_GE(checked, 1) << "no cited verse with its number was listed";
  EXPECT_EQ(program.close(), 0);
  fs::remove_all(home);
}

// The last argument names each run after its case. GoogleTest allows only letters, digits and
// underscores there, which the case names must keep to.
INSTANTIATE_TEST_SUITE_P(Modes, CitedDots,
                         ::testing::Values(CitedCase{"paragraph", app::ReadingMode::Paragraph},
                                           CitedCase{"verse_per_line", app::ReadingMode::VersePerLine}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tolvane
