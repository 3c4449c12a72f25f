/*
 * Tests the account against a fake sign-in service and a fake API, and then the sheet that shows
 * its state. A test typically starts an operation, checks what changed at once, and calls
 * `settle`, which polls until the workers have reported; only then are the outcome, the store and
 * the requests the servers saw compared. The fixture's status fields choose what the API answers.
 * The sheet tests draw frames in a UI harness and read back the widgets and the actions given,
 * setting the account's fields by hand.
 */
#include "app/account/account.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "app/account/sign_in.h"
#include "core/auth/session.h"
#include "tests/core/study/study_support.h"
#include "tests/support/fake_oauth.h"
#include "tests/support/refused_threads.h"
#include "tests/support/ui_harness.h"
#include "tests/support/wait.h"

namespace tolvane::account {
namespace {

using test_support::FakeHttp;
using test_support::FakeOAuth;
using Kind = api::ApiError::Kind;

// The sign-in service and the API as fakes, their addresses in the
// environment, and an account over a memory store.
struct AccountTest : ::testing::Test {
  test::TempFolder dir;
  FakeOAuth oauth;
  FakeHttp api_server;
  // Read by the handler at each request, so a test can change it between two accounts without
  // restarting the server.
  int me_status = 200;
  int delete_status = 204;
  // Its initializer uses `dir`, which therefore has to be declared earlier.
  std::shared_ptr<secrets::MemoryStore> store = std::make_shared<secrets::MemoryStore>(dir.path());

  // The routes are in place before the server starts. A developer token in the caller's
  // environment is removed, since it could sign an account in unasked.
  void SetUp() override {
    api_server.server().Get("/v1/me", [this](const httplib::Request&, httplib::Response& res) {
      res.status = me_status;
      if (me_status == 200) res.set_content(R"({"user":{"id":"user_1","email":"me@example.org"}})", "application/json");
    });
    api_server.server().Delete("/v1/account", [this](const httplib::Request&, httplib::Response& res) {
      res.status = delete_status;
    });
    api_server.start();
    ::setenv("TOLVANE_CLERK_URL", oauth.base().c_str(), 1);
    ::setenv("TOLVANE_API_URL", api_server.base().c_str(), 1);
    ::unsetenv("TOLVANE_API_TOKEN");
  }
  // The environment belongs to the whole process, so addresses left here would reach later tests.
  void TearDown() override {
    ::unsetenv("TOLVANE_CLERK_URL");
    ::unsetenv("TOLVANE_API_URL");
  }

