// The window's side of the library sync engine: start it while a user is
// signed in and agreed to sync, stop it otherwise, and reload the caches
// when it has written.

#include <atomic>

#include "app/shell/bible_app.h"
#include "app/shell/startup.h"
#include "core/api/api.h"
#include "core/sync/convex_backend.h"
#include "core/sync/handle.h"

namespace tolvane::app {

void BibleApp::sync_tick() {
  auth::SharedTokenSource tokens = account && account->api ? account->api->tokens() : nullptr;
  const bool wanted = tokens && settings.library_consent == true;
  if (wanted) {
    if (!sync_handle && !sync_error && !offscreen()) {
      auto started = [&]() -> Result<std::unique_ptr<sync::SyncHandle>> {
        const std::string url = api::convex_url();
        if (url.empty()) return fail("no sync server is set (TOLVANE_CONVEX_URL)");
        auto backend = TRY(sync::convex_backend::ConvexBackend::create(url));
        return sync::start(data_dir, std::move(backend), tokens);
      }();
      if (!started) {
        sync_error = fmt::format("Couldn't start syncing: {:#}", started.error());
      } else {
        auto flag = sync_changed_flag;
        auto redraw = wake;
        (*started)->on_change([flag, redraw] {
          flag->store(true);
          if (redraw) redraw();
        });
        store.on_outbox((*started)->notifier());
        sync_handle = std::move(*started);
        recordings_queued = false;
        queued_parts.reset();
      }
    }
  } else if (sync_handle) {
    sync_handle.reset();
    store.on_outbox([] {});
  }
  queue_recordings_for_upload();
  if (sync_changed_flag->exchange(false)) {
    if (auto reloaded = store.refresh_if_changed(); !reloaded) sync_error = reloaded.error().full();
  }
}

std::optional<sidebar::SyncStatus> BibleApp::engine_status() const {
  if (!sync_handle) return std::nullopt;
  auto status = sync_handle->status();
  sidebar::SyncStatus s;
  s.waiting = status.count;
  switch (status.tag) {
    case sync::SyncStatus::Tag::SignedOut: s.kind = sidebar::SyncStatus::Kind::SignedOut; break;
    case sync::SyncStatus::Tag::Synced: s.kind = sidebar::SyncStatus::Kind::Synced; break;
    case sync::SyncStatus::Tag::Syncing: s.kind = sidebar::SyncStatus::Kind::Syncing; break;
    case sync::SyncStatus::Tag::Offline: s.kind = sidebar::SyncStatus::Kind::Offline; break;
    case sync::SyncStatus::Tag::Error:
      s.kind = sidebar::SyncStatus::Kind::Error;
      s.message = status.text;
      break;
  }
  return s;
}

}  // namespace tolvane::app
