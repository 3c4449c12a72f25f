#pragma once
// The typed error of the program's own HTTP API. Its text is a sentence fit
// to show a person; callers tell the kinds apart (a sign-in to renew, a
// wait, a missing thing, a server that cannot be reached).

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace tolvane::api {

// The longest wait a server may ask for; a longer one reads as this.
inline constexpr std::uint64_t MAX_WAIT = 24 * 3'600;

class ApiError {
 public:
  enum class Kind : std::uint8_t {
    SignIn,       // the server does not accept the sign-in, or nobody is signed in
    Wait,         // too many requests; `retry_after` seconds when known
    Update,       // HTTP 409
    TooLarge,     // HTTP 413
    NotFound,     // HTTP 404
    Invalid,      // any other refusal
    Unavailable,  // 5xx, unreachable, or a reply that cannot be read
  };

  ApiError(Kind kind, std::string message, std::optional<std::uint64_t> retry_after = std::nullopt)
      : kind_(kind), message_(std::move(message)), retry_after_(retry_after) {
    if (retry_after_ && *retry_after_ > MAX_WAIT) retry_after_ = MAX_WAIT;
  }

  Kind kind() const { return kind_; }
  const std::string& message() const { return message_; }
  std::optional<std::uint64_t> retry_after() const { return retry_after_; }

  // The error of an answer with an error status, from its status, body
  // ({"error": {"type", "message", "retryAfter"}}) and "retry-after" header.
  static ApiError from_response(std::uint16_t status, std::string_view body,
                                std::optional<std::string_view> retry_after);

  bool operator==(const ApiError&) const = default;

 private:
  Kind kind_;
  std::string message_;
  std::optional<std::uint64_t> retry_after_;
};

template <class T = void>
using ApiResult = std::expected<T, ApiError>;

// A "retry-after" header as whole seconds: an optional "+" and digits
// around white space, without overflow, clamped to MAX_WAIT; a date gives
// nothing.
std::optional<std::uint64_t> parse_retry_after(std::string_view header);

}  // namespace tolvane::api
