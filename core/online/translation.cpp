/*
 * Answers chapter requests from memory at once and leaves the slow work to fetch threads. A
 * request that finds no held text, known failure or key problem is queued; a worker takes it,
 * tries the disk cache, then gets the key, keeps the gap between requests and calls the source.
 * The outcome goes into the shared state under one mutex, and the change callback then makes the
 * reader ask again. Workers start with the first queued work, and the destructor stops and joins
 * them.
 */
#include "core/online/translation.h"

#include <algorithm>
#include <system_error>

#include "core/online/http.h"
#include "core/spawn.h"
#include "core/thread_name.h"

namespace tolvane::online {
namespace {

using Clock_ = std::chrono::steady_clock;
constexpr std::size_t AHEAD_LIMIT = 4;
// A chapter that keeps failing is held back for 30, 60, 120, 240, 480 and then 600 seconds, where
// the doubling is capped.
constexpr std::chrono::seconds FIRST_WINDOW{30};
constexpr std::chrono::seconds LONGEST_WINDOW{600};

}  // namespace

// Each worker owns a reference to this, so it needs nothing from the OnlineTranslation object. The
// fields up to via_backend are set before a worker starts and stay as they are, so they are read
// without the lock; `shared` needs the mutex.
struct OnlineTranslation::Inner {
  std::string id;
  std::shared_ptr<const Source> source;
  std::shared_ptr<DiskCache> cache;
  std::shared_ptr<const KeyFunction> key;
  library::ChangeCallback on_change;
  std::shared_ptr<const Clock> clock;
  Policy policy;
  bool own_key = false;
  bool via_backend = false;

  mutable std::mutex mutex;
  std::condition_variable wake;
  Shared shared;
  std::stop_source stop;

  // Call this without holding the mutex: a callback that asks for a chapter would lock it a second
  // time and deadlock.
  void changed() const { (*on_change)(); }

  // Under the lock.
  void deliver(SharedTranslation translation, books::ChapterIdx chapter, std::optional<std::string> token) {
    // Clears the chapter's queue mark and back-off, replaces an older copy and puts the new one at
    // the most recently used end. Then the oldest are dropped until the verses fit the cap: with a
    // cap of 500 and 200 + 200 held, a delivery of 176 makes 576, so the first goes and 376
    // remain. The newest stays even when it exceeds the cap alone, or the reader could never show
    // it.
    shared.queued.erase(chapter);
    shared.failed.erase(chapter);
    std::erase_if(shared.ready, [&](const Shared::Held& h) { return h.chapter == chapter; });
    shared.ready.push_back({std::move(translation), chapter, std::move(token)});
    auto total = [&] {
      std::uint64_t n = 0;
      for (const Shared::Held& h : shared.ready) n += h.translation->verse_count();
      return n;
    };
    while (shared.ready.size() > 1 && total() > policy.verse_cap) shared.ready.pop_front();
  }

  // Needs the lock. An expired failure is still in the map, and finding it is what doubles the
  // window; a delivery or a retry erases it, so the next failure starts at 30 seconds again.
  void record_failure(books::ChapterIdx chapter, std::string message) {
    auto now = clock->monotonic();
    auto it = shared.failed.find(chapter);
    std::chrono::seconds window = FIRST_WINDOW;
    if (it != shared.failed.end()) window = std::min(it->second.window * 2, LONGEST_WINDOW);
    shared.failed[chapter] = Failure{std::move(message), now, window};
  }

