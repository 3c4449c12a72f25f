/*
 * Checks the sign-in protocol from its smallest parts up: base64url and percent coding, the PKCE
 * values, the settings read from the environment, and the request to the token endpoint. The
 * coding tests are pure, the settings test changes process-wide variables and clears them, and the
 * token tests each talk to a local address. A failed token request holds one of several error
 * types: InvalidGrant marks a refused grant, and error_of() gives the text whichever type it is.
 */
#include "core/auth/oauth.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <set>

#include "core/auth/loopback.h"
#include "tests/support/fake_http.h"

namespace tolvane::auth {
namespace {

TEST(OAuthEncoding, Base64UrlAndChallenge) {
  auto bytes = [](std::string_view s) {
    return std::vector<std::uint8_t>(s.begin(), s.end());
  };
  EXPECT_EQ(base64url(bytes("")), "");
  EXPECT_EQ(base64url(bytes("f")), "Zg");
  EXPECT_EQ(base64url(bytes("fo")), "Zm8");
  EXPECT_EQ(base64url(bytes("foo")), "Zm9v");
  // Covers both characters that differ from plain base64. The bits 11111011 11111111 split into
  // 62, 63 and, padded with two zero bits, 60, which are "-", "_" and "8".
  EXPECT_EQ(base64url(std::vector<std::uint8_t>{0xfb, 0xff}), "-_8");
  // SHA-256 of "abc" is ba7816bf…f20015ad.
  EXPECT_EQ(challenge("abc"), "ungWv48Bz-pBQUDeXa4iI7ADYaOWF3qctBD_YfIAFa0");
}

TEST(OAuthEncoding, PkceValuesAreFreshAndUrlSafe) {
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    Pkce p = Pkce::make();
    // Unpadded base64url carries 6 bits a character, so 32 bytes (256 bits) need 43 characters and
    // 16 bytes (128 bits) need 22.
    EXPECT_EQ(p.verifier.size(), 43u);
    EXPECT_EQ(p.state.size(), 22u);
    EXPECT_EQ(p.challenge, challenge(p.verifier));
    // The cast matters because isalnum() is undefined for negative char values.
    for (char c : p.verifier + p.state) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_');
    // insert() reports false for a verifier that was seen before.
    EXPECT_TRUE(seen.insert(p.verifier).second);
  }
}

TEST(OAuthEncoding, PercentCodingAndQueries) {
  // A space becomes "%20" here, never "+", although decode() accepts both.
  EXPECT_EQ(encode("a b/c:d~e.f_g-h"), "a%20b%2Fc%3Ad~e.f_g-h");
  EXPECT_EQ(encode("é"), "%C3%A9");
  EXPECT_EQ(form({{"a b", "1&2"}, {"c", ""}}), "a%20b=1%262&c=");

  struct Case {
    const char* text;
    const char* decoded;
  };
  // Broken escapes stay as they were written, and a byte that isn't valid UTF-8 becomes the
  // replacement character U+FFFD.
  const Case cases[] = {
      {"a+b", "a b"}, {"a%2Bb", "a+b"}, {"100%", "100%"}, {"%zz", "%zz"}, {"%4", "%4"}, {"%C3%A9", "é"},
      {"%FF", "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode(c.text), c.decoded) << c.text;

  EXPECT_EQ(query_param("code=a%2Bb&state=s", "code"), "a+b");
  // A name without "=" is present with an empty value, unlike an absent one, which gives nullopt.
  EXPECT_EQ(query_param("flag&x=1", "flag"), "");
  EXPECT_EQ(query_param("x=1&x=2", "x"), "1");
  // Names are decoded before they are compared: "%61" is "a".
  EXPECT_EQ(query_param("st%61te=q", "state"), "q");
  EXPECT_EQ(query_param("", "code"), std::nullopt);
}

TEST(OAuthConfig, FromTheEnvironmentOnly) {
  ::setenv("TOLVANE_CLERK_URL", "https://sign-in.example///", 1);
  ::unsetenv("TOLVANE_OAUTH_CLIENT_ID");
  OAuthConfig c = OAuthConfig::from_env();
  EXPECT_EQ(c.base, "https://sign-in.example");
  EXPECT_EQ(c.client_id, BUILT_IN_CLIENT_ID);
  EXPECT_EQ(BUILT_IN_CLIENT_ID.size(), 16u);

  // The verifier "v" has no place in the expected URL; only the challenge goes through the
  // browser.
  Pkce p{"v", "CH", "ST"};
  EXPECT_EQ(authorize_url(c, p, "http://127.0.0.1:4321/callback"),
            "https://sign-in.example/oauth/authorize?response_type=code&client_id=" + std::string(BUILT_IN_CLIENT_ID) +
                "&redirect_uri=http%3A%2F%2F127.0.0.1%3A4321%2Fcallback&scope=openid%20profile%20email%20offline_"
                "access&state=ST&code_challenge=CH&code_challenge_method=S256");

  ::setenv("TOLVANE_CLERK_URL", "   ", 1);
  ::setenv("TOLVANE_OAUTH_CLIENT_ID", " mine ", 1);
  c = OAuthConfig::from_env();
  EXPECT_EQ(c.base, "");
  // Blanks alone make the address count as unset, but the client id is taken as it stands, blanks
  // included.
  EXPECT_EQ(c.client_id, " mine ");
  ::unsetenv("TOLVANE_CLERK_URL");
  ::unsetenv("TOLVANE_OAUTH_CLIENT_ID");
}

// The token endpoint's answers, from a fake service on 127.0.0.1.
TEST(TokenRequest, AnswersBecomeTokensOrErrors) {
  struct Case {
    int status;
    const char* body;
    const char* tokens_or_error;  // "access|refresh|expires" or the error
    bool invalid_grant;
  };
  // The error description is preferred over the error code, and the bare status is used when the
  // body has neither. Only a 400 with "invalid_grant" counts as InvalidGrant; the same code with a
  // 401 doesn't. In the row without access_token, column 13 is the closing brace, where the object
  // ends with the field still missing.
  const Case cases[] = {
      {200, R"({"access_token":"at","refresh_token":"rt","expires_in":60,"id_token":"x"})", "at|rt|60", false},
      {200, R"({"access_token":"at"})", "at|-|-", false},
      {200, R"({"token":"x"})", "unreadable reply from the sign-in service: missing field `access_token` at line 1 column 13",
       false},
      {400, R"({"error":"invalid_grant","error_description":"Refresh token revoked"})",
       "sign-in failed: Refresh token revoked", true},
      {400, R"({"error":"invalid_client"})", "sign-in failed: invalid_client", false},
      {401, R"({"error":"invalid_grant"})", "sign-in failed: invalid_grant", false},
      {500, "<html>oops</html>", "sign-in failed: HTTP 500", false},
  };
  for (const auto& c : cases) {
    test_support::FakeHttp fake;
    std::string sent;
    fake.server().Post("/oauth/token", [&](const httplib::Request& req, httplib::Response& res) {
      sent = req.body;
      res.status = c.status;
      res.set_content(c.body, "application/json");
    });
    fake.start();
    OAuthConfig config{fake.base(), "client"};
    // The body holds just the fields passed in. The client id in `config` isn't added, so a caller
    // that needs it must pass it as a field.
    auto got = token_request(config, {{"grant_type", "refresh_token"}, {"refresh_token", "r t"}});
    std::string text;
    if (got) {
      text = got->access_token + "|" + got->refresh_token.value_or("-") + "|" +
             (got->expires_in ? std::to_string(*got->expires_in) : "-");
    } else {
      text = error_of(got.error()).full();
      EXPECT_EQ(std::holds_alternative<InvalidGrant>(got.error()), c.invalid_grant) << c.body;
    }
    EXPECT_EQ(text, c.tokens_or_error) << c.body;
    auto seen = fake.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(sent, "grant_type=refresh_token&refresh_token=r%20t");
    EXPECT_EQ(seen[0].header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(seen[0].header("Accept"), "application/json");
    EXPECT_EQ(seen[0].header("User-Agent"), "tolvane/0.4.2");
  }
}

TEST(TokenRequest, AnOversizedReplySaysSo) {
  // Well-formed JSON, so size is its only fault: the text around the 10 MiB of "a" puts it 19
  // bytes over.
  const std::string huge = R"({"access_token":")" + std::string(10 * 1024 * 1024, 'a') + R"("})";
  test_support::FakeHttp fake;
  fake.server().Post("/oauth/token", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(huge, "application/json");
  });
  fake.start();
  auto got = token_request(OAuthConfig{fake.base(), "client"}, {{"grant_type", "refresh_token"}});
  ASSERT_FALSE(got);
  // An unreadable reply says nothing about the grant, so it mustn't look like a refused one.
  EXPECT_FALSE(std::holds_alternative<InvalidGrant>(got.error()));
  EXPECT_EQ(error_of(got.error()).full(), "unreadable reply from the sign-in service: the reply is larger than 10 MiB");
}

TEST(TokenRequest, AnUnreachableServiceSaysSo) {
  // A port that was free a moment ago: nothing listens there.
  auto loop = Loopback::bind();
  ASSERT_TRUE(loop);
  // Read before the listener is replaced. The second bind runs while the first still holds its
  // port, so it gets a different one.
  const std::string base = "http://127.0.0.1:" + std::to_string(loop->port());
  *loop = std::move(*Loopback::bind());
  OAuthConfig config{base, "client"};
  auto got = token_request(config, {{"grant_type", "refresh_token"}, {"refresh_token", "secret-refresh"}});
  ASSERT_FALSE(got);
  const std::string text = error_of(got.error()).full();
  EXPECT_TRUE(text.starts_with("couldn't reach the sign-in service: ")) << text;
  // The form fields hold the refresh token and mustn't show up in the error text.
  EXPECT_EQ(text.find("secret-refresh"), std::string::npos);
}

}  // namespace
}  // namespace tolvane::auth
