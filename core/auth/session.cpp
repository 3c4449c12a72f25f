/*
 * Keeps a sign-in usable: it serves an access token from memory, else from the secret store, else
 * by asking the sign-in service for a new one. token() and refresh() hold the session's mutex and
 * fall back to refresh_locked, which also takes the store's lock and reads the entry again before
 * it spends the refresh token. New tokens go to the store first and then into the cache; after a
 * refresh whose write failed they wait in unsaved_, which stored_locked prefers to the store.
 * Methods ending in _locked expect the mutex to be held.
 */
#include "core/auth/session.h"

#include <fmt/format.h>

#include "core/auth/env.h"
#include "core/auth/loopback.h"
#include "core/json_tree.h"

namespace tolvane::auth {
namespace {

constexpr auto SIGN_IN_WAIT = std::chrono::seconds(300);
// Seconds assumed when neither the reply nor the token itself tells its lifetime.
constexpr std::uint64_t DEFAULT_LIFETIME = 3600;
// A token is given up this long before it expires.
constexpr auto MARGIN = std::chrono::seconds(60);

TokenError unavailable(Error e) { return TokenError{std::move(e), false}; }
TokenError ended(Error e) { return TokenError{std::move(e), true}; }

std::uint64_t seconds_since_epoch(std::chrono::system_clock::time_point t) {
  auto s = std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
  // A clock set before 1970 counts as 0; cast straight to unsigned, -1 would become an enormous
  // time.
  return s < 0 ? 0 : static_cast<std::uint64_t>(s);
}

// The 6-bit value of a character: "A" is 0, "a" is 26, "0" is 52. "=" gives -1 like other foreign
// characters, so decode_base64 tests for it first.
int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+' || c == '-') return 62;
  if (c == '/' || c == '_') return 63;
  return -1;
}

}  // namespace

Saved Saved::parse(std::string_view text) {
  Saved s;
  auto doc = json::parse(text);
  bool ok = doc.has_value();
  if (ok) {
    auto read = json::read_struct(
        *doc, "struct Saved",
        {json::string_field("refresh", s.refresh), json::optional_string_field("access", s.access),
         json::Field{"exp", false, [&](const json::Value& v) -> Result<void> {
                       s.exp = TRY(json::read_uint<std::uint64_t>(v));
                       return {};
                     }}});
    ok = read.has_value();
  }
  if (!ok) {
    // A read that fails midway may have filled some fields, so this starts from an empty value.
    // With no access token, fresh_access finds nothing and the next token() goes on to a refresh.
    s = Saved{};
    s.refresh = std::string(text);
  }
  return s;
}

std::string Saved::to_json() const {
  json::Ordered doc;
  doc["refresh"] = refresh;
  if (access) doc["access"] = *access;
  doc["exp"] = exp;
  return json::dump(doc);
}

OAuthSession::OAuthSession(OAuthConfig config, std::shared_ptr<secrets::SecretStore> store, Clocks clocks)
    : config_(std::move(config)), store_(std::move(store)), clocks_(std::move(clocks)) {}

Result<std::optional<Saved>> OAuthSession::stored_locked() {
  // Tokens the keyring refused are newer than what it holds.
  if (unsaved_) return std::optional<Saved>(*unsaved_);
  // A failed read must stay distinct from a missing entry: refresh_locked reports the first as a
  // failure that leaves the session standing, the second as nobody being signed in.
  auto text = TRY_CTX(store_->lookup(SESSION_ENTRY), "couldn't read the sign-in");
  if (!text) return std::optional<Saved>();
  return std::optional<Saved>(Saved::parse(*text));
}