  void run(std::size_t n) {
    name_thread(fmt::format("fetch-{}-{}", id, n));
    const std::stop_token stop_token = stop.get_token();
    // Local to this worker, yet it spaces all requests of the translation, because ensure_workers
    // starts a single worker when the policy has a gap.
    std::optional<Clock_::time_point> last_start;
    while (true) {
      books::ChapterIdx chapter;
      // True for a chapter the reader requested. A failed fetch ahead records no back-off, so if
      // the reader asks while it runs, the redraw after the failure queues the chapter again as
      // wanted.
      bool asked = false;
      {
        std::unique_lock lock(mutex);
        while (true) {
          if (shared.stop) return;
          if (shared.refresh_key) {
            // A "no key" answer is old: ask the store again, off the UI thread.
            shared.refresh_key = false;
            // The lookup may be slow, so other threads must be able to take the mutex meanwhile.
            // The loop then starts over, since the queues or the stop flag may have changed.
            lock.unlock();
            auto k = key->get();
            lock.lock();
            // The redraw is worth it just for a key that can be used: an empty or already refused
            // one would give the reader the same answer.
            if (k && !k->empty() && k != shared.refused_key) {
              lock.unlock();
              changed();
              lock.lock();
            }
            continue;
          }
          // Requested chapters go before those fetched ahead.
          if (!shared.wanted.empty()) {
            chapter = shared.wanted.front();
            shared.wanted.pop_front();
            asked = true;
            break;
          }
          if (!shared.ahead.empty()) {
            chapter = shared.ahead.front();
            shared.ahead.pop_front();
            break;
          }
          // No predicate is needed: each wake-up, spurious or not, runs through the checks above
          // again.
          wake.wait(lock);
        }
      }

      if (cache) {
        auto stored = cache->get(id, chapter, policy);
        // The outer test covers a failed read and the inner one an absent chapter; either way the
        // network is tried. A hit needs neither key nor gap.
        if (stored && *stored) {
          auto t = std::make_shared<const model::Translation>(std::move((*stored)->translation));
          {
            std::lock_guard lock(mutex);
            deliver(std::move(t), chapter, std::move((*stored)->usage_token));
          }
          changed();
          continue;
        }
      }

      // Drops the queue mark without recording a failure, so a later request can queue the chapter
      // again. Left in place, the mark would keep the answer at Loading.
      auto forget = [&] {
        std::lock_guard lock(mutex);
        shared.queued.erase(chapter);
      };
      // The key first: a keyring lookup may take a while, and the gap is
      // kept between the requests themselves.
      std::optional<std::string> k = key->get();
      if (!k || k->empty()) {
        if (own_key) {
          forget();
          changed();  // the reader learns that the key is missing
          continue;
        }
        // A source that does not insist on the user's own key is called with an empty one.
        k = std::string();
      }
      {
        // A refused key is not sent again.
        std::unique_lock lock(mutex);
        // chapter() checks this too, but the chapter may have been queued before the refusal, or
        // another worker may have met it since.
        if (!k->empty() && shared.refused_key == *k) {
          shared.queued.erase(chapter);
          if (asked) record_failure(chapter, shared.refused_message);
          lock.unlock();
          changed();
          continue;
        }
      }
      // The gap runs from start to start: with a gap of 2 s and the last request at 10 s, a worker
      // ready at 11 s waits until 12 s.
      if (last_start && !policy.min_gap.is_zero()) {
        auto until = *last_start + std::chrono::duration_cast<Clock_::duration>(policy.min_gap.as_nanos());
        if (clock->monotonic() < until && !clock->sleep_until(until, stop_token)) {
          forget();
          return;
        }
      }
      // Set before the fetch, so a request that fails also counts towards the gap.
      last_start = clock->monotonic();
      auto fetched = source->fetch(*k, chapter, stop_token);
      // Once stopped, even a successful result is dropped and no callback is made, because the
      // translation is being destroyed.
      if (stop_token.stop_requested()) {
        forget();
        return;
      }
      if (!fetched) {
        {
          std::lock_guard lock(mutex);
          shared.queued.erase(chapter);
          // Recorded for chapters fetched ahead as well, so a neighbour that does not exist is not
          // queued again.
          if (source->is_missing(fetched.error())) {
            shared.missing.insert(chapter);
          } else if (asked) {
            record_failure(chapter, fetched.error().full());
          }
          if (!k->empty() && key_refused(fetched.error())) {
            // Stays set until another key is refused. A different key passes the comparison, so
            // replacing the key is enough to resume.
            shared.refused_key = *k;
            shared.refused_message = fetched.error().full();
          }
        }
        if (!k->empty() && key_refused(fetched.error())) key->refused(*k);
        changed();
        continue;
      }
      // Must come before the translation and token are moved from below. A failed write is
      // ignored, since the reader can still get the text from memory.
      if (cache) (void)cache->put(id, chapter, fetched->translation, fetched->usage_token, policy);
      auto t = std::make_shared<const model::Translation>(std::move(fetched->translation));
      {
        std::lock_guard lock(mutex);
        if (fetched->copyright) shared.copyright = std::move(fetched->copyright);
        deliver(std::move(t), chapter, std::move(fetched->usage_token));
      }
      changed();
    }
  }
};

// The cases follow the order of the variant's alternatives, and an alternative added at the end
// would fall into the default here and in web_domain.
std::string_view display_name(const ProviderKind& kind) {
  switch (kind.value.index()) {
    case 0: return "ESV API (Crossway)";
    case 1:
    case 2: return "API.Bible";
    case 3: return "NLT API (Tyndale)";
    default: return "NET Bible API (bible.org)";
  }
}

std::string_view web_domain(const ProviderKind& kind) {
  switch (kind.value.index()) {
    case 0: return "esv.org";
    case 1:
    case 2: return "api.bible";
    case 3: return "nlt.to";
    default: return "bible.org";
  }
}

std::shared_ptr<OnlineTranslation> OnlineTranslation::make(OnlineConfig config, std::shared_ptr<const Source> source,
                                                           std::shared_ptr<DiskCache> cache,
                                                           std::shared_ptr<const KeyFunction> key,
                                                           library::ChangeCallback on_change,
                                                           std::shared_ptr<const Clock> clock) {
  // The constructor is private, so std::make_shared cannot be used here.
  std::shared_ptr<OnlineTranslation> t(new OnlineTranslation());
  const bool own = source->own_key();
  const std::string_view name = display_name(config.provider);
  model::TranslationMeta& m = t->meta_;
  m.id = config.id;
  m.name = config.name;
  m.abbrev = config.abbrev;
  m.language = "en";
  m.license = own ? fmt::format("Licensed text fetched with your own key via {}", name)
                  : fmt::format("Licensed text fetched via {}", name);
  m.copyright = config.copyright;
  m.source = std::string(name);
  m.paragraphs = true;
  m.headings = true;
  model::Origin::Online origin;
  switch (config.provider.value.index()) {
    case 0: origin = {"esv", "ESV"}; break;
    case 1:
    case 2: origin = {std::string(web_domain(config.provider)), std::string(config.provider.bible_id())}; break;
    case 3: origin = {"nlt", "NLT"}; break;
    default: origin = {"net", "NET"}; break;
  }
  m.origin = model::Origin{std::move(origin)};

  auto inner = std::make_shared<Inner>();
  inner->id = config.id;
  inner->source = source;
  inner->cache = cache;
  inner->key = std::move(key);
  // An empty callback is replaced, so changed() can call it without a test.
  inner->on_change = on_change ? std::move(on_change) : library::no_change();
  inner->clock = std::move(clock);
  inner->policy = source->policy();
  inner->own_key = own;
  inner->via_backend = source->via_backend();
  // The moves come last because the metadata and the shared state above are filled from the same
  // objects.
  t->config_ = std::move(config);
  t->source_ = std::move(source);
  t->cache_ = std::move(cache);
  t->inner_ = std::move(inner);
  return t;
}

OnlineTranslation::~OnlineTranslation() {
  // Null when make threw before handing the state over.
  if (inner_) {
    {
      std::lock_guard lock(inner_->mutex);
      // Set under the mutex, so a worker cannot check the flag, miss the change and then sleep
      // through the notification.
      inner_->shared.stop = true;
    }
    // Ends a running transfer, gap wait or usage report, which all hold this source's token; the
    // notification then wakes the idle workers. Both must precede the joins below.
    inner_->stop.request_stop();
    inner_->wake.notify_all();
  }
  workers_.clear();  // joins
  reports_.clear();
}

Result<void> OnlineTranslation::ensure_workers() {
  if (!workers_.empty()) return {};
  // Three workers may fetch side by side when no gap is asked for; with a gap, a single worker
  // keeps the requests apart.
  const std::size_t count = inner_->policy.min_gap.is_zero() ? 3 : 1;
  Result<std::jthread> started;
  for (std::size_t n = 0; n < count; ++n) {
    started = spawn("fetch", [inner = inner_, n] { inner->run(n); });
    if (!started) break;  // the system is out of threads: the ones running do the work
    workers_.push_back(std::move(*started));
  }
  if (!workers_.empty()) return {};
  // Nothing would ever take the queue: the chapters asked for fail with the
  // reason, as a failed fetch does, and the next request tries again.
  Shared& s = inner_->shared;
  const std::string message = started.error().full();
  for (books::ChapterIdx c : s.wanted) {
    s.queued.erase(c);
    inner_->record_failure(c, message);
  }
  for (books::ChapterIdx c : s.ahead) s.queued.erase(c);
  s.wanted.clear();
  s.ahead.clear();
  // Left set, it would stop chapter() from asking for the refresh, and so from trying to start a
  // worker, again.
  s.refresh_key = false;
  return fail(std::move(started).error());
}

bool OnlineTranslation::workers_started() const {
  std::lock_guard lock(inner_->mutex);
  return !workers_.empty();
}

// A failure at 100 s with a 30 s window holds until just before 130 s. The expired entry is kept
// for record_failure to double.
bool OnlineTranslation::recent_failure(books::ChapterIdx chapter) const {
  auto it = inner_->shared.failed.find(chapter);
  if (it == inner_->shared.failed.end()) return false;
  auto now = inner_->clock->monotonic();
  return now < it->second.at || now - it->second.at < it->second.window;
}

void OnlineTranslation::queue_ahead(books::ChapterIdx c) {
  Shared& s = inner_->shared;
  for (const Shared::Held& h : s.ready)
    if (h.chapter == c) return;
  if (s.queued.contains(c) || s.missing.contains(c) || recent_failure(c)) return;
  s.queued.insert(c);
  s.ahead.push_back(c);
  // A fifth chapter pushes out the oldest. Its queue mark goes with it, otherwise a later request
  // would take it for one under way and nobody would fetch it.
  if (s.ahead.size() > AHEAD_LIMIT) {
    s.queued.erase(s.ahead.front());
    s.ahead.pop_front();
  }
  if (ensure_workers()) inner_->wake.notify_one();
}

// The order of the checks decides the answer: held text wins over a recorded failure, and a
// chapter is queued just when nothing else answers. Missing, failed and key answers return before
// any neighbour is queued.
ChapterState OnlineTranslation::chapter(books::ChapterIdx ch) {
  std::lock_guard lock(inner_->mutex);
  Shared& s = inner_->shared;
  auto neighbours = [&] {
    if (!inner_->via_backend) return;
    // Indices run from 0 to 1188, so the last chapter has no next and the first no previous. The
    // next one is queued first and so is taken first.
    if (ch.value <= 1187) queue_ahead(books::ChapterIdx(static_cast<std::uint16_t>(ch.value + 1)));
    if (ch.value != 0) queue_ahead(books::ChapterIdx(static_cast<std::uint16_t>(ch.value - 1)));
  };
  for (auto it = s.ready.begin(); it != s.ready.end(); ++it) {
    if (it->chapter != ch) continue;
    // Copied before the entry is moved to the recently used end, which leaves the old one empty
    // and its iterator invalid.
    SharedTranslation t = it->translation;
    if (std::next(it) != s.ready.end()) {
      Shared::Held held = std::move(*it);
      s.ready.erase(it);
      s.ready.push_back(std::move(held));
    }
    neighbours();
    return {ChapterState::Ready{std::move(t)}};
  }
  if (s.missing.contains(ch)) return {ChapterState::Missing{}};
  if (recent_failure(ch)) return {ChapterState::Failed{s.failed.at(ch).message}};
  if (inner_->own_key || s.refused_key) {
    // Peeking does not touch the key store, so it can be done here under the lock.
    KeyFunction::Peek peek = inner_->key->peek();
    auto ask_again = [&] {
      if (peek.stale && !s.refresh_key) {
        s.refresh_key = true;
        if (ensure_workers()) inner_->wake.notify_one();
      }
    };
    if (inner_->own_key && peek.known && (!peek.key || peek.key->empty())) {
      ask_again();
      return {ChapterState::NeedsKey{}};
    }
    // Until the store has answered, a worker asks it and the chapter loads.
    if (s.refused_key && peek.known && peek.key == s.refused_key) {
      ask_again();
      return {ChapterState::Failed{s.refused_message}};
    }
  }
  // The mark covers chapters waiting and chapters a worker has already taken, so repeated redraws
  // do not fetch twice.
  if (s.queued.insert(ch).second) {
    s.wanted.push_back(ch);
    // On an error ensure_workers has already taken the chapter out of the queue and recorded the
    // failure.
    if (Result<void> started = ensure_workers(); !started) return {ChapterState::Failed{started.error().full()}};
    inner_->wake.notify_one();
  } else if (auto it = std::find(s.ahead.begin(), s.ahead.end(), ch); it != s.ahead.end()) {
    // Moved up because the reader now wants it. Workers are running already: a chapter stays in
    // the ahead queue only if ensure_workers succeeded.
    s.ahead.erase(it);
    s.wanted.push_back(ch);
    inner_->wake.notify_one();
  }
  neighbours();
  return {ChapterState::Loading{}};
}

bool OnlineTranslation::holds(books::ChapterIdx ch) const {
  std::lock_guard lock(inner_->mutex);
  // Leaves the order of use alone, unlike chapter().
  for (const Shared::Held& h : inner_->shared.ready)
    if (h.chapter == ch) return true;
  return false;
}

void OnlineTranslation::prefetch(books::ChapterIdx ch) {
  if (!inner_->via_backend) return;
  std::lock_guard lock(inner_->mutex);
  queue_ahead(ch);
}

void OnlineTranslation::retry(books::ChapterIdx ch) {
  std::lock_guard lock(inner_->mutex);
  // Nothing is queued here; the next chapter() call does that.
  inner_->shared.failed.erase(ch);
  inner_->shared.missing.erase(ch);
}

void OnlineTranslation::mark_failed(books::ChapterIdx ch, std::string message) {
  std::lock_guard lock(inner_->mutex);
  // Replaces a longer window with 30 seconds; a fetch failing after that doubles it to 60.
  inner_->shared.failed[ch] = Failure{std::move(message), inner_->clock->monotonic(), FIRST_WINDOW};
}

void OnlineTranslation::clear_failures() {
  std::lock_guard lock(inner_->mutex);
  // A refused key is not forgotten here.
  inner_->shared.failed.clear();
  inner_->shared.missing.clear();
}

std::string OnlineTranslation::copyright() const {
  std::lock_guard lock(inner_->mutex);
  const auto& c = inner_->shared.copyright;
  // The notice that came with a fetch is preferred; a missing or empty one falls back to the
  // configured text.
  return c && !c->empty() ? *c : config_.copyright;
}

std::string OnlineTranslation::notice() const {
  std::string text = copyright();
  const bool api_bible = config_.provider.value.index() == 1 || config_.provider.value.index() == 2;
  if (!api_bible) return text;
  text = fmt::format("{} Provided by API.Bible ({}).", text, web_domain(config_.provider));
  std::string_view v = text;
  while (!v.empty() && (v.front() == ' ' || v.front() == '\n' || v.front() == '\t')) v.remove_prefix(1);
  return std::string(v);
}

void OnlineTranslation::displayed(books::ChapterIdx ch) {
  std::optional<std::string> token;
  {
    std::lock_guard lock(inner_->mutex);
    Shared& s = inner_->shared;
    // Marked before the token is looked up, so a chapter shown without one is not looked at again.
    if (!s.reported.insert(ch).second) return;
    for (const Shared::Held& h : s.ready)
      if (h.chapter == ch) token = h.usage_token;
    if (!token) return;
  }
  try {
    // The thread list is changed outside the mutex, so calls must not overlap. The thread owns its
    // source and token, and stays in the list until the destructor joins it.
    reports_.emplace_back([source = source_, token = std::move(*token), stop = inner_->stop.get_token()] {
      source->report_view(token, stop);
    });
  } catch (const std::system_error&) {
    // A lost report is not retried.
  }
}

}  // namespace tolvane::online
