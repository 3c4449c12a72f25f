/*
 * Drives OnlineTranslation with a scripted source, a settable key and a fake clock, while its
 * worker threads are real. chapter() answers at once with a state; a first ask queues the chapter,
 * and a worker then looks up the key, waits out the gap on the clock, fetches, stores the outcome
 * and fires the change callback. A test therefore asks, waits for the n-th change and asks again
 * to see the outcome. Failure windows are crossed by advancing the clock, and fetches that must
 * overlap are held open in the source.
 */
#include "core/online/translation.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>

#include <gtest/gtest.h>

#include "core/online/http.h"
#include "core/scripture/builder.h"
#include "tests/online/support.h"
#include "tests/support/refused_threads.h"

namespace tolvane::online {
namespace {

using namespace std::chrono_literals;
using test::Changes;
using test::FakeClock;

// A ChapterIdx counts chapters through the whole Bible from 0, so 1188 is the last of 1,189. Book
// ids count from 0 too, which makes 42 John.
const books::ChapterIdx GEN_1(0);
const books::ChapterIdx GEN_2(1);
const books::ChapterIdx JOHN_3 = *books::ChapterIdx::make(books::BookId(42), 3);
const books::ChapterIdx REV_22(1188);

using test::chapter_of;

// A provider scripted per chapter: a verse count or an error. Fetches of
// chapters marked `hold` wait until released or stopped.
class FakeSource final : public Source {
 public:
  Policy policy_value{Duration{1, 0}, 1000, 100, 0};
  bool own = false;
  bool backend = false;

  Policy policy() const override { return policy_value; }
  bool own_key() const override { return own; }
  bool via_backend() const override { return backend; }
  // The scripted message "gone" plays the part of a provider's answer that it lacks the chapter;
  // other messages are ordinary failures.
  bool is_missing(const Error& e) const override { return e.message() == "gone"; }

  Result<Fetched> fetch(std::string_view key, books::ChapterIdx c, std::stop_token stop) const override {
    std::unique_lock lock(mutex_);
    // The call is recorded and announced before it can be held, so wait_fetches counts fetches
    // that have begun, not ones that have finished.
    fetched_.push_back(c);
    if (clock) sent_at_.push_back(clock->monotonic());
    keys_.emplace_back(key);
    cv_.notify_all();
    if (hold_.contains(c)) {
      // Waiting with a stop token needs condition_variable_any. A stop request ends the wait while
      // the chapter is still held, and the lock is released meanwhile, so other fetches can go on.
      cv_any_.wait(lock, stop, [&] { return !hold_.contains(c); });
      if (stop.stop_requested()) return fail("cancelled");
    }
    auto it = script_.find(c);
    // The test for end() comes first in both places, so a chapter without a script fails with "no
    // script" and the iterator is not dereferenced.
    if (it == script_.end() || !it->second) return fail(it == script_.end() ? "no script" : it->second.error());
    return Fetched{chapter_of(c, *it->second), copyright, token};
  }
  void report_view(std::string_view t, std::stop_token) const override {
    std::lock_guard lock(mutex_);
    reports_.emplace_back(t);
    cv_.notify_all();
  }

  // Replaces an earlier script for the chapter, so a test can refuse it first and serve it later.
  void serve(books::ChapterIdx c, std::uint32_t verses) {
    std::lock_guard lock(mutex_);
    script_[c] = verses;
  }
  void refuse(books::ChapterIdx c, std::string message) {
    std::lock_guard lock(mutex_);
    script_[c] = std::unexpected(message);
  }
  void hold(books::ChapterIdx c) {
    std::lock_guard lock(mutex_);
    hold_.insert(c);
  }
  void wait_fetches(std::size_t n) const {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return fetched_.size() >= n; });
  }
  // Returns a copy made under the lock, since a worker may append while the test looks at the
  // list.
  std::vector<books::ChapterIdx> fetched() const {
    std::lock_guard lock(mutex_);
    return fetched_;
  }
  std::vector<std::string> keys() const {
    std::lock_guard lock(mutex_);
    return keys_;
  }
  // When each fetch began, by `clock`.
  std::vector<std::chrono::steady_clock::time_point> sent_at() const {
    std::lock_guard lock(mutex_);
    return sent_at_;
  }
  std::shared_ptr<const test::FakeClock> clock;
  std::vector<std::string> reports() const {
    std::lock_guard lock(mutex_);
    return reports_;
  }

