#pragma once
// Where the bearer token of the program's own services comes from: a fixed
// token from the environment, or the browser sign-in kept in the keyring.
// One source is shared by every thread that calls the API or the backend.

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "core/error.h"

namespace tolvane::auth {

// Why no token could be had. `ended` is set only when nobody is signed in
// any more (nothing stored, the refresh token refused, a fixed token
// rejected); otherwise the sign-in still stands (the sign-in service or the
// keyring could not be reached, the lock file failed) and a later call may
// succeed, so an offline start keeps its session.
struct TokenError {
  Error error;
  bool ended = false;
};

template <class T>
using TokenResult = std::expected<T, TokenError>;

class TokenSource {
 public:
  virtual ~TokenSource() = default;
  // The current bearer token.
  virtual TokenResult<std::string> token() = 0;
  // A new bearer token after the server refused `rejected`, the token the
  // caller sent. When another caller already replaced it, the newer token
  // comes back without asking the sign-in service again.
  virtual TokenResult<std::string> refresh(std::string_view rejected) = 0;
};

using SharedTokenSource = std::shared_ptr<TokenSource>;

// A fixed token (`TOLVANE_API_TOKEN`); it cannot be refreshed.
class StaticToken final : public TokenSource {
 public:
  explicit StaticToken(std::string token) : token_(std::move(token)) {}
  TokenResult<std::string> token() override { return token_; }
  TokenResult<std::string> refresh(std::string_view) override {
    return std::unexpected(TokenError{Error("the token was rejected"), true});
  }

 private:
  std::string token_;
};

}  // namespace tolvane::auth
