/*
 * Runs the client side of an OAuth sign-in with PKCE: it makes an attempt's random values, builds
 * the authorize URL and trades a code or a refresh token for tokens. A caller makes a Pkce, sends
 * the browser to authorize_url, and later passes the returned code and the same verifier to
 * token_request. That call form-encodes its pairs, posts them through post_form and gives a 200
 * body to parse_tokens. Failures come back as values, except a failing random source, which ends
 * the program. The HTTP client inside post_form is shared between calls.
 */
#include "core/auth/oauth.h"

#include <openssl/sha.h>
#include <sys/random.h>

#include <cerrno>

#include "core/auth/env.h"
#include "core/http/client.h"
#include "core/json.h"
#include "core/unicode.h"

namespace tolvane::auth {

OAuthConfig OAuthConfig::from_env() {
  OAuthConfig config;
  config.base = env_url("TOLVANE_CLERK_URL");
  config.client_id = env_text("TOLVANE_OAUTH_CLIENT_ID").value_or(std::string(BUILT_IN_CLIENT_ID));
  return config;
}

std::vector<std::uint8_t> random_bytes(std::size_t len) {
  std::vector<std::uint8_t> out(len);
  std::size_t done = 0;
  // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop goes
  // on from `done` until the buffer is full. A return of 0 counts as a failure, or the loop would
  // spin without progress.
  while (done < len) {
    ssize_t n = ::getrandom(out.data() + done, len - done, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) die("the kernel's random source failed");
    done += static_cast<std::size_t>(n);
  }
  return out;
}

Pkce Pkce::make() {
  Pkce p;
  p.verifier = base64url(random_bytes(32));
  // Qualified, because inside a member of Pkce the bare name would find the field `challenge` and
  // not the function.
  p.challenge = auth::challenge(p.verifier);
  p.state = base64url(random_bytes(16));
  return p;
}

std::string base64url(std::span<const std::uint8_t> bytes) {
  static constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  // The unpadded length, rounded up: 32 bytes give (128 + 2) / 3 = 43 characters, 16 bytes give
  // 22.
  out.reserve((bytes.size() * 4 + 2) / 3);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out += ALPHABET[(n >> 18) & 63];
    out += ALPHABET[(n >> 12) & 63];
    out += ALPHABET[(n >> 6) & 63];
    out += ALPHABET[n & 63];
  }
  // One leftover byte has 8 bits and needs two characters, two bytes have 16 and need three; the
  // unused low bits of the last character are zero. The single byte 0xFF becomes "_w".
  const std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    std::uint32_t n = bytes[i] << 16;
    out += ALPHABET[(n >> 18) & 63];
    out += ALPHABET[(n >> 12) & 63];
  } else if (rest == 2) {
    std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8);
    out += ALPHABET[(n >> 18) & 63];
    out += ALPHABET[(n >> 12) & 63];
    out += ALPHABET[(n >> 6) & 63];
  }
  return out;
}

std::string challenge(std::string_view verifier) {
  std::uint8_t digest[SHA256_DIGEST_LENGTH];
  // Hashes the verifier's characters, not the random bytes they encode, since the service repeats
  // the hash on the text it receives.
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
  return base64url(digest);
}

std::string encode(std::string_view text) { return http::percent_encode(text); }

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string decode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      bytes += ' ';
    } else if (c == '%' && i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 && hex_digit(text[i + 2]) >= 0) {
      // Both digits were checked in the condition, so -1 cannot enter the sum: "%2F" gives 2 * 16
      // + 15 = 47, a "/".
      bytes += static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2]));
      i += 2;
    } else {
      bytes += c;
    }
  }
  // Checked once the whole text is decoded, because one character can be spread over several
  // escapes: "%C3%A9" is two bytes but one letter.
  if (unicode::is_valid_utf8(bytes)) return bytes;
  std::string out;
  for (std::size_t i = 0; i < bytes.size();) unicode::append_utf8(out, unicode::next_char(bytes, i));
  return out;
}

std::string form(const FormPairs& pairs) {
  std::string out;
  for (const auto& [key, value] : pairs) {
    if (!out.empty()) out += '&';
    out += encode(key);
    out += '=';
    out += encode(value);
  }
  return out;
}

std::optional<std::string> query_param(std::string_view query, std::string_view name) {
  // Takes one piece off the front per round. For "a=1&b=2" and the name "b", the first round drops
  // "a=1&" and the second returns "2". A piece without "=" has an empty value, so a bare "b" is
  // found as "" and not reported as missing.
  while (true) {
    const std::size_t amp = query.find('&');
    std::string_view piece = query.substr(0, amp);
    const std::size_t eq = piece.find('=');
    std::string_view key = piece.substr(0, eq);
    std::string_view value = eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
    if (decode(key) == name) return decode(value);
    if (amp == std::string_view::npos) return std::nullopt;
    query.remove_prefix(amp + 1);
  }
}

