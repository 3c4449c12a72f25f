#include "core/api/api.h"

#include <chrono>

#include "core/auth/env.h"
#include "core/http/client.h"
#include "core/json_tree.h"

namespace tolvane::api {
namespace {

using Kind = ApiError::Kind;
using Clock = std::chrono::steady_clock;

constexpr std::size_t BODY_CAP = 10 * 1024 * 1024;
// The body must arrive within this time of the answer's head.
constexpr auto BODY_DEADLINE = std::chrono::seconds(120);

const http::Client& client() {
  static const http::Client value([] {
    http::Limits limits;
    limits.connect = std::chrono::seconds(15);
    limits.idle = BODY_DEADLINE;
    limits.total = std::chrono::milliseconds(0);
    limits.body_cap = BODY_CAP;
    return limits;
  }());
  return value;
}

// One request's outcome: the status, and the body of an answer that is not
// handed to the caller.
struct Sent {
  std::uint16_t status = 0;
  std::string body;
  std::optional<std::string> retry_after;
};

bool visible_ascii(std::string_view s) {
  for (unsigned char c : s)
    if (!(c == '\t' || (c >= 0x20 && c < 0x7F))) return false;
  return true;
}

ApiResult<Sent> send_once(Method method, const std::string& url, const std::string& token,
                          const std::optional<json::Ordered>& body,
                          const std::function<bool(std::string_view)>* on_bytes, std::stop_token stop) {
  http::Request request;
  request.url = url;
  request.stop = stop;
  request.headers.emplace_back("authorization", "Bearer " + token);
  switch (method) {
    case Method::Get: request.method = "GET"; break;
    case Method::Delete: request.method = "DELETE"; break;
    case Method::Post:
      request.method = "POST";
      request.headers.emplace_back("content-type", "application/json");
      request.body = body ? json::dump(*body) : "{}";
      break;
  }

  Sent sent;
  bool handing = false;
  bool late = false;
  Clock::time_point body_until;
  http::StreamHandler handler;
  handler.on_head = [&](long status, const http::Headers& headers) {
    sent.status = static_cast<std::uint16_t>(status);
    for (const auto& [name, value] : headers)
      if (name == "retry-after" && visible_ascii(value)) {
        sent.retry_after = value;
        break;
      }
    handing = on_bytes != nullptr && status >= 200 && status <= 299;
    body_until = Clock::now() + BODY_DEADLINE;
    return true;
  };
  handler.on_bytes = [&](std::string_view bytes) {
    if (Clock::now() > body_until) {
      late = true;
      return false;
    }
    if (handing) return (*on_bytes)(bytes);
    if (sent.body.size() + bytes.size() > BODY_CAP) {
      // A body past the cap counts as unreadable.
      sent.body.clear();
      return false;
    }
    sent.body.append(bytes);
    return true;
  };
  auto status = client().stream(request, handler);
  if (!status) return std::unexpected(ApiError(Kind::Unavailable, fmt::format("Couldn't reach Tolvane's servers: {}", status.error().full())));
  if (late)
    return std::unexpected(
        ApiError(Kind::Unavailable, "Couldn't reach Tolvane's servers: the reply took longer than 120 s"));
  return sent;
}

ApiError error_of(const Sent& sent) {
  std::optional<std::string_view> header;
  if (sent.retry_after) header = *sent.retry_after;
  return ApiError::from_response(sent.status, sent.body, header);
}

ApiError token_failure(const auth::TokenError& e) {
  // Only a sign-in that really ended asks for a new one; an unreachable
  // sign-in service or keyring leaves the session (and offline reading).
  return ApiError(e.ended ? Kind::SignIn : Kind::Unavailable, e.error.full());
}

}  // namespace

Result<Me> read_me(const json::Value& value) {
  Me me;
  TRY(json::read_struct(value, "struct Me", {json::Field{"user", true, [&](const json::Value& v) -> Result<void> {
                                                          return json::read_struct(
                                                              v, "struct MeUser",
                                                              {json::string_field("id", me.user.id),
                                                               json::optional_string_field("email", me.user.email)});
                                                        }}}));
  return me;
}

Api::Api(std::string base, auth::SharedTokenSource tokens) : base_(std::move(base)), tokens_(std::move(tokens)) {
  while (!base_.empty() && base_.back() == '/') base_.pop_back();
}

ApiResult<std::uint16_t> Api::stream(Method method, std::string_view path, const std::optional<json::Ordered>& body,
                                     const std::function<bool(std::string_view)>& on_bytes,
                                     std::stop_token stop) const {
  if (base_.empty())
    return std::unexpected(
        ApiError(Kind::Unavailable, "Tolvane's servers aren't configured; set TOLVANE_API_URL to their address"));
  if (!tokens_) return std::unexpected(ApiError(Kind::SignIn, "sign in to Tolvane"));
  const std::string url = base_ + std::string(path);
  auto token = tokens_->token();
  if (!token) return std::unexpected(token_failure(token.error()));

  auto sent = send_once(method, url, *token, body, &on_bytes, stop);
  if (!sent) return std::unexpected(std::move(sent).error());
  if (sent->status == 401) {
    auto renewed = tokens_->refresh(*token);
    if (!renewed) return std::unexpected(error_of(*sent));
    sent = send_once(method, url, *renewed, body, &on_bytes, stop);
    if (!sent) return std::unexpected(std::move(sent).error());
  }
  if (sent->status < 200 || sent->status > 299) return std::unexpected(error_of(*sent));
  return sent->status;
}

ApiResult<Answer> Api::send(Method method, std::string_view path, const std::optional<json::Ordered>& body,
                            std::stop_token stop) const {
  Answer answer;
  bool over = false;
  auto status = stream(method, path, body, [&](std::string_view bytes) {
    if (answer.body.size() + bytes.size() > BODY_CAP) {
      over = true;
      answer.body.clear();
      return false;
    }
    answer.body.append(bytes);
    return true;
  }, stop);
  if (!status) return std::unexpected(std::move(status).error());
  answer.status = *status;
  if (over) answer.body.clear();
  return answer;
}

ApiResult<Answer> Api::send(Method method, std::string_view path) const { return send(method, path, std::nullopt); }

ApiResult<json::Value> Api::json(Method method, std::string_view path, const std::optional<json::Ordered>& body,
                                 std::stop_token stop) const {
  auto answer = send(method, path, body, stop);
  if (!answer) return std::unexpected(std::move(answer).error());
  if (answer->body.find_first_not_of(" \t\r\n") == std::string::npos) return json::Value();
  auto doc = json::parse(answer->body);
  if (!doc) return std::unexpected(ApiError(Kind::Unavailable, "Unreadable reply from Tolvane's servers."));
  return std::move(*doc);
}

ApiResult<json::Value> Api::json(Method method, std::string_view path) const {
  return json(method, path, std::nullopt);
}

ApiResult<Me> Api::me(std::stop_token stop) const {
  auto doc = json(Method::Get, "/v1/me", std::nullopt, stop);
  if (!doc) return std::unexpected(std::move(doc).error());
  auto me = read_me(*doc);
  if (!me) return std::unexpected(ApiError(Kind::Unavailable, fmt::format("Unreadable account details: {}", me.error().full())));
  return std::move(*me);
}

std::string base_url() { return auth::env_url("TOLVANE_API_URL"); }
std::string convex_url() { return auth::env_url("TOLVANE_CONVEX_URL"); }

}  // namespace tolvane::api
