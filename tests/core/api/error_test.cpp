/*
 * Checks how a status, a reply body and a Retry-After value turn into an ApiError, with one table
 * of answers run through from_response(). Each row gives the three inputs and then the expected
 * kind, message and wait in seconds.
 */
#include "core/api/error.h"

#include <gtest/gtest.h>

namespace tolvane::api {
namespace {

using Kind = ApiError::Kind;

TEST(ApiError, KindMessageAndWaitFromTheAnswer) {
  struct Case {
    std::uint16_t status;
    const char* body;
    // The raw Retry-After value; empty when the reply had none.
    std::optional<std::string_view> header;
    Kind kind;
    const char* message;
    std::optional<std::uint64_t> retry_after;
  };
  // The body's type can overrule the status: a 400 with "unauthenticated" is SignIn. Its
  // retryAfter beats the header, 30 over 10, but an unusable -1 falls back to the header's 7. A
  // date, or a number beyond 64 bits, gives no wait. The server's message is used only if it is a
  // string, so 42 and "flat" lead to a default, and that default can follow the status even when
  // the type set the kind: the "rate_limited" row expects "HTTP 400".
  const Case cases[] = {
      {401, "", {}, Kind::SignIn, "Sign in to continue.", {}},
      {400, R"({"error":{"type":"unauthenticated","message":"Token expired"}})", {}, Kind::SignIn, "Token expired", {}},
      {429, R"({"error":{"retryAfter":30}})", "10", Kind::Wait, "Too many requests; try again in a moment.", 30},
      {429, R"({"error":{"message":"Slow down"}})", "10", Kind::Wait, "Slow down", 10},
      {429, "", " +5 ", Kind::Wait, "Too many requests; try again in a moment.", 5},
      {429, "", "Wed, 21 Oct 2026 07:28:00 GMT", Kind::Wait, "Too many requests; try again in a moment.", {}},
      {429, "", "99999999999999999999999", Kind::Wait, "Too many requests; try again in a moment.", {}},
      // A wait longer than a day reads as a day, from either place.
      {429, "", "18446744073709551615", Kind::Wait, "Too many requests; try again in a moment.", 86400},
      {429, R"({"error":{"retryAfter":18446744073709551615}})", {}, Kind::Wait,
       "Too many requests; try again in a moment.", 86400},
      {400, R"({"error":{"type":"rate_limited","retryAfter":-1}})", "7", Kind::Wait, "The server answered HTTP 400.", 7},
      {404, "", {}, Kind::NotFound, "The server answered HTTP 404.", {}},
      {409, R"({"error":{"message":"Update Tolvane to go on."}})", {}, Kind::Update, "Update Tolvane to go on.", {}},
      {413, "not json", {}, Kind::TooLarge, "The server answered HTTP 413.", {}},
      {503, "<html>", {}, Kind::Unavailable, "Tolvane's servers are unavailable right now.", {}},
      {500, R"({"error":"flat"})", {}, Kind::Unavailable, "Tolvane's servers are unavailable right now.", {}},
      {400, R"({"error":{"message":42}})", {}, Kind::Invalid, "The server answered HTTP 400.", {}},
      {600, "", {}, Kind::Invalid, "The server answered HTTP 600.", {}},
      {302, "", {}, Kind::Invalid, "The server answered HTTP 302.", {}},
  };
  for (const auto& c : cases) {
    ApiError e = ApiError::from_response(c.status, c.body, c.header);
    // Expectations rather than assertions, so one failing row doesn't hide the rows after it.
    EXPECT_EQ(e.kind(), c.kind) << c.status << " " << c.body;
    EXPECT_EQ(e.message(), c.message) << c.status << " " << c.body;
    EXPECT_EQ(e.retry_after(), c.retry_after) << c.status << " " << c.body;
  }
}

}  // namespace
}  // namespace tolvane::api
