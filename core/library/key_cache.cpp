/*
 * Keeps the secret store's answers in a map under one mutex. get fills it, peek only reads it, and
 * refused marks a key in it. The key functions handed out co-own the cache and forward to it under
 * a fixed name, so those with the same name see one answer.
 */
#include "core/library/key_cache.h"

namespace tolvane::library {
namespace {

class CachedKey final : public online::KeyFunction {
 public:
  CachedKey(std::shared_ptr<KeyCache> cache, std::string name) : cache_(std::move(cache)), name_(std::move(name)) {}
  Peek peek() const override { return cache_->peek(name_); }
  std::optional<std::string> get() const override { return cache_->get(name_); }
  void refused(const std::string& key) const override { cache_->refused(name_, key); }

 private:
  std::shared_ptr<KeyCache> cache_;
  std::string name_;
};

}  // namespace

KeyCache::KeyCache(std::shared_ptr<secrets::SecretStore> store, std::shared_ptr<const online::Clock> clock)
    : store_(std::move(store)), clock_(std::move(clock)) {}

online::KeyFunction::Peek KeyCache::peek(std::string_view name) const {
  if (!store_) return {true, std::nullopt, false};
  std::lock_guard lock(mutex_);
  auto it = answers_.find(name);
  if (it == answers_.end()) return {};
  return {true, it->second.key, it->second.again(clock_->monotonic())};
}

std::optional<std::string> KeyCache::get(std::string_view name) {
  if (!store_) return std::nullopt;
  {
    std::lock_guard lock(mutex_);
    auto it = answers_.find(name);
    if (it != answers_.end() && !it->second.again(clock_->monotonic())) return it->second.key;
  }
  // The store may be slow (a keyring over D-Bus): no lock is held meanwhile.
  std::optional<std::string> key;
  // A store error, a missing entry and an empty key all count as no key.
  if (auto got = store_->get(name); got && *got && !(*got)->empty()) key = std::move(**got);
  std::lock_guard lock(mutex_);
  // Looked up afresh, as another thread may have changed the answer while the lock was free.
  auto it = answers_.find(name);
  // The same refused key stays refused: it is asked for again later.
  const bool still_refused = it != answers_.end() && it->second.refused && key && it->second.key == key;
  // A key refused at 10 s is still returned until 15 s; the same key read then stays refused and
  // is asked for again from 20 s, while a different one clears the mark.
  answers_.insert_or_assign(std::string(name), Answer{key, clock_->monotonic(), still_refused});
  return key;
}

void KeyCache::refused(std::string_view name, const std::string& key) {
  std::lock_guard lock(mutex_);
  auto it = answers_.find(name);
  // A late refusal of a key since replaced must not mark the new one.
  if (it == answers_.end() || it->second.key != key) return;
  it->second.refused = true;
  it->second.asked = clock_->monotonic();
}

std::shared_ptr<const online::KeyFunction> KeyCache::function(std::shared_ptr<KeyCache> cache, std::string name) {
  return std::make_shared<const CachedKey>(std::move(cache), std::move(name));
}

}  // namespace tolvane::library