std::optional<OAuthSession::Cached> OAuthSession::fresh_access(const Saved& saved) const {
  if (!saved.access) return std::nullopt;
  const auto now = clocks_.wall();
  const auto expiry = std::chrono::system_clock::time_point(std::chrono::seconds(saved.exp));
  if (expiry <= now) return std::nullopt;
  const auto remaining = expiry - now;
  if (remaining < MARGIN) return std::nullopt;
  // The expiry is wall-clock time, but the cache runs on the monotonic clock, so setting the
  // system time later does not stretch or shorten it. With 3600 s left the token is cached for
  // 3540 s. With exactly 60 s left it is returned once and is stale for the next call.
  return Cached{*saved.access,
                clocks_.monotonic() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(remaining - MARGIN)};
}

void OAuthSession::retry_unsaved_locked() {
  if (!unsaved_) return;
  // A failed write is not reported: the tokens stay in unsaved_, the session works from them, and
  // the next call tries again.
  if (store_->set(SESSION_ENTRY, unsaved_->to_json())) unsaved_.reset();
}

Saved OAuthSession::saved_of(const Tokens& tokens, std::string refresh) const {
  const std::uint64_t now = seconds_since_epoch(clocks_.wall());
  // The reply's expires_in wins, then the token's "exp" claim, then the default. With now at 1000,
  // an "exp" of 4600 gives 3600; one of 900 gives 0, where the unsigned subtraction would wrap
  // round.
  std::uint64_t lifetime = DEFAULT_LIFETIME;
  if (tokens.expires_in) lifetime = *tokens.expires_in;
  else if (auto exp = expires_at(tokens.access_token)) lifetime = *exp > now ? *exp - now : 0;
  return Saved{std::move(refresh), tokens.access_token, now + lifetime};
}

Result<Saved> OAuthSession::store_tokens_locked(const Tokens& tokens) {
  std::string refresh;
  if (tokens.refresh_token) {
    refresh = *tokens.refresh_token;
  } else {
    // A refresh reply may leave out the refresh token, which means the old one goes on being used,
    // so it is carried over into the new entry.
    auto stored = TRY(stored_locked());
    if (!stored) return fail("sign in to Tolvane");
    refresh = stored->refresh;
  }
  Saved saved = saved_of(tokens, std::move(refresh));
  // Written before the members change, so a failure returns with cache_ and unsaved_ as they were.
  TRY(store_->set(SESSION_ENTRY, saved.to_json()));
  unsaved_.reset();
  cache_ = fresh_access(saved);
  return saved;
}

Result<std::string> OAuthSession::keep(const Tokens& tokens) {
  std::lock_guard lock(mutex_);
  // Unlike in refresh_locked, tokens that cannot be written are not held in memory here; the error
  // goes to the caller and the sign-in fails.
  TRY(store_tokens_locked(tokens));
  return tokens.access_token;
}

TokenResult<std::string> OAuthSession::token() {
  std::lock_guard lock(mutex_);
  // Comes before the cache check; otherwise a cached token would put the write off until it went
  // stale, and a program ended meanwhile would lose the new refresh token.
  retry_unsaved_locked();
  if (cache_ && cache_->valid_until > clocks_.monotonic()) return cache_->access;
  auto stored = stored_locked();
  if (!stored) return std::unexpected(unavailable(stored.error()));
  if (*stored) {
    if (auto fresh = fresh_access(**stored)) {
      cache_ = fresh;
      return fresh->access;
    }
  }
  // No token was rejected, so whichever fresh one refresh_locked finds in the store will do.
  return refresh_locked(std::nullopt);
}

TokenResult<std::string> OAuthSession::refresh(std::string_view rejected) {
  std::lock_guard lock(mutex_);
  retry_unsaved_locked();
  // Callers that queued behind a refresh find its token here.
  if (cache_ && cache_->valid_until > clocks_.monotonic() && cache_->access != rejected) return cache_->access;
  return refresh_locked(rejected);
}

