#include "core/secrets/store.h"

namespace tolvane::secrets {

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

std::shared_ptr<SecretStore> open(const std::filesystem::path& /*data_dir*/) {
  return std::make_shared<MemoryStore>();
}

}  // namespace tolvane::secrets
