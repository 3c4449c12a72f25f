#include "core/files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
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

namespace {

// Appends what is left of the descriptor to out, held to max_bytes in all.
Result<void> read_to_end(int fd, const std::filesystem::path& path, std::size_t max_bytes, std::string& out) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    if (n == 0) return {};
    if (static_cast<std::size_t>(n) > max_bytes - out.size()) return fail(too_large(path, max_bytes));
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace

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
  TRY(read_to_end(f.fd, path, max_bytes, out));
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

Result<std::string> read_named(const std::filesystem::path& path, std::size_t max_bytes) {
  Fd f{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
  if (f.fd < 0) return os_error(errno);
  struct stat st {};
  if (::fstat(f.fd, &st) != 0) return os_error(errno);
  if (S_ISDIR(st.st_mode)) return os_error(EISDIR);
  if (S_ISREG(st.st_mode)) return read_regular(path, max_bytes);
  // Block devices are left out: a disk read whole is never what was meant.
  if (!S_ISFIFO(st.st_mode) && !S_ISSOCK(st.st_mode) && !S_ISCHR(st.st_mode)) return fail(not_regular(path));
  // Opened without blocking so that a pipe without a writer yet cannot
  // hold the open; its reads wait as usual.
  if (const int flags = ::fcntl(f.fd, F_GETFL); flags < 0 || ::fcntl(f.fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
    return os_error(errno);
  std::string out;
  TRY(read_to_end(f.fd, path, max_bytes, out));
  return out;
}

namespace {

// The descriptor a name of this process's own open files stands for
// (/dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N); none for any
// other path.
std::optional<int> own_descriptor(const std::filesystem::path& path) {
  const std::string name = path.lexically_normal().string();
  if (name == "/dev/stdout") return STDOUT_FILENO;
  if (name == "/dev/stderr") return STDERR_FILENO;
  std::string_view number;
  for (std::string_view prefix : {"/dev/fd/", "/proc/self/fd/"})
    if (std::string_view(name).starts_with(prefix)) number = std::string_view(name).substr(prefix.size());
  if (number.empty() || number.size() > 9) return std::nullopt;
  int fd = 0;
  for (char c : number) {
    if (c < '0' || c > '9') return std::nullopt;
    fd = fd * 10 + (c - '0');
  }
  return fd;
}

// The file a chain of symbolic links ends at (which may not exist yet),
// or the first of its names for an open descriptor; the path itself when
// it is no link.
Result<std::filesystem::path> link_target(std::filesystem::path path) {
  for (int hops = 0; hops < 40; ++hops) {
    if (own_descriptor(path)) return path;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::error_code ec;
    std::filesystem::path to = std::filesystem::read_symlink(path, ec);
    if (ec) return os_error(ec.value());
    path = to.is_absolute() ? to : path.parent_path() / to;
  }
  return os_error(ELOOP);
}

// 0, or the errno of the write that failed.
int write_all(int fd, std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    at += static_cast<std::size_t>(n);
  }
  return 0;
}

// A device or a pipe has no folder to hold a temporary: it takes the bytes
// as they come.
Result<void> write_in_place(const std::filesystem::path& path, std::string_view bytes) {
  // Opened without blocking, so a pipe nobody reads is an error ("No such
  // device or address") instead of a wait for ever; the writes then block
  // as usual.
  Fd f{::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
  if (f.fd < 0) return os_error(errno);
  if (const int flags = ::fcntl(f.fd, F_GETFL); flags < 0 || ::fcntl(f.fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
    return os_error(errno);
  if (const int e = write_all(f.fd, bytes); e != 0) return os_error(e);
  const int closed = ::close(f.fd);
  f.fd = -1;
  if (closed != 0) return os_error(errno);
  return {};
}

// What the shell opened stays as it opened it: a file behind `>>` is
// appended to, one behind `>` written from where it stands, never replaced.
Result<void> write_to_descriptor(int fd, std::string_view bytes) {
  if (::fcntl(fd, F_GETFD) < 0) return os_error(errno);
  if (const int e = write_all(fd, bytes); e != 0) return os_error(e);
  return {};
}

// A file the user may write in a folder they may not: no temporary can be
// made beside it, so it takes the bytes in place, keeping its mode, owner
// and links.
Result<void> overwrite(const std::filesystem::path& path, std::string_view bytes) {
  Fd f{::open(path.c_str(), O_WRONLY | O_TRUNC | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
  if (f.fd < 0) return os_error(errno);
  if (const int e = write_all(f.fd, bytes); e != 0) return os_error(e);
  if (::fsync(f.fd) != 0) return os_error(errno);
  const int closed = ::close(f.fd);
  f.fd = -1;
  if (closed != 0) return os_error(errno);
  return {};
}

}  // namespace

Result<void> replace_file(const std::filesystem::path& asked, std::string_view bytes, unsigned new_mode) {
  if (auto fd = own_descriptor(asked)) return write_to_descriptor(*fd, bytes);
  struct stat old {};
  // Through every link, as the kernel sees it (so a link to a pipe finds
  // the pipe).
  const bool exists = ::stat(asked.c_str(), &old) == 0;
  if (exists && S_ISDIR(old.st_mode)) return os_error(EISDIR);
  if (exists && !S_ISREG(old.st_mode)) return write_in_place(asked, bytes);
  const std::filesystem::path path = TRY(link_target(asked));
  if (auto fd = own_descriptor(path)) return write_to_descriptor(*fd, bytes);

  static std::atomic<unsigned> counter{0};
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  // A dot name without the final extension, so listings of "*.json" skip it.
  std::filesystem::path partial;
  Fd f;
  for (int attempt = 0; f.fd < 0; ++attempt) {
    partial = folder / fmt::format(".{}.{}-{}.tmp", path.filename().string(), ::getpid(), counter++);
    // The kernel applies the umask, as for any new file.
    f.fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(new_mode & 07777));
    if (f.fd < 0 && exists && (errno == EACCES || errno == EPERM)) return overwrite(path, bytes);
    if (f.fd < 0 && (errno != EEXIST || attempt == 8)) return os_error(errno);
  }
  auto fail_and_remove = [&](int e) {
    if (f.fd >= 0) ::close(f.fd);
    f.fd = -1;
    ::unlink(partial.c_str());
    return os_error(e);
  };
  if (exists) {
    // The owner first: a change of owner clears the set-id bits.
    if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
      if (::fchown(f.fd, old.st_uid, old.st_gid) != 0) (void)::fchown(f.fd, static_cast<uid_t>(-1), old.st_gid);
    }
    if (::fchmod(f.fd, old.st_mode & 07777) != 0) return fail_and_remove(errno);
  }
  if (const int e = write_all(f.fd, bytes); e != 0) return fail_and_remove(e);
  if (::fsync(f.fd) != 0) return fail_and_remove(errno);
  const int closed = ::close(f.fd);
  f.fd = -1;
  if (closed != 0) return fail_and_remove(errno);
  if (::rename(partial.c_str(), path.c_str()) != 0) return fail_and_remove(errno);
  // The rename itself reaches the device with its folder.
  Fd dir{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (dir.fd >= 0) (void)::fsync(dir.fd);
  return {};
}

namespace {

// The writer's process id in a temporary's name; none when it is no such name.
std::optional<pid_t> partial_pid(std::string_view name) {
  if (name.size() < 8 || name.front() != '.' || !name.ends_with(".tmp")) return std::nullopt;
  name.remove_suffix(4);
  const std::size_t dash = name.rfind('-');
  if (dash == std::string_view::npos || dash + 1 == name.size()) return std::nullopt;
  for (char c : name.substr(dash + 1))
    if (c < '0' || c > '9') return std::nullopt;
  const std::size_t dot = name.rfind('.', dash);
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == dash) return std::nullopt;
  std::uint64_t pid = 0;
  for (char c : name.substr(dot + 1, dash - dot - 1)) {
    if (c < '0' || c > '9' || pid > 1'000'000'000) return std::nullopt;
    pid = pid * 10 + static_cast<unsigned>(c - '0');
  }
  return static_cast<pid_t>(pid);
}

}  // namespace

bool is_partial_name(std::string_view name) { return partial_pid(name).has_value(); }

void remove_stale_partials(const std::filesystem::path& folder) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const auto pid = partial_pid(name);
    if (!pid) continue;
    // One whose writer still runs (this process, another window, a
    // command) is that writer's.
    if (*pid == ::getpid() || ::kill(*pid, 0) == 0 || errno == EPERM) continue;
    std::error_code ignored;
    std::filesystem::remove(it->path(), ignored);
  }
}

}  // namespace tolvane::files
