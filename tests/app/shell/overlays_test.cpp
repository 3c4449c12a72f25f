// The layers over the reader in the whole application object: the menu, the
// palette, the shortcuts overlay, the import sheet, drops and tooltips.

#include <filesystem>

#include <gtest/gtest.h>

#include "tests/app/shell/app_fixture.h"
#include "tests/support/paths.h"

namespace tolvane::test {
namespace {

namespace fs = std::filesystem;

TEST(Overlays, PaletteReadsATypedReference) {
  AppFixture f;
  f.frame();
  f.chord(Key::K, Mods::command());
  ASSERT_TRUE(f.app->command_palette);
  f.frame();
  f.h.type("rom 8:28");
  f.frame();
  EXPECT_EQ(f.app->command_palette->query, "rom 8:28");
  f.chord(Key::Enter);
  EXPECT_FALSE(f.app->command_palette);
  const books::ChapterIdx romans_8 = *books::ChapterIdx::make(books::BookId(44), 8);
  EXPECT_EQ(f.app->reader.current, std::pair(romans_8, std::uint8_t{28}));
  ASSERT_TRUE(f.app->reader.selection);
  EXPECT_EQ(f.app->reader.selection->first, (books::VerseRef{books::BookId(44), 8, 28}));
}

TEST(Overlays, ShortcutsKeyOpensTheOverlayWhichTakesTheKeys) {
  AppFixture f;
  f.frame();
  f.h.press_key(Key::Questionmark, Mods::shift_key());
  f.frame();
  ASSERT_TRUE(f.app->shortcuts_open);
  f.frame();
  EXPECT_NE(f.h.find(ui::Id("shortcuts-card")), nullptr);
  // Escape closes the overlay and does nothing else.
  f.app->reader.selection = std::pair{books::VerseRef{books::BookId(0), 1, 1}, books::VerseRef{books::BookId(0), 1, 1}};
  f.chord(Key::Escape);
  EXPECT_FALSE(f.app->shortcuts_open);
  EXPECT_TRUE(f.app->reader.selection);
}

// A touchpad tap sends the press and the release in one frame; the frame
// that closes the card still drew it, so the next one has to be asked for.
TEST(Overlays, ATapOnTheBackdropClosesTheCardAndDrawsAgain) {
  struct Case {
    const char* name;
    Key key;
    Mods mods;
    const char* card;
    bool (*open)(const app::BibleApp&);
  };
  const Case cases[] = {
      {"palette", Key::K, Mods::command(), "palette-card",
       [](const app::BibleApp& a) { return a.command_palette.has_value(); }},
      {"shortcuts", Key::Slash, Mods::command(), "shortcuts-card",
       [](const app::BibleApp& a) { return a.shortcuts_open; }},
  };
  for (const Case& c : cases) {
    AppFixture f;
    f.frame();
    f.chord(c.key, c.mods);
    ASSERT_TRUE(c.open(*f.app)) << c.name;
    // Until the opening's own animations have settled.
    const double limit = f.h.clock().now() + 5;
    do {
      f.frames(1);
    } while (f.h.repaint_after() == std::optional<double>(0) && f.h.clock().now() < limit);
    ASSERT_NE(f.h.repaint_after(), std::optional<double>(0)) << c.name;
    const ui::WidgetRecord* card = f.h.find(ui::Id(c.card));
    ASSERT_NE(card, nullptr) << c.name;
    f.h.click({card->rect.min.x - 20, card->rect.center().y});
    f.frame();
    EXPECT_FALSE(c.open(*f.app)) << c.name;
    EXPECT_EQ(f.h.repaint_after(), std::optional<double>(0)) << c.name;
    f.frame();
    EXPECT_EQ(f.h.find(ui::Id(c.card)), nullptr) << c.name;
  }
}

TEST(Overlays, WindowKeys) {
  AppFixture f;
  f.frame();
  f.chord(Key::F11);
  EXPECT_TRUE(f.viewport.fullscreen);
  f.chord(Key::Q, Mods::command());
  EXPECT_TRUE(f.viewport.closed);
}

TEST(Overlays, MenuButtonLeadsTheToolbarAndF10OpensTheMenu) {
  AppFixture f;
  f.frame();
  f.frame();
  ASSERT_TRUE(f.app->app_menu);
  const ui::WidgetRecord* button = f.h.find(ui::Id("app-menu-button"));
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(f.app->traffic_lights_end, button->rect.max.x + 8);
  f.chord(Key::F10);
  EXPECT_TRUE(f.app->app_menu->is_open());
  f.chord(Key::ArrowDown);  // File, not a scroll of the reader
  EXPECT_EQ(f.app->app_menu->title_highlight, 1u);
  f.chord(Key::Enter);
  f.chord(Key::Enter);  // Import Translation…
  f.frame();
  EXPECT_TRUE(f.app->import_sheet);
}

TEST(Overlays, NoTooltipOverAnOpenPopup) {
  AppFixture f;
  f.frame();
  const ui::WidgetRecord* picker = nullptr;
  for (const auto& w : f.h.widgets())
    if (w.id.text().ends_with("picker/translation")) picker = &w;
  ASSERT_NE(picker, nullptr);
  const ui::Vec2 at = picker->rect.center();
  f.h.move(at);
  f.frame();
  f.frames(30);
  ASSERT_TRUE(f.h.tooltip());
  f.h.click(at);
  f.frames(30);
  EXPECT_FALSE(f.h.tooltip()) << f.h.tooltip()->text;
}

TEST(Overlays, DroppedSwordModuleIsImportedAndListed) {
  const fs::path conf = test_support::shared_data() / "import-samples/sword/spaRV1909eb/mods.d/spaRV1909eb.conf";
  if (!fs::exists(conf)) GTEST_SKIP() << "no import samples";
  AppFixture f;
  f.frame();
  f.h.input().drop({conf.string()});
  f.frame();
  ASSERT_TRUE(f.app->import_sheet);
  f.app->import_sheet->settle();
  f.frame();
  ASSERT_FALSE(f.app->import_sheet->abbreviation.empty());
  f.chord(Key::Enter);
  ASSERT_TRUE(f.app->import_sheet);
  f.app->import_sheet->settle();
  f.frame();
  if (f.app->import_sheet) {
    // Problems to look at first: add it anyway.
    f.frame();
    const ui::WidgetRecord* add = f.h.find(ui::Id("import-add"));
    ASSERT_NE(add, nullptr);
    f.h.click(add->rect.center());
    f.frame();
  }
  EXPECT_FALSE(f.app->import_sheet);
  const std::string id = f.app->settings.translation;
  EXPECT_NE(id, "kjv");
  ASSERT_TRUE(f.app->library.contains(id));
  ASSERT_FALSE(f.app->toasts.empty());
  EXPECT_EQ(f.app->toasts.back().text.rfind("Imported ", 0), 0u);
  // A library opened afresh from the data folder has it.
  f.app.reset();
  f.open();
  EXPECT_TRUE(f.app->library.contains(id));
}

}  // namespace
}  // namespace tolvane::test
