/*
 * Runs the account API client against a local fake HTTP server and checks both the requests it
 * sends and the errors it returns. The fixture joins a scripted token source to the fake: a test
 * sets the token state, registers handlers through serve() or by hand, starts the server and then
 * calls a fresh client. In serve() the bearer token picks the answer, "t1" being refused and
 * others getting the test's body, so a test that wants no refresh begins with "t9". The last test
 * uses no fake at all and changes an environment variable, which it clears again.
 */
#include "core/api/api.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>

#include "core/json_tree.h"
#include "tests/support/fake_http.h"

namespace tolvane::api {
namespace {

using Kind = ApiError::Kind;

// A token source that hands out scripted tokens and records refreshes.
class Tokens final : public auth::TokenSource {
 public:
  // serve() refuses "t1", so an unchanged source takes a call through one refresh to "t2".
  std::string current = "t1";
  // When empty, refresh() fails, after noting the rejected token in `refused`.
  std::optional<std::string> renewed = "t2";
  // Wins over `current` in token(); refresh() doesn't look at it.
  std::optional<auth::TokenError> failure;
  std::vector<std::string> refused;

  auth::TokenResult<std::string> token() override {
    if (failure) return std::unexpected(*failure);
    return current;
  }
  auth::TokenResult<std::string> refresh(std::string_view rejected) override {
    refused.emplace_back(rejected);
    if (!renewed) return std::unexpected(auth::TokenError{Error("the token was rejected"), true});
    current = *renewed;
    return current;
  }
};

struct ApiTest : ::testing::Test {
  test_support::FakeHttp fake;
  std::shared_ptr<Tokens> tokens = std::make_shared<Tokens>();
  // Handlers run on the server's threads. A body is stored before its reply goes out, so it is in
  // place once the client's call returns.
  std::mutex mutex;
  std::vector<std::string> bodies;  // as the handlers got them
  // Answers by bearer token: "t1" 401, anything else 200 with `body`.
  void serve(const std::string& body, int refused_status = 401) {
    // Captured by copy because the handler runs long after serve() has returned and its parameters
    // are gone.
    auto handler = [=, this](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard lock(mutex);
        bodies.push_back(req.body);
      }
      if (req.get_header_value("Authorization") == "Bearer t1") {
        res.status = refused_status;
        res.set_content(R"({"error":{"message":"Token expired"}})", "application/json");
        return;
      }
      res.set_content(body, "application/json");
    };
    fake.server().Get("/v1/me", handler);
    fake.server().Delete("/v1/account", handler);
    fake.server().Post("/v1/feedback", handler);
    fake.start();
  }
  // The extra slashes make the fixture's tests depend on the client trimming them: the target must
  // still come out as "/v1/me".
  Api api() { return Api(fake.base() + "//", tokens); }
};

TEST_F(ApiTest, A401IsRetriedOnceWithARefreshedToken) {
  serve(R"({"user":{"id":"user_1","email":"a@example.org"},"plan":"free"})");
  auto me = api().me();
  ASSERT_TRUE(me) << me.error().message();
  EXPECT_EQ(*me, (Me{MeUser{"user_1", "a@example.org"}}));
  EXPECT_EQ(tokens->refused, std::vector<std::string>{"t1"});
  auto seen = fake.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].target, "/v1/me");
  EXPECT_EQ(seen[1].header("Authorization"), "Bearer t2");
  EXPECT_EQ(seen[1].header("User-Agent"), "tolvane/0.4.2");
  EXPECT_EQ(seen[1].header("Content-Type"), "");
}

TEST_F(ApiTest, ARefusedRefreshGivesTheServersSignInError) {
  serve("{}");
  // With no new token to try, the error must carry the message of the 401 reply, not the token
  // source's own, and no second request may follow.
  tokens->renewed.reset();
  auto me = api().me();
  ASSERT_FALSE(me);
  EXPECT_EQ(me.error(), ApiError(Kind::SignIn, "Token expired"));
  EXPECT_EQ(fake.count(), 1u);
}

