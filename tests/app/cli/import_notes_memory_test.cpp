// `tolvane import-notes` of export documents of a few megabytes whose bulk
// is what the reader ignores (a value below the top level, a member inside
// an entry), a plan's long read list, or ordinary entries: the peak memory
// of the run stays within a few times the file, never tens of times.

#include "tests/support/build_paths.h"
#include "tests/support/program_args.h"
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "tests/support/wait.h"

namespace tolvane::cli {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view HEADER = R"({"app": "tolvane", "format": 1, "exported_at": "x", "translation": "KJV")";

std::string zeros(std::size_t bytes) {
  std::string out = "[0";
  out.reserve(bytes + 2);
  while (out.size() < bytes) out += ",0";
  return out + "]";
}

std::string highlight(std::size_t i, std::string_view extra = "") {
  return fmt::format(R"({{"reference": "Genesis 1:{0}", "book": "GEN", "chapter": 1, "verse": {0}, )"
                     R"("text": "In the beginning God created the heaven and the earth.", "color": "green", )"
                     R"("created": "2024-05-01T10:00:00Z"{1}}})",
                     i % 31 + 1, extra);
}

std::string slurp(const fs::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Shape {
  const char* name;
  std::function<std::string(std::size_t)> make;  // a document of about this many bytes
  // The largest peak allowed above a header's run, in sizes of the file; the
  // header's own peak moves by about 2 MB with the machine's load.
  double most;
};

// The high-water mark of the process's resident size, in KiB; 0 once it
// has ended.
long high_water_kib(pid_t pid) {
  std::ifstream in(fmt::format("/proc/{}/status", pid));
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with("VmHWM:")) return std::atol(line.c_str() + 6);
  return 0;
}

// The peak resident size of a run of the program, in KiB, read from the
// process itself as it runs (what wait4 reports of a child also counts the
// parent it was spawned from); -1 when it did not end with status 0.
long peak_kib(const std::vector<std::string>& args, const fs::path& home, const fs::path& err) {
  const char* asan = std::getenv("ASAN_OPTIONS");
  // Freed blocks held back by the sanitizer would count as the run's own.
  const std::string options = std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "quarantine_size_mb=0";
  const test_support::ProgramArgs program(args, {"TOLVANE_HOME=" + home.string(), "ASAN_OPTIONS=" + options});
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, TOLVANE_EXE, &actions, nullptr, program.argv(), program.envp());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  long peak = 0;
  int status = -1;
  const bool ended = test_support::wait_until([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, [&] {
    peak = std::max(peak, high_water_kib(pid));
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? peak : -1;
}

TEST(ImportNotesMemory, ShapesOfAFewMegabytes) {
  constexpr std::size_t SIZE = 6u << 20;
  const Shape shapes[] = {
      {"ignored value below the top", [](std::size_t n) {
         return std::string(HEADER) + R"(, "x": {"y": )" + zeros(n) + "}}";
       }, 3.0},
      {"ignored member inside an entry", [](std::size_t n) {
         return std::string(HEADER) + R"(, "highlights": [)" + highlight(1, R"(, "junk": )" + zeros(n)) + "]}";
       }, 3.0},
      {"ignored lists of lists", [](std::size_t n) {
         std::string out = std::string(HEADER) + R"(, "later": [[])";
         while (out.size() < n) out += ",[[0],[]]";
         return out + "]}";
       }, 3.0},
      {"plan read list", [](std::size_t n) {
         std::string out = std::string(HEADER) + R"(, "plans": [{"id": "p", "started": "s", "read": [[0, 0])";
         for (std::size_t i = 1; out.size() < n / 2; ++i) out += fmt::format(",[{},{}]", i % 60'000, i % 7);
         return out + "]}]}";
       }, 5.0},
      {"ordinary highlights", [](std::size_t n) {
         std::string out = std::string(HEADER) + R"(, "highlights": [)" + highlight(0);
         for (std::size_t i = 1; out.size() < n / 2; ++i) out += ", " + highlight(i);
         return out + "]}";
       }, 5.0},
  };
  const fs::path root = fs::temp_directory_path() / fmt::format("tolvane-import-memory-{}", ::getpid());
  fs::remove_all(root);
  fs::create_directories(root);
  const fs::path header = root / "header.json";
  std::ofstream(header) << HEADER << "}";
  const fs::path err = root / "stderr";
  const long base = peak_kib({"import-notes", header.string()}, root / "home-header", err);
  ASSERT_GT(base, 0) << "the header alone did not import: " << slurp(err);
  for (const Shape& shape : shapes) {
    const fs::path file = root / "shape.json";
    const std::string text = shape.make(SIZE);
    std::ofstream(file, std::ios::binary) << text;
    const long peak =
        peak_kib({"import-notes", file.string()}, root / fmt::format("home-{}", &shape - shapes), err);
    ASSERT_GT(peak, 0) << shape.name << ": the import failed: " << slurp(err);
    const double above = static_cast<double>(peak - base) * 1024.0 / static_cast<double>(text.size());
    EXPECT_LE(above, shape.most) << shape.name << ": " << peak / 1024 << " MB at the peak for "
                                 << text.size() / 1048576.0 << " MB (a header alone " << base / 1024 << " MB)";
  }
  fs::remove_all(root);
}

}  // namespace
}  // namespace tolvane::cli
