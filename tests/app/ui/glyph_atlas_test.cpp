/*
 * Checks that the glyph atlas packs bitmaps without overlap, reports the changed area of a page
 * once, and empties itself at the start of a frame after growing past its page limit.
 */
#include "app/ui/glyph_atlas.h"

#include <gtest/gtest.h>

namespace tolvane::text {
namespace {

TEST(GlyphAtlas, PacksWithoutOverlapAndTracksChanges) {
  GlyphAtlas atlas;
  ASSERT_TRUE(atlas.take_dirty(0));  // a new page is uploaded whole
  EXPECT_FALSE(atlas.take_dirty(0));

  std::vector<std::uint8_t> bitmap(40 * 50, 7);
  std::vector<GlyphAtlas::Entry> placed;
  for (std::uint64_t key = 0; key < 40; ++key) {
    // Sizes run from 10 × 20 to 39 × 44, so they fit the 40 × 50 bitmap, whose row length of 40 is
    // passed to insert.
    const int w = 10 + static_cast<int>(key % 30), h = 20 + static_cast<int>(key % 25);
    placed.push_back(atlas.insert(key, w, h, 1, 2, bitmap.data(), 40));
  }
  for (std::size_t i = 0; i < placed.size(); ++i)
    for (std::size_t j = i + 1; j < placed.size(); ++j) {
      const auto& a = placed[i];
      const auto& b = placed[j];
      // Rectangles on one page may touch, but one must end before the other begins along x or y.
      const bool apart = a.page != b.page || a.x + a.width <= b.x || b.x + b.width <= a.x ||
                         a.y + a.height <= b.y || b.y + b.height <= a.y;
      EXPECT_TRUE(apart) << i << " and " << j;
    }
  auto dirty = atlas.take_dirty(0);
  ASSERT_TRUE(dirty);
  for (const auto& e : placed) {
    EXPECT_LE(dirty->x0, e.x);
    EXPECT_GE(dirty->x1, e.x + e.width);
    EXPECT_EQ(atlas.pixels(0)[static_cast<std::size_t>(e.y) * GlyphAtlas::PAGE_SIZE + e.x], 7);
  }
  ASSERT_NE(atlas.find(3), nullptr);
  EXPECT_EQ(atlas.find(3)->top, 2);
  EXPECT_EQ(atlas.find(99), nullptr);
  // Glyphs without ink take no room.
  EXPECT_EQ(atlas.insert(100, 0, 0, 0, 0, nullptr, 0).width, 0);
}

TEST(GlyphAtlas, ClearsBetweenFramesOnceOutgrown) {
  GlyphAtlas atlas;
  // Half a page on a side means at most four glyphs to a page, so the loop below passes MAX_PAGES
  // after few inserts.
  const int side = GlyphAtlas::PAGE_SIZE / 2;
  std::vector<std::uint8_t> bitmap(static_cast<std::size_t>(side) * side, 1);
  std::uint64_t key = 0;
  while (atlas.page_count() <= GlyphAtlas::MAX_PAGES) atlas.insert(key++, side, side, 0, 0, bitmap.data(), side);
  // Still whole during the frame that outgrew it.
  EXPECT_NE(atlas.find(0), nullptr);
  const auto generation = atlas.generation();
  // Clearing waits for this call, so glyphs found earlier in a frame stay valid until it ends; the
  // new generation marks that older entries are gone.
  atlas.begin_frame();
  EXPECT_EQ(atlas.page_count(), 1u);
  EXPECT_EQ(atlas.find(0), nullptr);
  EXPECT_EQ(atlas.generation(), generation + 1);
  atlas.begin_frame();  // within its limit: kept
  EXPECT_EQ(atlas.generation(), generation + 1);
}

}  // namespace
}  // namespace tolvane::text
