#include "core/files.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace tolvane::files {

namespace {

Error errno_error(int err) { return Error(std::error_code(err, std::generic_category()).message()); }

}  // namespace

std::string size_text(std::uint64_t bytes) {
  if (bytes != 0 && bytes % MiB == 0) return fmt::format("{} MiB", bytes / MiB);
  return fmt::format("{} bytes", bytes);
}

Error too_large(const std::filesystem::path& path, std::uint64_t limit) {
  return Error(fmt::format("{} is larger than {}", path.filename().string(), size_text(limit)));
}

Result<std::string> read(const std::filesystem::path& path, std::uint64_t limit) {
  std::FILE* f = std::fopen(path.c_str(), "rbe");
  if (!f) return fail(errno_error(errno));
  struct stat st {};
  if (::fstat(fileno(f), &st) != 0) {
    const int err = errno;
    std::fclose(f);
    return fail(errno_error(err));
  }
  if (S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) > limit) {
    std::fclose(f);
    return fail(too_large(path, limit));
  }
  std::string out;
  if (S_ISREG(st.st_mode)) out.reserve(static_cast<std::size_t>(st.st_size));  // checked above
  char buf[65'536];
  std::size_t n;
  bool over = false;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
    if (n > limit - out.size()) {
      over = true;
      break;
    }
    out.append(buf, n);
  }
  const int err = std::ferror(f) != 0 ? (errno != 0 ? errno : EIO) : 0;
  std::fclose(f);
  if (over) return fail(too_large(path, limit));
  if (err != 0) return fail(errno_error(err));
  return out;
}

}  // namespace tolvane::files
