/*
 * Runs the signed-in session against a fake OAuth service and a secret store, and checks what each
 * side sees. token() answers from the session's cache, then from the store, and asks the service
 * only when the access token is about to expire; refresh() replaces a token that the API refused.
 * New tokens go back to the store, and the refresh happens under a lock file that other processes
 * share. A failure with `ended` set means the user must sign in again, while without it the stored
 * session stays. Tests that depend on environment variables set them first and clear them at the
 * end.
 */
#include "core/auth/session.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <thread>

#include "tests/core/study/study_support.h"
#include "tests/support/fake_oauth.h"
#include "tests/support/keyring.h"

namespace tolvane::auth {
namespace {

using test_support::FakeOAuth;
using test_support::make_jwt;
using test_support::unix_now;

// A memory store that can refuse writes and counts what it is asked.
class TestStore final : public secrets::SecretStore {
 public:
  // The folder serves the lock; the values themselves stay out of it, as the browser sign-in test
  // checks.
  explicit TestStore(std::filesystem::path folder) : inner_(std::move(folder)) {}
  Result<std::optional<std::string>> get(std::string_view name) override {
    ++reads;
    return inner_.get(name);
  }
  Result<void> set(std::string_view name, std::string_view value) override {
    // Counted before the refusal, so a refused write counts as well. remove() isn't affected by
    // `refuse_writes`.
    ++writes;
    if (refuse_writes) return fail("the keyring is locked");
    return inner_.set(name, value);
  }
  Result<void> remove(std::string_view name) override { return inner_.remove(name); }
  Result<secrets::Lock> lock() override { return inner_.lock(); }

  // Goes past get() so that a test's own look at the store doesn't change `reads`.
  std::optional<std::string> value(std::string_view name) { return *inner_.get(name); }
  std::optional<Saved> saved() {
    auto text = value(SESSION_ENTRY);
    if (!text) return std::nullopt;
    return Saved::parse(*text);
  }

  bool refuse_writes = false;
  int reads = 0, writes = 0;

 private:
  secrets::MemoryStore inner_;
};

struct SessionTest : ::testing::Test {
  // Members are initialised in the order they are declared: the store needs the folder, and the
  // config needs the address of the running fake.
  test::TempFolder dir;
  FakeOAuth oauth;
  std::shared_ptr<TestStore> store = std::make_shared<TestStore>(dir.path());
  OAuthConfig config{oauth.base(), "test-client"};