  std::optional<std::string> copyright;
  std::optional<std::string> token;

 private:
  // fetch and report_view are const but run on worker threads and must record their calls, hence
  // the mutable mutex and lists.
  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  mutable std::condition_variable_any cv_any_;
  std::map<books::ChapterIdx, std::expected<std::uint32_t, std::string>> script_;
  std::set<books::ChapterIdx> hold_;
  mutable std::vector<books::ChapterIdx> fetched_;
  mutable std::vector<std::string> keys_;
  mutable std::vector<std::string> reports_;
  mutable std::vector<std::chrono::steady_clock::time_point> sent_at_;
};

// The fields have no lock. Tests change them only before the first fetch is queued or after a
// change has reported the last one, when no worker is reading them.
class FakeKey final : public KeyFunction {
 public:
  std::optional<std::string> key;
  // False plays a store that has not been asked yet: peek can't say whether there is a key, while
  // get still gives the answer.
  bool known = true;
  Peek peek() const override { return {known, key, false}; }
  std::optional<std::string> get() const override { return key; }
};

// The callback points at changes, so a translation must be gone before its Fixture. Declaring the
// translation after the Fixture ensures this, as locals are destroyed in reverse order.
struct Fixture {
  std::shared_ptr<FakeSource> source = std::make_shared<FakeSource>();
  std::shared_ptr<FakeKey> key = std::make_shared<FakeKey>();
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  Changes changes;
  std::shared_ptr<OnlineTranslation> make(std::shared_ptr<DiskCache> cache = nullptr,
                                          ProviderKind kind = ProviderKind{ProviderKind::Net{}}) {
    // The kind names the provider in texts such as the license. Whether a key is needed or
    // chapters are queued ahead comes from the source's flags.
    OnlineConfig config{"t", "Test", kind, "TST", "config copyright"};
    return OnlineTranslation::make(config, source, std::move(cache), key, changes.callback(), clock);
  }
};

template <class S>
bool is(const ChapterState& s) {
  return std::holds_alternative<S>(s.value);
}

TEST(OnlineTranslation, FetchesOnFirstAskAndHoldsTheChapter) {
  Fixture f;
  f.source->serve(JOHN_3, 36);
  f.source->copyright = "served copyright";
  auto t = f.make();
  // No thread exists until a chapter is asked for, so a translation nobody opens costs none.
  EXPECT_FALSE(t->workers_started());
  EXPECT_EQ(t->copyright(), "config copyright");
  EXPECT_TRUE(is<ChapterState::Loading>(t->chapter(JOHN_3)));
  EXPECT_TRUE(is<ChapterState::Loading>(t->chapter(JOHN_3)));  // not queued twice
  f.changes.wait_for(1);
  auto ready = t->chapter(JOHN_3);
  ASSERT_TRUE(is<ChapterState::Ready>(ready));
  EXPECT_EQ(std::get<ChapterState::Ready>(ready.value).translation->verse_count(), 36u);
  // Two asks and one fetch: the second ask found the chapter already queued.
  EXPECT_EQ(f.source->fetched().size(), 1u);
  EXPECT_EQ(t->copyright(), "served copyright");
  EXPECT_EQ(t->notice(), "served copyright");
  EXPECT_EQ(t->meta().license, "Licensed text fetched via NET Bible API (bible.org)");
}

// A keyring that takes its time on the first lookup (it unlocks) and
// answers at once afterwards.
class SlowFirstKey final : public KeyFunction {
 public:
  explicit SlowFirstKey(std::shared_ptr<test::FakeClock> clock) : clock_(std::move(clock)) {}
  Peek peek() const override { return {true, std::string("k"), false}; }
  std::optional<std::string> get() const override {
    // exchange returns the old value and sets the flag in one step, so just one lookup moves the
    // clock, even if two workers ask together.
    if (!looked_up_.exchange(true)) clock_->advance(std::chrono::milliseconds(700));
    return std::string("k");
  }

