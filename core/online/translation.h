#pragma once
// One online translation: chapters fetched one at a time by a provider on
// fetch workers, held in memory and in the disk cache. Every operation
// answers at once and never waits for the network; a worker that delivers
// calls the library's change callback so the window is drawn again.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/library/library.h"
#include "core/online/disk_cache.h"
#include "core/online/source.h"

namespace tolvane::online {

using library::ChapterState;
using library::SharedTranslation;

// The stored API key of one key entry.
class KeyFunction {
 public:
  struct Peek {
    bool known = false;  // false until the store has answered once
    std::optional<std::string> key;
    bool stale = false;  // a "no key" answer old enough to ask again
  };
  virtual ~KeyFunction() = default;
  // Never touches the store (the UI thread asks this).
  virtual Peek peek() const = 0;
  // Asks the store when it has not answered, or answered "no key" (or a
  // key the service refused) a while ago; fetch workers only.
  virtual std::optional<std::string> get() const = 0;
  // The service refused this key: the store is asked again after a while,
  // in case the key has changed.
  virtual void refused(const std::string& /*key*/) const {}
};

// A chapter's failure: answered as `Failed` for `window`, which doubles
// with each failure in a row (30 s up to 10 min).
struct Failure {
  std::string message;
  std::chrono::steady_clock::time_point at;
  std::chrono::seconds window{30};
};

// The state shared by a translation and its workers, behind one mutex.
// Lock order: this mutex may be held while a key function takes the key
// cache's mutex, never the reverse.
struct Shared {
  struct Held {
    SharedTranslation translation;
    books::ChapterIdx chapter;
    std::optional<std::string> usage_token;
  };
  std::deque<Held> ready;  // least recently used first
  std::deque<books::ChapterIdx> wanted;
  std::deque<books::ChapterIdx> ahead;  // at most 4
  std::optional<std::string> copyright;
  std::set<books::ChapterIdx> queued;
  std::map<books::ChapterIdx, Failure> failed;
  std::set<books::ChapterIdx> missing;
  std::set<books::ChapterIdx> reported;
  bool refresh_key = false;  // a worker should ask the store again
  // The key the service refused with 401, never sent again, and what it said.
  std::optional<std::string> refused_key;
  std::string refused_message;
  bool stop = false;
};

// The provider's display name and the origin fields of its metadata.
std::string_view display_name(const ProviderKind& kind);
// The web domain a person is told the text comes from.
std::string_view web_domain(const ProviderKind& kind);

class OnlineTranslation {
 public:
  static std::shared_ptr<OnlineTranslation> make(OnlineConfig config, std::shared_ptr<const Source> source,
                                                 std::shared_ptr<DiskCache> cache,
                                                 std::shared_ptr<const KeyFunction> key,
                                                 library::ChangeCallback on_change,
                                                 std::shared_ptr<const Clock> clock = system_clock());
  // Stops the workers and waits for them; a transfer or a gap wait in
  // progress ends at once.
  ~OnlineTranslation();
  OnlineTranslation(const OnlineTranslation&) = delete;
  OnlineTranslation& operator=(const OnlineTranslation&) = delete;

  const model::TranslationMeta& meta() const { return meta_; }
  const OnlineConfig& config() const { return config_; }
  const Source& source() const { return *source_; }
  const std::shared_ptr<DiskCache>& cache() const { return cache_; }

  ChapterState chapter(books::ChapterIdx chapter);
  // Whether the chapter is held in memory; asks for nothing.
  bool holds(books::ChapterIdx chapter) const;
  // Queues the chapter ahead, for providers that go through the program's
  // own server only.
  void prefetch(books::ChapterIdx chapter);
  // Forgets the chapter's failure (and its back-off) and that it was missing.
  void retry(books::ChapterIdx chapter);
  void mark_failed(books::ChapterIdx chapter, std::string message);
  // Forgets every failure and every missing chapter.
  void clear_failures();
  std::string copyright() const;
  std::string notice() const;
  // Reports a shown chapter to the service, at most once per chapter.
  void displayed(books::ChapterIdx chapter);

  // Whether fetch workers have started (they start on the first request).
  bool workers_started() const;

 private:
  struct Inner;
  OnlineTranslation() = default;
  // Under the lock. When no worker could start, the chapters waiting fail
  // with the error.
  Result<void> ensure_workers();
  void queue_ahead(books::ChapterIdx chapter);  // under the lock
  bool recent_failure(books::ChapterIdx chapter) const;  // under the lock

  model::TranslationMeta meta_;
  OnlineConfig config_;
  std::shared_ptr<const Source> source_;
  std::shared_ptr<DiskCache> cache_;
  std::shared_ptr<Inner> inner_;
  std::vector<std::jthread> workers_;
  std::vector<std::jthread> reports_;
};

}  // namespace tolvane::online
