#pragma once
// Where the executable meets the window module: the module's file name and
// its one entry point, which runs the window until it closes.

#include <chrono>
#include <filesystem>

#include "core/error.h"

namespace tolvane::app {

using Instant = std::chrono::steady_clock::time_point;

inline constexpr const char* WINDOW_MODULE = "libtolvane_window.so";
inline constexpr const char* WINDOW_ENTRY = "tolvane_window_main";

// The data folder, the process's start instant and where the window's
// result goes.
using WindowEntry = void (*)(const std::filesystem::path& data_dir, Instant started, Result<void>& result);

}  // namespace tolvane::app
