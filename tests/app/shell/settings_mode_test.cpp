// The settings mode and the onboarding inside the application object: how
// they open, switch and close, what persists, and the window sizes.

#include <gtest/gtest.h>

#include "core/api/api.h"
#include "tests/app/shell/app_fixture.h"
#include "tests/support/scripted_dialog.h"

namespace tolvane {
namespace {

using test::Action;
using test::AppFixture;
using test::Key;
using test::Mods;

TEST(SettingsMode, OpensSwitchesAndCloses) {
  AppFixture f;
  f.chord(Key::Comma, Mods::command());
  ASSERT_TRUE(f.app->settings_ui);
  EXPECT_EQ(f.app->settings_ui->page, 0);
  f.dispatch(Action::OpenSettings{3});
  EXPECT_EQ(f.app->settings_ui->page, 3);
  // Page 0 never moves an open mode.
  f.dispatch(Action::OpenSettings{0});
  EXPECT_EQ(f.app->settings_ui->page, 3);
  f.dispatch(Action::OpenSettings{2});
  EXPECT_EQ(f.app->settings_ui->page, 2);
  // A flag set by hand as a marker: closing destroys the settings_ui object, so the reopened mode
  // must come up with the flag false again.
  f.app->settings_ui->show_all_builtin = true;
  f.dispatch(Action::CloseSettings{});
  EXPECT_FALSE(f.app->settings_ui);
  f.dispatch(Action::OpenSettings{2});
  EXPECT_FALSE(f.app->settings_ui->show_all_builtin) << "nothing survives a closing";
}

TEST(SettingsMode, NavigationFillsTheLeftPanelAndEscCloses) {
  AppFixture f;
  f.dispatch(Action::OpenSettings{1});
  // The navigation needs frames to open before its row is looked up, because the click below aims
  // at the rectangle that was recorded when the row was drawn.
  f.frames(40);
  const auto* about = f.h.find(ui::Role::Row, "About");
  ASSERT_NE(about, nullptr) << "the navigation shows in the left panel";
  f.h.click(about->rect.center());
  f.frames(2);
  EXPECT_EQ(f.app->settings_ui->page, 6);
  f.chord(Key::Escape);
  f.frame();
  EXPECT_FALSE(f.app->settings_ui);
}

TEST(SettingsMode, TheImportButtonHandsTheChosenFileToTheImportSheet) {
  AppFixture f;
  auto dialog = std::make_shared<test::ScriptedDialog>();
  f.app->file_dialog = dialog;
  f.dispatch(Action::OpenSettings{2});
  f.frames(40);
  const auto* button = f.h.find(ui::Role::Button, "Import File\u2026");
  ASSERT_NE(button, nullptr);
  // The dialog's answer is set before the click that asks for it. The test never creates this
  // file, so the sheet has to open on the path alone.
  dialog->choose(f.dir.path() / "missing.usfm");
  f.h.click(button->rect.center());
  f.frames(2);
  ASSERT_EQ(dialog->asked.size(), 1u);
  EXPECT_FALSE(dialog->asked[0].save);
  ASSERT_TRUE(f.app->import_sheet) << "the chosen file opens the import sheet";
  // The path has been handed over to the sheet by now, so none is left waiting.
  EXPECT_FALSE(f.app->pending_import);
}

TEST(SettingsMode, AChangeOnAPageSurvivesARestart) {
  AppFixture f;
  f.dispatch(Action::OpenSettings{0});
  f.frames(40);
  // The switch must start on; otherwise the false read after the restart would prove nothing.
  ASSERT_TRUE(f.app->settings.typo.verse_numbers);
  const auto* toggle = f.h.find(ui::Id("settings-page").with("Reading").with("column").with("verse-numbers"));
  ASSERT_NE(toggle, nullptr);
  f.h.click(toggle->rect.center());
  f.frames(2);
  EXPECT_FALSE(f.app->settings.typo.verse_numbers);
  f.h.advance(2);
  f.frames(2);
  // The object is destroyed and opened anew by the same fixture. As the switch started on, a false
  // afterwards can only come from what was stored.
  f.app->on_exit();
  f.app.reset();
  f.open();
  EXPECT_FALSE(f.app->settings.typo.verse_numbers);
}

TEST(SettingsMode, ThemeThenSchemeInOneFrameBothHold) {
  AppFixture f;
  f.h.frame([&](test::UiFrame& u) {
    app::Frame fr{u.ia, u.painter, u.screen, f.viewport, nullptr};
    // Both actions land in one frame, so the second must build on the result of the first. Working
    // from the settings as they stood when the frame began would put the old theme back.
    f.app->dispatch(Action::SetTheme{1}, fr);
    f.app->dispatch(Action::SetScheme{1}, fr);
  });
  f.frame();
  EXPECT_EQ(f.app->settings.theme, 1);
  EXPECT_EQ(f.app->settings.scheme, 1);
  EXPECT_EQ(f.app->store.theme(), records::Theme::Paper);
}

TEST(SettingsMode, AccountPageShowsTheAccount) {
  AppFixture f;
  f.dispatch(Action::OpenSettings{5});
  f.frames(3);
  EXPECT_NE(f.h.find(ui::Role::Button, "Sign In\u2026"), nullptr);
  api::Me me;
  me.user.email = "ann@example.org";
  // Signs in without a server by handing the account its data directly; the page then swaps its
  // buttons within a few frames.
  f.app->account->demo(me, std::nullopt, std::nullopt);
  f.frames(3);
  EXPECT_NE(f.h.find(ui::Role::Button, "Sign Out"), nullptr);
  EXPECT_NE(f.h.find(ui::Role::Button, "Delete\u2026"), nullptr);
}

TEST(SettingsMode, TextPopoverOpensOnItsAction) {
  AppFixture f;
  f.frames(3);
  // Looked for before the chord too, so that finding it afterwards shows the chord opened the
  // popover.
  EXPECT_EQ(f.h.find(ui::Role::Radio, "Paper"), nullptr);
  f.chord(Key::T, Mods::command());
  f.frames(3);
  EXPECT_NE(f.h.find(ui::Role::Radio, "Paper"), nullptr);
}

TEST(Onboarding, FreshHomeWalksThroughAndEndsLarge) {
  AppFixture f(false);
  ASSERT_TRUE(f.app->onboarding);
  ASSERT_FALSE(f.viewport.sizes.empty());
  // The first size asked for is the small onboarding window. Finishing asks for 1280 × 800 and
  // centres the window once.
  EXPECT_EQ(f.viewport.sizes.front(), (std::pair{960, 680}));
  f.frames(2);
  // No reader keys while it shows.
  f.chord(Key::Comma, Mods::command());
  EXPECT_FALSE(f.app->settings_ui);
  // Enter moves from step 0 to step 1, and a second Enter there ends the onboarding.
  f.chord(Key::Enter);
  EXPECT_EQ(f.app->onboarding->step, 1u);
  f.chord(Key::Enter);
  EXPECT_FALSE(f.app->onboarding);
  EXPECT_TRUE(f.app->settings.onboarded);
  EXPECT_EQ(f.viewport.sizes.back(), (std::pair{1280, 800}));
  EXPECT_EQ(f.viewport.centred, 1);
  f.h.advance(2);
  f.frames(2);
  // Unlike the restart test above, on_exit is not called here, so the onboarded flag has to be
  // stored by the frames before this line or by the destruction itself.
  f.app.reset();
  f.open();
  EXPECT_FALSE(f.app->onboarding) << "it never comes back";
}

}  // namespace
}  // namespace tolvane
