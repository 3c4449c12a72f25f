// The resolver behind the stubs of libraries opened on first call
// (cmake/lazy_library.cmake). Exported, so the window module's stubs use the
// executable's one.

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>

extern "C" {

// Laid out by the generated assembly.
struct tolvane_lazy_library {
  const char* soname;
  const char* const* names;
  void** slots;
  std::uint64_t count;
  void* handle;
};

__attribute__((visibility("default"))) void* tolvane_lazy_resolve(tolvane_lazy_library* library,
                                                                  std::uint64_t index) {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  if (!library->handle) library->handle = dlopen(library->soname, RTLD_NOW | RTLD_LOCAL);
  void* found = library->handle ? dlsym(library->handle, library->names[index]) : nullptr;
  if (!found) {
    // The package that ships the library is one of ours: nothing sensible
    // can continue without the function.
    const char* why = dlerror();
    std::fprintf(stderr, "tolvane: couldn't load %s from %s: %s\n", library->names[index], library->soname,
                 why ? why : "not found");
    std::abort();
  }
  __atomic_store_n(&library->slots[index], found, __ATOMIC_RELEASE);
  return found;
}

}  // extern "C"
