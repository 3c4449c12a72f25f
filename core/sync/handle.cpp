/*
 * Starts the sync worker on its own thread and gives other threads a handle to it. Commands go
 * through the Channel, followed by the waker; status and cursor come back through the shared Inner
 * under its mutex, and each call is answered through its own Reply. The closures handed out hold
 * copies of the channel and waker, so they do not depend on the handle staying alive.
 */
#include "core/sync/handle.h"

#include <pthread.h>

#include "core/json_tree.h"
#include "core/study/schema.h"
#include "core/study/store.h"
#include "core/sync/library.h"
#include "core/sync/worker.h"
#include "core/thread_name.h"

namespace tolvane::sync {

SyncStatus SyncHandle::status() const {
  std::lock_guard lock(inner_->mutex);
  return inner_->status;
}

bool SyncHandle::claimed() const {
  std::lock_guard lock(inner_->mutex);
  return inner_->claimed;
}

std::int64_t SyncHandle::cursor() const {
  std::lock_guard lock(inner_->mutex);
  return inner_->cursor;
}

std::vector<std::string> SyncHandle::unfinished_downloads() const {
  std::lock_guard lock(inner_->mutex);
  return inner_->unfinished_downloads;
}

namespace {

Reply send_call(Channel& channel, const std::function<void()>& waker, CallKind kind, std::string name,
                json::Ordered args) {
  Reply reply;
  // Shares its state with the reply, so bad arguments are answered the same way as a real call and
  // the caller has one path to handle.
  Responder responder(reply.state());
  if (!args.is_object()) {
    responder.send(std::unexpected(CallError::refused("bad arguments")));
    return reply;
  }
  // Woken only after the command is in the channel; the other way round the worker could look and
  // find nothing.
  if (channel.send(CallCommand{kind, std::move(name), std::move(args), std::move(responder)})) waker();
  return reply;
}

}  // namespace

Reply SyncHandle::request(CallKind kind, std::string name, json::Ordered args) {
  return send_call(*channel_, waker_, kind, std::move(name), std::move(args));
}

Caller SyncHandle::caller() {
  auto channel = channel_;
  auto waker = waker_;
  return [channel, waker](CallKind kind, std::string_view name, const json::Ordered& args) -> CallResult {
    if (!args.is_object()) return std::unexpected(CallError::refused("bad arguments"));
    Reply reply;
    if (!channel->send(CallCommand{kind, std::string(name), args, Responder(reply.state())}))
      return std::unexpected(CallError::offline("sync stopped"));
    waker();
    // The minute is no limit: the wait is repeated until the reply is settled, so the caller
    // blocks that long. On the thread that serves the channel this would wait for itself.
    while (reply.wait_for(std::chrono::milliseconds(60'000)) == Reply::Wait::Pending) {
    }
    if (auto result = reply.take()) return std::move(*result);
    return std::unexpected(CallError::offline("sync stopped"));
  };
}

Result<std::shared_ptr<Library>> SyncHandle::user_library() {
  // As `request`, without tying the library to this handle's lifetime. The
  // library stops waiting after its own limit; the call itself ends within
  // the backend's call limit.
  Library::Caller ask = [channel = channel_, waker = waker_](CallKind kind, std::string name, json::Ordered args) {
    return send_call(*channel, waker, kind, std::move(name), std::move(args));
  };
  return Library::open(data_dir_ / "study.sqlite", std::move(ask));
}

void SyncHandle::retry() {
  if (channel_->send(RetryCommand{})) waker_();
}

std::function<void()> SyncHandle::notifier() {
  auto channel = channel_;
  auto waker = waker_;
  return [channel, waker] {
    if (channel->send(ChangedCommand{})) waker();
  };
}

void SyncHandle::on_change(std::function<void()> callback) {
  // Declared outside the lock so the old callback is destroyed after it is released; what it
  // captured may run code of its own on the way out.
  std::function<void()> old;
  {
    std::lock_guard lock(inner_->change_mutex);
    old = std::exchange(inner_->on_change, std::move(callback));
  }
}

std::expected<std::int64_t, SyncStatus> SyncHandle::wait_idle(std::chrono::milliseconds limit) {
  using Steady = std::chrono::steady_clock;
  auto now = Steady::now();
  auto room = std::chrono::duration_cast<std::chrono::milliseconds>(Steady::time_point::max() - now);
  // Adding a huge limit such as milliseconds::max() to now would overflow, so it is clamped to the
  // clock's last moment.
  auto deadline = limit >= room ? Steady::time_point::max() : now + limit;
  std::unique_lock lock(inner_->mutex);
  for (;;) {
    if (inner_->status.tag == SyncStatus::Tag::Synced) return inner_->cursor;
    if (inner_->status.tag == SyncStatus::Tag::Error) return std::unexpected(inner_->status);
    // Checked after the status, so a limit of 0 still returns the cursor when sync is already
    // done. On a timeout the caller gets the status as it stands.
    if (std::chrono::steady_clock::now() >= deadline) return std::unexpected(inner_->status);
    inner_->updated.wait_until(lock, deadline);
  }
}

SyncHandle::~SyncHandle() {
  // The stop command is queued before the stopper and waker run, so it is already there when the
  // worker looks.
  if (channel_ && channel_->send(StopCommand{})) {
    if (stopper_) stopper_();
    waker_();
  }
  if (thread_.joinable()) thread_.join();
}

Result<std::unique_ptr<SyncHandle>> start(const std::filesystem::path& data_dir, std::unique_ptr<Backend> backend,
                                          auth::SharedTokenSource tokens, const Options& options) {
  auto path = data_dir / "study.sqlite";
  // Opened and migrated before the thread exists, so a failure is returned to the caller. The
  // reads below also have to come before db is moved into the worker.
  auto db = TRY_CTX(study::open_connection(path), "opening {}", path.string());
  TRY_CTX(study::migrate(db), "opening {}", path.string());
  auto files = data_dir / "files";
  std::uint64_t pending = TRY(study::outbox_len(db));
  // A missing entry, as before any sync, starts from 0.
  std::int64_t cursor = TRY(study::sync_state_get(db, "cursor")).value_or(0);
  std::int64_t offset = TRY(study::sync_state_get(db, "clock_offset_ms")).value_or(0);

  auto inner = std::make_shared<Inner>();
  inner->status = SyncStatus::syncing(pending);
  inner->cursor = cursor;
  inner->clock_offset_ms = offset;

  std::unique_ptr<SyncHandle> handle(new SyncHandle());
  handle->channel_ = std::make_shared<Channel>();
  handle->data_dir_ = data_dir;
  handle->inner_ = inner;
  // Both are taken before the backend is moved into the worker.
  handle->waker_ = backend->waker();
  handle->stopper_ = backend->stopper();

  auto worker = std::make_unique<Worker>();
  worker->channel = handle->channel_;
  worker->files = files;
  worker->db = std::move(db);
  worker->backend = std::move(backend);
  worker->tokens = std::move(tokens);
  worker->shared = inner;
  worker->waker = handle->waker_;
  worker->options = options;
  worker->cursor = cursor;
  try {
    handle->thread_ = std::thread([w = std::move(worker)]() mutable {
      name_thread("sync");
      w->run();
      // Destroys the worker, with its database and backend, on its own thread, so they are gone
      // once the handle's destructor has joined.
      w.reset();
    });
  } catch (const std::system_error& e) {
    return fail("starting the thread sync: {}", e.what());
  }
  return handle;
}

}  // namespace tolvane::sync
