#pragma once
// Where tests find the source tree and the collected public sources. The
// sources sit beside the checkout (../shared/data) unless
// TOLVANE_SHARED_DATA names another folder; tests that need them skip
// when they are absent.

#include "tests/support/build_paths.h"
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <unistd.h>

namespace tolvane::test_support {

inline std::filesystem::path repo_root() {
  return std::filesystem::path(TOLVANE_TEST_FIXTURES).parent_path().parent_path();
}

inline std::filesystem::path shared_data() {
  if (const char* env = std::getenv("TOLVANE_SHARED_DATA"); env && *env) return env;
  return (repo_root() / ".." / "shared" / "data").lexically_normal();
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs tools/<script> on the shared sources and compares its output with
// the committed file.
inline ::testing::AssertionResult regenerates(std::string_view script,
                                              const std::filesystem::path& committed) {
  const auto out = std::filesystem::temp_directory_path() /
                   ("tolvane-regen-" + std::to_string(::getpid()) + "-" + committed.filename().string());
  const std::string cmd = "python3 '" + (repo_root() / "tools" / script).string() + "' --source '" +
                          shared_data().string() + "' --out '" + out.string() + "' > /dev/null";
  if (std::system(cmd.c_str()) != 0) return ::testing::AssertionFailure() << cmd << " failed";
  const bool same = read_file(out) == read_file(committed);
  std::filesystem::remove(out);
  if (!same) return ::testing::AssertionFailure() << script << " made a file unlike " << committed;
  return ::testing::AssertionSuccess();
}

}  // namespace tolvane::test_support
