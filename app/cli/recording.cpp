#include "app/cli/recording.h"
#include "app/cli/terminal.h"

#include <unistd.h>

#include <cmath>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <ostream>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "app/cli/sync_cmd.h"
#include "core/api/api.h"
#include "core/auth/session.h"
#include "core/recording/manifest.h"
#include "core/recording/transcript.h"
#include "core/secrets/store.h"
#include "core/stop_signals.h"
#include "core/sync/convex_backend.h"
#include "core/time.h"
#include "core/unicode.h"

namespace tolvane::cli {

namespace fs = std::filesystem;

namespace {

std::string stamp() {
  const std::int64_t now = time::now_seconds();
  std::time_t t = static_cast<std::time_t>(now);
  std::tm tm{};
  ::localtime_r(&t, &tm);
  return fmt::format("{:02}:{:02}:{:02}", tm.tm_hour, tm.tm_min, now % 60);
}

// Set once a line was read: the watcher thread is never joined, so what it
// touches is shared with it.
struct Enter {
  std::mutex mutex;
  std::condition_variable cv;
  bool pressed = false;

  bool is_pressed() {
    std::lock_guard lock(mutex);
    return pressed;
  }
  void press() {
    {
      std::lock_guard lock(mutex);
      pressed = true;
    }
    cv.notify_all();
  }
  // Waits up to `limit` for Enter; true once it came.
  bool wait(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, limit, [&] { return pressed; });
  }
};

// A system out of threads is an error before anything is recorded.
Result<void> watch_enter(std::shared_ptr<Enter> enter, int fd) try {
  std::thread([enter, fd] {
    char c = 0;
    for (;;) {
      ssize_t n = ::read(fd, &c, 1);
      if (n < 0 && errno == EINTR) continue;
      // The end of input (no terminal) or an error leaves the flag unset.
      if (n <= 0) return;
      if (c == '\n') break;
    }
    enter->press();
  }).detach();
  return {};
} catch (const std::system_error& e) {
  return fail("couldn't watch for Enter: {}", e.what());
}

// The running engine behind record's live upload.
class EngineUpload final : public LiveUpload {
 public:
  explicit EngineUpload(std::unique_ptr<sync::SyncHandle> handle) : handle_(std::move(handle)) {}
  bool claimed() override { return handle_->claimed(); }
  std::function<void()> notifier() override { return handle_->notifier(); }
  std::string status() override { return handle_->status().debug(); }

 private:
  std::unique_ptr<sync::SyncHandle> handle_;
};

}  // namespace

Result<std::optional<Upload>> upload_library(const fs::path& data_dir, const MakeBackend& make,
                                             const sync::Options& options) {
  auto store = std::make_unique<study::StudyStore>(TRY(study::StudyStore::open(data_dir / "study.sqlite")));
  // Without consent the sign-in is not even read.
  if (library_consent(*store) != true) return std::optional<Upload>();
  auto tokens = auth::saved(secrets::open(data_dir));
  if (!tokens) return std::optional<Upload>();
  auto backend = TRY(make());
  auto handle = TRY(sync::start(data_dir, std::move(backend), std::move(tokens), options));
  store->on_outbox(handle->notifier());
  return std::optional<Upload>(Upload{std::move(store), std::make_unique<EngineUpload>(std::move(handle))});
}

RecordSetup default_record_setup() {
  RecordSetup setup;
  setup.upload_library = [](const fs::path& data_dir) {
    return upload_library(data_dir, []() -> Result<std::unique_ptr<sync::Backend>> {
      const std::string url = api::convex_url();
      if (url.empty()) return fail("no sync server is set (TOLVANE_CONVEX_URL)");
      return sync::convex_backend::open(url);
    });
  };
  return setup;
}

std::string meter(float level) {
  const double marks = std::min(std::sqrt(std::max(0.0, static_cast<double>(level) * 4.0)), 1.0) * 30.0;
  std::string out;
  for (int i = 0; i < static_cast<int>(marks); ++i) out += "\u25AE";
  return out;
}

