/*
 * Opens the lazily bound libzip in builds that define TOLVANE_LAZY_LIBZIP; elsewhere the step
 * compiles to an immediate success.
 */
#include "core/import/zip_library.h"

#ifdef TOLVANE_LAZY_LIBZIP
#include "core/lazy_library.h"

extern "C" tolvane_lazy_library tolvane_lazy_libzip_so_4;
#endif

namespace tolvane::import {

Result<void> zip_library() {
#ifdef TOLVANE_LAZY_LIBZIP
  if (auto opened = open_lazy_library(tolvane_lazy_libzip_so_4); !opened)
    return fail(std::move(opened.error()).context("loading libzip"));
#endif
  return {};
}

}  // namespace tolvane::import