TokenResult<std::string> OAuthSession::refresh_locked(std::optional<std::string_view> rejected) {
  // `file` lives until the method returns, across the request and the write, so another process
  // that waits for the lock finds the new tokens when it reads. The entry has to be read after
  // this line: read earlier, its refresh token could be one that another process has just spent.
  auto file = store_->lock();
  if (!file) return std::unexpected(unavailable(std::move(file).error().context("couldn't lock the sign-in")));

  auto stored = stored_locked();
  if (!stored) return std::unexpected(unavailable(stored.error()));
  if (!*stored) return std::unexpected(ended(Error("sign in to Tolvane")));
  const Saved saved = **stored;

  // Another process (or thread) refreshed while this one waited.
  if (auto fresh = fresh_access(saved); fresh && (!rejected || fresh->access != *rejected)) {
    cache_ = fresh;
    return fresh->access;
  }

  auto tokens = token_request(config_, {{"grant_type", "refresh_token"},
                                        {"refresh_token", saved.refresh},
                                        {"client_id", config_.client_id}});
  if (!tokens) {
    if (const auto* grant = std::get_if<InvalidGrant>(&tokens.error())) {
      // Both copies in memory have to go as well: tokens left in unsaved_ would be written back to
      // the store by the next retry_unsaved_locked.
      cache_.reset();
      unsaved_.reset();
      if (auto removed = store_->remove(SESSION_ENTRY); !removed) return std::unexpected(ended(removed.error()));
      return std::unexpected(ended(grant->error().context("not signed in: the sign-in ended; sign in again")));
    }
    // The stored entry is left alone, so a later call can try the same refresh token again.
    return std::unexpected(unavailable(std::get<Error>(tokens.error())));
  }

  auto written = store_tokens_locked(*tokens);
  if (!written) {
    // The old refresh token may be spent already: keep the new ones here
    // and write them again on the next call.
    unsaved_ = saved_of(*tokens, tokens->refresh_token.value_or(saved.refresh));
    cache_ = fresh_access(*unsaved_);
  }
  // Returned even if the write failed, since the service has issued the token either way.
  return tokens->access_token;
}

Result<void> OAuthSession::sign_out() {
  std::optional<Saved> stored;
  {
    std::lock_guard lock(mutex_);
    auto read = stored_locked();
    if (read) stored = *read;
  }
  // The result of the revocation is held until the end, so its failure does not stop the local
  // sign-out. If the read above failed, `stored` is empty: nothing is revoked, but the entry is
  // still removed.
  Result<void> revoked;
  if (stored) revoked = revoke(config_, stored->refresh);
  TRY(store_->remove(SESSION_ENTRY));
  std::lock_guard lock(mutex_);
  cache_.reset();
  unsaved_.reset();
  return revoked;
}

Result<std::shared_ptr<OAuthSession>> OAuthSession::sign_in(const OAuthConfig& config,
                                                            std::shared_ptr<secrets::SecretStore> store,
                                                            const std::function<void(const std::string&)>& open,
                                                            std::stop_token stop) {
  if (config.base.empty()) return fail("no account service is configured; set TOLVANE_CLERK_URL to its address");
  // The listener has to exist before the URL is built, because its port is part of the redirect
  // URI, and before the browser opens, because the reply may come at once.
  auto loopback = TRY(Loopback::bind());
  const Pkce pkce = Pkce::make();
  open(authorize_url(config, pkce, loopback.redirect_uri()));
  const std::string code = TRY(loopback.wait(pkce.state, SIGN_IN_WAIT, stop));
  // The redirect URI must repeat the one in the authorize URL, and the verifier must hash to the
  // challenge sent there, or the service refuses the code.
  auto tokens = token_request(config, {{"grant_type", "authorization_code"},
                                       {"code", code},
                                       {"redirect_uri", loopback.redirect_uri()},
                                       {"client_id", config.client_id},
                                       {"code_verifier", pkce.verifier}});
  if (!tokens) return fail(error_of(tokens.error()));
  // A cancelled or superseded attempt must not replace a newer session.
  if (stop.stop_requested()) return fail("sign-in was cancelled");
  auto session = std::make_shared<OAuthSession>(config, std::move(store));
  TRY(session->keep(*tokens));
  return session;
}

