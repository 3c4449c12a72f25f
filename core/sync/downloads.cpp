/*
 * Fetches queued files on a few threads, started as jobs arrive. The queue, the busy hosts and the
 * stop flag are guarded by mutex_, which is released for each download and each delivery. When not
 * a single thread could be started, queue fetches on the caller's thread, and deliver then runs
 * there too.
 */
#include "core/sync/downloads.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "core/spawn.h"

namespace tolvane::sync {

std::string url_host(std::string_view url) {
  const std::size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return std::string(url);
  std::string_view rest = url.substr(scheme + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  // Whoever signs in to a host is still that host.
  if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  std::string host(rest);
  for (char& c : host)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return host;
}

Downloads::Downloads(Backend& backend, std::function<void(DownloadDone)> deliver)
    : backend_(backend), deliver_(std::move(deliver)) {}

Downloads::~Downloads() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
    waiting_.clear();
  }
  wake_.notify_all();
  // mutex_ has to be free by now, since run needs it to see stop_ and return.
  threads_.clear();  // joins
}

void Downloads::queue(DownloadJob job) {
  {
    std::lock_guard lock(mutex_);
    waiting_.push_back(std::move(job));
    // One more thread while there are fewer than jobs could use.
    if (threads_.size() < THREADS && threads_.size() < waiting_.size() + busy_hosts_.size()) {
      if (auto started = spawn("sync-files", [this] { run(); })) threads_.push_back(std::move(*started));
    }
    if (!threads_.empty()) {
      wake_.notify_one();
      return;
    }
  }
  // No thread to spare: fetched here, as before there were any.
  DownloadJob here;
  {
    std::lock_guard lock(mutex_);
    if (waiting_.empty()) return;
    here = std::move(waiting_.back());
    waiting_.pop_back();
  }
  auto result = backend_.download(here.entry.url, here.dest, here.cap);
  deliver_({std::move(here), std::move(result), true});
}

void Downloads::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    auto next = waiting_.end();
    wake_.wait(lock, [&] {
      if (stop_) return true;
      next = std::find_if(waiting_.begin(), waiting_.end(),
                          [&](const DownloadJob& j) { return !busy_hosts_.contains(j.host); });
      return next != waiting_.end();
    });
    if (stop_) return;
    // The lock has been held since the predicate set next, so the iterator is still valid.
    DownloadJob job = std::move(*next);
    waiting_.erase(next);
    busy_hosts_.insert(job.host);
    lock.unlock();

    auto result = backend_.download(job.entry.url, job.dest, job.cap);

    lock.lock();
    busy_hosts_.erase(job.host);
    // The host's other files would only meet the same closed door.
    std::vector<DownloadJob> untried;
    if (!result && result.error().is_offline()) {
      for (auto it = waiting_.begin(); it != waiting_.end();) {
        if (it->host == job.host) {
          untried.push_back(std::move(*it));
          it = waiting_.erase(it);
        } else {
          ++it;
        }
      }
    }
    // Copied before result is moved into the first delivery, as the untried jobs report the same
    // error.
    const CallError why = result ? CallError{} : result.error();
    lock.unlock();
    // Delivered without the lock, so the callback may call queue.
    deliver_({std::move(job), std::move(result), true});
    for (auto& j : untried) deliver_({std::move(j), std::unexpected(why), false});
    // Another job of this host may be waiting for it.
    wake_.notify_all();
    lock.lock();
  }
}

}  // namespace tolvane::sync
