/*
 * Hands one call's result between threads through a state that Reply and Responder share. The
 * sender stores a result or marks the state closed under the mutex, then notifies; the waiter
 * tests both under that mutex.
 */
#include "core/sync/call.h"

#include <fmt/format.h>

#include "core/json_tree.h"
#include "core/sync/handle.h"

namespace tolvane::sync {

std::string CallError::debug() const {
  return fmt::format("{}({})", kind == Kind::Offline ? "Offline" : "Refused", json::dump(json::Ordered(message)));
}

std::string SyncStatus::debug() const {
  switch (tag) {
    case Tag::SignedOut: return "SignedOut";
    case Tag::Synced: return "Synced";
    case Tag::Syncing: return fmt::format("Syncing({})", count);
    case Tag::Offline: return fmt::format("Offline({})", count);
    case Tag::Error: break;
  }
  return fmt::format("Error({})", json::dump(json::Ordered(text)));
}

Reply::Wait Reply::wait_for(std::chrono::milliseconds limit) {
  std::unique_lock lock(state_->mutex);
  state_->ready.wait_for(lock, limit, [&] { return state_->result.has_value() || state_->closed; });
  if (state_->result) return Wait::Ready;
  return state_->closed ? Wait::Closed : Wait::Pending;
}

std::optional<CallResult> Reply::take() {
  std::lock_guard lock(state_->mutex);
  auto out = std::move(state_->result);
  // A moved-from optional still holds a value, so without this reset a second take would return an
  // emptied result instead of nullopt.
  state_->result.reset();
  return out;
}

void Responder::send(CallResult result) {
  if (!state_) return;
  {
    std::lock_guard lock(state_->mutex);
    state_->result = std::move(result);
  }
  state_->ready.notify_all();
  // Letting go of the state makes the destructor return early, so an answered reply is not also
  // marked closed.
  state_.reset();
}

Responder::~Responder() {
  if (!state_) return;
  {
    std::lock_guard lock(state_->mutex);
    state_->closed = true;
  }
  state_->ready.notify_all();
}

}  // namespace tolvane::sync
