#pragma once
// File downloads apart from the thread "sync": a few threads "sync-files"
// fetch into temporaries while the sync thread goes on pushing and pulling,
// and hand each result back to it (to store, or to mark on its row). Two
// files of one host are never fetched at once, and once a host is found
// offline its other waiting files come back untried: a slow or dead host
// holds up neither the pushes nor the other hosts' files.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/study/files.h"
#include "core/sync/backend.h"
#include "core/sync/call.h"

namespace tolvane::sync {

struct DownloadJob {
  study::PendingDownload entry;
  std::string host;  // url_host of the entry's url
  std::filesystem::path dest;
  std::uint64_t cap = 0;
};

struct DownloadDone {
  DownloadJob job;
  std::expected<void, CallError> result;
  // False for a job handed back without a try, its host being offline.
  bool tried = true;
};

// The host (and port) of a URL, lower-cased: what a dead or slow server
// has in common across its files. The whole text when it names no host.
std::string url_host(std::string_view url);

class Downloads {
 public:
  static constexpr unsigned THREADS = 3;

  // `deliver` runs on a download thread for each job's result.
  Downloads(Backend& backend, std::function<void(DownloadDone)> deliver);
  // Drops the waiting jobs and joins the threads; a download still running
  // ends first (by the backend's stopper, or its own limits).
  ~Downloads();
  Downloads(const Downloads&) = delete;
  Downloads& operator=(const Downloads&) = delete;

  void queue(DownloadJob job);

 private:
  void run();

  Backend& backend_;
  std::function<void(DownloadDone)> deliver_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<DownloadJob> waiting_;
  std::set<std::string> busy_hosts_;
  bool stop_ = false;
  std::vector<std::jthread> threads_;
};

}  // namespace tolvane::sync