Result<void> record(std::span<const std::string> rest, const fs::path& data_dir, Output io, RecordSetup setup) {
  // Every flag is read before anything is opened, so a typo costs no
  // recording.
  recording::Source source = recording::Source::Microphone;
  if (auto s = flag(rest, "--source")) {
    if (*s == "system")
      source = recording::Source::SystemAudio;
    else if (*s != "mic")
      return fail("--source is mic or system, not {}", quoted(*s));
  }
  std::optional<std::uint64_t> seconds;
  if (auto s = flag(rest, "--seconds")) seconds = TRY_CTX(parse_number(*s), "--seconds");
  std::uint64_t timeout = 600;
  if (auto s = flag(rest, "--timeout")) timeout = TRY_CTX(parse_number(*s), "--timeout <seconds>");

  std::optional<Upload> upload;
  if (setup.upload_library) {
    // A library that can't be reached (no sync server set, say) costs the
    // live upload, never the recording.
    auto made = setup.upload_library(data_dir);
    if (made)
      upload = std::move(*made);
    else
      io.err << fmt::format("Recording without live upload ({}); it goes at the next sync\n", made.error().full());
  }
  if (upload) upload->store->on_outbox(upload->engine->notifier());

  auto enter = std::make_shared<Enter>();
  TRY(watch_enter(enter, setup.input_fd));
  // Ctrl+C, a kill or a closed terminal finish the recording as Enter does
  // (its last chunk closed, the manifest written); a second one ends the
  // program at once.
  const std::unique_ptr<StopSignals> signals = StopSignals::install([enter] { enter->press(); });
  auto rec = TRY(recorder::Recording::start(data_dir, source, setup.recorder));
  io.err << fmt::format("Recording {} (press Enter to stop)\n", rec.id()) << std::flush;

  // The claim is waited for while the recording runs; without one in time
  // the recording stays on this computer and goes at the next sync.
  if (upload) {
    const auto limit = std::chrono::steady_clock::now() + setup.claim_limit;
    while (!upload->engine->claimed() && std::chrono::steady_clock::now() < limit &&
           !enter->wait(std::chrono::milliseconds(20))) {
    }
    if (upload->engine->claimed()) {
      TRY(upload->store->queue_recordings(data_dir, rec.id()));
    } else {
      io.err << "The library isn't reachable now: recording without live upload; it goes at the next sync\n";
      upload.reset();
    }
  }

  std::optional<std::uint32_t> queued_parts;
  std::int64_t pending = 0;
  const fs::path dir = rec.dir(data_dir);
  // Whatever ends the loop, an error included, starts on a line of its own.
  struct MeterLine {
    std::ostream& err;
    bool open = false;
    void end() {
      if (open) err << "\n";
      open = false;
    }
    ~MeterLine() { end(); }
  } line{io.err};
  while (!enter->is_pressed() && !rec.failed() &&
         !(seconds && static_cast<std::uint64_t>(rec.elapsed().count() / 1'000) >= *seconds)) {
    if (enter->wait(setup.tick)) break;
    if (upload) {
      const std::uint32_t parts = rec.parts();
      if (!queued_parts || *queued_parts != parts) {
        if (auto m = recording::read(dir)) {
          queued_parts = parts;
          TRY(upload->store->queue_recording(dir, *m));
        }
      }
      const std::int64_t waiting = static_cast<std::int64_t>(upload->store->pending_changes());
      if (waiting != pending) {
        pending = waiting;
        io.err << fmt::format("\r{}  {:>6.1f}s  {} part(s) closed, {} change(s) waiting\n", stamp(),
                              static_cast<double>(rec.elapsed().count()) / 1'000.0, parts, waiting);
      }
    }
    const std::string bar = rec.waiting() ? std::string("waiting for permission") : meter(rec.level());
    io.err << fmt::format("\r{:>5.1f}s  {:<30}", static_cast<double>(rec.elapsed().count()) / 1'000.0, bar)
           << std::flush;
    line.open = true;
  }
  line.open = false;
  io.err << "\n";
  auto manifest = TRY(rec.stop());

  if (upload) {
    TRY(upload->store->queue_recording(dir, manifest));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout);
    std::int64_t waiting = static_cast<std::int64_t>(upload->store->pending_changes());
    // An empty outbox comes a moment before the engine has taken the last
    // acknowledgement in, so its status is waited for too.
    const auto busy = [&] { return waiting > 0 || upload->engine->status().starts_with("Syncing"); };
    while (busy() && std::chrono::steady_clock::now() < deadline) {
      if (waiting > 0 && waiting != pending) {
        pending = waiting;
        io.err << fmt::format("{}  stopped, {} change(s) waiting\n", stamp(), waiting);
      }
      std::this_thread::sleep_for(setup.tick);
      waiting = static_cast<std::int64_t>(upload->store->pending_changes());
    }
    if (waiting == 0)
      io.err << fmt::format("{}  in your library ({})\n", stamp(), upload->engine->status());
    else
      io.err << fmt::format("{} change(s) still waiting after {} s ({}); they go at the next sync\n", waiting,
                            timeout, upload->engine->status());
  }
  io.out << fmt::format("{}  {:.1f}s in {} chunk(s)  {}\n", manifest.id,
                        static_cast<double>(manifest.duration_ms()) / 1'000.0, manifest.chunks.size(), dir.string());
  return {};
}

void sermons(const fs::path& data_dir, Output io) {
  std::vector<std::string_view> words;  // one list for every transcript
  for (const auto& t : transcribe::all(data_dir)) {
    words.clear();
    for (const auto& s : t.text.segments) unicode::append_words(s.text, words);
    std::string byline;
    const auto& d = t.about.details;
    if (d.speaker && d.from)
      byline = fmt::format("  ({}, {})", terminal_line(*d.speaker), terminal_line(*d.from));
    else if (d.speaker || d.from)
      byline = fmt::format("  ({})", terminal_line(d.speaker ? *d.speaker : *d.from));
    io.out << fmt::format("{}  {}{}  {}  {} words\n", terminal_line(t.recording_id), terminal_line(t.title()), byline,
                          transcribe::clock(t.text.duration_ms), words.size());
  }
}

Result<void> sermon(std::span<const std::string> rest, const fs::path& data_dir, Output io) {
  auto words = positional(rest);
  if (words.empty()) return fail("usage: tolvane sermon <recording-id>");
  std::optional<recording::Manifest> found;
  for (auto& m : recording::list(data_dir)) {
    if (m.id.starts_with(words[0])) {
      found = std::move(m);
      break;
    }
  }
  if (!found) return fail("no recording with that id");
  recording::Details details = found->details;
  bool changed = false;
  const std::pair<std::string_view, std::optional<std::string> recording::Details::*> fields[] = {
      {"--title", &recording::Details::title},
      {"--preacher", &recording::Details::speaker},
      {"--from", &recording::Details::from},
  };
  for (auto [name, member] : fields) {
    if (auto v = flag(rest, name)) {
      details.*member = std::string(*v);
      changed = true;
    }
  }
  if (changed) {
    found = TRY(recording::save_details(data_dir, found->id, details));
    // The library's copy too: the queued start row, the item, or (between
    // the two) held for the item.
    auto store = TRY(study::StudyStore::open(data_dir / "study.sqlite"));
    TRY(store.set_sermon_details(found->id, found->details));
  }
  auto shown = [](const std::optional<std::string>& v) { return v ? terminal_line(*v) : std::string("\u2014"); };
  const auto& d = found->details;
  io.out << fmt::format("{}\n  Title: {}\n  Preacher: {}\n  From: {}\n  Played in: {}\n", terminal_line(found->id),
                        shown(d.title),
                        shown(d.speaker), shown(d.from), shown(d.app));
  return {};
}

}  // namespace tolvane::cli
