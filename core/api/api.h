#pragma once
// The client of the program's own HTTP API: joins the base URL with a path,
// sends the signed-in user's bearer token, retries once with a refreshed
// token after a 401, and turns every failure into an `ApiError`.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/api/error.h"
#include "core/auth/token_source.h"
#include "core/json.h"

namespace tolvane::api {

enum class Method : std::uint8_t { Get, Post, Delete };

struct MeUser {
  std::string id;
  std::optional<std::string> email;
  bool operator==(const MeUser&) const = default;
};

// The reply of "/v1/me".
struct Me {
  MeUser user;
  bool operator==(const Me&) const = default;
};
Result<Me> read_me(const json::Value& value);

// A 2xx answer read whole.
struct Answer {
  std::uint16_t status = 0;
  std::string body;
};

class Api {
 public:
  // `base` loses every trailing "/"; empty means no server is configured,
  // and every call then fails with `Unavailable`. No I/O.
  Api(std::string base, auth::SharedTokenSource tokens);

  const std::string& base() const { return base_; }
  const auth::SharedTokenSource& tokens() const { return tokens_; }

  // Sends `method` to base + `path` (query included); GET and DELETE carry
  // no body, POST the compact JSON of `body` or "{}". A 2xx answer's body
  // is read whole (at most 10 MiB).
  ApiResult<Answer> send(Method method, std::string_view path, const std::optional<json::Ordered>& body,
                         std::stop_token stop = {}) const;
  // Without a body (an overload rather than a default, so that this header
  // needs the JSON value's type named only).
  ApiResult<Answer> send(Method method, std::string_view path) const;
  // The same, handing a 2xx answer's body to `on_bytes` as it arrives (a
  // stream of server-sent events, say); returning false ends it.
  ApiResult<std::uint16_t> stream(Method method, std::string_view path, const std::optional<json::Ordered>& body,
                                  const std::function<bool(std::string_view)>& on_bytes,
                                  std::stop_token stop = {}) const;
  // The answer's body as JSON; an empty or blank body is null.
  ApiResult<json::Value> json(Method method, std::string_view path, const std::optional<json::Ordered>& body,
                              std::stop_token stop = {}) const;
  ApiResult<json::Value> json(Method method, std::string_view path) const;
  // GET "/v1/me".
  ApiResult<Me> me(std::stop_token stop = {}) const;

 private:
  std::string base_;
  auth::SharedTokenSource tokens_;
};

// `TOLVANE_API_URL` and `TOLVANE_CONVEX_URL` without trailing "/"; empty
// when unset (there is no built-in server).
std::string base_url();
std::string convex_url();

}  // namespace tolvane::api
