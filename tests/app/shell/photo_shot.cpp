// The real window under X opens a photo item made by the drop path's save
// (the demo step "item") and leaves a screenshot of its page in the build
// folder (photo-item.png).

#include "tests/support/build_paths.h"
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/sheets/photo_import.h"
#include "app/ui/png.h"
#include "core/photos/codec.h"
#include "core/study/store.h"
#include "tests/support/program_window.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;

// A page of "handwriting": dark strokes on paper.
fs::path write_page(const fs::path& path, std::uint32_t seed) {
  const std::uint32_t w = 900, h = 1200;
  // Widening the first factor makes the whole product a size_t. The fill value gives all three
  // channels the same light grey.
  std::vector<std::uint8_t> rgb(std::size_t{w} * h * 3, 236);
  // The seed makes the two pages differ from each other while each comes out the same on every
  // run.
  std::mt19937 rng(seed);
  for (std::uint32_t line = 0; line < 20; ++line) {
    const std::uint32_t y0 = 80 + line * 52;
    for (std::uint32_t x = 60; x < 840; ++x) {
      const std::uint32_t y = y0 + static_cast<std::uint32_t>(8 * std::sin(x / 9.0 + line)) + rng() % 3;
      for (std::uint32_t t = 0; t < 3; ++t) {
        // Rows follow one another with three bytes a pixel: x 60 in row 80 starts at (80 × 900 +
        // 60) × 3 = 216180.
        auto* p = &rgb[((std::size_t{y} + t) * w + x) * 3];
        p[0] = 30, p[1] = 40, p[2] = 90;
      }
    }
  }
  auto bytes = photos::encode_jpeg(rgb, w, h, 85).value();
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
  return path;
}

TEST(PhotoWindow, OpensADroppedPhotoItemOnItsPage) {
  // The process id keeps runs at the same time apart; the folder is cleared first in case an
  // earlier process had the same id.
  const fs::path home = fs::temp_directory_path() / ("tolvane-photo-shot-" + std::to_string(getpid()));
  fs::remove_all(home);
  fs::create_directories(home);
  {
    // The store lives only in this block, so it is closed before the save and the program open the
    // same database.
    auto store = study::StudyStore::open(home / "study.sqlite");
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->set_setting("app", R"({"translation":"kjv","onboarded":true})"));
  }
  const std::vector<fs::path> dropped{write_page(home / "page 1.jpg", 1), write_page(home / "page 2.jpg", 2)};
  photo_import::SaveRequest request{dropped, photo_import::title_of(dropped), {}, records::ItemKind::Handwritten,
                                    home / "study.sqlite"};
  auto saved = photo_import::save_photos(request);
  // The first alternative holds the new item's id, the second the error text shown on failure.
  ASSERT_EQ(saved.index(), 0u) << std::get<1>(saved);
  const std::string uid = std::get<0>(saved);

  test::ProgramWindow program(home, {{"TOLVANE_DEMO", "item:" + uid}, {"TOLVANE_BACKGROUND", "1"},
                                     {"TOLVANE_OFFSCREEN", "1"}});
  ASSERT_TRUE(program.started());
  test::Settled settled;
  // Passed by reference, so the state gathered between shots stays in this one object.
  const test::Shot shot = program.wait_for(std::ref(settled));
  ASSERT_TRUE(program.found()) << "no window titled Tolvane appeared";
  (void)ui::write_png(fmt::format("{}/photo-item.png", TOLVANE_READER_SHOT_DIR), shot.image);
  EXPECT_GE(shot.colours, 8u) << "the window looks blank";
  // At full size a page has 20 × 780 × 3 = 46,800 stroke pixels, so 2000 leaves ample room for a
  // page drawn smaller.
  EXPECT_GT(shot.dark_pixels, 2000u) << "no page drawn";
  EXPECT_EQ(program.close(), 0) << "the program did not close cleanly";
  // Comes after the close, since the program works in this folder.
  fs::remove_all(home);
}

}  // namespace
}  // namespace tolvane
