// Photos dropped on the window become an item that opens on its page; the
// window stays open while they save.

#include <gtest/gtest.h>

#include <fstream>

#include "tests/app/shell/app_fixture.h"
#include "tests/core/photos/fixtures.h"

namespace tolvane::test {
namespace {

namespace fs = std::filesystem;

fs::path write_photo(const fs::path& path) {
  const auto bytes = photo_fixtures::solid_jpeg(30, 20, {120, 80, 60});
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
  return path;
}

TEST(PhotoSheets, DroppedPhotosBecomeAnItemThatOpens) {
  AppFixture f;
  f.frame();
  const fs::path a = write_photo(f.dir.path() / "page 1.jpeg"), b = write_photo(f.dir.path() / "page 2.PNG");
  f.h.input().drop({a.string(), b.string()});
  f.frame();
  ASSERT_TRUE(f.app->photo_import);
  EXPECT_FALSE(f.app->import_sheet);
  EXPECT_EQ(f.app->photo_import->title, "page 1");
  EXPECT_EQ(f.app->photo_import->paths, (std::vector<fs::path>{a, b}));
  ASSERT_EQ(f.app->photo_import->anchors.size(), 1u);  // the reader's chapter
  f.frame();
  const ui::WidgetRecord* save = f.h.find_label("Save photos");
  ASSERT_NE(save, nullptr);
  f.h.click(save->rect.center());
  f.frame();
  ASSERT_TRUE(f.app->photo_import && f.app->photo_import->saving);
  EXPECT_FALSE(f.app->close_requested([] {}));
  EXPECT_EQ(f.app->toasts.back().text, "Wait for your photos to finish saving before closing");
  f.app->photo_import->settle();
  f.frame();
  EXPECT_FALSE(f.app->photo_import);
  ASSERT_TRUE(f.app->pages.library.open_item);
  const std::string uid = f.app->pages.library.open_item->uid;
  auto item = f.app->store.item(uid);
  ASSERT_TRUE(item && *item);
  EXPECT_EQ((*item)->pages.size(), 2u);
  f.frame();
  EXPECT_NE(f.h.find_label("Saved on this device. Waiting for upload."), nullptr);
  EXPECT_TRUE(f.app->close_requested([] { ADD_FAILURE() << "kept open"; }));
}

TEST(PhotoSheets, OtherDropsStillOpenTheBibleImport) {
  AppFixture f;
  f.frame();
  const fs::path a = write_photo(f.dir.path() / "page.jpg");
  std::ofstream(f.dir.path() / "bible.usfm") << "\\id GEN";
  f.h.input().drop({a.string(), (f.dir.path() / "bible.usfm").string()});
  f.frame();
  EXPECT_FALSE(f.app->photo_import);
  EXPECT_TRUE(f.app->import_sheet);
  if (f.app->import_sheet) f.app->import_sheet->settle();
}

TEST(PhotoSheets, TheCommandOpensAnEmptySheetAndReviewsAreSaved) {
  AppFixture f;
  f.frame();
  f.dispatch(actions::Action::ImportPhotos{});
  ASSERT_TRUE(f.app->photo_import);
  EXPECT_TRUE(f.app->photo_import->paths.empty());
  photos::Approval review{"missing", 0, {}, {}, std::nullopt, std::nullopt};
  f.dispatch(actions::Action::ApprovePhotos{review, std::nullopt});
  EXPECT_EQ(f.app->pages.library.photos.message, "Couldn't save the review: Photo not found");
  f.dispatch(actions::Action::RetryPhoto{"missing"});
  EXPECT_EQ(f.app->toasts.back().text, "Couldn't retry the photo: Photo not found");
}

}  // namespace
}  // namespace tolvane::test
