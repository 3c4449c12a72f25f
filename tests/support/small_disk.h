#pragma once
// A disk that fills: a small tmpfs of the test's own, mounted in a
// temporary folder. Only root may mount one (the tests run as root here
// and in CI); elsewhere `mounted()` is false and `why()` says what failed,
// for the test's skip message.

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace tolvane::test {

class SmallDisk {
 public:
  explicit SmallDisk(std::size_t kib = 64) {
    std::string pattern = (std::filesystem::temp_directory_path() / "tolvane-disk-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      why_ = std::strerror(errno);
      return;
    }
    path_ = pattern;
    const std::string options = "size=" + std::to_string(kib) + "k,mode=0777";
    if (::mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0)
      mounted_ = true;
    else
      why_ = std::string("mounting a tmpfs: ") + std::strerror(errno);
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }
  const std::filesystem::path& path() const { return path_; }

  // Takes every free block with a file named "filler".
  void fill() {
    std::ofstream out(path_ / "filler", std::ios::binary);
    const std::string block(4096, 'f');
    while (out.write(block.data(), static_cast<std::streamsize>(block.size())) && out.flush()) {
    }
  }

 private:
  std::filesystem::path path_;
  bool mounted_ = false;
  std::string why_;
};

}  // namespace tolvane::test