TEST_F(ApiTest, BodiesMethodsAndReplies) {
  serve("");
  // Avoids the 401 branch, so each call makes one request and the indexes into `bodies` and `seen`
  // match the calls.
  tokens->current = "t9";
  // An empty body is null; POST carries JSON, DELETE none.
  auto null = api().json(Method::Post, "/v1/feedback", json::Ordered{{"rating", 1}});
  ASSERT_TRUE(null) << null.error().message();
  EXPECT_TRUE(null->is_null());
  auto deleted = api().send(Method::Delete, "/v1/account");
  ASSERT_TRUE(deleted);
  auto seen = fake.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(bodies[0], R"({"rating":1})");
  EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
  EXPECT_EQ(seen[1].method, "DELETE");
  EXPECT_EQ(bodies[1], "");

  auto empty_post = api().send(Method::Post, "/v1/feedback");
  ASSERT_TRUE(empty_post);
  // A POST without a body still sends an empty JSON object.
  EXPECT_EQ(bodies[2], "{}");
}

TEST_F(ApiTest, UnreadableRepliesAreUnavailable) {
  // Valid JSON of the wrong shape: `id` is missing and `email` is null, and the report names `id`.
  serve(R"({"user":{"email":null}})");
  tokens->current = "t9";
  auto me = api().me();
  ASSERT_FALSE(me);
  EXPECT_EQ(me.error().kind(), Kind::Unavailable);
  EXPECT_TRUE(me.error().message().starts_with("Unreadable account details: missing field `id`")) << me.error().message();
}

TEST_F(ApiTest, NotJsonIsUnavailable) {
  serve("<html>");
  tokens->current = "t9";
  auto doc = api().json(Method::Get, "/v1/me");
  ASSERT_FALSE(doc);
  EXPECT_EQ(doc.error(), ApiError(Kind::Unavailable, "Unreadable reply from Tolvane's servers."));
}

TEST_F(ApiTest, ErrorStatusesAndTheRetryAfterHeader) {
  // A handler of its own, since serve() can't set headers. It ignores the bearer token and must be
  // registered before start().
  fake.server().Get("/v1/me", [](const httplib::Request&, httplib::Response& res) {
    res.status = 429;
    res.set_header("Retry-After", "+5");
  });
  fake.start();
  auto me = api().me();
  ASSERT_FALSE(me);
  EXPECT_EQ(me.error(), ApiError(Kind::Wait, "Too many requests; try again in a moment.", 5));
}

TEST_F(ApiTest, TokenSourceFailures) {
  serve("{}");
  // Nobody signed in any more: sign in; the sign-in service or the keyring
  // out of reach: the session stands and reading goes on.
  tokens->failure = auth::TokenError{Error("sign in to Tolvane"), true};
  EXPECT_EQ(api().me().error(), ApiError(Kind::SignIn, "sign in to Tolvane"));
  tokens->failure = auth::TokenError{Error("Couldn't connect").context("couldn't reach the sign-in service"), false};
  EXPECT_EQ(api().me().error(), ApiError(Kind::Unavailable, "couldn't reach the sign-in service: Couldn't connect"));
  // Without a token nothing may be sent.
  EXPECT_EQ(fake.count(), 0u);
}

TEST(Api, WithoutServerOrConnection) {
  auto tokens = std::make_shared<Tokens>();
  auto unset = Api("", tokens).me();
  ASSERT_FALSE(unset);
  EXPECT_EQ(unset.error(),
            ApiError(Kind::Unavailable, "Tolvane's servers aren't configured; set TOLVANE_API_URL to their address"));
  auto refused = Api("http://127.0.0.1:1", tokens).me();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), Kind::Unavailable);
  // Only the prefix is compared; the rest depends on the connection failure.
  EXPECT_TRUE(refused.error().message().starts_with("Couldn't reach Tolvane's servers: ")) << refused.error().message();

  ::setenv("TOLVANE_API_URL", "http://127.0.0.1:9/", 1);
  EXPECT_EQ(base_url(), "http://127.0.0.1:9");
  ::setenv("TOLVANE_API_URL", " ", 1);
  // A value of blanks counts as not set.
  EXPECT_EQ(base_url(), "");
  ::unsetenv("TOLVANE_API_URL");
}

}  // namespace
}  // namespace tolvane::api
