#pragma once
// Named secrets (provider API keys, the saved sign-in). Callers go through
// the interface; the real store is the desktop keyring (the Secret Service
// over D-Bus), and secrets are never written to a plain file. Beside the
// keyring, "secrets.lock" in the data folder serialises token refreshes
// between the processes that share one sign-in.

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace tolvane::secrets {

// An exclusive lock held until the value is dropped.
class Lock {
 public:
  Lock() = default;
  explicit Lock(int fd) : fd_(fd) {}
  explicit Lock(std::unique_lock<std::mutex> held) : held_(std::move(held)) {}
  Lock(Lock&& other) noexcept;
  Lock& operator=(Lock&& other) noexcept;
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;
  ~Lock();

  bool held() const { return fd_ >= 0 || held_.owns_lock(); }

 private:
  void release();
  int fd_ = -1;
  std::unique_lock<std::mutex> held_;
};

// Creates `folder` when missing, opens "secrets.lock" in it (close-on-exec,
// so a browser started meanwhile cannot keep it) and waits for an
// exclusive flock on it.
Result<Lock> lock_file(const std::filesystem::path& folder);

class SecretStore {
 public:
  virtual ~SecretStore() = default;

  // Nothing when no secret has that name. The keyring store reads every
  // failure (no bus, a locked keyring, a denied item, data that is not
  // UTF-8) as nothing, so callers treat it as "not stored".
  virtual Result<std::optional<std::string>> get(std::string_view name) = 0;
  // As `get`, except that a keyring that cannot be read (no bus, locked) is
  // an error rather than nothing: the sign-in tells "signed out" from
  // "cannot look right now" with it.
  virtual Result<std::optional<std::string>> lookup(std::string_view name) { return get(name); }
  // Creates the secret or replaces its value.
  virtual Result<void> set(std::string_view name, std::string_view value) = 0;
  // Removing a name that is not stored succeeds.
  virtual Result<void> remove(std::string_view name) = 0;
  // Serialises token refreshes across processes and threads; every call
  // takes its own lock, so two threads of one process exclude each other.
  virtual Result<Lock> lock() = 0;
};

// Keeps secrets for the life of the object only; safe from any thread. Its
// lock is a lock file when it has a folder, else a mutex of its own.
class MemoryStore final : public SecretStore {
 public:
  MemoryStore() = default;
  explicit MemoryStore(std::filesystem::path folder) : folder_(std::move(folder)) {}

  Result<std::optional<std::string>> get(std::string_view name) override;
  Result<void> set(std::string_view name, std::string_view value) override;
  Result<void> remove(std::string_view name) override;
  Result<Lock> lock() override;

 private:
  std::optional<std::filesystem::path> folder_;
  std::mutex mutex_;
  std::mutex lock_mutex_;
  std::map<std::string, std::string, std::less<>> values_;
};

// Items of the user's keyring found by the attributes "service" (the
// service name below) and "account" (the secret's name). Never asks to
// unlock anything (a prompt could wait for ever); every call ends within
// 5 s. Blocking: keep it off the UI thread.
class KeyringStore final : public SecretStore {
 public:
  explicit KeyringStore(std::filesystem::path data_dir) : data_dir_(std::move(data_dir)) {}

  Result<std::optional<std::string>> get(std::string_view name) override;
  Result<std::optional<std::string>> lookup(std::string_view name) override;
  Result<void> set(std::string_view name, std::string_view value) override;
  Result<void> remove(std::string_view name) override;
  Result<Lock> lock() override;

 private:
  std::filesystem::path data_dir_;
};

// `TOLVANE_KEYCHAIN_SERVICE` when it is set and valid UTF-8 (taken exactly
// as set, also when empty), else "tolvane". Read again on every call.
std::string service_name();

// The store of a data folder: the keyring, or a memory store under
// `TOLVANE_OFFSCREEN` (an unattended run never touches the keyring).
std::shared_ptr<SecretStore> open(const std::filesystem::path& data_dir);

}  // namespace tolvane::secrets
