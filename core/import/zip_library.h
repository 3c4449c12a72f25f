#pragma once
// libzip, opened on first use: a command that reads no .zip archive does
// not load it, nor the compression and crypto libraries behind it.

#include <zip.h>

#include "core/error.h"

namespace tolvane::import {

// The functions used, each once: the fields below and their loading.
#define TOLVANE_ZIP_FUNCTIONS(X)                                                                           \
  X(open) X(discard) X(error_init_with_code) X(error_strerror) X(error_fini) X(get_num_entries) X(stat_init) \
  X(stat_index) X(strerror) X(fopen_index) X(fread) X(fclose) X(file_strerror)

// `open` is zip_open, and so on.
struct ZipLibrary {
#define TOLVANE_ZIP_FIELD(name) decltype(&::zip_##name) name;
  TOLVANE_ZIP_FUNCTIONS(TOLVANE_ZIP_FIELD)
#undef TOLVANE_ZIP_FIELD
};

// Loaded once per process; later calls get the same answer.
Result<const ZipLibrary*> zip_library();

}  // namespace tolvane::import
