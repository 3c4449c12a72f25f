/*
 * Keeps shared files in a private folder and puts a PNG on the clipboard through an external
 * program. The first `ShareFolder::write` makes the folder and locks a file in it, and the object
 * holds that lock until it is destroyed. The kernel drops the lock when a process dies, so
 * `clear_stale_share_folders` can try the same lock to tell a leftover from a folder in use.
 * `copy_image` is separate from this: it picks a program, starts it and waits for its exit status.
 */
#include "platform/share.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tolvane::platform {
namespace {

std::string errno_text(int e) { return std::strerror(e); }

// Empty entries are skipped, though a shell would take them as the current directory:
// "/usr/bin::/bin" checks two places.
bool on_path(std::string_view program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::string_view rest = path;
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const std::string_view dir = rest.substr(0, colon);
    if (!dir.empty()) {
      const std::string file = std::string(dir) + "/" + std::string(program);
      if (::access(file.c_str(), X_OK) == 0) return true;
    }
    // Needed before the next line: `npos + 1` wraps to 0, which would remove nothing and loop
    // forever.
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return false;
}

bool wayland() {
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return w != nullptr && *w != '\0';
}

// The program to use and its arguments; the file is read on standard input
// by wl-copy and named by xclip.
std::optional<std::vector<std::string>> copier(const std::filesystem::path& png) {
  // xclip is also the fallback in a Wayland session that has no wl-copy.
  if (wayland() && on_path("wl-copy")) return std::vector<std::string>{"wl-copy", "--type", "image/png"};
  if (on_path("xclip"))
    return std::vector<std::string>{"xclip", "-selection", "clipboard", "-t", "image/png", "-i", png.string()};
  return std::nullopt;
}

constexpr std::string_view FOLDER_PREFIX = "tolvane-share-";
constexpr const char* LOCK_NAME = ".lock";
// A folder without a lock may be one that a starting run has just made.
constexpr auto UNLOCKED_GRACE = std::chrono::minutes(1);

// A relative value is ignored. Writing and clearing both come through here, so they look in the
// same place.
std::filesystem::path share_base() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  return runtime != nullptr && *runtime == '/' ? std::filesystem::path(runtime) : std::filesystem::temp_directory_path();
}

// Whether the folder was left by a run that has ended; a lock taken to
// find out is handed back in `lock` (to be held while it is removed).
bool abandoned(const std::filesystem::path& folder, const struct stat& st, int& lock) {
  lock = ::open((folder / LOCK_NAME).c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (lock < 0) {
    // Only a missing lock file leads on to the age check; on other errors the folder is kept.
    if (errno != ENOENT) return false;
    // The folder's own modification time counts: one changed 30 s ago is kept, one of two minutes
    // ago is taken as abandoned.
    const auto age = std::chrono::system_clock::now() - std::chrono::system_clock::from_time_t(st.st_mtime);
    return age > UNLOCKED_GRACE;
  }
  // `LOCK_NB` makes a held lock fail at once instead of waiting. flock locks belong to the open
  // file, so a folder of this very process is refused as well.
  if (::flock(lock, LOCK_EX | LOCK_NB) == 0) return true;
  ::close(lock);
  lock = -1;
  return false;
}

}  // namespace

ShareFolder::~ShareFolder() {
  if (!folder_) return;
  std::error_code ec;
  // Removed while the lock is still held, so another run's clearing doesn't take the folder for
  // abandoned midway.
  std::filesystem::remove_all(*folder_, ec);
  if (lock_ >= 0) ::close(lock_);
}

void clear_stale_share_folders() {
  const std::filesystem::path base = share_base();
  std::error_code ec;
  std::filesystem::directory_iterator it(base, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const std::filesystem::path folder = it->path();
    if (!folder.filename().string().starts_with(FOLDER_PREFIX)) continue;
    struct stat st {};
    // `lstat` doesn't follow links, so a link with a matching name isn't a directory here and is
    // passed over.
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) continue;
    int lock = -1;
    if (!abandoned(folder, st, lock)) continue;
    std::error_code gone;
    std::filesystem::remove_all(folder, gone);
    if (lock >= 0) ::close(lock);
  }
}

Result<std::filesystem::path> ShareFolder::write(std::string_view name, std::string_view bytes) {
  // The name is appended to the folder's path: a slash or ".." could lead out of it, and a NUL
  // would cut the path short in the system calls.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos)
    return fail("not a file name: {}", name);
  if (!folder_) {
    const std::filesystem::path base = share_base();
    // `mkdtemp` writes the real name over the X's, so it needs a writable string, which then holds
    // the path.
    std::string tmpl = (base / (std::string(FOLDER_PREFIX) + "XXXXXX")).string();
    if (::mkdtemp(tmpl.data()) == nullptr) return fail("making a folder in {}: {}", base.string(), errno_text(errno));
    folder_ = std::filesystem::path(tmpl);  // mkdtemp makes it 0700
    const std::filesystem::path lock = *folder_ / LOCK_NAME;
    lock_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lock_ < 0 || ::flock(lock_, LOCK_EX | LOCK_NB) != 0)
      return fail("locking {}: {}", lock.string(), errno_text(errno));
  }
  const std::filesystem::path file = *folder_ / std::string(name);
  // The old file has to go first because `O_EXCL` refuses an existing one. `ENOENT` is the usual
  // case of a new name.
  if (::unlink(file.c_str()) != 0 && errno != ENOENT) return fail("replacing {}: {}", file.string(), errno_text(errno));
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail("writing {}: {}", file.string(), errno_text(errno));
  std::size_t done = 0;
  // A write may take only part: if 4,096 of 10,000 bytes go through, the next call starts at byte
  // 4,096.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Saved first, as `close` may change `errno`.
      const int e = errno;
      ::close(fd);
      return fail("writing {}: {}", file.string(), errno_text(e));
    }
    done += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only on close.
  if (::close(fd) != 0) return fail("writing {}: {}", file.string(), errno_text(errno));
  return file;
}

// Has to agree with the choice in `copier`, or a copy would be offered that `copy_image` can't
// make.
bool can_copy_image() { return (wayland() && on_path("wl-copy")) || on_path("xclip"); }

std::optional<Result<void>> copy_image(const std::filesystem::path& png) {
  const auto args = copier(png);
  if (!args) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const bool stdin_file = (*args)[0] == "wl-copy";
  // Opened in the child as its standard input; a file that can't be opened there makes the start
  // or the program fail.
  if (stdin_file) posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, png.c_str(), O_RDONLY, 0);
  std::vector<char*> argv;
  // These point into the strings of `args`, which must stay unchanged until the spawn has
  // returned.
  for (const auto& a : *args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  // Returns the error number itself and doesn't promise to set `errno`.
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return Result<void>(fail("starting {}: {}", (*args)[0], errno_text(spawned)));
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return Result<void>(fail("waiting for {}: {}", (*args)[0], errno_text(errno)));
  // The exit status means something only after a normal exit, so death by a signal is sorted out
  // first.
  if (!WIFEXITED(status)) return Result<void>(fail("{} was stopped by signal {}", (*args)[0], WTERMSIG(status)));
  if (WEXITSTATUS(status) != 0) return Result<void>(fail("{} exited with status {}", (*args)[0], WEXITSTATUS(status)));
  return Result<void>{};
}

}  // namespace tolvane::platform
