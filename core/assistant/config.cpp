/*
 * Builds the two kinds of route and supplies what the direct one needs to run: its HTTP client and
 * the text of its failures. The environment yields a direct route only when it holds a key; the
 * server route is handed in ready made.
 */
#include "core/assistant/config.h"

#include <cstdlib>

#include "core/online/http.h"
#include "core/unicode.h"

namespace tolvane::assistant {

namespace {

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

}  // namespace

std::optional<Config> Config::from_env() {
  std::optional<std::string> key;
  for (const char* name : {"TOLVANE_AI_GATEWAY_KEY", "AI_GATEWAY_API_KEY"}) {
    std::optional<std::string> v = env(name);
    // A variable that is set but blank counts as missing, so the second name still gets its turn.
    if (v && !unicode::trim(*v).empty()) {
      key = std::move(v);
      break;
    }
  }
  if (!key) return std::nullopt;
  Config config;
  // The defaults replace unset variables only; one set to nothing stays empty. An empty address
  // still makes a Config, and send_direct refuses it before any request.
  config.route = Direct{env("TOLVANE_AI_URL").value_or(std::string(DEFAULT_URL)), std::move(*key),
                        env("TOLVANE_AI_MODEL").value_or(std::string(DEFAULT_MODEL))};
  return config;
}

Config Config::proxy(api::Api api, Mode mode) {
  Config config;
  config.route = std::move(api);
  config.mode = mode;
  return config;
}

http::Client agent() {
  http::Limits limits;
  // These limits don't bound a reply that keeps trickling in; Streaming::feed does that with its
  // own deadline.
  limits.connect = std::chrono::seconds(15);
  limits.idle = std::chrono::seconds(120);
  limits.total = std::chrono::milliseconds(0);
  return http::Client(limits);
}

Error api_error(std::uint16_t status, std::string_view body) {
  std::string message;
  // Tells an empty message in the JSON from no message at all: the first gives the bare status
  // text, the second falls back to the raw body.
  bool from_json = false;
  if (auto doc = json::parse(body); doc && doc->is_object()) {
    if (const json::Value* error = doc->find("error"); error && error->is_object())
      if (const json::Value* m = error->find("message"); m && m->is_string()) {
        message = m->string;
        from_json = true;
      }
  }
  // One short line either way: a proxy's web page gives its title, and no
  // control or escape sequence reaches the window.
  message = online::one_line(from_json ? std::string_view(message) : body);
  if (status == 401 || status == 403) return Error(fmt::format("the assistant's key was rejected (HTTP {})", status));
  if (status == 429) return Error("the assistant is busy; try again in a moment (HTTP 429)");
  if (message.empty()) return Error(fmt::format("the assistant returned an error (HTTP {})", status));
  return Error(fmt::format("the assistant returned an error (HTTP {}): {}", status, message));
}

}  // namespace tolvane::assistant
