/*
 * Tests the recorder without audio hardware. The converter, level, tally and label functions are
 * called directly, and whole recordings run against Fake, whose options() puts lambdas in place of
 * the permission request, the input, the list of playing applications and the encoder. Once the
 * input is opened, Fake holds the recording's channel, and send() pushes samples into it as a
 * device would. The recording works through them on its own time, so tests poll with eventually.
 * Fake is declared before the recording in each test, because the lambdas point back into it and
 * it has to be destroyed last.
 */
#include "platform/recorder/recorder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/recording/wav.h"
#include "tests/core/recording/fixtures.h"

namespace tolvane::recorder {
namespace {

namespace fs = std::filesystem;
using recording::Source;
using recording::test::eventually;
using recording::test::Scratch;

// Makes one push through a new converter, so input too short for a further output sample does not
// show in the result.
std::vector<std::int16_t> convert(double rate, std::vector<float> in) {
  Converter c;
  c.set_rate(rate);
  std::deque<std::int16_t> out;
  c.push(in, out);
  return {out.begin(), out.end()};
}

TEST(Converter, AveragesDownAndRepeatsUp) {
  // At 48 kHz three inputs make one output: 0.1, 0.2 and 0.3 average 0.2, and 0.2 × 32,767 =
  // 6,553.4 is cut to 6,553.
  EXPECT_EQ(convert(48'000, {0.1f, 0.2f, 0.3f, 0.5f, 0.5f, 0.5f}), (std::vector<std::int16_t>{6'553, 16'383}));
  // 44.1 kHz: step 2.75625 takes three, then three, then two… input samples.
  Converter c;
  c.set_rate(44'100);
  EXPECT_DOUBLE_EQ(c.step(), 2.75625);
  std::deque<std::int16_t> out;
  std::vector<float> ones(11, 1.0f);
  c.push(ones, out);
  // A fourth output would need 4 × 2.75625 = 11.025 inputs, so eleven give three.
  EXPECT_EQ(out.size(), 3u);
  EXPECT_EQ(convert(8'000, {0.5f, -0.5f}), (std::vector<std::int16_t>{16'383, 16'383, -16'383, -16'383}));
  // Values beyond full scale are clamped, and -1.0 becomes -32,767, not -32,768. The fraction is
  // dropped, not rounded: 0.99999 gives 32,766.67 and so 32,766.
  EXPECT_EQ(convert(16'000, {1.5f, -1.0f, 0.99999f}), (std::vector<std::int16_t>{32'767, -32'767, 32'766}));
  // Messages of any size make one stream.
  Converter split;
  split.set_rate(48'000);
  std::deque<std::int16_t> joined;
  split.push(std::vector<float>{0.3f}, joined);
  split.push(std::vector<float>{0.3f, 0.3f, 0.3f}, joined);
  EXPECT_EQ(joined.size(), 1u);
}

TEST(Recorder, LevelTallyAndLabels) {
  EXPECT_FLOAT_EQ(block_level(std::vector<std::int16_t>(1'600, 32'767)), 1.0f);
  EXPECT_FLOAT_EQ(block_level(std::vector<std::int16_t>(1'600, 0)), 0.0f);
  // On a tie the later entry wins.
  EXPECT_EQ(tally_winner({{"A", 3}, {"B", 3}}), "B");
  EXPECT_EQ(tally_winner({{"A", 4}, {"B", 3}}), "A");
  EXPECT_EQ(tally_winner({}), "");
  // Minutes get a leading zero only after an hour: 3,725 = 3,600 + 2 × 60 + 5 gives 1:02:05.
  const std::pair<std::uint64_t, std::string_view> labels[] = {
      {59, "0:59"}, {3'599, "59:59"}, {3'600, "1:00:00"}, {3'725, "1:02:05"}};
  for (auto [s, text] : labels) EXPECT_EQ(duration_label(s), text);
}

// An input the test feeds by hand.
struct Fake {
  // Null until the open lambda has run, so send() must not be called before that.
  std::shared_ptr<Channel> channel;
  // Set after channel is stored. A test that sees it true can use the channel, even if the input
  // was opened on another thread.
  std::atomic<bool> opened{false};
  double rate = 16'000;
  std::vector<std::string> apps;
  Permission first = Permission::Granted;
  // The slot a Pending request is answered through: the test stores the user's answer here later.
  std::shared_ptr<std::atomic<Permission>> permission;

  Options options() {
    Options o;
    // So short a wait makes a recording without input fail within moments, which is why tests call
    // keep_sending() before they stop one.
    o.wait = std::chrono::milliseconds(2);
    o.writer.log = nullptr;
    o.writer.encoder = []() -> Result<std::unique_ptr<recording::aac::Stream>> {
      return std::unique_ptr<recording::aac::Stream>(std::make_unique<recording::test::FakeStream>());
    };
    o.permission = [this](Source, std::shared_ptr<std::atomic<Permission>> p) {
      permission = std::move(p);
      return first;
    };
    o.open = [this](Source, std::shared_ptr<Channel> c) -> Result<OpenInput> {
      channel = std::move(c);
      opened = true;
      return OpenInput{nullptr, rate};
    };
    o.playing = [this] { return apps; };
    return o;
  }
  void send(std::size_t samples, float value = 0.25f) {
    channel->push(AudioMessage{AudioMessage::Kind::Samples, std::vector<float>(samples, value), {}});
  }
  // A device goes on sending until the recording has stopped; without it
  // the recorder would end on its empty-wait rule first.
  void keep_sending() {
    // Call this once, after the input is open: the thread uses channel, and assigning over a
    // running std::thread ends the program.
    feeder = std::thread([this] {
      while (!done) {
        send(160);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  // done has to be set before the join, or the loop would never end. Destroying a thread that was
  // not joined would end the program.
  ~Fake() {
    done = true;
    if (feeder.joinable()) feeder.join();
  }
  std::atomic<bool> done{false};
  std::thread feeder;
};

TEST(Recording, RecordsWhatArrivesAndFinishesOnStop) {
  Scratch data;
  Fake fake;
  fake.rate = 48'000;
  auto r = Recording::start(data.path(), Source::Microphone, fake.options()).value();
  EXPECT_TRUE(fake.opened);
  // 96,000 samples at 48 kHz become 32,000 at 16 kHz, which is the two seconds awaited below.
  fake.send(48'000 * 2);
  ASSERT_TRUE(eventually([&] { return r.elapsed() >= std::chrono::milliseconds(2'000); }));
  EXPECT_NEAR(r.level(), 0.25f, 0.001f);
  EXPECT_FALSE(r.failed());
  EXPECT_EQ(r.dir(data.path()), recording::recordings_dir(data.path()) / r.id());
  fake.keep_sending();
  auto m = r.stop();
  ASSERT_TRUE(m) << m.error().full();
  EXPECT_TRUE(m->ended_at);
  EXPECT_GE(m->samples, 32'000u);
  // A recording is stored in whole blocks.
  EXPECT_EQ(m->samples % BLOCK, 0u);
  EXPECT_FALSE(m->details.app);
  EXPECT_EQ(m->recorded_on->size(), 10u);
}

TEST(Recording, NamesTheAppHeardMostForComputerAudio) {
  Scratch data;
  Fake fake;
  fake.apps = {"Firefox", "Zoom"};
  auto r = Recording::start(data.path(), Source::SystemAudio, fake.options()).value();
  fake.send(16'000);
  ASSERT_TRUE(eventually([&] { return r.elapsed() >= std::chrono::milliseconds(1'000); }));
  fake.keep_sending();
  auto m = r.stop();
  ASSERT_TRUE(m) << m.error().full();
  // Both applications were playing throughout, so their tallies are equal and the tie goes to the
  // later one.
  EXPECT_EQ(m->details.app, "Zoom");
}

TEST(Recording, WaitsForThePermissionThenRecordsOrFails) {
  for (Permission answer : {Permission::Granted, Permission::Denied}) {
    Scratch data;
    Fake fake;
    fake.first = Permission::Pending;
    auto r = Recording::start(data.path(), Source::Microphone, fake.options()).value();
    ASSERT_TRUE(eventually([&] { return r.waiting(); }));
    EXPECT_EQ(r.elapsed(), std::chrono::milliseconds(0));
    EXPECT_FALSE(fake.opened);
    fake.permission->store(answer);
    if (answer == Permission::Granted) {
      ASSERT_TRUE(eventually([&] { return fake.opened.load(); }));
      fake.send(3'200);
      ASSERT_TRUE(eventually([&] { return !r.waiting() && r.elapsed().count() >= 100; }));
      fake.keep_sending();
      EXPECT_TRUE(r.stop());
    } else {
      ASSERT_TRUE(eventually([&] { return r.failed(); }));
      EXPECT_EQ(r.stop().error().full(), MICROPHONE_DENIED);
      auto m = recording::read(r.dir(data.path())).value();
      EXPECT_FALSE(m.ended_at);
      EXPECT_TRUE(m.chunks.empty());
    }
  }
}

TEST(Recording, RefusesAtStartWhatItCannotRecord) {
  Scratch data;
  Fake denied;
  denied.first = Permission::Denied;
  EXPECT_EQ(Recording::start(data.path(), Source::SystemAudio, denied.options()).error().full(), SYSTEM_AUDIO_DENIED);
  Fake file;
  EXPECT_EQ(Recording::start(data.path(), Source::File, file.options()).error().full(),
            "files are imported, not captured");
  // Both folders stay, finished, without chunks.
  auto all = recording::list(data.path());
  ASSERT_EQ(all.size(), 2u);
  for (auto& m : all) {
    // A refusal at the start still marks the folder as ended, unlike a denial that comes while the
    // recording waits.
    EXPECT_TRUE(m.ended_at);
    EXPECT_TRUE(m.chunks.empty());
  }
}

TEST(Recording, EndsWhenAudioStopsOrTheInputFails) {
  Scratch data;
  // This input opens but never sends, so the empty waits alone end the recording.
  Fake silent;
  auto r = Recording::start(data.path(), Source::Microphone, silent.options()).value();
  ASSERT_TRUE(eventually([&] { return r.failed(); }));
  EXPECT_EQ(r.stop().error().full(), "the audio device stopped sending audio");
  Fake broken;
  auto b = Recording::start(data.path(), Source::Microphone, broken.options()).value();
  broken.channel->push(AudioMessage{AudioMessage::Kind::Failed, {}, "the device went away"});
  ASSERT_TRUE(eventually([&] { return b.failed(); }));
  EXPECT_EQ(b.stop().error().full(), "recording failed: the device went away");
  // A failed recording keeps no end time, which tells it from one that was finished.
  EXPECT_FALSE(recording::read(b.dir(data.path()))->ended_at);
}

TEST(Recording, DroppingARecordingFinishesIt) {
  Scratch data;
  Fake fake;
  fs::path dir;
  {
    auto r = Recording::start(data.path(), Source::Microphone, fake.options()).value();
    dir = r.dir(data.path());
    fake.send(1'600 * 3);
    ASSERT_TRUE(eventually([&] { return r.elapsed().count() >= 300; }));
    fake.keep_sending();
  }
  // Nobody called stop(): leaving the block destroyed the recording, and that alone must write the
  // end time and the 4,800 samples already sent.
  auto m = recording::read(dir).value();
  EXPECT_TRUE(m.ended_at);
  EXPECT_GE(m.samples, 4'800u);
}

}  // namespace
}  // namespace tolvane::recorder
