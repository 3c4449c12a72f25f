#include "core/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include <fmt/format.h>

namespace tolvane::files {
namespace {

std::unexpected<Error> os_error(int e) { return fail(std::string(std::strerror(e))); }

// Closes on every path out.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::string size_text(std::uint64_t bytes) {
  if (bytes != 0 && bytes % MiB == 0) return fmt::format("{} MiB", bytes / MiB);
  return fmt::format("{} bytes", bytes);
}

Error too_large(const std::filesystem::path& path, std::uint64_t limit) {
  return Error(fmt::format("{} is larger than {}", path.filename().string(), size_text(limit)));
}

Result<std::string> read_file(const std::filesystem::path& path, std::size_t max_bytes) {
  Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (f.fd < 0) return os_error(errno);
  struct stat st {};
  if (::fstat(f.fd, &st) != 0) return os_error(errno);
  if (S_ISDIR(st.st_mode)) return os_error(EISDIR);
  std::string out;
  // The size only guides the first reservation; the reads decide.
  if (S_ISREG(st.st_mode) && st.st_size > 0) {
    if (static_cast<std::uint64_t>(st.st_size) > max_bytes) return fail(too_large(path, max_bytes));
    out.reserve(static_cast<std::size_t>(st.st_size));
  }
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(f.fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    if (n == 0) break;
    if (static_cast<std::size_t>(n) > max_bytes - out.size()) return fail(too_large(path, max_bytes));
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

Result<void> replace_file(const std::filesystem::path& path, std::string_view bytes) {
  static std::atomic<unsigned> counter{0};
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  // A dot name without the final extension, so listings of "*.json" skip it.
  std::filesystem::path partial;
  Fd f;
  for (int attempt = 0; f.fd < 0; ++attempt) {
    partial = folder / fmt::format(".{}.{}-{}.tmp", path.filename().string(), ::getpid(), counter++);
    // The kernel applies the umask to 0666, as for any new file.
    f.fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (f.fd < 0 && (errno != EEXIST || attempt == 8)) return os_error(errno);
  }
  auto fail_and_remove = [&](int e) {
    ::close(f.fd);
    f.fd = -1;
    ::unlink(partial.c_str());
    return os_error(e);
  };
  for (std::size_t at = 0; at < bytes.size();) {
    const ssize_t n = ::write(f.fd, bytes.data() + at, bytes.size() - at);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail_and_remove(errno);
    }
    at += static_cast<std::size_t>(n);
  }
  if (::fsync(f.fd) != 0) return fail_and_remove(errno);
  const int closed = ::close(f.fd);
  f.fd = -1;
  if (closed != 0) {
    const int e = errno;
    ::unlink(partial.c_str());
    return os_error(e);
  }
  if (::rename(partial.c_str(), path.c_str()) != 0) {
    const int e = errno;
    ::unlink(partial.c_str());
    return os_error(e);
  }
  // The rename itself reaches the device with its folder.
  Fd dir{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (dir.fd >= 0) (void)::fsync(dir.fd);
  return {};
}

}  // namespace tolvane::files
