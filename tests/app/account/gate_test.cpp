// The window's sign-in gate: the sheet in the small window while nobody is
// signed in and a sign-in service is configured; the reader otherwise.

#include <gtest/gtest.h>

#include <cstdlib>

#include "app/shell/bible_app.h"
#include "tests/app/shell/app_fixture.h"

namespace tolvane::app {
namespace {

using test::AppFixture;

struct Env {
  Env(const char* name, const char* value) : name_(name) {
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  ~Env() { ::unsetenv(name_); }
  const char* name_;
};

bool sheet_shown(AppFixture& f) { return f.h.find_label("Sign In") != nullptr || f.h.find_label("Cancel") != nullptr; }

TEST(SignInGate, TheSheetUntilSomeoneSignsIn) {
  Env service("TOLVANE_KEYCHAIN_SERVICE", "tolvane-gate-test");
  Env clerk("TOLVANE_CLERK_URL", "http://127.0.0.1:9");
  AppFixture f;
  f.viewport.sizes.clear();
  f.frames(2);
  EXPECT_TRUE(sheet_shown(f));
  EXPECT_EQ(f.viewport.sizes, (std::vector<std::pair<int, int>>{{960, 680}}));
  EXPECT_TRUE(f.app->small_window);
  // The reader's keys do nothing behind the sheet.
  f.chord(ui::Key::D, ui::Mods::command());
  EXPECT_TRUE(f.app->toasts.empty());

  // Signed in: the reading size, centred, and the reader.
  f.app->account->demo(api::Me{api::MeUser{"user_1", std::nullopt}}, std::nullopt, std::nullopt);
  f.frames(1);
  EXPECT_FALSE(sheet_shown(f));
  EXPECT_EQ(f.viewport.sizes.back(), (std::pair<int, int>{1280, 800}));
  EXPECT_EQ(f.viewport.centred, 1);
  EXPECT_FALSE(f.app->small_window);
}

TEST(SignInGate, NoSheetWithoutAServiceOrInUnattendedRuns) {
  Env service("TOLVANE_KEYCHAIN_SERVICE", "tolvane-gate-test");
  {
    Env clerk("TOLVANE_CLERK_URL", nullptr);
    AppFixture f;
    f.frames(2);
    EXPECT_FALSE(sheet_shown(f));
    EXPECT_FALSE(f.app->small_window);
  }
  {
    Env clerk("TOLVANE_CLERK_URL", "http://127.0.0.1:9");
    Env offscreen("TOLVANE_OFFSCREEN", "1");
    AppFixture f;
    f.frames(2);
    EXPECT_FALSE(sheet_shown(f));
    // The demo can still ask for it, for screenshots.
    f.app->demo.sign_in = true;
    f.frames(1);
    EXPECT_TRUE(sheet_shown(f));
  }
}

TEST(SignInGate, TheSheetsButtonsReachTheAccount) {
  Env service("TOLVANE_KEYCHAIN_SERVICE", "tolvane-gate-test");
  Env clerk("TOLVANE_CLERK_URL", nullptr);
  Env offscreen("TOLVANE_OFFSCREEN", "1");
  AppFixture f;
  f.app->demo.sign_in = true;
  f.frames(1);
  const ui::WidgetRecord* button = f.h.find_label("Sign In");
  ASSERT_NE(button, nullptr);
  f.h.click(button->rect.center());
  f.frame();
  f.frames(1);
  // No service: the sheet says what to set.
  EXPECT_EQ(f.app->account->message,
            "Couldn't sign in: no account service is configured; set TOLVANE_CLERK_URL to its address");
}

}  // namespace
}  // namespace tolvane::app