SharedTokenSource saved(std::shared_ptr<secrets::SecretStore> store) {
  if (auto fixed = env_text("TOLVANE_API_TOKEN")) return std::make_shared<StaticToken>(trimmed(*fixed));
  if (auto dev = store->get(DEV_TOKEN_ENTRY); dev && *dev) {
    std::string token = trimmed(**dev);
    // A developer token of nothing but blanks is passed over, and the stored session gets its
    // turn.
    if (!token.empty()) return std::make_shared<StaticToken>(std::move(token));
  }
  // Checks just that the entry exists; whether its refresh token is still accepted shows when the
  // session first has to refresh.
  if (auto session = store->get(SESSION_ENTRY); session && *session)
    return std::make_shared<OAuthSession>(OAuthConfig::from_env(), std::move(store));
  return nullptr;
}

Result<void> sign_out(std::shared_ptr<secrets::SecretStore> store) {
  // Returned after the developer token is removed, so a failed revocation does not leave that
  // token behind.
  Result<void> outcome;
  if (auto session = store->get(SESSION_ENTRY); session && *session) {
    OAuthSession signed_in(OAuthConfig::from_env(), store);
    outcome = signed_in.sign_out();
  }
  TRY(store->remove(DEV_TOKEN_ENTRY));
  return outcome;
}

Result<void> revoke(const OAuthConfig& config, std::string_view refresh_token) {
  auto answer = TRY(post_form(config.base + "/oauth/token/revoke",
                              form({{"token", std::string(refresh_token)},
                                    {"token_type_hint", "refresh_token"},
                                    {"client_id", config.client_id}})));
  if (answer.status != 200) return fail("couldn't revoke the sign-in (HTTP {})", answer.status);
  return {};
}

std::optional<std::string> decode_base64(std::string_view text) {
  std::string bytes;
  std::uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    if (c == '=') break;
    int v = base64_value(c);
    if (v < 0) return std::nullopt;
    // Bits gather at the low end, six per character, and a byte is taken off the top once eight
    // are there. "QQ==" adds 16 twice: 16 * 64 + 16 = 1040 in 12 bits, and 1040 >> 4 = 65, an "A".
    // The 4 spare bits are dropped. Bits pushed out of the 32 were used long before.
    bits = (bits << 6) | static_cast<std::uint32_t>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      bytes += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return bytes;
}

std::optional<json::Value> claims(std::string_view access_token) {
  const std::size_t first = access_token.find('.');
  if (first == std::string_view::npos) return std::nullopt;
  std::string_view payload = access_token.substr(first + 1);
  // Ends the payload at the second dot; without one, find gives npos and the payload runs to the
  // end of the token.
  payload = payload.substr(0, payload.find('.'));
  auto bytes = decode_base64(payload);
  if (!bytes) return std::nullopt;
  auto doc = json::parse(*bytes);
  if (!doc) return std::nullopt;
  return std::move(*doc);
}

std::optional<std::uint64_t> expires_at(std::string_view access_token) {
  auto payload = claims(access_token);
  if (!payload || !payload->is_object()) return std::nullopt;
  const json::Value* exp = payload->find("exp");
  // An "exp" of another kind, such as a string, counts as absent, and saved_of then assumes the
  // default lifetime.
  if (exp == nullptr || exp->kind != json::Kind::Uint) return std::nullopt;
  return exp->unsigned_;
}

std::optional<std::string> subject(std::string_view access_token) {
  auto payload = claims(access_token);
  if (!payload || !payload->is_object()) return std::nullopt;
  const json::Value* sub = payload->find("sub");
  if (sub == nullptr || !sub->is_string()) return std::nullopt;
  return sub->string;
}

}  // namespace tolvane::auth
