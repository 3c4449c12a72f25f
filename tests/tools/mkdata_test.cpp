// The committed built-in files are what the tool makes from the collected
// sources. Two are regenerated (the merged bsb and a SWORD module), which
// keeps the test to seconds; `tolvane_mkdata` without ids builds all seven.

#include "tests/support/build_paths.h"
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tests/support/paths.h"

namespace {

namespace fs = std::filesystem;

std::optional<fs::path> shared_data() {
  fs::path p = tolvane::test_support::shared_data();
  std::error_code ec;
  if (fs::is_directory(p / "translations", ec)) return p;
  return std::nullopt;
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(Mkdata, RegeneratesTheCommittedFiles) {
  auto data = shared_data();
  if (!data) GTEST_SKIP() << "no collected sources";
  std::random_device rd;
  const fs::path out = fs::temp_directory_path() / fmt::format("tolvane-mkdata-{}-{}", ::getpid(), rd());
  const std::string command = fmt::format("'{}' '{}' '{}' bsb wbs 2>/dev/null", TOLVANE_MKDATA, data->string(),
                                          out.string());
  int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
  for (const char* id : {"bsb", "wbs"}) {
    const std::string made = slurp(out / fmt::format("{}.bbl", id));
    const std::string committed = slurp(fs::path(TOLVANE_SOURCE_DIR) / "data" / "translations" / fmt::format("{}.bbl", id));
    EXPECT_FALSE(made.empty()) << id;
    EXPECT_TRUE(made == committed) << id << ": regenerate with tolvane_mkdata";
  }
  fs::remove_all(out);
}

}  // namespace
