/*
 * Gives fuzz targets one scratch folder per process, made on the first call and emptied on each,
 * and a writer that replaces a file's content without reporting failures.
 */
#include "fuzz/fuzz.h"

#include <fstream>
#include <system_error>

#include <unistd.h>

namespace tolvane::fuzz {

namespace {

// Made on first use and removed when the process ends normally.
struct Scratch {
  std::filesystem::path dir;
  Scratch() {
    std::error_code ec;
    auto base = std::filesystem::temp_directory_path(ec);
    if (ec) base = "/tmp";
    // The process id keeps targets that run at the same time out of each other's folders.
    dir = base / ("tolvane-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir, ec);
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

}  // namespace

std::filesystem::path scratch_dir() {
  static const Scratch scratch;
  std::error_code ec;
  // Only the contents go and the folder stays, so files written after an earlier call are lost
  // here.
  for (const auto& entry : std::filesystem::directory_iterator(scratch.dir, ec)) {
    std::filesystem::remove_all(entry.path(), ec);
  }
  return scratch.dir;
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace tolvane::fuzz
