#pragma once
// libzip, opened on first use through the lazy stubs
// (cmake/lazy_library.cmake): a command that reads no .zip archive does not
// load it, nor the compression and crypto libraries behind it.

#include "core/error.h"

namespace tolvane::import {

// Opens libzip before its first call, so that a missing library is an error
// here rather than the stop a stub makes; later calls get the same answer.
Result<void> zip_library();

}  // namespace tolvane::import
