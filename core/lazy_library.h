#pragma once
// A library of cmake/lazy_library.cmake opened ahead of its first call, for
// a caller that reports a missing library instead of stopping there.

#include "core/error.h"

extern "C" struct tolvane_lazy_library;

namespace tolvane {

// Opens the library of a generated table (`tolvane_lazy_libzip_so_4` for
// libzip.so.4) unless it is open; the error is the loader's.
Result<void> open_lazy_library(tolvane_lazy_library& library);

}  // namespace tolvane
