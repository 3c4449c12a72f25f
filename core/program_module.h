#pragma once
// The program's modules (libtolvane_window.so, libtolvane_sync.so): shared
// objects beside the executable that it opens only when their part of the
// program is first needed, so that a start which needs neither pays for
// neither.

#include "core/error.h"

namespace tolvane {

// The address of `entry` in the module `file`, which is opened first unless
// it is open; the error is the loader's. The module is opened by its full
// path in the executable's folder (a sanitizer's dlopen would search its own
// run path, not ours) and stays loaded until the process ends.
Result<void*> program_module_entry(const char* file, const char* entry);

}  // namespace tolvane
