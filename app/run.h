#pragma once
// The process entry: a command word runs that command headless; anything
// else starts the window.

#include <filesystem>
#include <span>
#include <string>

#include "core/error.h"

namespace tolvane::app {

// `TOLVANE_HOME` as it is; else "tolvane" in the XDG data folder
// ($XDG_DATA_HOME, else ~/.local/share); else in the temporary folder.
// Not created here.
std::filesystem::path data_dir();

// `argv` without the program name. A failed command is reported on
// standard error and ends the process with status 1; what is returned is
// the window's error.
Result<void> run(std::span<const char* const> argv);

// The error as `main` reports it: the message, then each cause on a line.
std::string debug_form(const Error& error);

}  // namespace tolvane::app