 private:
  std::shared_ptr<test::FakeClock> clock_;
  mutable std::atomic<bool> looked_up_{false};
};

// If the gap were counted from before the key lookup, the first request would go out at 700 ms and
// the second at 1,000 ms, only 300 ms apart. The gap has to run from the moment a request is
// really sent.
TEST(OnlineTranslation, TheGapIsKeptBetweenTheRequestsAsSent) {
  Fixture f;
  f.source->own = true;
  // The source shares the clock, so it can note the time at which each fetch begins.
  f.source->clock = f.clock;
  f.source->serve(GEN_1, 31);
  f.source->serve(JOHN_3, 36);
  auto t = OnlineTranslation::make({"t", "Test", {ProviderKind::Esv{}}, "TST", ""}, f.source, nullptr,
                                   std::make_shared<SlowFirstKey>(f.clock), f.changes.callback(), f.clock);
  (void)t->chapter(GEN_1);
  // Waiting for the first chapter to finish fixes the order, so sent[0] is surely the request with
  // the slow lookup.
  f.changes.wait_for(1);
  (void)t->chapter(JOHN_3);
  f.source->wait_fetches(2);
  const auto sent = f.source->sent_at();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_GE(sent[1] - sent[0], std::chrono::seconds(1));
}

// The first failure still holds after 29 seconds and has lapsed after 31; the second holds at 59
// and has lapsed at 61. Asking inside a window gives the stored failure without a request.
TEST(OnlineTranslation, FailureHoldsForItsWindowThenBacksOff) {
  Fixture f;
  f.source->refuse(GEN_1, "NET Bible API: network error");
  auto t = f.make();
  // Waits for the given total of changes, then asks. The count runs over the whole test and does
  // not restart for each failure.
  auto failed_after = [&](int changes) {
    f.changes.wait_for(changes);
    return t->chapter(GEN_1);
  };
  t->chapter(GEN_1);
  auto first = failed_after(1);
  ASSERT_TRUE(is<ChapterState::Failed>(first));
  EXPECT_EQ(std::get<ChapterState::Failed>(first.value).message, "NET Bible API: network error");
  f.clock->advance(29s);
  EXPECT_TRUE(is<ChapterState::Failed>(t->chapter(GEN_1)));
  f.clock->advance(2s);
  // The window has passed: asked again, and failing again doubles it.
  EXPECT_TRUE(is<ChapterState::Loading>(t->chapter(GEN_1)));
  EXPECT_TRUE(is<ChapterState::Failed>(failed_after(2)));
  f.clock->advance(59s);
  EXPECT_TRUE(is<ChapterState::Failed>(t->chapter(GEN_1)));
  f.clock->advance(2s);
  EXPECT_TRUE(is<ChapterState::Loading>(t->chapter(GEN_1)));
  EXPECT_TRUE(is<ChapterState::Failed>(failed_after(3)));
  // A retry forgets the failure and its back-off at once.
  t->retry(GEN_1);
  f.source->serve(GEN_1, 31);
  EXPECT_TRUE(is<ChapterState::Loading>(t->chapter(GEN_1)));
  EXPECT_TRUE(is<ChapterState::Ready>(failed_after(4)));
  // Three refused fetches and one served: the asks inside the windows sent nothing.
  EXPECT_EQ(f.source->fetched().size(), 4u);
}

