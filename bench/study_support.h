#pragma once
// What the study benchmarks share: a fresh folder per benchmark, removed
// with everything in it at the end, and a store opened on it.

#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "core/error.h"
#include "core/study/store.h"

namespace tolvane::study::bench {

class BenchFolder {
 public:
  explicit BenchFolder(std::string_view name)
      : path_(std::filesystem::temp_directory_path() /
              ("tolvane-bench-" + std::to_string(::getpid()) + "-" + std::string(name))) {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~BenchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  BenchFolder(const BenchFolder&) = delete;
  BenchFolder& operator=(const BenchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path file(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

inline StudyStore open_or_die(const std::filesystem::path& path) {
  auto store = StudyStore::open(path);
  if (!store) die(store.error().full());
  return std::move(store).value();
}

}  // namespace tolvane::study::bench
