/*
 * Captures audio on a thread of its own and hands its owner a handle to it. `Recording::start`
 * creates the chunk writer, starts the thread and blocks on a promise until the loop has reported
 * whether it is ready. From then on each pass takes audio messages from the channel, converts them
 * into a queue and writes one full block. Owner and thread meet in the atomics of `Shared`: the
 * owner sets `stop`, the thread publishes the rest. The final manifest or error lies in `Thread`
 * and may be read only after the join.
 */
#include "platform/recorder/recorder.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <future>
#include <optional>

#include <fmt/format.h>

#include "core/recording/transcript.h"
#include "core/thread_name.h"
#include "core/time.h"
#include "platform/recorder/pulse.h"

namespace tolvane::recorder {

namespace fs = std::filesystem;
using recording::Source;

// Sum, count and phase outlive the call, so message boundaries don't show in the output. At 44,100
// Hz the step is 2.75625: the first output averages three samples and leaves a phase of 0.24375,
// and by the fifth output the carried remainder is large enough that two samples do.
void Converter::push(std::span<const float> in, std::deque<std::int16_t>& out) {
  for (float x : in) {
    sum_ += x;
    count_ += 1;
    phase_ += 1.0;
    if (phase_ < step_) continue;
    float v = std::clamp(sum_ / static_cast<float>(count_), -1.0f, 1.0f) * 32'767.0f;
    const auto s = static_cast<std::int16_t>(std::clamp(v, -32'768.0f, 32'767.0f));
    // Below 16 kHz one input sample covers several steps: at 8,000 Hz the step is 0.5, so it is
    // pushed twice.
    do {
      out.push_back(s);
      phase_ -= step_;
    } while (phase_ >= step_);
    sum_ = 0;
    count_ = 0;
  }
}

// The squares are summed as doubles, since a loud block of 1,600 samples reaches about 1.7e12,
// past what a float holds exactly. A block of constant 16,384 gives about 0.5.
float block_level(std::span<const std::int16_t> block) {
  if (block.empty()) return 0;
  double squares = 0;
  for (auto s : block) squares += static_cast<double>(s) * s;
  return static_cast<float>(std::sqrt(squares / static_cast<double>(block.size())) / 32'767.0);
}

std::string tally_winner(const std::vector<std::pair<std::string, std::uint32_t>>& tally) {
  const std::pair<std::string, std::uint32_t>* best = nullptr;
  for (const auto& entry : tally)
    if (!best || entry.second >= best->second) best = &entry;
  return best ? best->first : std::string();
}

std::string duration_label(std::uint64_t seconds) { return transcribe::clock(seconds * 1'000); }

// The `shared_ptr<void>` still destroys the tap as a `Tap`. The rate has to be read before the tap
// is moved away.
Result<OpenInput> open_pulse(Source source, std::shared_ptr<Channel> channel) {
  auto tap = TRY(pulse::Tap::open(source == Source::Microphone ? pulse::Device::Microphone : pulse::Device::Monitor,
                                  std::move(channel)));
  const double rate = tap->rate();
  return OpenInput{std::shared_ptr<void>(std::move(tap)), rate};
}

namespace {

std::string local_date() {
  std::time_t now = static_cast<std::time_t>(time::now_seconds());
  std::tm tm{};
  ::localtime_r(&now, &tm);
  return fmt::format("{:04}-{:02}-{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

std::string_view denial(Source source) {
  return source == Source::SystemAudio ? SYSTEM_AUDIO_DENIED : MICROPHONE_DENIED;
}

// The recorder thread's own state.
class Loop {
 public:
  Loop(recording::ChunkWriter writer, std::shared_ptr<Shared> shared, Source source, Options options)
      : writer_(std::move(writer)),
        shared_(std::move(shared)),
        source_(source),
        options_(std::move(options)),
        channel_(std::make_shared<Channel>()),
        permission_(std::make_shared<std::atomic<Permission>>(Permission::Granted)) {}

  // Sets the promise once on either path, before the first block, because `start` is blocked on
  // it. A later failure leaves through `TRY` and becomes the thread's result, which `stop` hands
  // out.
  Result<recording::Manifest> run(std::promise<Result<void>>& report) {
    if (auto ready = prepare(); !ready) {
      report.set_value(fail(ready.error()));
      return writer_.finish();
    }
    report.set_value({});
    std::vector<std::int16_t> block(BLOCK);
    std::uint64_t next_look = 0;
    for (;;) {
      // Looked at between blocks only, so a stop takes effect once the current `read` returns.
      if (shared_->stop.load()) {
        if (source_ == Source::SystemAudio) {
          std::string app = tally_winner(tally_);
          if (!app.empty()) writer_.set_app(std::move(app));
        }
        return writer_.finish();
      }
      bool got = TRY(read(block));
      shared_->waiting.store(!got);
      if (!got) continue;
      TRY(writer_.push(block));
      const std::uint64_t written = writer_.samples();
      // `next_look` starts at 0, so the first block looks at once. With 1,600 samples written the
      // next look comes at 81,600, 5 s of audio later.
      if (source_ == Source::SystemAudio && written >= next_look) {
        for (auto& name : options_.playing()) {
          auto it = std::find_if(tally_.begin(), tally_.end(), [&](auto& e) { return e.first == name; });
          if (it == tally_.end())
            tally_.emplace_back(std::move(name), 1);
          else
            ++it->second;
        }
        next_look = written + LOOK_EVERY;
      }
      shared_->level.store(block_level(block));
      shared_->samples.store(written);
      shared_->parts.store(writer_.parts());
    }
  }

 private:
  // A pending permission counts as ready: `start` returns and `read` opens the input once the
  // answer has come.
  Result<void> prepare() {
    if (source_ == Source::File) return fail("files are imported, not captured");
    Permission p = options_.permission(source_, permission_);
    if (p == Permission::Denied) return fail(std::string(denial(source_)));
    permission_->store(p);
    if (p == Permission::Granted) TRY(open());
    return {};
  }

  Result<void> open() {
    input_ = TRY(options_.open(source_, channel_));
    converter_.set_rate(input_->rate);
    return {};
  }

  // One block; false when it only waited for the permission.
  Result<bool> read(std::vector<std::int16_t>& block) {
    // Sleeping for one wait and returning false, instead of blocking until the answer, lets `run`
    // check for a stop in between.
    if (!input_) {
      switch (permission_->load()) {
        case Permission::Pending:
          std::this_thread::sleep_for(options_.wait);
          return false;
        case Permission::Denied:
          return fail(std::string(denial(source_)));
        case Permission::Granted:
          TRY(open());
          break;
      }
    }
    // Messages needn't match the block size: 480 samples at 48 kHz add 160 to the queue, so ten of
    // them fill a block. What is left over starts the next one.
    while (queue_.size() < BLOCK) {
      auto message = channel_->receive(options_.wait);
      if (!message) {
        // Counts waits in a row, since a message resets it: with the default 250 ms, 2 s without
        // one end the recording.
        if (++empty_waits_ >= EMPTY_WAITS) return fail("the audio device stopped sending audio");
        continue;
      }
      if (message->kind == AudioMessage::Kind::Failed) return fail("recording failed: {}", message->error);
      converter_.push(message->samples, queue_);
      empty_waits_ = 0;
    }
    std::copy_n(queue_.begin(), BLOCK, block.begin());
    queue_.erase(queue_.begin(), queue_.begin() + BLOCK);
    return true;
  }

  recording::ChunkWriter writer_;
  std::shared_ptr<Shared> shared_;
  Source source_;
  Options options_;
  std::shared_ptr<Channel> channel_;
  std::shared_ptr<std::atomic<Permission>> permission_;
  // Empty until the permission is granted. It is declared after `channel_` and so destroyed before
  // the loop lets go of the channel.
  std::optional<OpenInput> input_;
  Converter converter_;
  std::deque<std::int16_t> queue_;
  int empty_waits_ = 0;
  std::vector<std::pair<std::string, std::uint32_t>> tally_;
};

}  // namespace

// Lives on the heap so that the pointer the thread holds stays valid when the `Recording` is
// moved. `result` and `panicked` are plain fields; the join is what makes reading them sound.
struct Recording::Thread {
  std::thread thread;
  std::optional<Result<recording::Manifest>> result;
  bool panicked = false;

  void join() {
    if (thread.joinable()) thread.join();
  }
};

Result<Recording> Recording::start(const fs::path& data_folder, Source source, Options options) {
  if (!options.permission) options.permission = [](Source, auto) { return Permission::Granted; };
  if (!options.open) options.open = open_pulse;
  if (!options.playing) options.playing = pulse::playing_applications;
  auto writer = TRY(recording::ChunkWriter::create(data_folder, source, local_date(), options.writer));
  Recording r;
  r.id_ = writer.manifest().id;
  r.source_ = source;
  r.shared_ = std::make_shared<Shared>();
  r.thread_ = std::make_unique<Thread>();
  std::promise<Result<void>> report;
  auto reported = report.get_future();
  Thread* t = r.thread_.get();
  try {
    t->thread = std::thread([t, shared = r.shared_, source, report = std::move(report),
                             loop = std::make_shared<Loop>(std::move(writer), r.shared_, source,
                                                           std::move(options))]() mutable {
      name_thread("recorder");
      try {
        t->result = loop->run(report);
      } catch (...) {
        t->panicked = true;
      }
      loop.reset();  // the input closes before the owner hears the end
      shared->ended.store(true);
    });
  } catch (const std::system_error& e) {
    return fail(e.what());
  }
  Result<void> ready;
  // If the loop throws before it reports, the promise is destroyed unset and `get` throws instead
  // of blocking forever.
  try {
    ready = reported.get();
  } catch (const std::future_error&) {
    ready = fail("the recorder stopped unexpectedly");
  }
  if (!ready) {
    // The thread may still be finishing the writer and storing its result in `t`, so it is joined
    // before `Thread` is freed.
    t->join();
    r.thread_.reset();
    return fail(std::move(ready).error());
  }
  return r;
}

Recording::Recording(Recording&&) noexcept = default;
Recording& Recording::operator=(Recording&& other) noexcept {
  if (this != &other) {
    // The recording held until now is finished first; destroying a `std::thread` that is still
    // joinable would terminate the program.
    if (thread_) {
      shared_->stop.store(true);
      thread_->join();
    }
    id_ = std::move(other.id_);
    source_ = other.source_;
    shared_ = std::move(other.shared_);
    thread_ = std::move(other.thread_);
  }
  return *this;
}

Recording::~Recording() {
  if (!thread_) return;
  shared_->stop.store(true);
  thread_->join();
}

fs::path Recording::dir(const fs::path& data_folder) const { return recording::recordings_dir(data_folder) / id_; }

std::chrono::milliseconds Recording::elapsed() const {
  // Multiplying first keeps the fraction of a second: 1,600 samples give 100 ms, where dividing
  // first would give 0.
  return std::chrono::milliseconds(shared_->samples.load() * 1'000 / recording::SAMPLE_RATE);
}
float Recording::level() const { return shared_->level.load(); }
bool Recording::waiting() const { return shared_->waiting.load(); }
std::uint32_t Recording::parts() const { return shared_->parts.load(); }
// The thread sets `ended` after a requested stop too, so this means failure only while no stop has
// been asked for.
bool Recording::failed() const { return shared_->ended.load(); }

// Moving `thread_` out makes a second call return an error and leaves the destructor nothing to
// do.
Result<recording::Manifest> Recording::stop() {
  if (!thread_) return fail("the recording has stopped already");
  shared_->stop.store(true);
  thread_->join();
  auto t = std::move(thread_);
  if (t->panicked || !t->result) return fail("the recorder panicked");
  return std::move(*t->result);
}

}  // namespace tolvane::recorder
