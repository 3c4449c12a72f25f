#pragma once
// The library sync engine as its callers see it: `start` opens the engine's
// own database connection and spawns the thread "sync"; the handle reads the
// shared state and queues commands. Every call returns at once except
// `wait_idle` and the destructor (which stops and joins the thread).

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/auth/token_source.h"
#include "core/error.h"
#include "core/json.h"
#include "core/sync/call.h"

namespace tolvane::sync {

class Library;

class Backend;

// The engine's state as callers see it.
struct SyncStatus {
  enum class Tag : std::uint8_t { SignedOut, Synced, Syncing, Offline, Error };
  Tag tag = Tag::SignedOut;
  std::uint64_t count = 0;  // Syncing, Offline: outbox rows
  std::string text;         // Error

  static SyncStatus signed_out() { return {}; }
  static SyncStatus synced() { return {Tag::Synced, 0, {}}; }
  static SyncStatus syncing(std::uint64_t n) { return {Tag::Syncing, n, {}}; }
  static SyncStatus offline(std::uint64_t n) { return {Tag::Offline, n, {}}; }
  static SyncStatus error(std::string text) { return {Tag::Error, 0, std::move(text)}; }

  // "Synced", "Syncing(3)", "Offline(3)", "Error(\"…\")".
  std::string debug() const;
  bool operator==(const SyncStatus&) const = default;
};

// Everything the handle and the thread share.
struct Inner {
  std::mutex mutex;
  std::condition_variable updated;
  SyncStatus status;
  std::int64_t cursor = 0;
  std::int64_t clock_offset_ms = 0;
  bool claimed = false;
  // "file {uid}: {why}" for each file that could not be downloaded (it
  // failed, or its host is offline), as of the last turn.
  std::vector<std::string> unfinished_downloads;

  std::mutex change_mutex;  // never held together with `mutex`
  std::function<void()> on_change;
};

struct Channel;

// Clocks and limits the tests replace.
struct Options {
  std::function<std::int64_t()> wall_ms;  // milliseconds since 1970; default the system clock
  std::function<std::chrono::steady_clock::time_point()> steady;  // default the steady clock
  std::chrono::milliseconds park_limit{30'000};
  // Largest download of a requested audio file, and of any other file.
  std::uint64_t audio_cap = std::uint64_t{1} << 30;
  std::uint64_t file_cap = 10ull << 20;
};


class SyncHandle {
 public:
  SyncHandle(const SyncHandle&) = delete;
  SyncHandle& operator=(const SyncHandle&) = delete;
  // Queues Stop behind the waiting commands, wakes the thread, joins it.
  ~SyncHandle();

  SyncStatus status() const;
  bool claimed() const;
  std::int64_t cursor() const;
  // Inner::unfinished_downloads.
  std::vector<std::string> unfinished_downloads() const;

  // One backend call made by the thread; the reply arrives on the returned
  // receiver (closed when the thread has ended). Arguments that are not an
  // object fail locally with "bad arguments".
  Reply request(CallKind kind, std::string name, json::Ordered args);
  // A caller for code that only needs to send named calls and wait.
  Caller caller();
  // The synced library as the assistant reads it: its calls go through
  // this handle, its local answers come from the study database.
  Result<std::shared_ptr<Library>> user_library();
  void retry();
  // For `study::StudyStore::on_outbox`: callable from any thread.
  std::function<void()> notifier();
  // Run on the thread "sync" after a turn that changed the status or data.
  void on_change(std::function<void()> callback);
  // The cursor once Synced; else the Error status at once, or the status
  // when the time runs out.
  std::expected<std::int64_t, SyncStatus> wait_idle(std::chrono::milliseconds limit);

  const std::filesystem::path& data_dir() const { return data_dir_; }

 private:
  friend Result<std::unique_ptr<SyncHandle>> start(const std::filesystem::path&, std::unique_ptr<Backend>,
                                                   auth::SharedTokenSource, const Options&);
  SyncHandle() = default;

  std::shared_ptr<Channel> channel_;
  std::filesystem::path data_dir_;
  std::shared_ptr<Inner> inner_;
  std::function<void()> waker_;
  std::function<void()> stopper_;
  std::thread thread_;
};

// Opens "study.sqlite" in `data_dir` (migrated), reads the outbox count and
// the stored cursor and clock offset, and starts the thread "sync".
Result<std::unique_ptr<SyncHandle>> start(const std::filesystem::path& data_dir, std::unique_ptr<Backend> backend,
                                          auth::SharedTokenSource tokens, const Options& options = {});

}  // namespace tolvane::sync