  // Polls until every worker has reported (each watches a deadline of its
  // own, so this ends).
  std::vector<std::string> settle(Account& account) {
    // Gathers the notices from all polls, because a worker may report in any one of them.
    std::vector<std::string> notices;
    (void)test_support::wait_until([&] { return account.pending == 0; }, [&] {
      for (auto& n : account.poll(nullptr)) notices.push_back(n);
      std::this_thread::yield();
    });
    // The result of the wait is dropped above; this is what fails the test if a worker never
    // reported.
    EXPECT_EQ(account.pending, 0u);
    return notices;
  }
  // A fixed token gives an account that is signed in from the start, without the browser.
  std::optional<api::Api> client(const std::string& token) {
    return api::Api(api_server.base(), std::make_shared<auth::StaticToken>(token));
  }
};

TEST_F(AccountTest, SignsInThroughTheBrowserAndLoadsTheAccount) {
  Account account(store, std::nullopt, oauth.browser());
  account.sign_in();
  // Checked before the first poll: the label and the count have to be there as soon as `sign_in`
  // returns.
  EXPECT_EQ(account.busy, std::string(WAITING_FOR_BROWSER));
  EXPECT_EQ(account.pending, 1u);
  settle(account);
  EXPECT_TRUE(account.api);
  EXPECT_FALSE(account.busy);
  EXPECT_FALSE(account.message);
  ASSERT_TRUE(account.me);
  EXPECT_EQ(account.me->user.email, "me@example.org");
  // The star unwraps the store's result; what is tested is whether the optional inside holds an
  // entry.
  EXPECT_TRUE(*store->get(auth::SESSION_ENTRY));
  // The API saw the new session's token.
  EXPECT_EQ(api_server.requests().back().header("Authorization"), "Bearer " + oauth.access_token());
}

TEST_F(AccountTest, ACancelledOrSupersededSignInStoresNothing) {
  // This browser only notes the addresses it is given, so the test decides when, and whether, a
  // tab comes back.
  Account account(store, std::nullopt, oauth.remembering_browser());
  account.sign_in();
  while (oauth.urls().empty()) std::this_thread::yield();
  account.cancel_sign_in();
  // Cancelling frees the sheet at once; the worker is still collected by `settle` afterwards.
  EXPECT_FALSE(account.busy);
  settle(account);
  EXPECT_FALSE(account.api);
  // The first tab comes back too late: its loopback is gone.
  EXPECT_EQ(FakeOAuth::follow(oauth.urls()[0]), "");
  account.sign_in();
  while (oauth.urls().size() < 2) std::this_thread::yield();
  EXPECT_NE(FakeOAuth::follow(oauth.urls()[1]).find("Welcome to Tolvane."), std::string::npos);
  settle(account);
  EXPECT_TRUE(account.api);
  // One exchange for two sign-ins: the cancelled one never got as far as asking for a token.
  EXPECT_EQ(oauth.token_calls(), 1);

  // Cancelled at the end: nothing is stored and nobody is signed in.
  Account other(std::make_shared<secrets::MemoryStore>(), std::nullopt, oauth.remembering_browser());
  other.sign_in();
  while (oauth.urls().size() < 3) std::this_thread::yield();
  other.cancel_sign_in();
  settle(other);
  EXPECT_FALSE(other.api);
  EXPECT_FALSE(other.message);
  EXPECT_EQ(*other.secrets()->get(auth::SESSION_ENTRY), std::nullopt);
}

TEST_F(AccountTest, SignInFailuresBecomeTheMessage) {
  // The fake service now sends the browser back with this error in place of a code.
  oauth.authorize_error = "access_denied";
  Account account(store, std::nullopt, oauth.browser());
  account.sign_in();
  settle(account);
  EXPECT_EQ(account.message, "Couldn't sign in: sign-in was cancelled: access_denied");
  EXPECT_FALSE(account.busy);
  EXPECT_FALSE(account.api);

  // Without a sign-in service it says so at once, and starts nothing.
  ::unsetenv("TOLVANE_CLERK_URL");
  account.sign_in();
  // No `settle` is needed: the missing address is found before a worker starts, so the message is
  // already there.
  EXPECT_EQ(account.pending, 0u);
  EXPECT_FALSE(account.busy);
  EXPECT_EQ(account.message,
            "Couldn't sign in: no account service is configured; set TOLVANE_CLERK_URL to its address");
}

TEST_F(AccountTest, ARefusedWorkerThreadBecomesTheMessage) {
  Account account(store, std::nullopt, oauth.browser());
  {
    // Thread starts fail only within this block; the sign-in after it needs them to work again.
    test::RefusedThreads refused;
    account.sign_in();
  }
  // A worker that never started must not stay counted, or a later `settle` would wait for a report
  // that can't come.
  EXPECT_EQ(account.pending, 0u);
  EXPECT_FALSE(account.busy);
  EXPECT_EQ(account.message, "Couldn't start the account's work: Resource temporarily unavailable");
  // Once threads start again, so does the sign-in.
  account.sign_in();
  settle(account);
  EXPECT_TRUE(account.api);
  EXPECT_FALSE(account.message);
}

TEST_F(AccountTest, ARefusedSessionEndsButStaysStored) {
  // Not a real session, just a marker that shows whether the entry is touched. The account itself
  // runs on the fixed token.
  ASSERT_TRUE(store->set(auth::SESSION_ENTRY, "kept"));
  me_status = 401;
  Account account(store, client("fixed"), nullptr);
  account.refresh();
  settle(account);
  // A 401 drops the client and leaves the stored entry alone, as the last check shows.
  EXPECT_FALSE(account.api);
  EXPECT_FALSE(account.me);
  EXPECT_EQ(account.message, "Your session ended. Sign in again.");
  EXPECT_EQ(*store->get(auth::SESSION_ENTRY), "kept");

  // Other failures only show.
  me_status = 503;
  Account offline(store, client("fixed"), nullptr);
  offline.refresh();
  settle(offline);
  // Unlike the 401, a 503 keeps the user signed in and only sets the message.
  EXPECT_TRUE(offline.api);
  EXPECT_EQ(offline.message, "Tolvane's servers are unavailable right now.");
}

TEST_F(AccountTest, DeletingTheAccount) {
  Account account(store, client("t"), nullptr);
  account.remove();
  EXPECT_EQ(account.busy, std::string(DELETING));
  // Success arrives as a notice returned from `poll`, whereas the refusal below leaves the notices
  // empty and sets `message`.
  EXPECT_EQ(settle(account), std::vector<std::string>{"Your Tolvane account was deleted."});
  EXPECT_FALSE(account.api);
  EXPECT_FALSE(account.busy);

  delete_status = 500;
  Account refused(store, client("t"), nullptr);
  refused.remove();
  EXPECT_TRUE(settle(refused).empty());
  EXPECT_TRUE(refused.api);
  EXPECT_EQ(refused.message, "Couldn't delete the account: Tolvane's servers are unavailable right now.");

  // Signed out, neither a refresh nor a deletion starts anything.
  Account nobody(store, std::nullopt, nullptr);
  // With no client both calls return without a worker, so the counts can be read straight away.
  nobody.refresh();
  nobody.remove();
  EXPECT_EQ(nobody.pending, 0u);
  EXPECT_FALSE(nobody.busy);
}

TEST_F(AccountTest, SignOutRevokesInTheBackground) {
  oauth.issue("r0");
  ASSERT_TRUE(store->set(auth::SESSION_ENTRY, auth::Saved{"r0", "a", 0}.to_json()));
  Account account(store, client("t"), nullptr);
  account.sign_out_pending = 0;
  account.sign_out();
  // Checked before `settle`: the user is signed out locally without waiting for the service to
  // answer.
  EXPECT_FALSE(account.api);
  EXPECT_FALSE(account.sign_out_pending);
  settle(account);
  // The token comes from the stored session, not from the client, whose token is "t".
  EXPECT_EQ(oauth.revoked(), std::vector<std::string>{"r0"});
  EXPECT_EQ(*store->get(auth::SESSION_ENTRY), std::nullopt);
}

TEST_F(AccountTest, DeveloperTokens) {
  Account account(store, std::nullopt, nullptr);
  // The surrounding spaces must be gone in the store, in the client and in the header sent to the
  // API.
  account.set_dev_token("  dev-1 ");
  EXPECT_EQ(*store->get(auth::DEV_TOKEN_ENTRY), "dev-1");
  ASSERT_TRUE(account.api);
  EXPECT_EQ(account.api->tokens()->token(), "dev-1");
  settle(account);
  EXPECT_TRUE(account.me);
  EXPECT_EQ(api_server.requests().back().header("Authorization"), "Bearer dev-1");

  // Only white space counts as no token: the entry is removed, and the client and the loaded user
  // go with it.
  account.set_dev_token(" \t ");
  EXPECT_EQ(*store->get(auth::DEV_TOKEN_ENTRY), std::nullopt);
  EXPECT_FALSE(account.api);
  EXPECT_FALSE(account.me);
}

TEST_F(AccountTest, UnattendedRunsUseOnlyTheFixedToken) {
  ::setenv("TOLVANE_OFFSCREEN", "1", 1);
  ::setenv("TOLVANE_API_TOKEN", " fixed ", 1);
  auto signed_in = Account::make(dir.path());
  // The cast tells which kind of store was made: an unattended run must get the one in memory.
  EXPECT_NE(dynamic_cast<secrets::MemoryStore*>(signed_in->secrets().get()), nullptr);
  ASSERT_TRUE(signed_in->api);
  EXPECT_EQ(signed_in->api->tokens()->token(), "fixed");
  settle(*signed_in);
  ::unsetenv("TOLVANE_API_TOKEN");
  // With the variable gone and nothing remembered from the first account, this one starts signed
  // out and idle.
  auto signed_out = Account::make(dir.path());
  EXPECT_FALSE(signed_out->api);
  EXPECT_EQ(signed_out->pending, 0u);
  ::unsetenv("TOLVANE_OFFSCREEN");
}

TEST_F(AccountTest, RepaintsWhileWorkersRun) {
  test::UiHarness h;
  Account account(store, client("t"), nullptr);
  account.refresh();
  account.poll(&h.interaction());
  // The worker may have reported before this first poll, so the quarter-second repaint is expected
  // only while one is still pending.
  if (account.pending > 0) {
    EXPECT_EQ(h.repaint_after(), 0.25);
  }
  settle(account);
  // A fresh harness has no earlier repaint request, so an empty value shows that an idle account
  // asks for none.
  test::UiHarness quiet;
  account.poll(&quiet.interaction());
  EXPECT_EQ(quiet.repaint_after(), std::nullopt);
}

// The sheet: what it shows and the actions it gives.
TEST_F(AccountTest, TheSignInSheet) {
  test::UiHarness h;
  Account account(store, std::nullopt, nullptr);
  std::vector<actions::Action> acts;
  // Draws one frame and appends to `acts`. A key or click given to the harness beforehand is
  // handled in the next frame.
  auto show = [&] { h.frame([&](test::UiFrame& f) { sign_in::SignIn::show(f.ui, account, acts, std::nullopt); }); };

  account.message = "Couldn't sign in: sign-in timed out";
  show();
  const ui::WidgetRecord* button = h.find_label("Sign In");
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(h.find_label("Cancel"), nullptr);
  EXPECT_TRUE(h.painted_colour_in(button->rect, theme::palette(false, 0).accent));
  // Return signs in while no widget has the keyboard.
  h.press_key(ui::Key::Enter);
  show();
  ASSERT_EQ(acts.size(), 1u);
  EXPECT_TRUE(acts[0].is<actions::Action::SignIn>());
  h.click(button->rect.center());
  show();
  // The list isn't cleared between the two, so the click's action is the second entry after the
  // one from Return.
  ASSERT_EQ(acts.size(), 2u);
  EXPECT_TRUE(acts[1].is<actions::Action::SignIn>());

  acts.clear();
  // Set by hand, as the sheet only gives actions and doesn't start the sign-in itself.
  account.busy = std::string(WAITING_FOR_BROWSER);
  show();
  EXPECT_EQ(h.find_label("Sign In"), nullptr);
  ASSERT_NE(h.find_label("Cancel"), nullptr);
  h.press_key(ui::Key::Escape);
  show();
  ASSERT_EQ(acts.size(), 1u);
  EXPECT_TRUE(acts[0].is<actions::Action::CancelSignIn>());
}

// A long message wraps within the sheet, centred, in at most three rows,
// whatever its words; the notice of a deleted account shows beside it
// until the next sign-in starts.
TEST_F(AccountTest, TheSignInSheetWrapsLongMessages) {
  std::string words;
  while (words.size() < 1000) words += "description ";
  struct Case {
    const char* what;
    std::optional<std::string> message, notice;
  };
  // The long word has no space to break at, so it tests wrapping inside a word; the last case
  // tests both texts together.
  const Case cases[] = {
      {"many words", "Couldn't sign in: " + words, std::nullopt},
      {"one long word", "Couldn't sign in: " + std::string(1000, 'x'), std::nullopt},
      {"a notice", std::nullopt, "Your Tolvane account was deleted."},
      {"both", "Couldn't sign in: " + words, "Your Tolvane account was deleted."},
  };
  for (const Case& c : cases) {
    // The fixed width of 960 is what the checks below rest on: margins of 24 on both sides and a
    // centre at 480.
    test::UiHarness h(test::UiOptions{{960, 680}});
    Account account(store, std::nullopt, nullptr);
    account.message = c.message;
    account.notice = c.notice;
    std::vector<actions::Action> acts;
    h.frame([&](test::UiFrame& f) { sign_in::SignIn::show(f.ui, account, acts, std::nullopt); });
    // The bottom edge of the text before. The message is visited first, so with both present the
    // notice has to lie below it.
    float below = 0;
    for (const auto& text : {c.message, c.notice}) {
      if (!text) continue;
      const ui::WidgetRecord* shown = h.find_label(*text);
      ASSERT_NE(shown, nullptr) << c.what;
      EXPECT_GE(shown->rect.min.x, 24) << c.what;
      EXPECT_LE(shown->rect.max.x, 960 - 24) << c.what;
      EXPECT_NEAR(shown->rect.center().x, 480, 2) << c.what << ": not centred";
      // Three rows of 22 make 66, though the long texts would need far more if they weren't cut
      // off.
      EXPECT_LE(shown->rect.height(), 3 * 22) << c.what << ": more than three rows";
      EXPECT_LE(shown->rect.max.y, 680) << c.what;
      EXPECT_GE(shown->rect.min.y, below) << c.what << ": over the line before it";
      below = shown->rect.max.y;
    }
  }
  // The next sign-in clears the notice.
  Account account(store, std::nullopt, nullptr);
  account.notice = "Your Tolvane account was deleted.";
  account.sign_in();
  // Checked without a poll: the notice has to go when the sign-in starts, not when it ends.
  EXPECT_FALSE(account.notice);
}

}  // namespace
}  // namespace tolvane::account
