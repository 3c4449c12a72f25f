#pragma once
// Starting a worker thread. The system may refuse a thread (std::jthread
// then throws std::system_error); that is an error for the caller to show,
// never the end of the process.

#include <concepts>
#include <stop_token>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "core/error.h"
#include "core/thread_name.h"

namespace tolvane {

namespace spawn_detail {
// Throws as the system does while tests have asked threads to be refused.
void check_refused();
}  // namespace spawn_detail

// Tests only: while set, every thread started through `spawn` is refused
// as the system refuses one.
void refuse_threads_for_tests(bool refuse);

// Starts `work` (given the thread's stop token when it takes one) on a
// thread named `name` (unnamed when empty). The error reads "starting the
// thread {name}: {the system's reason}".
template <class F>
Result<std::jthread> spawn(std::string_view name, F work) {
  std::string named(name);
  try {
    spawn_detail::check_refused();
    return std::jthread([named, work = std::move(work)](std::stop_token stop) mutable {
      if (!named.empty()) name_thread(named);
      if constexpr (std::invocable<F&, std::stop_token>)
        work(std::move(stop));
      else
        work();
    });
  } catch (const std::system_error& e) {
    Error reason(e.code().message());
    return fail(std::move(reason).context(named.empty() ? std::string("starting a thread")
                                                         : fmt::format("starting the thread {}", named)));
  }
}

}  // namespace tolvane
