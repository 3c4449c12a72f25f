#include "core/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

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

Error not_regular(const std::filesystem::path& path) {
  return Error(fmt::format("{} is not a regular file", path.filename().string()));
}

RegularFile::RegularFile(RegularFile&& o) noexcept : fd_(std::exchange(o.fd_, -1)), size_(o.size_) {}

RegularFile& RegularFile::operator=(RegularFile&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(o.fd_, -1);
    size_ = o.size_;
  }
  return *this;
}

RegularFile::~RegularFile() {
  if (fd_ >= 0) ::close(fd_);
}

Result<std::size_t> RegularFile::read_up_to(void* out, std::size_t n) {
  auto* at = static_cast<char*>(out);
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::read(fd_, at + got, n - got);
    if (r < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  return got;
}

Result<RegularFile> open_regular(const std::filesystem::path& path, std::uint64_t max_bytes) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a
  // writer. It changes nothing for a regular file.
  Fd f{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
  if (f.fd < 0) return os_error(errno);
  struct stat st {};
  if (::fstat(f.fd, &st) != 0) return os_error(errno);
  if (S_ISDIR(st.st_mode)) return os_error(EISDIR);
  if (!S_ISREG(st.st_mode)) return fail(not_regular(path));
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > max_bytes) return fail(too_large(path, max_bytes));
  return RegularFile(std::exchange(f.fd, -1), size);
}

Result<std::string> read_regular(const std::filesystem::path& path, std::size_t max_bytes) {
  RegularFile file = TRY(open_regular(path, max_bytes));
  std::string out;
  // One byte past the size shows a file that grew since it was opened.
  const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(file.size(), max_bytes)) + 1;
  out.resize(want);
  std::size_t got = TRY(file.read_up_to(out.data(), want));
  if (got == want) {
    // Grown: read on in pieces, held to the limit.
    char buffer[65536];
    for (;;) {
      const std::size_t n = TRY(file.read_up_to(buffer, sizeof buffer));
      if (n == 0) break;
      if (n > max_bytes - std::min(got, max_bytes)) return fail(too_large(path, max_bytes));
      out.resize(got);
      out.append(buffer, n);
      got += n;
    }
    if (got > max_bytes) return fail(too_large(path, max_bytes));
  }
  out.resize(got);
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