TEST(OnlineTranslation, ARefusedWorkerFailsTheChapterUntilAskedAgain) {
  Fixture f;
  f.source->serve(GEN_1, 31);
  auto t = f.make();
  {
    // While this object lives, starting a thread fails. The failure then has to come back from
    // chapter() itself, as there is no worker to report it.
    tolvane::test::RefusedThreads refused;
    auto answer = t->chapter(GEN_1);
    ASSERT_TRUE(is<ChapterState::Failed>(answer));
    EXPECT_EQ(std::get<ChapterState::Failed>(answer.value).message,
              "starting the thread fetch: " + std::make_error_code(std::errc::resource_unavailable_try_again).message());
    // It stays failed, as a failed fetch does, rather than loading forever.
    EXPECT_TRUE(is<ChapterState::Failed>(t->chapter(GEN_1)));
    EXPECT_FALSE(t->workers_started());
  }
  // Threads can start again here, but the failure is still stored, so it is cleared before asking
  // again.
  t->retry(GEN_1);
  EXPECT_TRUE(is<ChapterState::Loading>(t->chapter(GEN_1)));
  EXPECT_TRUE(t->workers_started());
  f.changes.wait_for(1);
  EXPECT_TRUE(is<ChapterState::Ready>(t->chapter(GEN_1)));
  EXPECT_EQ(f.source->fetched(), std::vector<books::ChapterIdx>{GEN_1});
}

// A missing key and an empty one both count as no key, and the answer comes straight from peek,
// without a worker. Once a key is there, the same ask queues the fetch with no retry needed.
TEST(OnlineTranslation, OwnKeyProvidersNeedAKey) {
  Fixture f;
  f.source->own = true;
  f.source->serve(GEN_1, 31);
  auto t = f.make();
  EXPECT_TRUE(is<ChapterState::NeedsKey>(t->chapter(GEN_1)));
  EXPECT_FALSE(t->workers_started());
  f.key->key = "";
  EXPECT_TRUE(is<ChapterState::NeedsKey>(t->chapter(GEN_1)));
  f.key->key = "k-1";
  EXPECT_TRUE(is<ChapterState::Loading>(t->chapter(GEN_1)));
  f.changes.wait_for(1);
  EXPECT_TRUE(is<ChapterState::Ready>(t->chapter(GEN_1)));
  EXPECT_EQ(f.source->keys(), std::vector<std::string>{"k-1"});
}

// A key refused with 401 is not sent again, for any chapter, until the key
// changes; a 403 (a text the key may not read) refuses nothing else.
TEST(OnlineTranslation, ARefusedKeyIsNotSentAgainUntilItChanges) {
  // The script passes only a text, so the status in brackets is all that tells this 401 from the
  // 403 further down.
  const std::string refused = "ESV API: the API key was rejected (HTTP 401)";
  Fixture f;
  f.source->own = true;
  f.key->key = "bad";
  f.source->refuse(GEN_1, refused);
  f.source->serve(GEN_2, 31);
  auto t = f.make();
  EXPECT_TRUE(is<ChapterState::Loading>(t->chapter(GEN_1)));
  f.changes.wait_for(1);
  // GEN_2 was never asked for and would be served, yet it fails at once with GEN_1's message: the
  // refusal belongs to the key, not to the chapter. The list of keys shows that nothing more was
  // sent.
  const ChapterState other = t->chapter(GEN_2);
  ASSERT_TRUE(is<ChapterState::Failed>(other));
  EXPECT_EQ(std::get<ChapterState::Failed>(other.value).message, refused);
  EXPECT_EQ(f.source->keys(), std::vector<std::string>{"bad"});
  // A different key lifts the refusal by itself; no retry and no passing of time is needed.
  f.key->key = "good";
  EXPECT_TRUE(is<ChapterState::Loading>(t->chapter(GEN_2)));
  f.changes.wait_for(2);
  EXPECT_TRUE(is<ChapterState::Ready>(t->chapter(GEN_2)));
  EXPECT_EQ(f.source->keys(), (std::vector<std::string>{"bad", "good"}));

  Fixture g;
  g.source->own = true;
  g.key->key = "k";
  g.source->refuse(GEN_1, "ESV API: the API key was rejected (HTTP 403)");
  g.source->serve(GEN_2, 31);
  auto u = g.make();
  u->chapter(GEN_1);
  g.changes.wait_for(1);
  EXPECT_TRUE(is<ChapterState::Loading>(u->chapter(GEN_2)));
  g.changes.wait_for(2);
  // The same key was sent for both chapters, so a 403 stays with the chapter that got it.
  EXPECT_EQ(g.source->keys(), (std::vector<std::string>{"k", "k"}));
}

