#pragma once
// Whole files read and written without exceptions: a folder, a device or a
// full disk comes back as the system's error text ("Is a directory").

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>

#include "core/error.h"

namespace tolvane::files {

inline constexpr std::uint64_t MiB = 1024 * 1024;
// What one file of our own in the data folder (a manifest, a transcript,
// the settings document) may hold.
inline constexpr std::uint64_t DATA_FILE_CAP = 16 * MiB;

// "16 MiB" for whole mebibytes, else "{} bytes".
std::string size_text(std::uint64_t bytes);

// "{file} is larger than {limit}", the file by its name.
Error too_large(const std::filesystem::path& path, std::uint64_t limit);

// The whole file; past `max_bytes` (checked against the size first, then
// while reading) the error of too_large.
Result<std::string> read_file(const std::filesystem::path& path,
                              std::size_t max_bytes = std::numeric_limits<std::size_t>::max());

// A file of the data folder opened for reading: opened without blocking (a
// named pipe in its place cannot hold the program), and known to be a
// regular file no larger than the limit it was opened with. Closes itself.
class RegularFile {
 public:
  RegularFile() = default;
  RegularFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  RegularFile(RegularFile&& o) noexcept;
  RegularFile& operator=(RegularFile&& o) noexcept;
  ~RegularFile();

  int fd() const { return fd_; }
  // The size when it was opened.
  std::uint64_t size() const { return size_; }
  // Up to `n` bytes from the current offset into `out`, fewer only at the
  // end of the file; the count read.
  Result<std::size_t> read_up_to(void* out, std::size_t n);

 private:
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

// Opens `path` as above. Errors: the system's ("No such file or
// directory", "Is a directory"), "{file} is not a regular file" for a pipe,
// a device or a socket, and too_large when its size passes `max_bytes`.
Result<RegularFile> open_regular(const std::filesystem::path& path, std::uint64_t max_bytes);

// "{file} is not a regular file", the file by its name.
Error not_regular(const std::filesystem::path& path);

// The whole of a data-folder file, opened with open_regular: refused by its
// size before anything is read, and held to `max_bytes` should it grow.
Result<std::string> read_regular(const std::filesystem::path& path, std::size_t max_bytes);

// The whole of a file the user named (on the command line): a regular file
// as read_regular reads it; a pipe, a socket or a terminal read to its end
// but never past `max_bytes` (too_large). A pipe has no size to check
// first, and no writer to wait for at open.
Result<std::string> read_named(const std::filesystem::path& path, std::size_t max_bytes);

// Writes the bytes to a new file beside `path`, flushes it to the device and
// renames it over `path`: a failure leaves the old file as it was. A
// symbolic link is followed and its target replaced; the new file takes the
// old one's mode (and owner, where the system permits). A special file (a
// device, a pipe, a socket) is written in place, and so are /dev/stdout,
// /dev/stderr and /dev/fd/N (through the open descriptor, so a file the
// shell opened with `>>` is appended to), and a file that may be written in
// a folder that may not (no temporary can be made there). A new file gets
// `new_mode`, narrowed by the umask.
Result<void> replace_file(const std::filesystem::path& path, std::string_view bytes, unsigned new_mode = 0666);

// Whether a file name is one of replace_file's temporaries
// (".{name}.{pid}-{n}.tmp"), which a write cut short may leave behind.
bool is_partial_name(std::string_view name);
// Removes the temporaries in `folder` whose writing process is gone.
void remove_stale_partials(const std::filesystem::path& folder);

}  // namespace tolvane::files
