// The resolver behind the stubs of libraries opened on first call
// (cmake/lazy_library.cmake). Exported, so the window module's stubs use the
// executable's one.

#include "core/lazy_library.h"

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

extern "C" {

// Laid out by the generated assembly.
struct tolvane_lazy_library {
  const char* soname;
  const char* names;              // each after the one before and its NUL
  const std::uint32_t* name_at;  // where each name starts in `names`
  void** slots;
  std::uint64_t count;
  void* handle;
};

}  // extern "C"

namespace {

std::mutex mutex;

// Under the lock; dlerror() tells why when it stays closed.
void open_locked(tolvane_lazy_library& library) {
  if (!library.handle) library.handle = dlopen(library.soname, RTLD_NOW | RTLD_LOCAL);
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void* tolvane_lazy_resolve(tolvane_lazy_library* library,
                                                                  std::uint64_t index) {
  std::lock_guard lock(mutex);
  open_locked(*library);
  const char* name = library->names + library->name_at[index];
  void* found = library->handle ? dlsym(library->handle, name) : nullptr;
  if (!found) {
    // The package that ships the library is one of ours: nothing sensible
    // can continue without the function.
    const char* why = dlerror();
    std::fprintf(stderr, "tolvane: couldn't load %s from %s: %s\n", name, library->soname,
                 why ? why : "not found");
    std::abort();
  }
  __atomic_store_n(&library->slots[index], found, __ATOMIC_RELEASE);
  return found;
}

}  // extern "C"

namespace tolvane {

Result<void> open_lazy_library(tolvane_lazy_library& library) {
  std::lock_guard lock(mutex);
  open_locked(library);
  if (library.handle) return {};
  const char* why = dlerror();
  return fail(Error(why ? why : fmt::format("{} not found", library.soname)));
}

}  // namespace tolvane
