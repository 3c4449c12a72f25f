/*
 * Finds the executable's folder through /proc/self/exe, falling back to the loader's own search
 * for the bare name, and binds all symbols at once, so an unresolved function fails here and not
 * mid-call.
 */
#include "core/program_module.h"

#include <dlfcn.h>

#include <filesystem>
#include <string>

namespace tolvane {

Result<void*> program_module_entry(const char* file, const char* entry) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  const std::string path = ec ? std::string(file) : (exe.parent_path() / file).string();
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) return fail(Error(dlerror()));
  void* found = dlsym(module, entry);
  if (!found) return fail(Error(dlerror()));
  return found;
}

}  // namespace tolvane
