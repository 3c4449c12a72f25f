#pragma once
// The browser sign-in's protocol pieces: the sign-in service's settings,
// the PKCE values of one attempt, URL and form encoding, and the token
// endpoint (code exchange, refresh) with its form POST.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/error.h"

namespace tolvane::auth {

struct OAuthConfig {
  // Without a trailing "/"; empty while `TOLVANE_CLERK_URL` is unset, since
  // there is no built-in sign-in service.
  std::string base;
  std::string client_id;

  // `TOLVANE_CLERK_URL` and `TOLVANE_OAUTH_CLIENT_ID` (taken as set, not
  // trimmed), else the built-in public client id.
  static OAuthConfig from_env();
};

// The public client id of the program's registration with the sign-in
// service; a configuration value, not a secret.
inline constexpr std::string_view BUILT_IN_CLIENT_ID = "tlvn7q2x9d4k8m3p";

// `len` bytes from the kernel's random source; a failure there stops the
// program.
std::vector<std::uint8_t> random_bytes(std::size_t len);

struct Pkce {
  std::string verifier;   // base64url of 32 random bytes (43 characters)
  std::string challenge;  // base64url of the verifier's SHA-256
  std::string state;      // base64url of 16 random bytes (22 characters)

  static Pkce make();
};

// RFC 4648 base64 with "-" and "_", without "=".
std::string base64url(std::span<const std::uint8_t> bytes);
std::string challenge(std::string_view verifier);

// Percent-encodes every byte but A-Z, a-z, 0-9 and "-._~".
std::string encode(std::string_view text);
// "+" is a blank, "%XX" a byte, any other "%" stays; invalid UTF-8 becomes
// U+FFFD.
std::string decode(std::string_view text);

using FormPairs = std::vector<std::pair<std::string, std::string>>;
// "key=value&…" with both encoded, in the given order.
std::string form(const FormPairs& pairs);
// The decoded value of the first piece of `query` whose decoded key is
// `name`.
std::optional<std::string> query_param(std::string_view query, std::string_view name);

// "{base}/oauth/authorize?…" for one attempt.
std::string authorize_url(const OAuthConfig& config, const Pkce& pkce, std::string_view redirect_uri);

// What the token endpoint answers.
struct Tokens {
  std::string access_token;
  std::optional<std::string> refresh_token;
  std::optional<std::uint64_t> expires_in;
};
Result<Tokens> parse_tokens(std::string_view body);

// The service no longer accepts the grant (a spent or revoked refresh
// token, a used code); shown as "sign-in failed: {}".
struct InvalidGrant {
  std::string message;
  Error error() const { return Error("sign-in failed: " + message); }
};

using TokenFailure = std::variant<Error, InvalidGrant>;
Error error_of(const TokenFailure& failure);

struct FormAnswer {
  std::uint16_t status = 0;
  std::string body;      // empty when it was past the cap
  bool over_cap = false;
};
// POSTs a form (30 s for the whole call, body at most 10 MiB, an error
// status is an answer). Transport failures read "couldn't reach the
// sign-in service: …".
Result<FormAnswer> post_form(std::string_view url, std::string_view body);

// POSTs the pairs to "{base}/oauth/token".
std::expected<Tokens, TokenFailure> token_request(const OAuthConfig& config, const FormPairs& pairs);

}  // namespace tolvane::auth
