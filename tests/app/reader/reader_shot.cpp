// Reads John 3 in the real window, in the King James Version alone and
// beside the World English Bible, with a highlight and a bookmark kept in
// the study database, and checks the screenshots show text, the highlight
// and the bookmark. The screenshots stay in the build folder
// (reader-single.png, reader-parallel.png).

#include "tests/support/build_paths.h"
#include <filesystem>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/ui/png.h"
#include "app/ui/theme.h"
#include "core/study/store.h"
#include "tests/support/program_window.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;

const books::ChapterIdx JOHN_3 = *books::ChapterIdx::make(books::BookId(42), 3);

appearance::Colour over_paper(appearance::Colour fill, appearance::Colour paper) {
  auto mix = [&](std::uint8_t f, std::uint8_t p) {
    return static_cast<std::uint8_t>(f + p * (255 - fill.a) / 255);
  };
  return {mix(fill.r, paper.r), mix(fill.g, paper.g), mix(fill.b, paper.b), 255};
}

// Accent pixels in the column of margin marks right of the text.
std::size_t marks_in(const test::Shot& shot, int x0, int x1, appearance::Colour accent) {
  std::size_t n = 0;
  for (int y = 0; y < shot.image.height; ++y)
    for (int x = std::max(x0, 0); x < std::min(x1, shot.image.width); ++x) {
      const auto* p = &shot.image.rgba[(static_cast<std::size_t>(y) * shot.image.width + x) * 4];
      if (std::abs(p[0] - accent.r) + std::abs(p[1] - accent.g) + std::abs(p[2] - accent.b) <= 24) ++n;
    }
  return n;
}

struct Case {
  const char* name;
  const char* settings;
  int marks_from, marks_to;  // where the mark column lies in a 1280-point window
};

class ReaderWindow : public ::testing::TestWithParam<Case> {};

TEST_P(ReaderWindow, ShowsTheChapterWithItsHighlightAndBookmark) {
  const Case& c = GetParam();
  const fs::path home = fs::temp_directory_path() / ("tolvane-reader-" + std::string(c.name) + "-" +
                                                     std::to_string(getpid()));
  fs::remove_all(home);
  {
    auto store = study::StudyStore::open(home / "study.sqlite");
    ASSERT_TRUE(store) << store.error().full();
    ASSERT_TRUE(store->set_setting("app", fmt::format(fmt::runtime(c.settings), JOHN_3.value)));
    ASSERT_TRUE(store->set_highlight({books::BookId(42), 3, 16}, records::HighlightColor::Yellow));
    ASSERT_TRUE(store->set_bookmark({books::BookId(42), 3, 17}, std::string()));
  }
  const theme::Palette& pal = theme::palette(false, 0);
  const auto highlight = over_paper(pal.highlight[0], pal.paper);

  test::ProgramWindow program(home);
  ASSERT_TRUE(program.started());
  test::Shot shot = program.wait_for([&](const test::Shot& s) {
    return s.count_far(pal.paper.r, pal.paper.g, pal.paper.b, 200) > 2000 && s.count_near(highlight.r, highlight.g, highlight.b, 12) > 2000 &&
           marks_in(s, c.marks_from, c.marks_to, pal.accent) > 30;
  });
  ASSERT_TRUE(program.found()) << "no window titled Tolvane appeared";
  (void)ui::write_png(fs::path(TOLVANE_READER_SHOT_DIR) / fmt::format("reader-{}.png", c.name), shot.image);
  EXPECT_GE(shot.colours, 8u) << "the window looks blank";
  EXPECT_GT(shot.count_far(pal.paper.r, pal.paper.g, pal.paper.b, 200), 2000u) << "no text drawn";
  EXPECT_GT(shot.count_near(highlight.r, highlight.g, highlight.b, 12), 2000u) << "no highlight painted";
  EXPECT_GT(marks_in(shot, c.marks_from, c.marks_to, pal.accent), 30u) << "no bookmark painted";
  EXPECT_EQ(program.close(), 0);
  fs::remove_all(home);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, ReaderWindow,
    ::testing::Values(
        Case{"single", R"({{"translation":"kjv","chapter":{},"verse":16,"onboarded":true}})", 985, 1030},
        Case{"parallel",
             R"({{"translation":"kjv","parallel":["web"],"parallel_on":true,"chapter":{},"verse":16,"onboarded":true}})",
             1080, 1125}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tolvane
