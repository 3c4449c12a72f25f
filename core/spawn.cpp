/*
 * Keeps one process-wide flag; while it is set, check_refused throws the std::system_error that
 * spawn turns into a failed Result.
 */
#include "core/spawn.h"

#include <atomic>
#include <cerrno>

namespace tolvane {

namespace {
std::atomic<bool> refusing{false};
}  // namespace

void refuse_threads_for_tests(bool refuse) { refusing.store(refuse); }

void spawn_detail::check_refused() {
  if (refusing.load(std::memory_order_relaxed))
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}

}  // namespace tolvane
