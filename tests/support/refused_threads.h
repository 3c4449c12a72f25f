#pragma once
// While one lives, every thread started through `spawn` is refused as the
// system refuses one when it has no threads left.

#include "core/spawn.h"

namespace tolvane::test {

struct RefusedThreads {
  RefusedThreads() { refuse_threads_for_tests(true); }
  ~RefusedThreads() { refuse_threads_for_tests(false); }
  RefusedThreads(const RefusedThreads&) = delete;
  RefusedThreads& operator=(const RefusedThreads&) = delete;
};

}  // namespace tolvane::test
