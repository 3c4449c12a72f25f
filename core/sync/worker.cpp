/*
 * Runs the sync thread: `run` claims the library, checks the token, sets the clock and subscribes
 * to the feed, then alternates `turn` and `park` until a Stop command. Feed pages, finished
 * downloads and the handle's calls come in as commands on `Channel`, so the worker's own fields
 * are touched on one thread. Pages are applied once the clock is set, and pushes start after the
 * feed has been read to its end once. Failures set `error`, `offline` or a time to try again;
 * `publish` copies the resulting status into the shared `Inner`.
 */
#include "core/sync/worker.h"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>

#include "core/auth/session.h"
#include "core/json_tree.h"
#include "core/recording/manifest.h"
#include "core/study/items.h"
#include "core/study/store.h"
#include "core/sync/wire.h"

namespace tolvane::sync {

// False means the thread has ended and the command was discarded; a sender holding something
// outside memory, such as a downloaded file, must clean up itself.
bool Channel::send(Command c) {
  std::lock_guard lock(mutex);
  if (closed) return false;
  queue.push_back(std::move(c));
  return true;
}

std::optional<Command> Channel::try_receive() {
  std::lock_guard lock(mutex);
  if (queue.empty()) return std::nullopt;
  Command c = std::move(queue.front());
  queue.pop_front();
  return c;
}

// `closed` and the swap share one lock, so no command can slip in between. The dropped commands
// are destroyed after the lock is released, which keeps their destructors from running under it.
void Channel::close() {
  std::deque<Command> dropped;
  {
    std::lock_guard lock(mutex);
    closed = true;
    dropped.swap(queue);
  }
  // Dropping the calls' responders closes their replies.
}

namespace {

constexpr const char* CANT_REACH = "Can't reach Tolvane's server";

std::chrono::milliseconds backoff(std::uint32_t k) { return std::chrono::milliseconds(study::backoff_ms(k)); }

bool passed(const std::optional<Clock::time_point>& at, Clock::time_point now) { return at && *at <= now; }

// One name per file for the failed set: a conversation and a file may
// share a uid, and many files an address.
std::string download_key(const study::PendingDownload& d) { return (d.conversation ? "chat:" : "file:") + d.uid; }

}  // namespace

std::int64_t Worker::wall_ms() const {
  if (options.wall_ms) return options.wall_ms();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  return std::max<std::int64_t>(0, ms);
}

// While `claimed_ok` is false the clock, pushes and downloads stay off; a Retry command tries the
// claim again.
void Worker::claim() {
  auto token = tokens->token();
  if (!token) return;  // check_token reports it
  auto subject = auth::subject(*token);
  if (!subject) {
    error = "the sign-in names no account";
    return;
  }
  auto wiped = study::claim_library(db, *subject);
  if (!wiped) {
    error = wiped.error().full();
    return;
  }
  claimed_ok = true;
  if (*wiped) changed = true;
}

// Gives the backend the tokens anew and sets the time of the next check. Without a token or a
// readable expiry the timer is cleared, or a time already passed would fire on each turn.
void Worker::check_token() {
  backend->set_auth(tokens);
  auto token = tokens->token();
  if (!token) {
    error = fmt::format("Sign in again: {:#}", token.error().error);
    token_check_at.reset();
    return;
  }
  auto exp = auth::expires_at(*token);
  if (!exp) {
    token_check_at.reset();
    return;
  }
  // Aims at 30 seconds before the token expires, but no sooner than 5 seconds from now: 3,600
  // seconds left gives a check in 3,570, and 20 seconds left gives one in 5.
  std::int64_t left_ms = static_cast<std::int64_t>(*exp) * 1000 - 30'000 - wall_ms();
  token_check_at = now() + std::chrono::milliseconds(std::max<std::int64_t>(5'000, std::max<std::int64_t>(0, left_ms)));
}

void Worker::set_offline_backoff(std::string message) {
  offline = std::move(message);
  push_at = now() + backoff(offline_failures);
  ++offline_failures;
}

void Worker::sync_clock() {
  // The clock call shares its wait with the pushes, since both need the same link.
  if (push_at && *push_at > now()) return;
  std::int64_t t0 = wall_ms();
  auto answer = backend->mutate("library/sync:now", json::Ordered::object());
  if (!answer) {
    if (answer.error().is_offline())
      set_offline_backoff(answer.error().message);
    else
      error = answer.error().message;
    return;
  }
  std::int64_t t1 = wall_ms();
  const json::Value* time = answer->is_object() ? answer->find("serverTime") : nullptr;
  auto server = time ? json::read_i64(*time) : Result<std::int64_t>(fail("no serverTime"));
  if (!server) {
    error = fmt::format("unexpected answer from {}: {}", "library/sync:now", quote(*answer));
    return;
  }
  offline.reset();
  push_at.reset();
  offline_failures = 0;
  // Assumes the server read its clock halfway through the call. Sent at 1,000 and answered at
  // 1,200, a server time of 5,100 gives an offset of 4,000.
  std::int64_t offset = *server - (t0 + t1) / 2;
  if (study::set_clock_offset(db, offset)) clock_synced = true;
}

void Worker::subscribe() {
  caught_up = false;
  // The callback holds copies and not `this`, and it carries `after` so that `turn` can drop an
  // answer for a cursor that has since moved.
  auto sender = channel;
  auto wake = waker;
  std::int64_t after = cursor;
  backend->subscribe_changes(after, [sender, wake, after](CallResult result) {
    sender->send(FeedCommand{after, std::move(result)});
    wake();
  });
}

void Worker::apply_changes(const json::Value& value) {
  // Looks for unreadable record types before parsing, so the user is told to update instead of
  // seeing a parse error. Nothing is applied and the cursor stays put.
  if (const json::Value* records = value.is_object() ? value.find("records") : nullptr; records && records->is_array())
    for (const auto& r : records->items)
      if (auto type = study::unreadable_record_type(r)) {
        error = fmt::format("Update Tolvane to keep syncing: your library has {} records this version can't read.",
                            *type);
        return;
      }
  auto changes = read_changes(value);
  if (!changes) {
    error = changes.error().full();
    return;
  }
  if (std::holds_alternative<Resync>(*changes)) {
    if (auto pruned = study::prune_after_pull(db, files); !pruned) {
      error = pruned.error().full();
      return;
    }
    changed = true;
    cursor = 0;
    subscribe();
    return;
  }
  auto& page = std::get<Page>(*changes);
  feed_failures = 0;
  auto written = study::apply_verse_records(db, page.records, page.seq);
  // Returning before the cursor moves keeps a page that failed to store from being skipped.
  if (!written) {
    error = written.error().full();
    return;
  }
  if (*written > 0) {
    changed = true;
    downloads_needed = true;
  }
  error.reset();
  // A page with records may have more behind it, so the feed is asked again from `page.seq`. An
  // empty page marks the end; `caught_up_once` then stays set, and later pages don't hold up
  // pushes.
  if (!page.records.empty()) {
    cursor = page.seq;
    subscribe();
  } else {
    caught_up = true;
    caught_up_once = true;
  }
}

// Sends rows one by one until none is left, the next isn't due, or the link or database fails. A
// row that waits stops the loop instead of being skipped, so rows behind it are not sent ahead.
void Worker::push() {
  for (;;) {
    if (push_at && *push_at > now()) return;
    auto drained = study::drain_outbox(db);
    if (!drained) {
      error = drained.error().full();
      return;
    }
    if (std::holds_alternative<std::monostate>(*drained)) return;
    if (auto* bad = std::get_if<study::cache::Unbuildable>(&*drained)) {
      std::int64_t t = wall_ms();
      if (!study::is_due(bad->next_at, t)) return;
      if (auto r = study::record_outbox_failure(db, bad->id, bad->rev, bad->error.full(),
                                                t + study::backoff_ms(bad->attempts));
          !r) {
        error = r.error().full();
        return;
      }
      changed = true;
      continue;
    }
    auto& job = std::get<study::cache::OutboxJob>(*drained);
    std::int64_t t = wall_ms();
    if (!study::is_due(job.next_at, t)) return;
    auto outcome = push_job(*this, job);
    switch (outcome.kind) {
      case PushOutcome::Kind::Done:
        offline.reset();
        push_at.reset();
        offline_failures = 0;
        continue;
      // Being offline is not the row's fault, so no failure is recorded on it and the whole queue
      // waits.
      case PushOutcome::Kind::Offline: set_offline_backoff(outcome.message); return;
      case PushOutcome::Kind::Refused:
        if (auto r = study::record_outbox_failure(db, job.id, job.rev, outcome.message,
                                                  wall_ms() + study::backoff_ms(job.attempts));
            !r) {
          error = r.error().full();
          return;
        }
        changed = true;
        continue;
      case PushOutcome::Kind::Database: error = outcome.message; return;
    }
  }
}

namespace {

bool make_private_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  if (std::filesystem::is_directory(folder, ec)) return true;
  std::filesystem::create_directories(folder.parent_path(), ec);
  // Mode 0700 keeps other users out; an existing folder keeps the mode it has. The second look
  // accepts a folder that appeared in the meantime.
  return ::mkdir(folder.c_str(), 0700) == 0 || std::filesystem::is_directory(folder, ec);
}

}  // namespace

// The file isn't tried again until a Changed or Retry command clears `failed_downloads`. A
// conversation gets no `set_file_error`, so its failure is kept in memory alone.
void Worker::fail_download(const study::PendingDownload& entry, const std::string& message) {
  if (!entry.conversation) (void)study::set_file_error(db, entry.uid, message);
  changed = true;
  failed_downloads.insert_or_assign(download_key(entry), message);
}

// Hands the files to fetch to the download threads; what they bring back
// arrives as a DownloadedCommand (finish_download).
void Worker::downloads() {
  downloads_needed = false;
  auto pending = study::pending_downloads(db);
  if (!pending) return;
  const Clock::time_point t = now();
  for (const auto& entry : *pending) {
    const std::string key = download_key(entry);
    if (failed_downloads.contains(key) || in_flight.contains(key)) continue;
    // The uid becomes part of a file name, so it is checked before a path is built from it.
    if (!study::safe_name(entry.uid) || (entry.owner && !study::safe_name(*entry.owner))) {
      fail_download(entry, "Invalid file id");
      continue;
    }
    if (!make_private_folder(files)) {
      fail_download(entry, "couldn't make the files folder");
      continue;
    }
    std::string host = url_host(entry.url);
    if (auto h = offline_hosts.find(host); h != offline_hosts.end() && h->second.retry_at > t) continue;
    std::uint64_t cap = options.file_cap;
    if (!entry.conversation) {
      auto stmt = db.cached("SELECT role FROM files WHERE uid = ?1");
      if (stmt) {
        stmt->bind(1, entry.uid);
        if (auto row = stmt->step(); row && *row && stmt->text(0) == "audio") cap = options.audio_cap;
      }
    }
    // A conversation and a file may share a uid, and both be on their way.
    auto tmp = files / ((entry.conversation ? "chat-" : "") + entry.uid + ".tmp");
    if (!fetcher) {
      auto sender = channel;
      auto wake = waker;
      fetcher = std::make_unique<Downloads>(*backend, [sender, wake](DownloadDone done) {
        // Copied first, because `done` is moved into the command. If the channel is closed, nobody
        // will finish this file, so the callback deletes it.
        const std::filesystem::path dest = done.job.dest;
        if (sender->send(DownloadedCommand{std::move(done)})) {
          wake();
        } else {
          std::error_code ec;
          std::filesystem::remove(dest, ec);
        }
      });
    }
    in_flight.insert(key);
    fetcher->queue({entry, std::move(host), std::move(tmp), cap});
  }
}

void Worker::finish_download(DownloadDone done) {
  const study::PendingDownload& entry = done.job.entry;
  in_flight.erase(download_key(entry));
  changed = true;
  if (!done.result) {
    std::error_code ec;
    std::filesystem::remove(done.job.dest, ec);
    if (!done.result.error().is_offline()) {
      fail_download(entry, done.result.error().message);
      return;
    }
    // That host only waits; the others go on.
    auto& host = offline_hosts[done.job.host];
    // Several downloads from one host can fail together. One that wasn't tried doesn't lengthen a
    // wait still running, so the backoff grows with real attempts.
    if (done.tried || host.retry_at <= now()) {
      host.retry_at = now() + backoff(host.failures);
      ++host.failures;
    }
    host.message = done.result.error().message;
    return;
  }
  offline_hosts.erase(done.job.host);
  auto stored = study::store_download(db, entry, files, done.job.dest);
  if (!stored) {
    std::error_code ec;
    std::filesystem::remove(done.job.dest, ec);
    fail_download(entry, stored.error().message());
  }
}

// The checks go from most to least urgent: offline, error, the first outbox error, then what is
// still under way. `unfinished` is filled before the first return, so it is complete whichever
// status wins.
SyncStatus Worker::compute_status(const Result<std::optional<std::int64_t>>& stored_cursor,
                                  std::vector<std::string>& unfinished) {
  // The files that could not be downloaded, whatever else is going on.
  auto pending = study::pending_downloads(db);
  bool fetching = false;
  if (pending) {
    for (const auto& p : *pending) {
      const std::string key = download_key(p);
      const std::string what = fmt::format("{} {}", p.conversation ? "conversation" : "file", p.uid);
      // A file in flight counts as fetching even if its host is marked offline, because its
      // outcome is still open.
      if (auto failed = failed_downloads.find(key); failed != failed_downloads.end()) {
        unfinished.push_back(fmt::format("{}: {}", what, failed->second));
      } else if (auto host = offline_hosts.find(url_host(p.url)); host != offline_hosts.end() && !in_flight.contains(key)) {
        unfinished.push_back(fmt::format("{}: {}", what, host->second.message));
      } else {
        fetching = true;
      }
    }
  }
  std::uint64_t n = study::outbox_len(db).value_or(0);
  if (offline) return SyncStatus::offline(n);
  if (error) return SyncStatus::error(*error);
  if (auto first = study::first_outbox_error(db); first && *first) return SyncStatus::error(**first);
  if (n > 0 || !caught_up) return SyncStatus::syncing(n);
  std::int64_t stored = stored_cursor.value_or(std::nullopt).value_or(0);
  // The feed hasn't yet brought back this engine's own last write: with `written_seq` at 42 and
  // the cursor at 40 it is still syncing.
  if (stored < written_seq) return SyncStatus::syncing(0);
  // A file that failed, or whose host is offline, waits without holding
  // up the status (the file's row, and `unfinished`, tell of it).
  if (fetching) return SyncStatus::syncing(0);
  return SyncStatus::synced();
}

void Worker::publish() {
  auto stored_cursor = study::sync_state_get(db, "cursor");
  std::vector<std::string> unfinished;
  SyncStatus status = compute_status(stored_cursor, unfinished);
  auto stored_offset = study::sync_state_get(db, "clock_offset_ms");
  bool differed = false;
  {
    // The database is read before the lock, which covers just the copying. A failed read leaves
    // the old cursor or offset in place, while a missing one becomes 0.
    std::lock_guard lock(shared->mutex);
    if (stored_cursor) shared->cursor = stored_cursor->value_or(0);
    if (stored_offset) shared->clock_offset_ms = stored_offset->value_or(0);
    differed = !(shared->status == status);
    shared->status = std::move(status);
    shared->unfinished_downloads = std::move(unfinished);
  }
  shared->updated.notify_all();
  if (differed || changed) {
    // Cleared before the callback, which runs after `mutex` is released so it can read the status
    // without a deadlock.
    changed = false;
    std::lock_guard lock(shared->change_mutex);
    if (shared->on_change) shared->on_change();
  }
}

bool Worker::sign_in_refused() {
  auto why = backend->auth_refused();
  if (!why) {
    // A new token was taken: the refusal this engine showed goes with it.
    if (refusal && error == refusal) error.reset();
    refusal.reset();
    return false;
  }
  // Remembered apart from `error` so that a new token removes this message and leaves a different
  // error alone.
  refusal = fmt::format("Sign in again: {}", *why);
  error = refusal;
  // `compute_status` puts offline before error, so a leftover offline text would hide the refusal.
  offline.reset();
  push_at.reset();
  return true;
}

bool Worker::turn() {
  // Taken before the work, so a time that passes during the turn still counts as ahead, and `park`
  // then waits 0 ms.
  turn_at = now();
  turn_wall = wall_ms();
  // 1. Commands.
  while (auto command = channel->try_receive()) {
    if (std::holds_alternative<StopCommand>(*command)) return false;
    if (auto* feed = std::get_if<FeedCommand>(&*command)) {
      // An answer to an earlier subscription, whose page no longer follows from the cursor.
      if (feed->after != cursor) continue;
      if (feed->result) {
        offline.reset();
        push_at.reset();
        offline_failures = 0;
        if (clock_synced)
          apply_changes(*feed->result);
        else
          stashed_page.emplace(feed->after, std::move(*feed->result));
      } else if (feed->result.error().is_offline()) {
        offline = feed->result.error().message;
      } else {
        error = feed->result.error().message;
        resubscribe_at = now() + backoff(feed_failures);
        ++feed_failures;
      }
    } else if (auto* downloaded = std::get_if<DownloadedCommand>(&*command)) {
      finish_download(std::move(downloaded->done));
    } else if (std::holds_alternative<ChangedCommand>(*command)) {
      // Failed files get another try, but a host that is offline keeps its wait; Retry below
      // clears that too.
      downloads_needed = true;
      failed_downloads.clear();
    } else if (std::holds_alternative<RetryCommand>(*command)) {
      (void)study::retry_all_outbox(db);
      error.reset();
      downloads_needed = true;
      failed_downloads.clear();
      offline_hosts.clear();
      offline.reset();
      push_at.reset();
      offline_failures = 0;
      if (!claimed_ok) claim();
      if (backend->auth_refused()) check_token();
      if (!caught_up) subscribe();
    } else if (auto* call = std::get_if<CallCommand>(&*command)) {
      // Runs on this thread, so later commands and the rest of the turn wait until the backend has
      // answered.
      call->reply.send(backend->call(call->kind, call->name, call->args));
    }
  }
  // 2. Connection. A refused sign-in sends nothing: no clock, no
  // pushes, no downloads until a new token is tried.
  link_down = true;
  if (sign_in_refused()) {
    was_connected = false;
  } else if (!backend->connected()) {
    was_connected = false;
    if (!offline) offline = CANT_REACH;
  } else {
    link_down = false;
    // After a reconnection the clock is measured again, and old waits are dropped so that this can
    // happen in the same turn.
    if (!was_connected) {
      offline.reset();
      push_at.reset();
      offline_failures = 0;
      clock_synced = false;
      if (!caught_up) subscribe();
    }
    was_connected = true;
    // 3. Clock, only for a library claimed for this account.
    if (claimed_ok && !clock_synced && !error) sync_clock();
    if (claimed_ok && clock_synced) {
      // 4. Stashed page.
      if (auto stashed = std::move(stashed_page)) {
        // Moving from an optional leaves it engaged, so without this the emptied page would be
        // taken up again on the next turn.
        stashed_page.reset();
        if (stashed->first == cursor) apply_changes(stashed->second);
      }
      // 5. Push.
      if (caught_up_once) push();
      // 6. Downloads, also of a host whose wait is over.
      for (const auto& [host, wait] : offline_hosts)
        if (wait.retry_at <= turn_at) downloads_needed = true;
      if (downloads_needed) downloads();
    }
    // A refusal that came during this turn's calls shows at once.
    if (sign_in_refused()) link_down = true;
  }
  // 7. Timers.
  auto t = now();
  if (passed(token_check_at, t)) check_token();
  if (passed(resubscribe_at, t)) {
    resubscribe_at.reset();
    subscribe();
  }
  // 8. Status.
  publish();
  return true;
}

// The park waits for the earliest time that the turn just ended had not
// reached: a time it had reached was its to act on, and what it left (a
// row behind a refused one, a push while the clock waits) waits for a
// wake, not for a clock that has already passed. While the link is down
// nothing that needs it is due at all; the backend's reconnection runs
// inside the park and wakes it when the link is back.
void Worker::park() {
  using std::chrono::milliseconds;
  auto t = now();
  milliseconds limit = options.park_limit;
  auto until = [&](Clock::time_point at) {
    // Rounds up: 0.4 ms becomes 1, so the park doesn't end just short of the time it waits for.
    return std::max(milliseconds(0), std::chrono::ceil<milliseconds>(at - t));
  };
  if (!link_down) {
    if (auto wake = study::next_outbox_wakeup(db, turn_wall); wake && *wake) {
      std::int64_t left = **wake - wall_ms();
      // A row already due gives 0, and one due in two hours gives the park limit, 30,000 ms by
      // default.
      limit = std::min(limit, milliseconds(std::clamp<std::int64_t>(left, 0, options.park_limit.count())));
    }
    if (push_at && *push_at > turn_at) limit = std::min(limit, until(*push_at));
    for (const auto& [host, wait] : offline_hosts)
      if (wait.retry_at > turn_at) limit = std::min(limit, until(wait.retry_at));
  }
  for (const auto& at : {token_check_at, resubscribe_at})
    if (at && *at > turn_at) limit = std::min(limit, until(*at));
  backend->park(limit);
}

void Worker::run() {
  claim();
  {
    std::lock_guard lock(shared->mutex);
    // Tells that the claim was attempted, whether or not it worked.
    shared->claimed = true;
  }
  changed = true;
  check_token();
  if (claimed_ok) sync_clock();
  cursor = study::sync_state_get(db, "cursor").value_or(std::nullopt).value_or(0);
  subscribe();
  while (turn()) park();
  // From here on `send` refuses commands, and callers still waiting see their replies close.
  channel->close();
}

// Sends one outbox row: first its files, then its named call, then the answer is written to the
// database. Offline puts off the whole queue, Refused is charged to the row, and Database means
// the local store failed.
PushOutcome push_job(Worker& w, const study::cache::OutboxJob& job) {
  auto refused = [](std::string m) { return PushOutcome{PushOutcome::Kind::Refused, std::move(m)}; };
  auto of_error = [](const CallError& e) {
    return PushOutcome{e.is_offline() ? PushOutcome::Kind::Offline : PushOutcome::Kind::Refused, e.message};
  };
  auto database = [](const Error& e) { return PushOutcome{PushOutcome::Kind::Database, e.full()}; };
  // A failure leaves at once, so the row's own call isn't made before its files are attached.
  for (const auto& up : job.uploads) {
    auto url = w.backend->upload_url();
    if (!url) return of_error(url.error());
    auto storage = w.backend->upload(*url, up.bytes, up.content_type);
    if (!storage) return of_error(storage.error());
    json::Ordered attach = json::Ordered::object();
    attach["uid"] = up.uid;
    attach["ownerUid"] = up.owner;
    attach["role"] = up.role;
    attach["storageId"] = *storage;
    attach["sha256"] = up.sha256;
    if (up.part_index) attach["partIndex"] = *up.part_index;
    if (up.page) attach["page"] = *up.page;
    auto answer = w.backend->mutate("library/files:attach", attach);
    if (!answer) return of_error(answer.error());
    if (up.role == "chat") {
      const json::Value* url_v = answer->is_object() ? answer->find("url") : nullptr;
      std::string file_url = url_v && url_v->is_string() ? url_v->string : std::string();
      if (auto r = study::set_chat_file(w.db, up.owner, up.uid, file_url); !r) return refused(r.error().full());
    }
  }
  json::Value answer;
  if (job.name) {
    auto result = w.backend->call(*job.name == "library/photos:approve" ? CallKind::Action : CallKind::Mutation,
                                  *job.name, job.args);
    if (!result) return of_error(result.error());
    answer = std::move(*result);
  }
  using study::Kind;
  // These kinds are settled without a `WriteAnswer`, so they leave before one is parsed. `audio`
  // stays unset unless "uploadAudio" is a boolean.
  if (job.kind == Kind::SermonBegin || job.kind == Kind::SermonPart || job.kind == Kind::PhotoFile) {
    std::optional<bool> audio;
    if (const json::Value* a = answer.is_object() ? answer.find("uploadAudio") : nullptr;
        a && a->kind == json::Kind::Bool)
      audio = a->boolean;
    if (auto r = study::delete_sent_row(w.db, job, audio); !r) return database(r.error());
    return {};
  }
  auto parsed = read_write_answer(answer);
  if (!parsed) return refused(fmt::format("unexpected answer {}", quote(answer)));
  if (!parsed->conflict) {
    w.written_seq = std::max(w.written_seq, parsed->seq);
    if (!job.verse_key()) w.changed = true;
    if (parsed->record) w.downloads_needed = true;
    if (auto r = study::accept_write(w.db, job, parsed->seq, parsed->record); !r) return database(r.error());
    // The uid names a folder under "recordings", hence the name check. A missing folder is no
    // error, and a negative `seq` is raised to 0 before the unsigned cast.
    if ((job.kind == Kind::SermonEnd || job.kind == Kind::SermonImport) && study::safe_name(job.uid())) {
      auto folder = study::data_folder(w.db);
      auto owner = study::read_library_owner(w.db);
      if (!owner) return database(owner.error());
      std::error_code ec;
      if (folder && *owner && std::filesystem::is_directory(*folder / "recordings" / job.uid(), ec))
        if (auto r = recording::mark_uploaded(*folder / "recordings" / job.uid(), **owner,
                                              static_cast<std::uint64_t>(std::max<std::int64_t>(0, parsed->seq)));
            !r)
          return database(r.error());
    }
    return {};
  }
  w.written_seq = std::max(w.written_seq, parsed->seq);
  // The copy has a number of its own: with `seq` 50 and the copy at 51, the cursor must reach 51
  // before the status can be Synced.
  if (parsed->copy) w.written_seq = std::max(w.written_seq, study::record_seq(*parsed->copy));
  w.changed = true;
  Result<void> settled;
  if (job.verse_key()) {
    settled = study::resolve_verse_conflict(w.db, job, *parsed->record);
  } else {
    w.downloads_needed = true;
    settled = study::resolve_uid_conflict(w.db, job, *parsed->record, parsed->copy);
  }
  if (!settled) return database(settled.error());
  return {};
}

}  // namespace tolvane::sync
