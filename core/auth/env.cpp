/*
 * Reads settings from the environment and tidies them, treating an unset, blank or non-UTF-8
 * variable as absent.
 */
#include "core/auth/env.h"

#include <cstdlib>
#include <string_view>

#include "core/unicode.h"

namespace tolvane::auth {

std::optional<std::string> env_text(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !unicode::is_valid_utf8(value)) return std::nullopt;
  std::string_view text(value);
  // Only tests for blankness; surrounding white space stays in the returned value.
  if (text.find_first_not_of(" \t\n\r\f\v") == std::string_view::npos) return std::nullopt;
  return std::string(text);
}

std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(" \t\r\n\f\v") - first + 1));
}

std::string env_url(const char* name) {
  // Paths can then be appended with their own slash: "base//" becomes "base", and "/" alone
  // becomes empty.
  std::string url = env_text(name).value_or("");
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

}  // namespace tolvane::auth
