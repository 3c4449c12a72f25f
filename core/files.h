#pragma once
// Whole files read and written without exceptions: a folder, a device or a
// full disk comes back as the system's error text ("Is a directory").

#include <cstddef>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>

#include "core/error.h"

namespace tolvane::files {

// The whole file; past `max_bytes` the error "larger than {max_bytes} bytes".
Result<std::string> read_file(const std::filesystem::path& path,
                              std::size_t max_bytes = std::numeric_limits<std::size_t>::max());

// Writes the bytes to a new file beside `path`, flushes it to the device and
// renames it over `path`: a failure leaves the old file as it was.
Result<void> replace_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace tolvane::files
