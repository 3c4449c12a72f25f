/*
 * Turns a failed HTTP answer into one typed error. The message comes from the body's error object
 * when it holds one, else from the status; the kind comes from the status and the body's type
 * together, and the first matching test decides. A wait takes its seconds from the body, or else
 * from the header through parse_retry_after, and neither can exceed MAX_WAIT.
 */
#include "core/api/error.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "core/json.h"

namespace tolvane::api {

std::optional<std::uint64_t> parse_retry_after(std::string_view header) {
  const auto first = header.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return std::nullopt;
  header = header.substr(first, header.find_last_not_of(" \t\r\n") - first + 1);
  // One plus sign is dropped: "+30" gives 30, while "+" alone or "+ 30" gives nothing.
  if (!header.empty() && header.front() == '+') header.remove_prefix(1);
  if (header.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : header) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, so the sum below can't wrap. A number past 64 bits gives nothing,
    // while one that fits is clamped at the end: "100000" gives 86400.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return std::min(value, MAX_WAIT);
}

ApiError ApiError::from_response(std::uint16_t status, std::string_view body,
                                 std::optional<std::string_view> retry_after) {
  json::Value doc;
  if (auto parsed = json::parse(body)) doc = std::move(*parsed);
  const json::Value* err = doc.is_object() ? doc.find("error") : nullptr;
  auto member = [&](std::string_view key) -> const json::Value* {
    return err != nullptr && err->is_object() ? err->find(key) : nullptr;
  };

  std::string message;
  if (const json::Value* m = member("message"); m != nullptr && m->is_string()) message = m->string;
  else if (status == 401) message = "Sign in to continue.";
  else if (status == 429) message = "Too many requests; try again in a moment.";
  else if (status >= 500 && status <= 599) message = "Tolvane's servers are unavailable right now.";
  else message = fmt::format("The server answered HTTP {}.", status);

  std::string type;
  if (const json::Value* t = member("type"); t != nullptr && t->is_string()) type = t->string;

  // This test precedes the others, so a 403 whose type is "unauthenticated" becomes SignIn rather
  // than Invalid.
  if (status == 401 || type == "unauthenticated") return ApiError(Kind::SignIn, std::move(message));
  if (status == 429 || type == "rate_limited") {
    std::optional<std::uint64_t> wait;
    // A retryAfter of another JSON kind falls through to the header. The constructor clamps the
    // body's number.
    if (const json::Value* r = member("retryAfter"); r != nullptr && r->kind == json::Kind::Uint) wait = r->unsigned_;
    else if (retry_after) wait = parse_retry_after(*retry_after);
    return ApiError(Kind::Wait, std::move(message), wait);
  }
  if (status == 404) return ApiError(Kind::NotFound, std::move(message));
  if (status == 409) return ApiError(Kind::Update, std::move(message));
  if (status == 413) return ApiError(Kind::TooLarge, std::move(message));
  if (status >= 500 && status <= 599) return ApiError(Kind::Unavailable, std::move(message));
  return ApiError(Kind::Invalid, std::move(message));
}

}  // namespace tolvane::api
