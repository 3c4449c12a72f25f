#pragma once
// The thread "sync": its channel, its state and its body. Internal to the
// engine; the handle is the public face.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "core/auth/token_source.h"
#include "core/json.h"
#include "core/json_tree.h"
#include "core/study/db.h"
#include "core/study/sync.h"
#include "core/sync/backend.h"
#include "core/sync/downloads.h"
#include "core/sync/handle.h"

namespace tolvane::sync {

struct FeedCommand {
  std::int64_t after = 0;
  CallResult result;
};
struct ChangedCommand {};
struct RetryCommand {};
struct CallCommand {
  CallKind kind = CallKind::Query;
  std::string name;
  json::Ordered args;
  Responder reply;
};
struct StopCommand {};
// A download thread's result.
struct DownloadedCommand {
  DownloadDone done;
};
using Command = std::variant<FeedCommand, ChangedCommand, RetryCommand, CallCommand, StopCommand, DownloadedCommand>;

// An unbounded first-in-first-out channel with one receiver. Sends after
// the receiver has gone are dropped (a call's reply then reads as closed).
struct Channel {
  std::mutex mutex;
  std::deque<Command> queue;
  bool closed = false;

  bool send(Command c);
  std::optional<Command> try_receive();
  void close();
};

using Clock = std::chrono::steady_clock;

struct Worker {
  std::shared_ptr<Channel> channel;
  std::filesystem::path files;
  study::Connection db;
  std::unique_ptr<Backend> backend;
  auth::SharedTokenSource tokens;
  std::shared_ptr<Inner> shared;
  std::function<void()> waker;
  Options options;

  std::optional<std::string> offline;
  std::optional<std::string> error;
  std::optional<std::pair<std::int64_t, json::Value>> stashed_page;
  std::optional<Clock::time_point> push_at;
  std::optional<Clock::time_point> resubscribe_at;
  std::optional<Clock::time_point> token_check_at;
  // Files (by kind and uid) whose download failed since the last Changed
  // or Retry, with why.
  std::map<std::string, std::string> failed_downloads;
  // Files handed to the download threads and not yet back.
  std::set<std::string> in_flight;
  // Hosts found offline: their files wait for `retry_at`, the others go on.
  struct OfflineHost {
    Clock::time_point retry_at{};
    std::uint32_t failures = 0;
    std::string message;
  };
  std::map<std::string, OfflineHost> offline_hosts;
  // Declared after the backend, so its threads end before the backend goes.
  std::unique_ptr<Downloads> fetcher;
  std::int64_t cursor = 0;
  std::int64_t written_seq = 0;
  std::uint32_t offline_failures = 0;
  std::uint32_t feed_failures = 0;
  bool caught_up = false;
  bool caught_up_once = false;
  bool was_connected = true;
  bool clock_synced = false;
  bool changed = false;
  bool downloads_needed = true;
  bool claimed_ok = false;
  // When the last turn began, on both clocks, and whether it found the
  // link down or the sign-in refused: the park waits only for what that
  // turn could not have acted on.
  Clock::time_point turn_at{};
  std::int64_t turn_wall = 0;
  bool link_down = false;
  // The "Sign in again" text shown for the backend's refusal.
  std::optional<std::string> refusal;

  Clock::time_point now() const { return options.steady ? options.steady() : Clock::now(); }
  std::int64_t wall_ms() const;

  void run();
  // One loop turn less the park; false once Stop arrived.
  bool turn();
  void park();

  void claim();
  void check_token();
  void sync_clock();
  void subscribe();
  void apply_changes(const json::Value& value);
  void push();
  void downloads();
  void finish_download(DownloadDone done);
  // Marks a file that could not be downloaded; on its row too for a file.
  void fail_download(const study::PendingDownload& entry, const std::string& message);
  void publish();
  // `stored_cursor` is the cursor publish read for the shared state.
  // `unfinished` gets a line for each file that could not be downloaded.
  SyncStatus compute_status(const Result<std::optional<std::int64_t>>& stored_cursor,
                            std::vector<std::string>& unfinished);
  void set_offline_backoff(std::string message);
  // The backend refused the sign-in: shown as "Sign in again", and nothing
  // that needs the backend runs. True when it did.
  bool sign_in_refused();
};

// One job against the backend: uploads, the call, the answer.
struct PushOutcome {
  enum class Kind : std::uint8_t { Done, Offline, Refused, Database };
  Kind kind = Kind::Done;
  std::string message;
};
PushOutcome push_job(Worker& w, const study::cache::OutboxJob& job);

}  // namespace tolvane::sync
