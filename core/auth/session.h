#pragma once
// The browser sign-in kept in the keyring ("clerk-refresh-token"): the
// OAuth session as a token source, with refresh, its guard against two
// processes refreshing at once, sign-out with revocation, and the claims of
// an access token.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/auth/oauth.h"
#include "core/auth/token_source.h"
#include "core/error.h"
#include "core/json.h"
#include "core/secrets/store.h"

namespace tolvane::auth {

inline constexpr std::string_view SESSION_ENTRY = "clerk-refresh-token";
inline constexpr std::string_view DEV_TOKEN_ENTRY = "dev-clerk-token";

// The stored session: {"refresh", "access" (when known), "exp" (seconds
// since the epoch)}. A text that is not this JSON is a bare refresh token.
struct Saved {
  std::string refresh;
  std::optional<std::string> access;
  std::uint64_t exp = 0;

  static Saved parse(std::string_view text);
  std::string to_json() const;
  bool operator==(const Saved&) const = default;
};

// The two clocks a session reads; tests set them.
struct Clocks {
  std::function<std::chrono::system_clock::time_point()> wall = [] { return std::chrono::system_clock::now(); };
  std::function<std::chrono::steady_clock::time_point()> monotonic = [] { return std::chrono::steady_clock::now(); };
};

class OAuthSession final : public TokenSource {
 public:
  OAuthSession(OAuthConfig config, std::shared_ptr<secrets::SecretStore> store, Clocks clocks = {});

  TokenResult<std::string> token() override;
  TokenResult<std::string> refresh(std::string_view rejected) override;

  // Stores the tokens of a sign-in; the access token.
  Result<std::string> keep(const Tokens& tokens);
  // Revokes the stored refresh token and forgets the session; the entry is
  // gone even when the revocation failed (whose error is then returned).
  Result<void> sign_out();

  // The browser sign-in: listens on the loopback, hands the authorize URL
  // to `open`, waits up to 300 s for the browser, exchanges the code and
  // stores the tokens. Nothing is stored when `stop` is asked first.
  static Result<std::shared_ptr<OAuthSession>> sign_in(const OAuthConfig& config,
                                                       std::shared_ptr<secrets::SecretStore> store,
                                                       const std::function<void(const std::string&)>& open,
                                                       std::stop_token stop = {});

 private:
  struct Cached {
    std::string access;
    std::chrono::steady_clock::time_point valid_until;
  };

  Result<std::optional<Saved>> stored_locked();
  std::optional<Cached> fresh_access(const Saved& saved) const;
  TokenResult<std::string> refresh_locked(std::optional<std::string_view> rejected);
  Saved saved_of(const Tokens& tokens, std::string refresh) const;
  // Writes the tokens; a failed write is returned and changes nothing.
  Result<Saved> store_tokens_locked(const Tokens& tokens);
  void retry_unsaved_locked();

  OAuthConfig config_;
  std::shared_ptr<secrets::SecretStore> store_;
  Clocks clocks_;
  // Lock order: this mutex, then the store's lock file.
  std::mutex mutex_;
  std::optional<Cached> cache_;
  // Tokens of a refresh that the keyring did not take: the old refresh
  // token is spent, so they are kept here and written again on the next
  // call rather than lost.
  std::optional<Saved> unsaved_;
};

// The signed-in user's token source: `TOLVANE_API_TOKEN` (trimmed), else a
// developer token stored under "dev-clerk-token", else the stored session,
// else nothing (not signed in).
SharedTokenSource saved(std::shared_ptr<secrets::SecretStore> store);

// Signs out whatever is stored and deletes the developer token.
Result<void> sign_out(std::shared_ptr<secrets::SecretStore> store);

// POSTs the refresh token to "{base}/oauth/token/revoke".
Result<void> revoke(const OAuthConfig& config, std::string_view refresh_token);

// Base64 in either alphabet ("+/" or "-_"), padded or not; none for a
// character outside it.
std::optional<std::string> decode_base64(std::string_view text);

// An access token's payload (not verified: it only times renewals and tells
// accounts apart), its "exp" and its "sub".
std::optional<json::Value> claims(std::string_view access_token);
std::optional<std::uint64_t> expires_at(std::string_view access_token);
std::optional<std::string> subject(std::string_view access_token);

}  // namespace tolvane::auth
