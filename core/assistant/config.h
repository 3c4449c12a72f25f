#pragma once
// How the assistant reaches the model: directly through an AI gateway with
// a developer key ("direct"), or through the program's own "/v1/ask" for a
// signed-in user ("server"); and the failed-request texts of the direct
// route.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>

#include "core/api/api.h"
#include "core/error.h"
#include "core/http/client.h"

namespace tolvane::assistant {

enum class Mode : std::uint8_t { Standard, Deep };

// The gateway's messages endpoint; there is no built-in host, so it comes
// only from `TOLVANE_AI_URL` unless a build sets one.
#ifndef TOLVANE_AI_GATEWAY_URL
#define TOLVANE_AI_GATEWAY_URL ""
#endif
inline constexpr std::string_view DEFAULT_URL = TOLVANE_AI_GATEWAY_URL;
inline constexpr std::string_view DEFAULT_MODEL = "anthropic/claude-opus-5.5";

struct Direct {
  std::string url;
  std::string key;
  std::string model;
};

struct Config {
  std::variant<Direct, api::Api> route;
  Mode mode = Mode::Standard;  // sent only on the server route
  bool beta = false;           // likewise
  // How the direct route waits between attempts; the thread sleeps when
  // unset (tests count the waits instead).
  std::function<void(std::chrono::seconds)> wait;
  // Ends a transfer early (a window closing while a question runs).
  std::stop_token stop;

  // A direct configuration from the environment, or none without a key.
  static std::optional<Config> from_env();
  static Config proxy(api::Api api, Mode mode);
};

extern const std::string_view SYSTEM_PROMPT;

// The direct route's agent: 15 s to connect, 120 s of silence at most.
http::Client agent();

// The error of a failed direct request.
Error api_error(std::uint16_t status, std::string_view body);

}  // namespace tolvane::assistant
