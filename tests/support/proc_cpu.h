#pragma once
// CPU time a process, or one of its threads by name, has used so far, read
// from /proc (user plus system time), for tests that bound what a waiting
// program costs.

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>

namespace tolvane::test_support {

// Fields 14 and 15 of a stat file (after the parenthesised name, which may
// hold blanks), in clock ticks.
inline std::optional<std::chrono::milliseconds> cpu_of_stat(const std::filesystem::path& stat) {
  std::ifstream in(stat);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  auto close = text.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream rest(text.substr(close + 1));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  // After the name: state (3) … utime (14), stime (15).
  for (int i = 3; i <= 13 && rest >> field; ++i) {
  }
  if (!(rest >> utime >> stime)) return std::nullopt;
  const long hz = ::sysconf(_SC_CLK_TCK);
  return std::chrono::milliseconds((utime + stime) * 1000 / static_cast<unsigned long long>(hz > 0 ? hz : 100));
}

inline std::optional<std::chrono::milliseconds> process_cpu(pid_t pid) {
  return cpu_of_stat(std::filesystem::path("/proc") / std::to_string(pid) / "stat");
}

// The first thread of `pid` called `name`.
inline std::optional<std::chrono::milliseconds> thread_cpu(pid_t pid, std::string_view name) {
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator(std::filesystem::path("/proc") / std::to_string(pid) / "task", ec)) {
    std::ifstream comm(task.path() / "comm");
    std::string got;
    std::getline(comm, got);
    if (got == name) return cpu_of_stat(task.path() / "stat");
  }
  return std::nullopt;
}

}  // namespace tolvane::test_support