  // A stored session whose access token expires `in` seconds from now.
  void store_session(const std::string& refresh, const std::string& access, std::int64_t in) {
    // The service has to know the refresh token too, or it would refuse a refresh of this stored
    // session.
    oauth.issue(refresh);
    // The sum is made with signed numbers so that `in` may also be negative, for a token already
    // expired.
    Saved s{refresh, access, static_cast<std::uint64_t>(static_cast<std::int64_t>(unix_now()) + in)};
    // A failed assertion leaves only this helper; the calling test goes on.
    ASSERT_TRUE(store->set(SESSION_ENTRY, s.to_json()));
  }
};

TEST(Saved, JsonFormAndBareRefreshTokens) {
  Saved s{"r", "a", 42};
  EXPECT_EQ(s.to_json(), R"({"refresh":"r","access":"a","exp":42})");
  EXPECT_EQ(Saved::parse(s.to_json()), s);
  // A missing access token is left out of the JSON, while an expiry of 0 is written.
  EXPECT_EQ((Saved{"r", std::nullopt, 0}).to_json(), R"({"refresh":"r","exp":0})");
  EXPECT_EQ(Saved::parse(R"({"refresh":"r"})"), (Saved{"r", std::nullopt, 0}));
  // Text that isn't a saved session is taken whole as a refresh token. That holds even for the
  // JSON object below, because it has no "refresh".
  EXPECT_EQ(Saved::parse("bare-token"), (Saved{"bare-token", std::nullopt, 0}));
  EXPECT_EQ(Saved::parse(R"({"access":"a"})"), (Saved{R"({"access":"a"})", std::nullopt, 0}));
}

TEST(Claims, ExpiryAndSubject) {
  const std::string token = make_jwt("user_9", 1700000000);
  EXPECT_EQ(expires_at(token), 1700000000u);
  EXPECT_EQ(subject(token), "user_9");
  // The standard alphabet and padding read the same.
  EXPECT_EQ(subject("x.eyJzdWIiOiJhYiJ9=="), "ab");
  // No dot, a payload that can't be read and an empty text all give nothing rather than a failure.
  for (const char* bad : {"no-dots", "x.%%%.y", "x.bm90IGpzb24.y", ""}) {
    EXPECT_EQ(expires_at(bad), std::nullopt) << bad;
    EXPECT_EQ(subject(bad), std::nullopt) << bad;
  }
  // An expiry of 0 is a value and not the same as having none.
  EXPECT_EQ(expires_at(make_jwt("u", 0)), 0u);
}

TEST_F(SessionTest, SignInThroughTheBrowserStoresTheSession) {
  // The whole path in one call: the browser gets the sign-in address, its redirect brings back the
  // code, the code is exchanged for tokens, and these are saved.
  auto session = OAuthSession::sign_in(config, store, oauth.browser());
  ASSERT_TRUE(session) << session.error().full();
  auto saved = store->saved();
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->refresh, "refresh-1");
  EXPECT_EQ(saved->access, oauth.access_token());
  // The access token lasts about an hour; ten seconds are allowed for a slow run.
  EXPECT_GE(saved->exp, unix_now() + 3590);
  EXPECT_EQ(oauth.token_calls(), 1);

  // A warm token asks neither the keyring nor the service.
  const int reads = store->reads;
  auto token = (*session)->token();
  ASSERT_TRUE(token) << token.error().error.full();
  EXPECT_EQ(*token, oauth.access_token());
  EXPECT_EQ(store->reads, reads);
  EXPECT_EQ(oauth.token_calls(), 1);

  // The browser saw the success page; the PKCE check passed.
  ASSERT_EQ(oauth.pages().size(), 1u);
  EXPECT_NE(oauth.pages()[0].find("Welcome to Tolvane."), std::string::npos);
  // Nothing of it reached the data folder but the lock file.
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) EXPECT_EQ(e.path().filename(), "secrets.lock");
}

TEST_F(SessionTest, FailedOrCancelledSignInsStoreNothing) {
  // The service sends the browser back with this error in place of a code.
  oauth.authorize_error = "access_denied";
  auto denied = OAuthSession::sign_in(config, store, oauth.browser());
  ASSERT_FALSE(denied);
  EXPECT_EQ(denied.error().full(), "sign-in was cancelled: access_denied");

  // Without a service address the sign-in fails with advice on what to set.
  auto nowhere = OAuthSession::sign_in(OAuthConfig{"", "c"}, store, oauth.browser());
  ASSERT_FALSE(nowhere);
  EXPECT_EQ(nowhere.error().full(), "no account service is configured; set TOLVANE_CLERK_URL to its address");

  // Cancelled while the browser still has the page.
  oauth.authorize_error.reset();
  std::stop_source stop;
  // sign_in() blocks until the browser comes back, so it needs its own thread if the test is to
  // stop it.
  auto waiting = std::async(std::launch::async, [&] {
    return OAuthSession::sign_in(config, store, oauth.remembering_browser(), stop.get_token());
  });
  while (oauth.urls().empty()) std::this_thread::yield();
  // The loop above waits until the browser has been given its address, so the stop falls in the
  // middle of the sign-in and not before it.
  stop.request_stop();
  auto cancelled = waiting.get();
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().full(), "sign-in was cancelled");
  EXPECT_EQ(store->value(SESSION_ENTRY), std::nullopt);
  // None of the three attempts got as far as exchanging a code.
  EXPECT_EQ(oauth.token_calls(), 0);
}

