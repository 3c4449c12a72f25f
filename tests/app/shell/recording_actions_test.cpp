#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/shell/bible_app.h"
#include "core/recording/manifest.h"
#include "tests/app/shell/app_fixture.h"
#include "tests/core/recording/fixtures.h"

namespace tolvane::app {
namespace {

using actions::Action;
using test::AppFixture;
using recording::test::eventually;

// A device that keeps sending at about real time while its input is open.
struct Device {
  std::atomic<bool> done{false};
  std::thread thread;
  ~Device() {
    done = true;
    thread.join();
  }
};

// An input that delivers `seconds` of audio at once, then, when `more`,
// keeps sending; without, it falls silent.
recorder::Options fed(double seconds, bool more) {
  recorder::Options o;
  o.wait = std::chrono::milliseconds(2);
  o.writer.log = nullptr;
  o.open = [seconds, more](recording::Source, std::shared_ptr<recorder::Channel> c) -> Result<recorder::OpenInput> {
    c->push(recorder::AudioMessage{recorder::AudioMessage::Kind::Samples,
                                   std::vector<float>(static_cast<std::size_t>(seconds * 16'000), 0.2f), {}});
    if (!more) return recorder::OpenInput{nullptr, 16'000};
    auto device = std::make_shared<Device>();
    device->thread = std::thread([c, d = device.get()] {
      while (!d->done) {
        c->push(recorder::AudioMessage{recorder::AudioMessage::Kind::Samples, std::vector<float>(16, 0.2f), {}});
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    return recorder::OpenInput{device, 16'000};
  };
  return o;
}

TEST(RecordingActions, StartThenStopSavesTheRecording) {
  AppFixture f;
  f.frames(2);
  f.app->recorder_options = fed(61.5, true);
  f.dispatch(Action::StartRecording{recording::Source::Microphone});
  ASSERT_TRUE(f.app->recording);
  // A second start while one runs is ignored.
  const std::string id = f.app->recording->id();
  f.dispatch(Action::StartRecording{recording::Source::SystemAudio});
  EXPECT_EQ(f.app->recording->id(), id);
  ASSERT_TRUE(eventually([&] { return f.app->recording->elapsed() >= std::chrono::seconds(61); }));
  f.frames(1);
  EXPECT_GE(f.app->recording_status.samples, 61u * 16'000);
  f.dispatch(Action::StopRecording{});
  EXPECT_FALSE(f.app->recording);
  auto all = recording::list(f.app->data_dir);
  ASSERT_EQ(all.size(), 1u);
  ASSERT_FALSE(f.app->toasts.empty());
  // At least what was waited for; the stop comes between blocks.
  ASSERT_GE(all[0].duration_ms(), 61'000u);
  EXPECT_EQ(f.app->toasts.back().text,
            fmt::format("Saved a {} recording", recorder::duration_label(all[0].duration_ms() / 1'000)));
  EXPECT_EQ(all[0].id, id);
  EXPECT_TRUE(all[0].ended_at);
  ASSERT_TRUE(f.app->details_sheet) << "a recording with audio is named next";
  EXPECT_EQ(f.app->details_sheet->id, id);
  // Without a recording a stop does nothing.
  f.app->toasts.clear();
  f.dispatch(Action::StopRecording{});
  EXPECT_TRUE(f.app->toasts.empty());
  f.dispatch(Action::EditRecording{id});
  EXPECT_TRUE(f.app->toasts.empty());
  f.dispatch(Action::EditRecording{"gone"});
  ASSERT_FALSE(f.app->toasts.empty());
  EXPECT_EQ(f.app->toasts.back().text, "That recording is no longer on this computer");
}

TEST(RecordingActions, FailuresBecomeToasts) {
  AppFixture f;
  f.frames(2);
  f.app->recorder_options = fed(0.5, false);
  f.dispatch(Action::StartRecording{recording::Source::File});
  EXPECT_FALSE(f.app->recording);
  ASSERT_FALSE(f.app->toasts.empty());
  EXPECT_EQ(f.app->toasts.back().text, "Couldn't start recording: files are imported, not captured");
  // A recording whose audio stops ends by itself; the toolbar reports it
  // through the stop.
  f.dispatch(Action::StartRecording{recording::Source::Microphone});
  ASSERT_TRUE(f.app->recording);
  ASSERT_TRUE(eventually([&] { return f.app->recording->failed(); }));
  f.frames(2);
  EXPECT_FALSE(f.app->recording);
  EXPECT_EQ(f.app->toasts.back().text, "Recording stopped: the audio device stopped sending audio");
}

}  // namespace
}  // namespace tolvane::app
