#pragma once
// A fake sign-in service on 127.0.0.1 and a scripted browser. The service
// answers the authorize page with a redirect to the loopback (a code and
// the state, or an error), checks PKCE on the code exchange, rotates
// refresh tokens (a spent one gets invalid_grant) and records revocations.

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "core/auth/oauth.h"
#include "tests/support/fake_http.h"

namespace tolvane::test_support {

// "header.payload.sig" with {"sub", "exp"} as the payload.
inline std::string make_jwt(const std::string& sub, std::uint64_t exp) {
  const std::string payload = "{\"sub\":\"" + sub + "\",\"exp\":" + std::to_string(exp) + "}";
  return "eyJhbGciOiJub25lIn0." +
         auth::base64url(std::vector<std::uint8_t>(payload.begin(), payload.end())) + ".sig";
}

inline std::uint64_t unix_now() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

class FakeOAuth {
 public:
  // What the authorize page does: redirect with a code, or with an error.
  std::optional<std::string> authorize_error;
  // The token endpoint's lifetime for new access tokens.
  std::optional<std::uint64_t> expires_in = 3600;
  int revoke_status = 200;
  // Whether a token answer carries a new refresh token.
  bool rotate = true;

  FakeOAuth() {
    auto& s = http_.server();
    s.Get("/oauth/authorize", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      const std::string redirect = req.get_param_value("redirect_uri");
      const std::string state = req.get_param_value("state");
      std::string location = redirect + "?state=" + auth::encode(state);
      if (authorize_error) {
        location += "&error=" + auth::encode(*authorize_error);
      } else {
        const std::string code = "code-" + std::to_string(++codes_);
        challenges_[code] = {req.get_param_value("code_challenge"), redirect};
        location += "&code=" + auth::encode(code);
      }
      res.status = 302;
      res.set_header("Location", location);
    });
    s.Post("/oauth/token", [this](const httplib::Request& req, httplib::Response& res) {
      token_calls_.fetch_add(1);
      std::lock_guard lock(mutex_);
      token_bodies_.push_back(req.body);
      const std::string grant = req.get_param_value("grant_type");
      if (grant == "authorization_code") {
        auto it = challenges_.find(req.get_param_value("code"));
        const bool ok = it != challenges_.end() && it->second.first == auth::challenge(req.get_param_value("code_verifier")) &&
                        it->second.second == req.get_param_value("redirect_uri");
        if (it != challenges_.end()) challenges_.erase(it);
        if (!ok) return refuse(res, "invalid_grant", "The code or its verifier is wrong");
      } else if (grant == "refresh_token") {
        if (req.get_param_value("refresh_token") != refresh_)
          return refuse(res, "invalid_grant", "Refresh token was already used");
      } else {
        return refuse(res, "unsupported_grant_type", "");
      }
      ++rotations_;
      if (rotate) refresh_ = "refresh-" + std::to_string(rotations_);
      access_ = make_jwt("user_" + std::to_string(rotations_), unix_now() + expires_in.value_or(3600));
      std::string body = "{\"access_token\":\"" + access_ + "\"";
      if (rotate) body += ",\"refresh_token\":\"" + refresh_ + "\"";
      if (expires_in) body += ",\"expires_in\":" + std::to_string(*expires_in);
      res.set_content(body + "}", "application/json");
    });
    s.Post("/oauth/token/revoke", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      revoked_.push_back(req.get_param_value("token"));
      res.status = revoke_status;
    });
    http_.start();
  }
  ~FakeOAuth() {
    for (auto& t : browsers_) t.join();
  }

  std::string base() const { return http_.base(); }
  FakeHttp& http() { return http_; }
  int token_calls() const { return token_calls_.load(); }
  std::string refresh_token() {
    std::lock_guard lock(mutex_);
    return refresh_;
  }
  std::string access_token() {
    std::lock_guard lock(mutex_);
    return access_;
  }
  // The form bodies sent to the token endpoint, in order.
  std::vector<std::string> token_bodies() {
    std::lock_guard lock(mutex_);
    return token_bodies_;
  }
  std::vector<std::string> revoked() {
    std::lock_guard lock(mutex_);
    return revoked_;
  }
  // A refresh token the service takes, as if a sign-in had happened.
  void issue(const std::string& refresh) {
    std::lock_guard lock(mutex_);
    refresh_ = refresh;
  }

  // An opener that plays the browser on a thread of its own: it follows the
  // authorize page's redirect to the loopback. `pages` gets the loopback's
  // answer.
  std::function<void(const std::string&)> browser() {
    return [this](const std::string& url) {
      browsers_.emplace_back([this, url] {
        std::string page = follow(url);
        std::lock_guard lock(mutex_);
        pages_.push_back(std::move(page));
      });
    };
  }
  // Opens the authorize URL later, on the test's say-so.
  std::function<void(const std::string&)> remembering_browser() {
    return [this](const std::string& url) {
      std::lock_guard lock(mutex_);
      urls_.push_back(url);
    };
  }
  std::vector<std::string> urls() {
    std::lock_guard lock(mutex_);
    return urls_;
  }
  std::vector<std::string> pages() {
    std::lock_guard lock(mutex_);
    return pages_;
  }

  // The loopback's page after following the authorize URL.
  static std::string follow(const std::string& url) {
    auto split = [](const std::string& u) {
      const auto scheme = u.find("://");
      const auto path = u.find('/', scheme + 3);
      return std::pair{u.substr(0, path), u.substr(path)};
    };
    auto [host, target] = split(url);
    httplib::Client service(host);
    auto first = service.Get(target);
    if (!first || first->status != 302) return {};
    auto [back_host, back_target] = split(first->get_header_value("Location"));
    httplib::Client loopback(back_host);
    auto page = loopback.Get(back_target);
    return page ? page->body : std::string();
  }

 private:
  static void refuse(httplib::Response& res, const std::string& error, const std::string& description) {
    res.status = 400;
    res.set_content("{\"error\":\"" + error + "\",\"error_description\":\"" + description + "\"}", "application/json");
  }

  FakeHttp http_;
  std::mutex mutex_;
  std::atomic<int> token_calls_{0};
  int codes_ = 0;
  int rotations_ = 0;
  std::map<std::string, std::pair<std::string, std::string>> challenges_;
  std::string refresh_;
  std::string access_;
  std::vector<std::string> revoked_;
  std::vector<std::string> token_bodies_;
  std::vector<std::string> urls_;
  std::vector<std::string> pages_;
  std::vector<std::thread> browsers_;
};

}  // namespace tolvane::test_support
