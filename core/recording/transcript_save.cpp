#include "core/recording/transcript_save.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "core/recording/transcript.h"

namespace tolvane::transcribe {

Result<void> save(const std::filesystem::path& recording_folder, std::string_view bytes) {
  TRY_CTX(records::Transcript::from_json(bytes), "not a transcript");
  auto tmp = recording_folder / "transcript.json.tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return fail("writing {}: {}", tmp.string(), std::strerror(errno));
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int err = errno;
      ::close(fd);
      return fail("writing {}: {}", tmp.string(), std::strerror(err));
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) return fail("writing {}: {}", tmp.string(), std::strerror(errno));
  std::error_code ec;
  std::filesystem::rename(tmp, recording_folder / "transcript.json", ec);
  if (ec) return fail("renaming {}: {}", tmp.string(), ec.message());
  return {};
}

}  // namespace tolvane::transcribe