std::string authorize_url(const OAuthConfig& config, const Pkce& pkce, std::string_view redirect_uri) {
  // The offline_access scope asks for a refresh token; without one, a first sign-in has nothing
  // that store_tokens_locked could keep.
  return config.base + "/oauth/authorize?" +
         form({{"response_type", "code"},
               {"client_id", config.client_id},
               {"redirect_uri", std::string(redirect_uri)},
               {"scope", "openid profile email offline_access"},
               {"state", pkce.state},
               {"code_challenge", pkce.challenge},
               {"code_challenge_method", "S256"}});
}

Result<Tokens> parse_tokens(std::string_view body) {
  auto doc = TRY(json::parse(body));
  Tokens t;
  // Set by the lambda below through its reference. It stays empty for a missing or null lifetime,
  // and OAuthSession::saved_of then looks at the token's own expiry.
  std::optional<std::uint64_t> expires;
  TRY(json::read_struct(doc, "struct Tokens",
                        {json::string_field("access_token", t.access_token),
                         json::optional_string_field("refresh_token", t.refresh_token),
                         json::Field{"expires_in", false, [&](const json::Value& v) -> Result<void> {
                                       if (v.is_null()) return {};
                                       expires = TRY(json::read_uint<std::uint64_t>(v));
                                       return {};
                                     }}}));
  t.expires_in = expires;
  return t;
}

Error error_of(const TokenFailure& failure) {
  if (const auto* grant = std::get_if<InvalidGrant>(&failure)) return grant->error();
  return std::get<Error>(failure);
}

Result<FormAnswer> post_form(std::string_view url, std::string_view body) {
  // Built on the first call and reused by later ones; the language runs the initialiser once even
  // when several threads arrive together.
  static const http::Client client([] {
    http::Limits limits;
    limits.connect = std::chrono::seconds(30);
    limits.idle = std::chrono::seconds(30);
    limits.total = std::chrono::seconds(30);
    limits.body_cap = 10 * 1024 * 1024;
    return limits;
  }());
  http::Request request;
  request.method = "POST";
  request.url = std::string(url);
  request.headers = {{"content-type", "application/x-www-form-urlencoded"}, {"accept", "application/json"}};
  request.body = std::string(body);
  auto response = client.send(request);
  if (!response) return fail(std::move(response).error().context("couldn't reach the sign-in service"));
  FormAnswer answer;
  answer.status = static_cast<std::uint16_t>(response->status);
  answer.over_cap = response->over_cap;
  if (!answer.over_cap) answer.body = std::move(response->body);
  return answer;
}

std::expected<Tokens, TokenFailure> token_request(const OAuthConfig& config, const FormPairs& pairs) {
  auto answer = post_form(config.base + "/oauth/token", form(pairs));
  if (!answer) return std::unexpected(TokenFailure(std::move(answer).error()));
  // Comes before the status check: post_form left the body empty, so parsing it would report the
  // wrong cause.
  if (answer->over_cap)
    return std::unexpected(
        TokenFailure(Error("the reply is larger than 10 MiB").context("unreadable reply from the sign-in service")));
  if (answer->status == 200) {
    auto tokens = parse_tokens(answer->body);
    if (!tokens) return std::unexpected(TokenFailure(tokens.error().context("unreadable reply from the sign-in service")));
    return std::move(*tokens);
  }
  // The message improves step by step: the bare status, then the error code, then the description.
  // A 502 with an HTML body reads "HTTP 502"; a body with just {"error":"invalid_grant"} reads
  // "invalid_grant".
  std::string message = fmt::format("HTTP {}", answer->status);
  std::string code;
  if (auto doc = json::parse(answer->body); doc && doc->is_object()) {
    const json::Value* description = doc->find("error_description");
    const json::Value* error = doc->find("error");
    if (error != nullptr && error->is_string()) code = error->string;
    if (description != nullptr && description->is_string()) message = description->string;
    else if (error != nullptr && error->is_string()) message = error->string;
  }
  // This distinction decides whether a session survives: on InvalidGrant refresh_locked deletes
  // the stored entry, on a plain Error it keeps it. Hence both the status and the exact code must
  // match.
  if (answer->status == 400 && code == "invalid_grant") return std::unexpected(TokenFailure(InvalidGrant{message}));
  return std::unexpected(TokenFailure(Error("sign-in failed: " + message)));
}

}  // namespace tolvane::auth