// When peek can't tell, the chapter loads and a worker asks the store. Finding no key, the worker
// fires a change without calling fetch, and the next ask answers NeedsKey.
TEST(OnlineTranslation, UnknownKeyLoadsUntilTheStoreAnswers) {
  Fixture f;
  f.source->own = true;
  f.key->known = false;  // the worker asks the store; the UI thread never does
  auto t = f.make();
  EXPECT_TRUE(is<ChapterState::Loading>(t->chapter(GEN_1)));
  f.changes.wait_for(1);  // the worker found no key and said so
  f.key->known = true;
  EXPECT_TRUE(is<ChapterState::NeedsKey>(t->chapter(GEN_1)));
  EXPECT_TRUE(f.source->fetched().empty());
}

// The source asks for no key of its own, so a missing key doesn't stop the fetch; the provider is
// handed an empty string.
TEST(OnlineTranslation, KeylessProvidersFetchWithAnEmptyKey) {
  Fixture f;
  f.source->serve(GEN_1, 31);
  auto t = f.make();
  t->chapter(GEN_1);
  f.changes.wait_for(1);
  EXPECT_EQ(f.source->keys(), std::vector<std::string>{""});
}

// Asking for a chapter of a server-backed provider also fetches the one after and the one before.
// The first and last chapters of the Bible have a single neighbour, and the index must not run
// past either end.
TEST(OnlineTranslation, ServerProvidersQueueNeighboursAhead) {
  struct Case {
    books::ChapterIdx asked;
    std::vector<books::ChapterIdx> ahead;
  };
  const Case cases[] = {
      {GEN_1, {GEN_2}},
      {REV_22, {books::ChapterIdx(1187)}},
      {JOHN_3, {books::ChapterIdx(JOHN_3.value + 1), books::ChapterIdx(JOHN_3.value - 1)}},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.source->backend = true;
    f.source->policy_value.min_gap = {};
    // The asked chapter never finishes here, so the neighbours' fetches have to begin without its
    // result.
    f.source->hold(c.asked);  // keeps the asked-for chapter in flight
    auto t = f.make();
    t->chapter(c.asked);
    // Counts begun fetches: the asked chapter plus its neighbours. The neighbours have no script
    // and fail, which doesn't matter, as only the requests are compared.
    f.source->wait_fetches(1 + c.ahead.size());
    auto fetched = f.source->fetched();
    // Compared as sets, because the order in which workers begin is not fixed.
    std::set<books::ChapterIdx> got(fetched.begin(), fetched.end());
    std::set<books::ChapterIdx> want(c.ahead.begin(), c.ahead.end());
    want.insert(c.asked);
    EXPECT_EQ(got, want) << c.asked.display();
  }
  // Other providers queue nothing ahead.
  Fixture plain;
  plain.source->serve(JOHN_3, 3);
  auto t = plain.make();
  // For a provider that isn't server-backed even an explicit prefetch does nothing: JOHN_3 is the
  // one fetch seen below.
  t->prefetch(GEN_1);
  t->chapter(JOHN_3);
  plain.changes.wait_for(1);
  EXPECT_EQ(plain.source->fetched(), std::vector<books::ChapterIdx>{JOHN_3});
}

TEST(OnlineTranslation, MissingChaptersStayMissingUntilRetried) {
  Fixture f;
  f.source->refuse(GEN_1, "gone");
  auto t = f.make();
  t->chapter(GEN_1);
  f.changes.wait_for(1);
  EXPECT_TRUE(is<ChapterState::Missing>(t->chapter(GEN_1)));
  // An hour is far beyond the window after which a first failure is asked again, so a missing
  // chapter has no such window.
  f.clock->advance(1h);
  EXPECT_TRUE(is<ChapterState::Missing>(t->chapter(GEN_1)));
  t->retry(GEN_1);
  f.source->serve(GEN_1, 31);
  EXPECT_TRUE(is<ChapterState::Loading>(t->chapter(GEN_1)));
  f.changes.wait_for(2);
  EXPECT_TRUE(is<ChapterState::Ready>(t->chapter(GEN_1)));
}

