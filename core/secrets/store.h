#pragma once
// Named secrets (provider API keys, the saved sign-in). Callers go through
// the interface so that the system keyring can stand behind it; secrets are
// never written to a plain file.

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace tolvane::secrets {

class SecretStore {
 public:
  virtual ~SecretStore() = default;

  // Nothing when no secret has that name.
  virtual Result<std::optional<std::string>> get(std::string_view name) = 0;
  virtual Result<void> set(std::string_view name, std::string_view value) = 0;
  // Removing a name that is not stored succeeds.
  virtual Result<void> remove(std::string_view name) = 0;
};

// Keeps secrets for the life of the object only; safe from any thread.
class MemoryStore final : public SecretStore {
 public:
  Result<std::optional<std::string>> get(std::string_view name) override;
  Result<void> set(std::string_view name, std::string_view value) override;
  Result<void> remove(std::string_view name) override;

 private:
  std::mutex mutex_;
  std::map<std::string, std::string, std::less<>> values_;
};

// The store of a data folder. Until the keyring layer exists this is a
// memory store, so nothing a caller stores outlives the process.
std::shared_ptr<SecretStore> open(const std::filesystem::path& data_dir);

}  // namespace tolvane::secrets