TEST_F(SessionTest, RefreshesAnAccessTokenAboutToExpire) {
  // With 59 seconds left the token already counts as used up, so it is replaced before a request
  // could fail on it.
  store_session("r0", "old", 59);
  OAuthSession session(config, store);
  auto token = session.token();
  ASSERT_TRUE(token) << token.error().error.full();
  EXPECT_EQ(*token, oauth.access_token());
  EXPECT_EQ(oauth.token_calls(), 1);
  EXPECT_EQ(store->saved()->refresh, "refresh-1");
  EXPECT_EQ(oauth.token_bodies(),
            std::vector<std::string>{"grant_type=refresh_token&refresh_token=r0&client_id=test-client"});

  // One that lasts is served from the store without a call.
  OAuthSession later(config, store);
  EXPECT_EQ(later.token(), *token);
  EXPECT_EQ(oauth.token_calls(), 1);
}

TEST_F(SessionTest, ABareRefreshTokenAndRepliesWithoutRefreshOrLifetime) {
  oauth.issue("bare");
  ASSERT_TRUE(store->set(SESSION_ENTRY, "bare"));
  // The reply will hold no new refresh token and, with the next line, no lifetime either, so the
  // session has to fill in both itself.
  oauth.rotate = false;
  oauth.expires_in.reset();
  OAuthSession session(config, store);
  auto token = session.token();
  ASSERT_TRUE(token) << token.error().error.full();
  auto saved = store->saved();
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->refresh, "bare");  // kept: the reply had none
  EXPECT_EQ(saved->access, *token);
  // The lifetime came from the token's own "exp" (an hour).
  EXPECT_NEAR(static_cast<double>(saved->exp), static_cast<double>(unix_now() + 3600), 5);
  EXPECT_TRUE(store->value(SESSION_ENTRY)->starts_with("{\"refresh\":\"bare\""));
}

TEST_F(SessionTest, CallersQueuedBehindARefreshGetItsToken) {
  store_session("r0", "first", 3600);
  OAuthSession session(config, store);
  // Loads the stored token into the session; an hour is left, so the service isn't asked.
  ASSERT_EQ(session.token(), "first");
  // The argument is the token that the caller saw refused. If it is still the current one, the
  // service is asked; if not, someone has renewed it already and the current token is the answer.
  auto renewed = session.refresh("first");
  ASSERT_TRUE(renewed);
  EXPECT_EQ(oauth.token_calls(), 1);
  // Others that were refused "first" as well get the new token, no call.
  EXPECT_EQ(session.refresh("first"), *renewed);
  EXPECT_EQ(oauth.token_calls(), 1);
  // A refusal of the new token refreshes again.
  auto again = session.refresh(*renewed);
  ASSERT_TRUE(again);
  EXPECT_NE(*again, *renewed);
  EXPECT_EQ(oauth.token_calls(), 2);
}

TEST_F(SessionTest, ARefusedRefreshEndsTheSignIn) {
  // Expired at once, so token() has to refresh.
  store_session("spent", "old", 0);
  // Issuing another refresh token makes the service treat "spent" as already used, as when a
  // different process had rotated it.
  oauth.issue("rotated-elsewhere");
  OAuthSession session(config, store);
  auto token = session.token();
  ASSERT_FALSE(token);
  EXPECT_TRUE(token.error().ended);
  EXPECT_EQ(token.error().error.full(),
            "not signed in: the sign-in ended; sign in again: sign-in failed: Refresh token was already used");
  // A refused grant can't work again, so the entry is deleted. The next call then finds no session
  // and gives the plain request to sign in.
  EXPECT_EQ(store->value(SESSION_ENTRY), std::nullopt);
  auto next = session.token();
  ASSERT_FALSE(next);
  EXPECT_TRUE(next.error().ended);
  EXPECT_EQ(next.error().error.full(), "sign in to Tolvane");
}