// Chapters a and b hold 300 + 150 = 450 verses, under the cap of 499. Adding c makes 550, so the
// oldest, a, is dropped and 250 remain.
TEST(OnlineTranslation, HeldChaptersStayWithinTheVerseCap) {
  Fixture f;
  f.source->policy_value.verse_cap = 499;
  const books::ChapterIdx a(10), b(11), c(12);
  f.source->serve(a, 300);
  f.source->serve(b, 150);
  f.source->serve(c, 100);
  auto t = f.make();
  int n = 0;
  // Waiting after each ask makes the chapters arrive in the order a, b, c, which decides which one
  // is the oldest.
  for (auto ch : {a, b, c}) {
    t->chapter(ch);
    f.changes.wait_for(++n);
  }
  EXPECT_TRUE(is<ChapterState::Ready>(t->chapter(b)));
  EXPECT_TRUE(is<ChapterState::Ready>(t->chapter(c)));
  EXPECT_TRUE(is<ChapterState::Loading>(t->chapter(a)));  // dropped, so fetched again
  // Each request after the first waited out the one-second gap, in fake time.
  f.changes.wait_for(++n);
  auto sleeps = f.clock->sleeps();
  // Four requests were sent, a twice, which leaves three gaps between them.
  ASSERT_EQ(sleeps.size(), 3u);
  for (auto gap : sleeps) EXPECT_EQ(gap, std::chrono::steady_clock::duration(1s));
}

TEST(OnlineTranslation, ReportsAShownChapterOnce) {
  Fixture f;
  f.source->serve(GEN_1, 31);
  f.source->serve(GEN_2, 25);
  // Fetched chapters carry this token, and it is what report_view receives when one is shown.
  f.source->token = "tok";
  auto t = f.make();
  t->displayed(GEN_2);  // not held yet: never reported later either
  t->chapter(GEN_1);
  f.changes.wait_for(1);
  t->displayed(GEN_1);
  t->displayed(GEN_1);
  t->chapter(GEN_2);
  f.changes.wait_for(2);
  t->displayed(GEN_2);
  // The reports are sent from another thread, so they are read after it has been joined; reading
  // sooner could miss one.
  t.reset();  // joins the report thread
  EXPECT_EQ(f.source->reports(), std::vector<std::string>{"tok"});
}

TEST(OnlineTranslation, DroppingStopsAFetchInProgress) {
  Fixture f;
  f.source->hold(GEN_1);
  auto t = f.make();
  t->chapter(GEN_1);
  // Makes sure the fetch is really under way; otherwise the drop could come before the worker has
  // begun it.
  f.source->wait_fetches(1);
  t.reset();  // would hang here if the transfer did not end on stop
  SUCCEED();
}

TEST(OnlineTranslation, ReadsTheDiskCacheBeforeTheNetwork) {
  auto dir = std::filesystem::temp_directory_path() / ("online-translation-" + random_id());
  Fixture f;
  // The test doesn't create the folder, so open has to make it along with the file.
  auto cache = DiskCache::open(dir / "online-cache.sqlite", f.clock);
  ASSERT_TRUE(cache) << cache.error().full();
  f.source->serve(GEN_1, 31);
  {
    auto t = f.make(*cache);
    t->chapter(GEN_1);
    f.changes.wait_for(1);
  }
  // This second source has no script, so a fetch would fail with "no script"; a Ready chapter can
  // only come from the disk.
  Fixture again;
  // Sharing the clock keeps both translations on one time line, so the stored chapter is as old as
  // the first run left it.
  again.clock = f.clock;
  auto t = again.make(*cache);
  t->chapter(GEN_1);
  // A chapter read from the disk is announced by a change too, just like one from the network.
  again.changes.wait_for(1);
  EXPECT_TRUE(is<ChapterState::Ready>(t->chapter(GEN_1)));
  EXPECT_TRUE(again.source->fetched().empty());
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tolvane::online
