// The recorder against a PulseAudio daemon the test starts: the sine
// source as the microphone, paplay into the null sink as this computer's
// audio, and the server's failures.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "core/recording/wav.h"
#include "platform/recorder/pulse.h"
#include "platform/recorder/recorder.h"
#include "tests/core/recording/fixtures.h"
#include "tests/support/pulse_server.h"
#include "tests/support/wait.h"

namespace tolvane::recorder {
namespace {

namespace fs = std::filesystem;
using recording::Source;
using recording::test::Scratch;

// The dominant frequency of a recording's first chunk, from its rising
// zero crossings.
double frequency(const fs::path& dir) {
  auto samples = recording::read_wav(dir / "chunk-0000.wav").value();
  int crossings = 0;
  for (std::size_t i = 1; i < samples.size(); ++i)
    if (samples[i - 1] < 0 && samples[i] >= 0) ++crossings;
  // A sine rises through zero once per cycle, so crossings divided by seconds is hertz. At 16,000
  // samples a second, 24,000 samples last 1.5 s, and 660 crossings in them give 440.
  return crossings / (static_cast<double>(samples.size()) / 16'000.0);
}

Options quick() {
  Options o;
  o.writer.log = nullptr;
  return o;
}

// Each test gets a new fixture, and so a server and data folder of its own. That lets tests unload
// modules or kill the server without touching the next one.
class Pulse : public ::testing::Test {
 protected:
  void SetUp() override {
    // A missing library skips the test, while a server that does not start fails it.
    if (!pulse::available()) GTEST_SKIP() << "libpulse is not installed";
    ASSERT_TRUE(server.ready()) << "pulseaudio did not start";
  }
  test::PulseServer server;
  Scratch data;
};

TEST_F(Pulse, RecordsTheMicrophonesTone) {
  auto r = Recording::start(data.path(), Source::Microphone, quick());
  ASSERT_TRUE(r) << r.error().full();
  // In 1.5 s one crossing more or less moves the result by about 0.7 Hz, well inside the tolerance
  // of 5.
  ASSERT_TRUE(test_support::wait_until([&] { return r->elapsed() >= std::chrono::milliseconds(1'500); }));
  EXPECT_GT(r->level(), 0.1f);
  auto m = r->stop();
  ASSERT_TRUE(m) << m.error().full();
  EXPECT_NEAR(frequency(recording::recordings_dir(data.path()) / m->id), 440.0, 5.0);
  EXPECT_FALSE(m->details.app);
}

TEST_F(Pulse, RecordsThisComputersAudioAndNamesThePlayer) {
  server.play();
  // The player's stream may not be known to the server at once, so the recording starts after its
  // name is listed.
  ASSERT_TRUE(test_support::wait_until([] { return !pulse::playing_applications().empty(); }));
  EXPECT_EQ(pulse::playing_applications(), std::vector<std::string>{"paplay"});
  auto r = Recording::start(data.path(), Source::SystemAudio, quick());
  ASSERT_TRUE(r) << r.error().full();
  ASSERT_TRUE(test_support::wait_until([&] { return r->elapsed() >= std::chrono::milliseconds(1'500); }));
  auto m = r->stop();
  // The player goes on until the recording has stopped, so audio keeps arriving during stop().
  server.stop_playing();
  ASSERT_TRUE(m) << m.error().full();
  EXPECT_EQ(m->details.app, "paplay");
  EXPECT_NEAR(frequency(recording::recordings_dir(data.path()) / m->id), 1'000.0, 10.0);
}

TEST_F(Pulse, SaysWhatIsMissing) {
  ASSERT_EQ(server.pactl("unload-module module-sine-source"), 0);
  EXPECT_EQ(Recording::start(data.path(), Source::Microphone, quick()).error().full(),
            "this computer has no microphone");
  ASSERT_EQ(server.pactl("unload-module module-null-sink"), 0);
  EXPECT_EQ(Recording::start(data.path(), Source::SystemAudio, quick()).error().full(),
            "recording this computer's audio needs a sound server with an output device");
}

TEST_F(Pulse, ASilentSourceEndsTheRecording) {
  // The recorder fails when its waits for audio stay empty, and this shorter wait lets the test
  // reach that point soon.
  Options o = quick();
  o.wait = std::chrono::milliseconds(25);
  auto r = Recording::start(data.path(), Source::Microphone, o);
  ASSERT_TRUE(r) << r.error().full();
  // Some audio must have arrived first, so that the failure comes in mid-recording and not at the
  // start.
  ASSERT_TRUE(test_support::wait_until([&] { return r->elapsed().count() > 0; }));
  // A suspended source still exists but delivers nothing, so the recorder has to notice the
  // silence itself instead of being told of an error.
  ASSERT_EQ(server.pactl("suspend-source mic 1"), 0);
  ASSERT_TRUE(test_support::wait_until([&] { return r->failed(); }));
  EXPECT_EQ(r->stop().error().full(), "the audio device stopped sending audio");
}

TEST_F(Pulse, ALostServerFailsTheRecording) {
  auto r = Recording::start(data.path(), Source::Microphone, quick());
  ASSERT_TRUE(r) << r.error().full();
  ASSERT_TRUE(test_support::wait_until([&] { return r->elapsed().count() > 0; }));
  server.kill();
  ASSERT_TRUE(test_support::wait_until([&] { return r->failed(); }));
  auto e = r->stop();
  ASSERT_FALSE(e);
  // The text after the prefix is the cause and is not fixed here.
  EXPECT_TRUE(e.error().full().starts_with("recording failed: ")) << e.error().full();
}

}  // namespace
}  // namespace tolvane::recorder
