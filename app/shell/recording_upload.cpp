// Recordings going to the library while the engine runs: everything unsent
// once it has claimed the library, then each part of the running recording
// as it closes, and the end when the recording stops.

#include <fmt/format.h>

#include "app/shell/bible_app.h"
#include "core/recording/manifest.h"

namespace tolvane::app {

void BibleApp::queue_recordings_for_upload() {
  if (!sync_handle) return;
  if (!recordings_queued) {
    if (!sync_handle->claimed()) return;
    recordings_queued = true;
    std::optional<std::string> running;
    if (recording) running = recording->id();
    // The running recording is queued as it stands, not closed.
    if (auto queued = store.queue_recordings(data_dir, running); !queued) {
      toast(fmt::format("Couldn't send a recording to your library: {:#}", queued.error()));
      return;
    }
  }
  if (!recording) return;
  // Counted before the manifest is read, so a part closing in between is
  // queued on the next tick.
  const std::uint32_t parts = recording->parts();
  if (queued_parts == parts) return;
  const auto dir = recording->dir(data_dir);
  auto manifest = recording::read(dir);
  if (!manifest) return;  // tried again on a later tick
  queued_parts = parts;
  if (auto queued = store.queue_recording(dir, *manifest); !queued)
    toast(fmt::format("Couldn't send a recording to your library: {:#}", queued.error()));
}

Result<recording::Manifest> BibleApp::stop_and_queue(recorder::Recording& running) {
  const auto dir = running.dir(data_dir);
  auto stopped = running.stop();
  // The next recording is queued afresh.
  queued_parts.reset();
  if (stopped && sync_handle && sync_handle->claimed()) {
    if (auto queued = store.queue_recording(dir, *stopped); !queued)
      toast(fmt::format("Couldn't send the recording to your library: {:#}", queued.error()));
  }
  return stopped;
}

}  // namespace tolvane::app
