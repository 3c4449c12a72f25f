#include "core/import/zip_library.h"

#include <dlfcn.h>

#include <string>

namespace tolvane::import {

namespace {

struct Loaded {
  ZipLibrary api{};
  std::string error;
};

template <class F>
bool bind(void* handle, const char* name, F& slot, std::string& error) {
  slot = reinterpret_cast<F>(dlsym(handle, name));
  if (!slot && error.empty()) error = dlerror();
  return slot != nullptr;
}

Loaded load() {
  Loaded out;
  void* handle = dlopen("libzip.so.4", RTLD_NOW | RTLD_LOCAL);
  if (!handle) handle = dlopen("libzip.so", RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    out.error = why ? why : "libzip not found";
    return out;
  }
  ZipLibrary& z = out.api;
  bind(handle, "zip_open", z.open, out.error);
  bind(handle, "zip_discard", z.discard, out.error);
  bind(handle, "zip_error_init_with_code", z.error_init_with_code, out.error);
  bind(handle, "zip_error_strerror", z.error_strerror, out.error);
  bind(handle, "zip_error_fini", z.error_fini, out.error);
  bind(handle, "zip_get_num_entries", z.get_num_entries, out.error);
  bind(handle, "zip_stat_init", z.stat_init, out.error);
  bind(handle, "zip_stat_index", z.stat_index, out.error);
  bind(handle, "zip_strerror", z.strerror, out.error);
  bind(handle, "zip_fopen_index", z.fopen_index, out.error);
  bind(handle, "zip_fread", z.fread, out.error);
  bind(handle, "zip_fclose", z.fclose, out.error);
  bind(handle, "zip_file_strerror", z.file_strerror, out.error);
  return out;
}

}  // namespace

Result<const ZipLibrary*> zip_library() {
  static const Loaded loaded = load();
  if (!loaded.error.empty()) return fail(Error(loaded.error).context("loading libzip"));
  return &loaded.api;
}

}  // namespace tolvane::import
