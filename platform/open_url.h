#pragma once
// Handing a web address or a file to the desktop: xdg-open, started
// directly (no shell), not waited for.

#include <string_view>

namespace tolvane::platform {

// Whether `url` may be opened: http, https or mailto, no control
// characters or white space.
bool openable_url(std::string_view url);

// Opens `url` in the user's browser or mail program when openable_url
// allows it; anything else, and a failure to start, is ignored.
void open_url(std::string_view url);
// Shows a file or folder of ours in the file manager.
void reveal(std::string_view path);

}  // namespace tolvane::platform
