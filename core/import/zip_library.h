#pragma once
// libzip, opened on first use: a command that reads no .zip archive does
// not load it, nor the compression and crypto libraries behind it.

#include <zip.h>

#include "core/error.h"

namespace tolvane::import {

struct ZipLibrary {
  decltype(&::zip_open) open;
  decltype(&::zip_discard) discard;
  decltype(&::zip_error_init_with_code) error_init_with_code;
  decltype(&::zip_error_strerror) error_strerror;
  decltype(&::zip_error_fini) error_fini;
  decltype(&::zip_get_num_entries) get_num_entries;
  decltype(&::zip_stat_init) stat_init;
  decltype(&::zip_stat_index) stat_index;
  decltype(&::zip_strerror) strerror;
  decltype(&::zip_fopen_index) fopen_index;
  decltype(&::zip_fread) fread;
  decltype(&::zip_fclose) fclose;
  decltype(&::zip_file_strerror) file_strerror;
};

// Loaded once per process; later calls get the same answer.
Result<const ZipLibrary*> zip_library();

}  // namespace tolvane::import