TEST_F(SessionTest, AnUnreachableServiceOrLockKeepsTheSession) {
  store_session("r0", "old", 0);
  // Kept as text, to show that a failed refresh leaves the entry exactly as it was.
  const std::string stored = *store->value(SESSION_ENTRY);
  OAuthSession offline(OAuthConfig{"http://127.0.0.1:1", "c"}, store);
  auto token = offline.token();
  ASSERT_FALSE(token);
  // Failing to reach the service doesn't prove that the sign-in is over, so the user isn't asked
  // to sign in again.
  EXPECT_FALSE(token.error().ended);
  EXPECT_TRUE(token.error().error.full().starts_with("couldn't reach the sign-in service")) << token.error().error.full();
  EXPECT_EQ(store->value(SESSION_ENTRY), stored);

  // A regular file in the place of a parent folder means "file/sub" can't be created. Locking then
  // fails, while the stored value can still be read.
  std::ofstream(dir.path() / "file") << "x";
  auto locked_store = std::make_shared<TestStore>(dir.path() / "file" / "sub");
  ASSERT_TRUE(locked_store->set(SESSION_ENTRY, stored));
  OAuthSession unlockable(config, locked_store);
  auto locked = unlockable.token();
  ASSERT_FALSE(locked);
  EXPECT_FALSE(locked.error().ended);
  EXPECT_TRUE(locked.error().error.full().starts_with("couldn't lock the sign-in: ")) << locked.error().error.full();
  // Without the lock no refresh is tried: another process might be spending the same refresh
  // token.
  EXPECT_EQ(oauth.token_calls(), 0);
}

TEST_F(SessionTest, NewTokensTheKeyringRefusedAreKeptAndWrittenLater) {
  store_session("r0", "old", 0);
  OAuthSession session(config, store);
  // Set only after store_session(), which has to write.
  store->refuse_writes = true;
  auto token = session.token();
  ASSERT_TRUE(token) << token.error().error.full();
  // The caller gets a working token although the store still has the old pair, so for now only the
  // session knows the new refresh token.
  EXPECT_EQ(store->saved()->refresh, "r0");
  // The spent "r0" is not used again: the next refresh sends the new one.
  auto again = session.refresh(*token);
  ASSERT_TRUE(again) << again.error().error.full();
  EXPECT_EQ(oauth.token_calls(), 2);
  store->refuse_writes = false;
  // token() has a valid token in memory, yet it makes up for the missed write, and the store jumps
  // from "r0" straight to the latest pair.
  EXPECT_EQ(session.token(), *again);
  EXPECT_EQ(store->saved()->refresh, "refresh-2");
  EXPECT_EQ(store->saved()->access, *again);
}

// The free sign_out() takes no config, so the service's address has to come from the environment,
// while the member function called at the end uses the session's own.
TEST_F(SessionTest, SignOutRevokesAndForgets) {
  ::setenv("TOLVANE_CLERK_URL", oauth.base().c_str(), 1);
  store_session("r0", "a", 3600);
  ASSERT_TRUE(store->set(DEV_TOKEN_ENTRY, "dev"));
  ASSERT_TRUE(sign_out(store));
  // The refresh token is the one revoked, not the access token.
  EXPECT_EQ(oauth.revoked(), std::vector<std::string>{"r0"});
  EXPECT_EQ(store->value(SESSION_ENTRY), std::nullopt);
  EXPECT_EQ(store->value(DEV_TOKEN_ENTRY), std::nullopt);

  // With nothing stored it still succeeds, and deletes the developer token.
  ASSERT_TRUE(store->set(DEV_TOKEN_ENTRY, "dev"));
  ASSERT_TRUE(sign_out(store));
  EXPECT_EQ(store->value(DEV_TOKEN_ENTRY), std::nullopt);
  // The count stays at one because no session was left to revoke.
  EXPECT_EQ(oauth.revoked().size(), 1u);

  // A refused revocation is reported, and the entry is gone all the same.
  store_session("r1", "a", 3600);
  // The local sign-out mustn't depend on the service's answer: the caller learns of the failure,
  // but the session is gone from this machine.
  oauth.revoke_status = 500;
  OAuthSession session(config, store);
  auto out = session.sign_out();
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().full(), "couldn't revoke the sign-in (HTTP 500)");
  EXPECT_EQ(store->value(SESSION_ENTRY), std::nullopt);
  ::unsetenv("TOLVANE_CLERK_URL");
}

