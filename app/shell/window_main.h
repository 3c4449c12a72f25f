#pragma once
// The window path of the process: the "init" thread, the GLFW window, the
// application object and the frame loop that idles until input, a
// worker's wake-up or a requested repaint.

#include <filesystem>

#include "app/shell/startup.h"
#include "core/error.h"

namespace tolvane::app {

// Returns when the window has closed; the window's or start-up's error.
Result<void> run_window(const std::filesystem::path& data_dir, Instant started, bool first_run);

}  // namespace tolvane::app
