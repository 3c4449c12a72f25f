// Photos dropped on the window become an item that opens on its page; the
// window stays open while they save.

#include <gtest/gtest.h>

#include <fstream>

#include "tests/app/shell/app_fixture.h"
#include "tests/core/photos/fixtures.h"
#include "tests/support/scripted_dialog.h"

namespace tolvane::test {
namespace {

namespace fs = std::filesystem;

// Writes the same 30 × 20 JPEG bytes whatever extension the path has, so a name ending in PNG
// still holds a JPEG. The stream is a temporary that closes at the end of its statement, so the
// file is complete before the path is returned. The folder must already exist.
fs::path write_photo(const fs::path& path) {
  const auto bytes = photo_fixtures::solid_jpeg(30, 20, {120, 80, 60});
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
  return path;
}

// Follows one drop through the whole chain: sheet, save, item page. Each step needs its own frame,
// because input is handled and widgets are recorded only when a frame runs.
TEST(PhotoSheets, DroppedPhotosBecomeAnItemThatOpens) {
  AppFixture f;
  f.frame();
  // The differing extensions, one of them in capitals, show that both count as photos.
  const fs::path a = write_photo(f.dir.path() / "page 1.jpeg"), b = write_photo(f.dir.path() / "page 2.PNG");
  f.h.input().drop({a.string(), b.string()});
  f.frame();
  ASSERT_TRUE(f.app->photo_import);
  EXPECT_FALSE(f.app->import_sheet);
  // The title is the first file's name without its extension.
  EXPECT_EQ(f.app->photo_import->title, "page 1");
  EXPECT_EQ(f.app->photo_import->paths, (std::vector<fs::path>{a, b}));
  ASSERT_EQ(f.app->photo_import->anchors.size(), 1u);  // the reader's chapter
  // The sheet was opened during the previous frame; this one draws it, so that its button can be
  // found.
  f.frame();
  const ui::WidgetRecord* save = f.h.find_label("Save photos");
  ASSERT_NE(save, nullptr);
  f.h.click(save->rect.center());
  f.frame();
  ASSERT_TRUE(f.app->photo_import && f.app->photo_import->saving);
  // A refused close returns false and explains itself in a toast.
  EXPECT_FALSE(f.app->close_requested([] {}));
  EXPECT_EQ(f.app->toasts.back().text, "Wait for your photos to finish saving before closing");
  // Waits for the save to finish. The sheet is still there afterwards: the next frame takes the
  // result, closes the sheet and opens the item.
  f.app->photo_import->settle();
  f.frame();
  EXPECT_FALSE(f.app->photo_import);
  ASSERT_TRUE(f.app->pages.library.open_item);
  const std::string uid = f.app->pages.library.open_item->uid;
  auto item = f.app->store.item(uid);
  // Two checks in one: the lookup must succeed, and it must have found an item.
  ASSERT_TRUE(item && *item);
  EXPECT_EQ((*item)->pages.size(), 2u);
  f.frame();
  EXPECT_NE(f.h.find_label("Saved on this device. Waiting for upload."), nullptr);
  // With the save over, closing is allowed at once. The callback must not run on this path, so
  // running it fails the test.
  EXPECT_TRUE(f.app->close_requested([] { ADD_FAILURE() << "kept open"; }));
}

// A single file that isn't a photo sends the whole drop to the other sheet, even with a photo
// first in the list.
TEST(PhotoSheets, OtherDropsStillOpenTheBibleImport) {
  AppFixture f;
  f.frame();
  const fs::path a = write_photo(f.dir.path() / "page.jpg");
  std::ofstream(f.dir.path() / "bible.usfm") << "\\id GEN";
  f.h.input().drop({a.string(), (f.dir.path() / "bible.usfm").string()});
  f.frame();
  EXPECT_FALSE(f.app->photo_import);
  EXPECT_TRUE(f.app->import_sheet);
  // The check above doesn't end the test, hence the guard. Settling lets the sheet's work end
  // before the fixture and its folder go.
  if (f.app->import_sheet) f.app->import_sheet->settle();
}

TEST(PhotoSheets, TheCommandOpensAnEmptySheetAndReviewsAreSaved) {
  AppFixture f;
  f.frame();
  // Unlike a drop, the command brings no paths, so the sheet starts with an empty list.
  f.dispatch(actions::Action::ImportPhotos{});
  ASSERT_TRUE(f.app->photo_import);
  EXPECT_TRUE(f.app->photo_import->paths.empty());
  // No photo has this id, so both actions below must fail. They report differently: a failed
  // review leaves its message on the photos page, a failed retry raises a toast.
  photos::Approval review{"missing", 0, {}, {}, std::nullopt, std::nullopt};
  f.dispatch(actions::Action::ApprovePhotos{review, std::nullopt});
  EXPECT_EQ(f.app->pages.library.photos.message, "Couldn't save the review: Photo not found");
  f.dispatch(actions::Action::RetryPhoto{"missing"});
  EXPECT_EQ(f.app->toasts.back().text, "Couldn't retry the photo: Photo not found");
}

// Textures that only count: the photo page shows what it decoded.
class CountingTextures final : public ui::ImageTextures {
 public:
  ImTextureID upload(std::string_view, std::uint32_t, std::uint32_t, std::span<const std::uint8_t>) override {
    // Counting up before the cast makes the first handle 1, so no handle is zero.
    return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(++uploads));
  }
  // The count is left alone here, so it tells how many uploads there were, not how many textures
  // are alive.
  void release(ImTextureID) override {}
  int uploads = 0;
};

TEST(PhotoSheets, ChoosingPhotosInAFreshWindowUsesTheApplicationsDialog) {
  AppFixture f;
  // Shared with the application, so the test can script the answer and read the requests on the
  // very object the sheet uses.
  auto dialog = std::make_shared<ScriptedDialog>();
  int made = 0;
  f.app->dialog_factory = [&] {
    ++made;
    return dialog;
  };
  f.frame();
  // Through the palette, as a person opens it.
  f.chord(Key::K, Mods::command());
  f.frame();
  f.h.type("photos");
  f.frame();
  const ui::WidgetRecord* row = f.h.find_label("Add photos to your library\u2026");
  ASSERT_NE(row, nullptr);
  f.h.click(row->rect.center());
  f.frame();
  ASSERT_TRUE(f.app->photo_import);
  f.frame();
  EXPECT_EQ(made, 0);  // nothing asked for a dialog yet

  std::vector<fs::path> chosen;
  // The number is padded to four digits, from IMG_0001.JPG to IMG_0020.JPG. None of these files is
  // written: choosing them only has to list their paths.
  for (int i = 1; i <= 20; ++i) chosen.push_back(f.dir.path() / fmt::format("IMG_{:04}.JPG", i));
  // The answer is set before the click, because the frame that handles the click already asks the
  // dialog and takes its answer.
  dialog->choose_many(chosen);
  const ui::WidgetRecord* choose = f.h.find_label("Choose photos\u2026");
  ASSERT_NE(choose, nullptr);
  f.h.click(choose->rect.center());
  f.frame();
  EXPECT_EQ(made, 1);
  ASSERT_EQ(dialog->asked.size(), 1u);
  EXPECT_EQ(dialog->asked[0].title, "Choose photos in page order");
  EXPECT_TRUE(dialog->asked[0].many);
  ASSERT_TRUE(dialog->asked[0].filter);
  EXPECT_EQ(dialog->asked[0].filter->name, "Photos");
  EXPECT_EQ(dialog->asked[0].filter->extensions, (std::vector<std::string>{"jpg", "jpeg", "png"}));
  ASSERT_TRUE(f.app->photo_import);
  EXPECT_EQ(f.app->photo_import->paths, chosen);
  // The list drawn before the dialog answered is redrawn without input.
  EXPECT_EQ(f.h.repaint_after(), 0.0);

  // Twenty names in a list of at most 160 points; the wheel reaches the last.
  f.frame();
  const ui::WidgetRecord* first = f.h.find_label("1. IMG_0001.JPG");
  const ui::WidgetRecord* last = f.h.find_label("20. IMG_0020.JPG");
  ASSERT_TRUE(first && last);
  // The first name's top, measured before any scrolling, stands for the top of the list. The later
  // checks use this fixed band, since the names themselves move.
  const float list_top = first->rect.min.y, list_bottom = list_top + 160;
  EXPECT_GT(last->rect.min.y, list_bottom);
  // The wheel acts on what lies under the pointer, so the pointer goes over the list first.
  f.h.move(first->rect.center());
  for (int i = 0; i < 10; ++i) {
    f.h.wheel({0, -1});
    f.frames(1);
  }
  // Looked up again, because the position wanted is the one after scrolling.
  last = f.h.find_label("20. IMG_0020.JPG");
  ASSERT_NE(last, nullptr);
  EXPECT_GE(last->rect.min.y, list_top);
  // One point of slack at the lower edge.
  EXPECT_LE(last->rect.max.y, list_bottom + 1);
  EXPECT_EQ(made, 1);  // the same dialog from then on
}

TEST(PhotoSheets, AnEnlargedPhotoPansUnderTheWheelAndThePageStays) {
  AppFixture f;
  auto textures = std::make_unique<CountingTextures>();
  // Ownership moves to the application on the next line; this plain pointer still reads the count
  // and is good only while the application keeps the textures.
  CountingTextures* counted = textures.get();
  f.app->image_textures = std::move(textures);
  f.frame();
  const fs::path a = f.dir.path() / "page.jpg";
  {
    // The size fixes the numbers checked below: 400 × 5.12 = 2048 and 300 × 5.12 = 1536, so the
    // 4:3 shape is kept.
    const auto bytes = photo_fixtures::solid_jpeg(400, 300, {120, 80, 60});
    std::ofstream(a, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                             static_cast<std::streamsize>(bytes.size()));
  }
  f.h.input().drop({a.string()});
  f.frame();
  ASSERT_TRUE(f.app->photo_import);
  f.frame();
  f.h.click(f.h.find_label("Save photos")->rect.center());
  f.frame();
  ASSERT_TRUE(f.app->photo_import);
  f.app->photo_import->settle();
  f.frame();
  ASSERT_TRUE(f.app->pages.library.open_item);
  f.frame();
  const ui::WidgetRecord* enlarge = f.h.find_label("Enlarge photo");
  ASSERT_NE(enlarge, nullptr);
  f.h.click(enlarge->rect.center());
  // The page image appears, is decoded and gets its texture over several frames. Each round waits
  // for work under way and then runs a frame to take it up; the limit of 20 turns a texture that
  // never comes into a failed check instead of a hang.
  for (int i = 0; i < 20 && !(f.app->pages.library.photos.page_image && f.app->pages.library.photos.page_image->texture);
       ++i) {
    if (f.app->pages.library.photos.page_image) f.app->pages.library.photos.page_image->settle();
    f.frames(1);
  }
  ASSERT_GT(counted->uploads, 0);
  f.frame();
  const ui::WidgetRecord* area = f.h.find(ui::Id("enlarged-photo"));
  const ui::WidgetRecord* image = f.h.find(ui::Id("enlarged-photo-image"));
  ASSERT_TRUE(area && image);
  // The visible area is far lower than the 1536-point image, which leaves something to pan.
  EXPECT_LE(area->rect.height(), 560.0f);
  // One point per pixel: the page was kept at 2048 × 1536.
  EXPECT_EQ(image->rect.width(), 2048.0f);
  EXPECT_EQ(image->rect.height(), 1536.0f);
  // Both rectangles are copied, so they keep the positions from before the wheel moves.
  const ui::Rect photo_before = image->rect;
  const ui::Rect status_before = f.h.find_label("Saved on this device. Waiting for upload.")->rect;

  f.h.move(area->rect.center());
  f.frames(1);
  f.h.wheel({0, -2});
  f.frames(1);
  f.h.wheel({-2, 0});  // sideways
  f.frames(2);
  image = f.h.find(ui::Id("enlarged-photo-image"));
  ASSERT_NE(image, nullptr);
  // Panning down and right moves the image up and left, so both of its minimum edges get smaller.
  EXPECT_LT(image->rect.min.y, photo_before.min.y);
  EXPECT_LT(image->rect.min.x, photo_before.min.x);
  // The status line lies outside the photo. If the wheel had also scrolled the page, this line
  // would have moved.
  EXPECT_EQ(f.h.find_label("Saved on this device. Waiting for upload.")->rect, status_before);

  // Beside the photo the wheel still scrolls the page.
  f.h.move(status_before.center());
  f.frames(1);
  f.h.wheel({0, -2});
  f.frames(2);
  EXPECT_LT(f.h.find_label("Saved on this device. Waiting for upload.")->rect.min.y, status_before.min.y);
}

}  // namespace
}  // namespace tolvane::test
