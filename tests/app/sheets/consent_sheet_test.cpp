// The library sync question: its geometry, its answers, and when the
// window puts it up.

#include "app/sheets/consent_sheet.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "core/auth/token_source.h"
#include "tests/app/shell/app_fixture.h"
#include "tests/support/ui_harness.h"

namespace tolvane::consent_sheet {
namespace {

// Width is fixed at 460, so the left edge is (1000 - 460) / 2 = 270. The height is 144 plus each
// statement's height and a gap of 12: 36 + 12, 18 + 12 and 18 + 12 make 252 in all.
TEST(ConsentSheet, SitsCentredAt96AndGrowsWithItsStatements) {
  const float heights[] = {36, 18, 18};
  const ui::Rect r = sheet_rect({{0, 0}, {1000, 700}}, heights);
  EXPECT_EQ(r.min.x, 270);
  EXPECT_EQ(r.min.y, 96);
  EXPECT_EQ(r.width(), 460);
  EXPECT_EQ(r.height(), 144 + 48 + 30 + 30);
  EXPECT_EQ(sheet_rect({{0, 0}, {1000, 2000}}, heights).min.y, 96) << "whatever the window's height";
  // (1001 - 460) / 2 is 270.5, which lands on 271. With no statements only the fixed 144 is left.
  EXPECT_EQ(sheet_rect({{0, 0}, {1001, 700}}, {}).min.x, 271) << "a half rounds away from zero";
  EXPECT_EQ(sheet_rect({{0, 0}, {1000, 700}}, {}).height(), 144);
}

TEST(ConsentSheet, ButtonsAnswerAndTheDimmedWindowDoesNothing) {
  struct Case {
    const char* target;  // a widget id, or nothing for the backdrop
    std::uint8_t answer;
  };
  for (const Case c : {Case{"consent-accept", TURN_ON}, Case{"consent-decline", KEEP_LOCAL}, Case{nullptr, NO_CHOICE}}) {
    test::UiHarness h;
    auto frame = [&] { return h.frame([&](test::UiFrame& f) { return show(f.ui, f.screen, f.palette); }); };
    // The first frame records the widgets that find() looks up. A click is queued after it and
    // answered by the next frame.
    EXPECT_EQ(frame(), NO_CHOICE);
    const ui::WidgetRecord* accept = h.find(ui::Id("consent-accept"));
    const ui::WidgetRecord* decline = h.find(ui::Id("consent-decline"));
    ASSERT_NE(accept, nullptr);
    ASSERT_NE(decline, nullptr);
    EXPECT_EQ(accept->label, ACCEPT);
    EXPECT_LT(decline->rect.max.x, accept->rect.min.x);
    EXPECT_EQ(accept->rect.height(), 32);
    // The sheet starts at y 96, so a point at y 20 is on the backdrop.
    h.click(c.target ? h.find(ui::Id(c.target))->rect.center() : ui::Vec2{20, 20});
    EXPECT_EQ(frame(), c.answer) << (c.target ? c.target : "backdrop");
  }
}

TEST(ConsentSheet, WindowAsksASignedInUserOnceAfterTheOnboarding) {
  ::unsetenv("TOLVANE_OFFSCREEN");
  test::AppFixture f(false);
  f.app->account->api = api::Api("http://127.0.0.1:1", std::make_shared<auth::StaticToken>("tok"));
  f.frames(3);
  EXPECT_FALSE(f.app->consent_wanted()) << "not over the onboarding";
  // The fixture f lives until the end of the test, so its app is dropped here, before g has built
  // another.
  f.app.reset();
  test::AppFixture g;
  g.frames(3);
  EXPECT_EQ(g.h.find(ui::Id("consent-accept")), nullptr) << "signed out";
  g.app->account->api = api::Api("http://127.0.0.1:1", std::make_shared<auth::StaticToken>("tok"));
  g.frames(3);
  const ui::WidgetRecord* accept = g.h.find(ui::Id("consent-accept"));
  ASSERT_NE(accept, nullptr);
  g.h.click(accept->rect.center());
  g.frames(3);
  EXPECT_EQ(g.app->settings.library_consent, std::optional<bool>(true));
  EXPECT_EQ(g.h.find(ui::Id("consent-accept")), nullptr);
  g.dispatch(actions::Action::ResetLibraryConsent{});
  g.frames(2);
  EXPECT_NE(g.h.find(ui::Id("consent-accept")), nullptr) << "a reset asks again";
  ::setenv("TOLVANE_OFFSCREEN", "1", 1);
  // Nothing but the environment variable has changed since the question was last seen, so the
  // window must read it while running and not just at startup.
  g.frames(2);
  EXPECT_EQ(g.h.find(ui::Id("consent-accept")), nullptr) << "never in unattended runs";
  ::unsetenv("TOLVANE_OFFSCREEN");
}

}  // namespace
}  // namespace tolvane::consent_sheet
