/*
 * Implements the lock guard, the in-memory store, the keyring store's lock and the choice between
 * the two stores. A Lock owns either a descriptor carrying a flock or a held mutex, and gives up
 * both kinds through release. lock_file makes the first kind for both stores; a memory store
 * without a folder makes the second from its own mutex.
 */
#include "core/secrets/store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "core/unicode.h"

namespace tolvane::secrets {

Lock::Lock(Lock&& other) noexcept : fd_(other.fd_), held_(std::move(other.held_)) { other.fd_ = -1; }

Lock& Lock::operator=(Lock&& other) noexcept {
  if (this != &other) {
    // The lock held so far is dropped before the new one is taken over; without the self check a
    // self-move would lose it.
    release();
    fd_ = other.fd_;
    other.fd_ = -1;
    held_ = std::move(other.held_);
  }
  return *this;
}

Lock::~Lock() { release(); }

void Lock::release() {
  // Closing the descriptor ends the flock.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (held_.owns_lock()) held_.unlock();
}

Result<Lock> lock_file(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return fail("creating {}: {}", folder.string(), ec.message());
  const std::filesystem::path path = folder / "secrets.lock";
  // A flock belongs to the open file description, and each call opens its own, so threads of one
  // process exclude each other too.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return fail("opening {}: {}", path.string(), std::strerror(errno));
  int rc = 0;
  do rc = ::flock(fd, LOCK_EX);
  while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    // Closing may overwrite errno, so it is saved for the message.
    int err = errno;
    ::close(fd);
    return fail("locking {}: {}", path.string(), std::strerror(err));
  }
  return Lock(fd);
}

Result<std::optional<std::string>> MemoryStore::get(std::string_view name) {
  std::lock_guard lock(mutex_);
  auto it = values_.find(name);
  if (it == values_.end()) return std::optional<std::string>();
  return std::optional<std::string>(it->second);
}

Result<void> MemoryStore::set(std::string_view name, std::string_view value) {
  std::lock_guard lock(mutex_);
  values_.insert_or_assign(std::string(name), std::string(value));
  return {};
}

Result<void> MemoryStore::remove(std::string_view name) {
  std::lock_guard lock(mutex_);
  auto it = values_.find(name);
  if (it != values_.end()) values_.erase(it);
  return {};
}

Result<Lock> MemoryStore::lock() {
  if (folder_) return lock_file(*folder_);
  // Not mutex_, so the holder can still call get, set and remove.
  return Lock(std::unique_lock(lock_mutex_));
}

Result<Lock> KeyringStore::lock() { return lock_file(data_dir_); }

std::string service_name() {
  const char* value = std::getenv("TOLVANE_KEYCHAIN_SERVICE");
  if (value != nullptr && unicode::is_valid_utf8(value)) return value;
  return "tolvane";
}

std::shared_ptr<SecretStore> open(const std::filesystem::path& data_dir) {
  if (std::getenv("TOLVANE_OFFSCREEN") != nullptr) return std::make_shared<MemoryStore>(data_dir);
  return std::make_shared<KeyringStore>(data_dir);
}

}  // namespace tolvane::secrets
