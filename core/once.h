#pragma once
// A cell that is filled at most once. Initialisation that fails stores
// nothing, so a later call tries again; concurrent first callers wait for
// the one that is initialising.

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

#include "core/error.h"

namespace tolvane {

template <class T>
class OnceCell {
 public:
  OnceCell() = default;
  OnceCell(const OnceCell&) = delete;
  OnceCell& operator=(const OnceCell&) = delete;
  ~OnceCell() { delete ptr_.load(std::memory_order_relaxed); }

  // The value, or nullptr while unset.
  const T* get() const { return ptr_.load(std::memory_order_acquire); }
  bool is_set() const { return get() != nullptr; }

  // Initialises from `make()` (returning T) unless already set.
  template <class F>
  const T& get_or_init(F&& make) const {
    if (const T* p = get()) return *p;
    std::lock_guard lock(mutex_);
    if (const T* p = ptr_.load(std::memory_order_relaxed)) return *p;
    T* fresh = new T(std::forward<F>(make)());
    ptr_.store(fresh, std::memory_order_release);
    return *fresh;
  }

  // Initialises from `make()` (returning Result<T>); on error nothing is
  // stored and the error is returned.
  template <class F>
  Result<const T*> get_or_try_init(F&& make) const {
    if (const T* p = get()) return p;
    std::lock_guard lock(mutex_);
    if (const T* p = ptr_.load(std::memory_order_relaxed)) return p;
    Result<T> made = std::forward<F>(make)();
    if (!made) return std::unexpected<Error>(std::move(made).error());
    T* fresh = new T(std::move(*made));
    ptr_.store(fresh, std::memory_order_release);
    return fresh;
  }

  // Sets the value when unset; false when it was already set.
  bool set(T value) const {
    std::lock_guard lock(mutex_);
    if (ptr_.load(std::memory_order_relaxed)) return false;
    ptr_.store(new T(std::move(value)), std::memory_order_release);
    return true;
  }

 private:
  mutable std::mutex mutex_;
  mutable std::atomic<T*> ptr_{nullptr};
};

}  // namespace tolvane
