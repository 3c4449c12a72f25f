// convex_backend::open, which the executable keeps while the client itself
// lives in the sync module.

#include "core/program_module.h"
#include "core/sync/convex_backend.h"

// Defined where the client is linked into the program; null in the
// executable, which opens the module instead.
#pragma weak tolvane_sync_open

namespace tolvane::sync::convex_backend {

Result<std::unique_ptr<Backend>> open(std::string_view address, Limits limits) {
  auto entry = &tolvane_sync_open;
  if (!entry) {
    auto found = program_module_entry("libtolvane_sync.so", "tolvane_sync_open");
    if (!found) return fail(std::move(found.error()).context("loading the sync module"));
    entry = reinterpret_cast<decltype(entry)>(*found);
  }
  Result<std::unique_ptr<Backend>> out;
  entry(address, limits, out);
  return out;
}

}  // namespace tolvane::sync::convex_backend
