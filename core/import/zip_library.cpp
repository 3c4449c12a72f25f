#include "core/import/zip_library.h"

#include <dlfcn.h>

#include <string>

namespace tolvane::import {

namespace {

struct Loaded {
  ZipLibrary api{};
  std::string error;
};

// The first missing function's error is kept.
template <class F>
void bind(void* handle, const char* name, F& slot, std::string& error) {
  slot = reinterpret_cast<F>(dlsym(handle, name));
  if (!slot && error.empty()) error = dlerror();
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
#define TOLVANE_ZIP_BIND(name) bind(handle, "zip_" #name, z.name, out.error);
  TOLVANE_ZIP_FUNCTIONS(TOLVANE_ZIP_BIND)
#undef TOLVANE_ZIP_BIND
  return out;
}

}  // namespace

Result<const ZipLibrary*> zip_library() {
  static const Loaded loaded = load();
  if (!loaded.error.empty()) return fail(Error(loaded.error).context("loading libzip"));
  return &loaded.api;
}

}  // namespace tolvane::import
