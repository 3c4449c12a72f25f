#pragma once
// The answers of the secret store for the online providers' key entries,
// shared by every key function of a library. A key found is kept; "no key"
// and a key the service refused are asked again after a few seconds, so a
// key stored while the program runs is seen. The store is asked only from `get` (fetch workers, the
// settings), never from `peek` (the UI thread).

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/online/source.h"
#include "core/online/translation.h"
#include "core/secrets/store.h"

namespace tolvane::library {

class KeyCache {
 public:
  static constexpr std::chrono::seconds ASK_AGAIN{5};

  // Without a store every name answers "no key" (an unattended run).
  KeyCache(std::shared_ptr<secrets::SecretStore> store, std::shared_ptr<const online::Clock> clock);

  online::KeyFunction::Peek peek(std::string_view name) const;
  std::optional<std::string> get(std::string_view name);
  // The service refused `key`: asked again like "no key".
  void refused(std::string_view name, const std::string& key);

  // The key function of one key entry.
  static std::shared_ptr<const online::KeyFunction> function(std::shared_ptr<KeyCache> cache, std::string name);

 private:
  struct Answer {
    std::optional<std::string> key;
    std::chrono::steady_clock::time_point asked;
    bool refused = false;
    bool again(std::chrono::steady_clock::time_point now) const { return (!key || refused) && now - asked >= ASK_AGAIN; }
  };
  std::shared_ptr<secrets::SecretStore> store_;
  std::shared_ptr<const online::Clock> clock_;
  mutable std::mutex mutex_;
  std::map<std::string, Answer, std::less<>> answers_;
};

}  // namespace tolvane::library