TEST_F(SessionTest, TheSavedTokenSource) {
  ::setenv("TOLVANE_CLERK_URL", oauth.base().c_str(), 1);
  ::unsetenv("TOLVANE_API_TOKEN");
  // With neither a token nor a session there is no source at all, so callers have to check for
  // null.
  EXPECT_EQ(saved(store), nullptr);

  store_session("r0", "stored-access", 3600);
  auto session = saved(store);
  ASSERT_NE(dynamic_cast<OAuthSession*>(session.get()), nullptr);
  EXPECT_EQ(session->token(), "stored-access");

  // A developer token comes before the session, the environment's first.
  ASSERT_TRUE(store->set(DEV_TOKEN_ENTRY, " dev-token "));
  // Blanks around a developer token are dropped, here and in the environment's value below.
  EXPECT_EQ(saved(store)->token(), "dev-token");
  ::setenv("TOLVANE_API_TOKEN", "  fixed\t", 1);
  auto fixed = saved(store);
  EXPECT_EQ(fixed->token(), "fixed");
  // A fixed token has nothing to renew it with, so a refusal ends it at once.
  auto refused = fixed->refresh("fixed");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().ended);
  EXPECT_EQ(refused.error().error.full(), "the token was rejected");
  ::setenv("TOLVANE_API_TOKEN", "   ", 1);
  // A blank variable counts as unset, and the stored developer token is used again.
  EXPECT_EQ(saved(store)->token(), "dev-token");
  ::unsetenv("TOLVANE_API_TOKEN");
  ::unsetenv("TOLVANE_CLERK_URL");
}

// Two processes share the keyring and the lock file; each has its own
// session and cache. Both were refused the same token: one refresh only.
TEST(SessionKeyring, TwoProcessesRefreshOnce) {
  // This test uses real keyring stores, and the service name set next gives it entries of its own.
  test::shared_keyring();
  ::setenv("TOLVANE_KEYCHAIN_SERVICE", "tolvane-two-processes", 1);
  test::TempFolder dir;
  FakeOAuth oauth;
  OAuthConfig config{oauth.base(), "c"};
  // Both stores use the same folder, so they contend for one lock file as two processes would.
  auto first_store = std::make_shared<secrets::KeyringStore>(dir.path());
  auto second_store = std::make_shared<secrets::KeyringStore>(dir.path());
  oauth.issue("r0");
  // An hour is left, so only the explicit refresh() calls below can reach the service.
  ASSERT_TRUE(first_store->set(SESSION_ENTRY, Saved{"r0", "refused", unix_now() + 3600}.to_json()));

  OAuthSession window(config, first_store), command(config, second_store);
  // Both caches must hold the refused token before the race starts, or one session might simply
  // load the new one.
  ASSERT_EQ(window.token(), "refused");
  ASSERT_EQ(command.token(), "refused");
  // Either may win the lock. The winner asks the service and saves the result; the other then
  // finds a token in the keyring that isn't "refused" and returns that, so the outcome doesn't
  // depend on the order.
  auto a = std::async(std::launch::async, [&] { return window.refresh("refused"); });
  auto b = std::async(std::launch::async, [&] { return command.refresh("refused"); });
  auto ta = a.get(), tb = b.get();
  ASSERT_TRUE(ta) << ta.error().error.full();
  ASSERT_TRUE(tb) << tb.error().error.full();
  EXPECT_EQ(*ta, *tb);
  EXPECT_EQ(oauth.token_calls(), 1);
  // The first star opens the result, the second the optional entry inside it.
  EXPECT_EQ(Saved::parse(**first_store->get(SESSION_ENTRY)).refresh, "refresh-1");
  ::unsetenv("TOLVANE_KEYCHAIN_SERVICE");
}

}  // namespace
}  // namespace tolvane::auth
