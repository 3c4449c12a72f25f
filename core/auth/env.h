#pragma once
// The program's own settings from the environment: a variable counts only
// when it is set, valid UTF-8 and not blank.

#include <optional>
#include <string>
#include <string_view>

namespace tolvane::auth {

// The variable's value as set, or nothing.
std::optional<std::string> env_text(const char* name);
// `text` without leading and trailing white space.
std::string trimmed(std::string_view text);
// A service's base URL: the variable's value without any trailing "/",
// or empty when it does not count (there is no built-in host).
std::string env_url(const char* name);

}  // namespace tolvane::auth
