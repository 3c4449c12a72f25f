// The window queues recordings for the library once the engine has claimed
// it: a real study database, the engine over the in-process backend fake.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "app/account/account.h"
#include "app/shell/bible_app.h"
#include "core/api/api.h"
#include "core/auth/token_source.h"
#include "core/recording/manifest.h"
#include "core/secrets/store.h"
#include "core/study/db.h"
#include "tests/app/shell/app_fixture.h"
#include "tests/core/recording/fixtures.h"
#include "tests/support/fake_sync.h"

namespace tolvane::app {
namespace {

using actions::Action;
using recording::test::eventually;
using test::AppFixture;

// An input that delivers `seconds` of audio at once and then keeps sending
// a little until the recording closes it; AAC parts come from a stand-in
// encoder, so a whole part is quick.
recorder::Options fed(double seconds) {
  recorder::Options o;
  o.wait = std::chrono::milliseconds(2);
  o.writer.log = nullptr;
  o.writer.encoder = []() -> Result<std::unique_ptr<recording::aac::Stream>> {
    return std::unique_ptr<recording::aac::Stream>(std::make_unique<recording::test::FakeStream>());
  };
  o.open = [seconds](recording::Source, std::shared_ptr<recorder::Channel> c) -> Result<recorder::OpenInput> {
    c->push(recorder::AudioMessage{recorder::AudioMessage::Kind::Samples,
                                   std::vector<float>(static_cast<std::size_t>(seconds * 16'000), 0.2f), {}});
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread([c, done] {
      while (!*done) {
        c->push(recorder::AudioMessage{recorder::AudioMessage::Kind::Samples, std::vector<float>(16, 0.2f), {}});
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }).detach();
    struct Closer {
      std::shared_ptr<std::atomic<bool>> done;
      ~Closer() { *done = true; }
    };
    auto closer = std::make_shared<Closer>();
    closer->done = done;
    return recorder::OpenInput{closer, 16'000};
  };
  return o;
}

using Counts = std::pair<std::int64_t, std::int64_t>;

// A signed-in window that agreed to sync, with the engine running.
struct Synced {
  AppFixture f;
  std::shared_ptr<test_support::FakeLibrary> lib = std::make_shared<test_support::FakeLibrary>();
  std::shared_ptr<test_support::TestClock> clock = std::make_shared<test_support::TestClock>();

  Synced() { f.frames(2); }
  void start_engine() {
    auto token = std::make_shared<auth::StaticToken>(test_support::test_token("user-1"));
    f.app->account = std::make_unique<account::Account>(secrets::open(f.app->data_dir),
                                                        api::Api(api::base_url(), token), nullptr);
    f.app->settings.library_consent = true;
    auto h = sync::start(f.app->data_dir, std::make_unique<test_support::FakeBackend>(lib, clock), token,
                         test_support::test_options(clock));
    ASSERT_TRUE(h) << h.error().full();
    f.app->store.on_outbox((*h)->notifier());
    f.app->sync_handle = std::move(*h);
  }
  // The queued counts of a recording: parts, and 1 once its end is queued.
  Counts queued(const std::string& id) {
    auto& db = f.app->store.connection();
    auto parts = study::query_integer(
        db, fmt::format("SELECT IFNULL(MAX(parts), -1) FROM recordings WHERE uid = '{}'", id).c_str());
    auto ended = study::query_integer(
        db, fmt::format("SELECT IFNULL(MAX(ended), -1) FROM recordings WHERE uid = '{}'", id).c_str());
    return {parts.value_or(-2), ended.value_or(-2)};
  }
  // Frames until the engine claimed the library and the tick has run.
  void until_claimed() {
    ASSERT_TRUE(eventually([&] { return f.app->sync_handle->claimed(); }));
    f.frames(1);
  }
  long calls(std::string_view name) {
    std::lock_guard lock(lib->mutex);
    return std::count(lib->calls.begin(), lib->calls.end(), name);
  }
};

TEST(RecordingUpload, QueuesWhatIsUnsentOnceClaimedThenEachPartAndTheEnd) {
  Synced s;
  // A recording made before this device synced.
  s.f.app->recorder_options = fed(2);
  s.f.dispatch(Action::StartRecording{recording::Source::Microphone});
  ASSERT_TRUE(s.f.app->recording);
  const std::string earlier = s.f.app->recording->id();
  ASSERT_TRUE(eventually([&] { return s.f.app->recording->elapsed() >= std::chrono::seconds(2); }));
  s.f.dispatch(Action::StopRecording{});
  s.f.frames(2);
  EXPECT_EQ(s.queued(earlier), Counts(-1, -1));

  // A recording of a little more than one part runs while the engine starts.
  s.f.app->recorder_options = fed(301);
  s.f.dispatch(Action::StartRecording{recording::Source::Microphone});
  ASSERT_TRUE(s.f.app->recording);
  const std::string running = s.f.app->recording->id();
  s.start_engine();
  s.until_claimed();
  // Its one part closed when it stopped.
  EXPECT_EQ(s.queued(earlier), Counts(1, 1));
  ASSERT_TRUE(eventually([&] { return s.f.app->recording->parts() == 1; }));
  s.f.frames(1);
  EXPECT_EQ(s.queued(running), Counts(1, 0));

  s.f.dispatch(Action::StopRecording{});
  EXPECT_EQ(s.queued(running).second, 1);
  EXPECT_TRUE(s.f.app->toasts.back().text.starts_with("Saved a 5:")) << s.f.app->toasts.back().text;
  // The engine sends both recordings whole.
  ASSERT_TRUE(eventually([&] { return s.calls("library/sermons:finish") == 2; }));
  EXPECT_EQ(s.calls("library/sermons:begin"), 2);
  ASSERT_TRUE(eventually([&] { return s.f.app->store.pending_changes() == 0; }));
}

TEST(RecordingUpload, QueueFailuresAreToasts) {
  Synced s;
  s.f.app->recorder_options = fed(2);
  s.f.dispatch(Action::StartRecording{recording::Source::Microphone});
  ASSERT_TRUE(s.f.app->recording);
  ASSERT_TRUE(eventually([&] { return s.f.app->recording->elapsed() >= std::chrono::seconds(2); }));
  s.start_engine();
  test::exec(s.f.app->store.connection(), "DROP TABLE recordings");
  s.until_claimed();
  ASSERT_FALSE(s.f.app->toasts.empty());
  EXPECT_TRUE(s.f.app->toasts.back().text.starts_with("Couldn't send a recording to your library: "))
      << s.f.app->toasts.back().text;
  s.f.dispatch(Action::StopRecording{});
  ASSERT_GE(s.f.app->toasts.size(), 2u);
  const auto& toasts = s.f.app->toasts;
  EXPECT_TRUE(toasts[toasts.size() - 2].text.starts_with("Couldn't send the recording to your library: "))
      << toasts[toasts.size() - 2].text;
  // Two seconds and whatever a loaded machine took to start the engine.
  EXPECT_TRUE(toasts.back().text.starts_with("Saved a 0:")) << toasts.back().text;
}

}  // namespace
}  // namespace tolvane::app
