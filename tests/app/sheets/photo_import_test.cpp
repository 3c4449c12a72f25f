/*
 * Draws the photo import sheet in a headless window and checks what it shows and stores, then
 * calls the save function directly for the limits and failures. Sheet bundles the temporary data
 * folder, the window harness, the scripted file dialog and the sheet under test. A test builds the
 * PhotoImport first, then draws a frame, because widgets are looked up in what was last drawn.
 * After a click it draws again before it checks the effect.
 */
#include "app/sheets/photo_import.h"

#include <gtest/gtest.h>

#include <fstream>

#include <fmt/format.h>

#include "core/study/items.h"
#include "core/study/store.h"
#include "tests/core/photos/fixtures.h"
#include "tests/core/study/study_support.h"
#include "tests/support/scripted_dialog.h"
#include "tests/support/ui_harness.h"

namespace tolvane::photo_import {
namespace {

namespace fs = std::filesystem;

// Case is ignored in the extension, and only the last suffix comes off the title, so
// "scan.2024.png" gives "scan.2024". A name that is nothing but ".jpg" has no extension for
// std::filesystem: it is no image and keeps its whole name as title.
TEST(PhotoImportNames, ImagesByExtensionAndTitlesByStem) {
  const struct {
    const char* path;
    bool image;
    const char* title;
  } cases[] = {
      {"/p/IMG_0412.jpg", true, "IMG_0412"}, {"/p/scan.2024.png", true, "scan.2024"}, {"/p/page 2.PNG", true, "page 2"},
      {"/p/a.JPEG", true, "a"},              {"/p/.jpg", false, ".jpg"},             {"/p/notes.gif", false, "notes"},
      {"/p/jpg", false, "jpg"},              {"/p/x.tiff", false, "x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_image(c.path), c.image) << c.path;
    EXPECT_EQ(title_of({c.path}), c.title) << c.path;
  }
  EXPECT_EQ(title_of({}), "");
}

// The field order matters: one test fills this as an aggregate, and the sheet, declared last, is
// destroyed before the dialog, harness and folder. The sheet stays null until a test sets it,
// since its photos need the folder first.
struct Sheet {
  test::TempFolder dir;
  test::UiHarness h;
  test::ScriptedDialog dialog;
  std::unique_ptr<PhotoImport> sheet;

  // Writes a 20 by 10 grey JPEG whatever extension the name has, so "a.png" holds JPEG bytes too.
  // Another level gives a photo with other content. The stream is a temporary, closed before the
  // path is returned.
  fs::path photo(const std::string& name, std::uint8_t level = 100) {
    auto bytes = photo_fixtures::solid_jpeg(20, 10, {level, level, level});
    const auto path = dir.path() / name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  Outcome show() {
    return h.frame([&](test::UiFrame& f) {
      return sheet->show(f.ui, f.screen, f.palette, dir.path(), dialog.asker<platform::PathsAnswer>(), {});
    });
  }
  // Needs a frame drawn with the label in it. A failed ASSERT leaves this helper only, and the
  // calling test runs on.
  void click(std::string_view label) {
    const ui::WidgetRecord* w = h.find_label(label);
    ASSERT_NE(w, nullptr) << label;
    h.click(w->rect.center());
  }
};

TEST(PhotoImportSheet, FromTheCommandItStartsEmpty) {
  Sheet s;
  s.sheet = std::make_unique<PhotoImport>(std::vector<fs::path>{}, std::vector<records::Anchor>{});
  s.show();
  EXPECT_NE(s.h.find_label("Choose JPEG or PNG images, in page order."), nullptr);
  EXPECT_EQ(s.sheet->title, "");
  const ui::WidgetRecord* save = s.h.find_label("Save photos");
  ASSERT_NE(save, nullptr);
  EXPECT_FALSE(save->enabled);
  // Choosing replaces the list, clears the error and keeps the title.
  s.sheet->title = "Sunday";
  s.sheet->error = "Couldn't save these photos: x";
  // The names are out of alphabetical order on purpose: a list that got sorted would fail the path
  // check below.
  s.dialog.choose_many({s.photo("b.jpg"), s.photo("a.png")});
  s.click("Choose photos\u2026");
  s.show();
  ASSERT_EQ(s.dialog.asked.size(), 1u);
  EXPECT_EQ(s.dialog.asked[0].title, "Choose photos in page order");
  ASSERT_TRUE(s.dialog.asked[0].filter);
  EXPECT_EQ(s.dialog.asked[0].filter->extensions, (std::vector<std::string>{"jpg", "jpeg", "png"}));
  EXPECT_EQ(s.sheet->paths, (std::vector<fs::path>{s.dir.path() / "b.jpg", s.dir.path() / "a.png"}));
  EXPECT_FALSE(s.sheet->error);
  EXPECT_EQ(s.sheet->title, "Sunday");
  // The rows are numbered from one by position, so they are looked up in a frame drawn after the
  // list was replaced.
  s.show();
  EXPECT_NE(s.h.find_label("1. b.jpg"), nullptr);
  EXPECT_NE(s.h.find_label("2. a.png"), nullptr);
}

// An error naming a long file wraps inside the sheet, and in the smallest
// window the sheet keeps its buttons on the screen while its body scrolls.
TEST(PhotoImportSheet, ALongErrorAndASmallWindowKeepItInside) {
  struct Case {
    const char* what;
    ui::Vec2 window;
    std::size_t photos;
  };
  const Case cases[] = {
      {"a large window", {1200, 800}, 1},
      {"the smallest window", {620, 420}, 8},
  };
  for (const Case& c : cases) {
    Sheet s{{}, test::UiHarness(test::UiOptions{c.window}), {}, {}};
    std::vector<fs::path> paths;
    for (std::size_t i = 0; i < c.photos; ++i) paths.push_back(s.photo(fmt::format("p{}.jpg", i)));
    s.sheet = std::make_unique<PhotoImport>(paths, std::vector<records::Anchor>{});
    // The 240 letters hold no space, so wrapping has to break inside a word to keep the line
    // within the sheet.
    const std::string error =
        fmt::format("Couldn't save these photos: {}.jpg: not a JPEG or PNG image", std::string(240, 'n'));
    s.sheet->error = error;
    s.show();
    const ui::WidgetRecord* panel = s.h.find_label("Add photos");
    const ui::WidgetRecord* shown = s.h.find_label(error);
    const ui::WidgetRecord* save = s.h.find_label("Save photos");
    ASSERT_NE(panel, nullptr) << c.what;
    ASSERT_NE(shown, nullptr) << c.what;
    ASSERT_NE(save, nullptr) << c.what;
    // The text must end at least 24 points before the sheet's right edge, so touching the edge
    // already fails.
    EXPECT_LE(shown->rect.max.x, panel->rect.max.x - 24) << c.what << ": the error runs past the sheet";
    EXPECT_GE(panel->rect.min.y, 0) << c.what;
    EXPECT_LE(panel->rect.max.y, c.window.y) << c.what << ": the sheet runs past the window";
    // The save button must lie between the sheet's top and bottom even with eight photos in a
    // window 420 points high.
    EXPECT_LE(save->rect.max.y, panel->rect.max.y) << c.what;
    EXPECT_GE(save->rect.min.y, panel->rect.min.y) << c.what;
  }
}

TEST(PhotoImportSheet, SavesOnItsThreadAndCannotBeDismissedMeanwhile) {
  Sheet s;
  // Book, chapter and verse are packed in decimal: 42003036 is book 42, chapter 003, verse 036.
  const std::uint32_t from = 42003001, to = 42003036;  // John 3
  s.sheet = std::make_unique<PhotoImport>(std::vector<fs::path>{s.photo("page 1.jpeg"), s.photo("page 2.jpg", 50)},
                                          std::vector<records::Anchor>{{from, to, records::AnchorOrigin::User,
                                                                        std::nullopt, std::nullopt}});
  // The title comes from the first photo, "page 1.jpeg", without its extension.
  EXPECT_EQ(s.sheet->title, "page 1");
  s.show();
  EXPECT_NE(s.h.find_label("Anchored to John 3:1\u201336"), nullptr);
  s.sheet->kind = records::ItemKind::Slide;
  s.click("Save photos");
  EXPECT_EQ(s.show().kind, Outcome::Kind::Open);
  ASSERT_TRUE(s.sheet->saving);
  s.h.press_key(ui::Key::Escape);
  EXPECT_EQ(s.show().kind, Outcome::Kind::Open);  // not while saving
  // The very next frame after settle() has to report the save, with the uid used to find the item
  // below.
  s.sheet->settle();
  const Outcome out = s.show();
  ASSERT_EQ(out.kind, Outcome::Kind::Saved) << s.sheet->error.value_or("");
  // The item is read back through a store opened here on the same database, so the checks see what
  // was stored and not what the sheet remembers.
  auto store = test::open_store(s.dir.db());
  auto item = study::item_record(store.connection(), out.uid).value();
  ASSERT_TRUE(item);
  EXPECT_EQ(item->item.title, "page 1");
  EXPECT_EQ(item->item.kind, records::ItemKind::Slide);
  EXPECT_EQ(item->item.pages.size(), 2u);
  ASSERT_EQ(item->item.anchors.size(), 1u);
  EXPECT_EQ(item->item.anchors[0].from, from);
}

TEST(PhotoImportSheet, ASaveUnderWayTurnsTheSpinner) {
  Sheet s;
  s.sheet = std::make_unique<PhotoImport>(std::vector<fs::path>{s.photo("page.jpg")}, std::vector<records::Anchor>{});
  // No thread will fill this slot, so the sheet stays in its saving state for as long as the
  // checks need.
  s.sheet->saving = std::make_shared<SaveSlot>();  // a save that has not answered yet
  s.show();
  EXPECT_NE(s.h.find(ui::Id("photo-import-spinner")), nullptr);
  EXPECT_NE(s.h.find_label("Saving photos on this device\u2026"), nullptr);
  EXPECT_EQ(s.h.find_label("Save photos"), nullptr);
  ASSERT_TRUE(s.h.repaint_after());  // it turns without input
  EXPECT_LE(*s.h.repaint_after(), 0.1);
}

TEST(PhotoImportSheet, RemovingTheAnchorSavesWithoutOne) {
  Sheet s;
  s.sheet = std::make_unique<PhotoImport>(std::vector<fs::path>{s.photo("p.jpg")},
                                          std::vector<records::Anchor>{{42003016, 42003016, records::AnchorOrigin::User,
                                                                        std::nullopt, std::nullopt}});
  s.show();
  s.click("Remove");
  // The frame that takes the click may already have drawn the anchor line, so the label is looked
  // up after a second one.
  s.show();
  s.show();
  EXPECT_TRUE(s.sheet->anchors.empty());
  EXPECT_EQ(s.h.find_label("Anchored to John 3:16"), nullptr);
}

TEST(PhotoImportSave, FailuresReadAsOneSentence) {
  test::TempFolder dir;
  auto make = [&](const std::string& name, std::string_view bytes) {
    const auto path = dir.path() / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  };
  const auto good = photo_fixtures::solid_jpeg(8, 8);
  const fs::path jpg = make("good.jpg", std::string(good.begin(), good.end()));
  // The length is passed because the text holds zero bytes: without it the string would end after
  // three characters. The .jpg name shows that the content decides, not the extension.
  const fs::path tiff = make("scan.jpg", std::string("II*\0\x08\0\0\0", 8));
  const fs::path big = make("big.jpg", "\xFF\xD8\xFF");
  // 25,000,000 bytes is above the limit of 20 MiB, which is 20,971,520. The good photo listed
  // before it does not save the request.
  fs::resize_file(big, 25'000'000);  // sparse: never read
  SaveRequest r{{}, "t", {}, records::ItemKind::Handwritten, dir.db()};
  const struct {
    std::vector<fs::path> paths;
    const char* error;
  } cases[] = {
      {std::vector<fs::path>(21, jpg), "Couldn't save these photos: Choose at most 20 photos at a time"},
      {{jpg, big}, "Couldn't save these photos: Each photo must be smaller than 20 MiB"},
      {{tiff}, "Couldn't save these photos: Import a JPEG or PNG photo"},
      {{dir.path() / "gone.jpg"}, nullptr},
  };
  for (const auto& c : cases) {
    r.paths = c.paths;
    auto out = save_photos(r);
    ASSERT_EQ(out.index(), 1u);
    // A missing file is checked by its beginning only, since the rest is the reason given for the
    // failed read.
    if (c.error) EXPECT_EQ(std::get<1>(out), c.error);
    else EXPECT_TRUE(std::get<1>(out).starts_with("Couldn't save these photos: gone.jpg: ")) << std::get<1>(out);
  }
  // The limit is inclusive: 20 photos pass where 21 failed, and the same path may be repeated.
  r.paths = std::vector<fs::path>(20, jpg);
  EXPECT_EQ(save_photos(r).index(), 0u);
}

}  // namespace
}  // namespace tolvane::photo_import
