// Input that arrives together in one frame, inside the application object:
// the search field's keys act on the text typed in that frame, presses act
// one by one in their order, and one Esc closes only the layer on top.

#include <map>
#include <vector>

#include <gtest/gtest.h>

#include "tests/app/shell/app_fixture.h"
#include "tests/support/scripted_dialog.h"

namespace tolvane::app {
namespace {

using test::AppFixture;
using actions::Action;
using ui::Key;

TEST(OrderedInput, SearchKeysActOnTheTextTypedInTheSameFrame) {
  struct Case {
    const char* name;
    std::vector<Key> keys;
    std::size_t result;
  } cases[] = {
      {"return", {Key::Enter}, 0},
      {"down", {Key::ArrowDown}, 1},
      {"down down up return", {Key::ArrowDown, Key::ArrowDown, Key::ArrowUp, Key::Enter}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppFixture f;
    f.frames(2);
    f.dispatch(Action::Search{});
    f.frames(3);
    f.h.type("lo");
    f.frames(3);
    // The rest of the word and the keys come in one frame, before any frame
    // has searched for "love".
    f.h.type("ve");
    for (const Key k : c.keys) f.h.press_key(k);
    f.frames(3);
    ASSERT_EQ(f.app->sidebar_search.query, "love");
    const auto verses = f.app->sidebar.result_verses;
    ASSERT_GT(verses->size(), c.result);
    EXPECT_EQ(f.app->sidebar_search.current, c.result);
    auto translation = f.app->library.load(f.app->settings.translation);
    ASSERT_TRUE(translation && *translation);
    const auto view = (*translation)->verse_view((*verses)[c.result]);
    ASSERT_TRUE(view);
    ASSERT_TRUE(f.app->reader.selection) << "the reader went nowhere";
    EXPECT_EQ(f.app->reader.selection->first, view->reference());
  }
}

TEST(OrderedInput, StepsAndColoursPressedInOneFrameEachLandOnTheirVerse) {
  AppFixture f;
  f.frames(3);
  for (const Key digit : {Key::Num1, Key::Num2, Key::Num3, Key::Num1}) {
    f.h.press_key(Key::J);
    f.h.press_key(digit);
  }
  f.frames(2);
  std::map<int, int> got;
  for (const auto& [verse, colour] : f.app->store.highlights()) got[verse.verse] = static_cast<int>(colour);
  EXPECT_EQ(got, (std::map<int, int>{{1, 0}, {2, 1}, {3, 2}, {4, 0}}));
}

TEST(OrderedInput, OneEscClosesTheImportSheetOverTheSettingsNotBoth) {
  AppFixture f;
  auto dialog = std::make_shared<test::ScriptedDialog>();
  f.app->file_dialog = dialog;
  f.dispatch(Action::OpenSettings{2});
  f.frames(40);
  const auto* button = f.h.find(ui::Role::Button, "Import File\u2026");
  ASSERT_NE(button, nullptr);
  dialog->choose(f.dir.path() / "missing.usfm");
  f.h.click(button->rect.center());
  f.frames(2);
  ASSERT_TRUE(f.app->import_sheet);
  f.chord(Key::Escape);
  f.frames(2);
  EXPECT_FALSE(f.app->import_sheet);
  EXPECT_TRUE(f.app->settings_ui) << "one Esc closed the settings under the sheet too";
  f.chord(Key::Escape);
  f.frames(2);
  EXPECT_FALSE(f.app->settings_ui);
}

TEST(OrderedInput, EscOverThePaletteLeavesTheSettingsOpen) {
  AppFixture f;
  f.dispatch(Action::OpenSettings{1});
  f.frames(10);
  f.dispatch(Action::Jump{});
  f.frames(2);
  ASSERT_TRUE(f.app->command_palette);
  f.chord(Key::Escape);
  f.frames(2);
  EXPECT_FALSE(f.app->command_palette);
  EXPECT_TRUE(f.app->settings_ui);
}

TEST(OrderedInput, EscClosesAnOpenMenuAndNothingUnderIt) {
  AppFixture f;
  f.frames(2);
  // A verse is selected under the menu: Esc there would clear it.
  f.h.press_key(Key::J);
  f.frames(2);
  ASSERT_TRUE(f.app->reader.selection);
  f.app->toolbar_state.open_more_menu = true;
  f.frames(3);
  ASSERT_NE(f.h.find(ui::Role::MenuItem, "Focus Mode"), nullptr) << "the More menu did not open";
  f.chord(Key::Escape);
  f.frames(2);
  EXPECT_EQ(f.h.find(ui::Role::MenuItem, "Focus Mode"), nullptr) << "Esc left the menu open";
  EXPECT_TRUE(f.app->reader.selection) << "the Esc for the menu cleared the selection under it";
}

}  // namespace
}  // namespace tolvane::app
