// The window's side of the library sync engine: start it while a user is
// signed in and agreed to sync, stop it otherwise, and reload the caches
// when it has written.

#include <atomic>
#include <iostream>

#include "app/shell/bible_app.h"
#include "app/shell/probes.h"
#include "app/shell/startup.h"
#include "core/api/api.h"
#include "core/sync/convex_backend.h"
#include "core/sync/handle.h"
#include "platform/open_url.h"

namespace tolvane::app {
namespace {

// Dropping the handle stops and joins the thread "sync"; the store's
// outbox then wakes nobody.
void stop_engine(std::unique_ptr<sync::SyncHandle>& handle, study::StudyStore& store) {
  handle.reset();
  store.on_outbox([] {});
}

// An address the export may be fetched from: the web only, never a local
// file or a program.
bool export_address(std::string_view url) {
  return (url.starts_with("https://") || url.starts_with("http://")) && platform::openable_url(url);
}

}  // namespace

void BibleApp::sync_tick() {
  auth::SharedTokenSource tokens = account && account->api ? account->api->tokens() : nullptr;
  const bool wanted = tokens && settings.library_consent == true;
  if (wanted) {
    if (!sync_handle && !sync_error && !offscreen()) {
      auto started = [&]() -> Result<std::unique_ptr<sync::SyncHandle>> {
        const std::string url = api::convex_url();
        if (url.empty()) return fail("no sync server is set (TOLVANE_CONVEX_URL)");
        auto backend = TRY(sync::convex_backend::open(url));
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
    stop_engine(sync_handle, store);
  }
  queue_recordings_for_upload();
  if (sync_changed_flag->exchange(false)) {
    if (auto reloaded = store.refresh_if_changed(); !reloaded) sync_error = reloaded.error().full();
  }
  // A waiting sign-out ends once nothing is left to send. With changes
  // waiting and no engine to send them it keeps waiting (the account page
  // offers to sign out anyway), and a count that cannot be read is no 0.
  if (account && account->sign_out_pending && !demo.sync_status) {
    auto left = study::outbox_len(store.connection());
    if (left && *left == 0) {
      clear_library();
    } else {
      if (left) account->sign_out_pending = *left;
      account->uploading_recording = store.uploading_recording();
    }
  }
}

void BibleApp::clear_library() {
  if (photo_import && photo_import->saving) return;
  photo_import.reset();
  // Nothing that shows a library item stays open, and no edit left in one
  // is saved into the emptied library afterwards.
  if (pages.library.open_item) {
    const std::string uid = pages.library.open_item->uid;  // deleted() frees the original
    pages.library.deleted(uid);
  }
  pages.library.open_body.reset();
  pages.notes.note.reset();
  note_popover.reset();
  stop_engine(sync_handle, store);
  sync_error.reset();
  if (auto cleared = store.clear_library(); !cleared)
    toast(fmt::format("Couldn't clear the library from this computer: {:#}", cleared.error()));
  if (account) account->sign_out();
}

void BibleApp::sync_replies(ui::Interaction& interaction) {
  using Wait = sync::Reply::Wait;
  // The call error alone, as the backend or the link gave it.
  auto error_text = [](const sync::CallResult& r) { return r.error().message; };
  if (export_reply) {
    const Wait w = sync_handle ? export_reply->wait_for(std::chrono::milliseconds(0)) : Wait::Closed;
    if (w == Wait::Pending) {
      interaction.await_worker(0.1, "an export reply");
    } else if (w == Wait::Closed) {
      export_reply.reset();
      toast("Couldn't export your library: sync stopped");
    } else {
      sync::CallResult r = *export_reply->take();
      export_reply.reset();
      const json::Value* url = r && r->is_object() ? r->find("url") : nullptr;
      if (!r) {
        toast(fmt::format("Couldn't export your library: {}", error_text(r)));
      } else if (url && url->is_string() && export_address(url->string)) {
        if (url_opener)
          url_opener(url->string);
        else
          platform::open_url(url->string);
        toast("Your library is downloading");
      } else {
        toast("Couldn't export your library");
      }
    }
  }
}

void BibleApp::sync_probe(Frame& frame, Instant now) {
  probe::SyncView view;
  if (sync_handle) {
    const sync::SyncStatus status = sync_handle->status();
    view.engine_running = true;
    view.cursor = sync_handle->cursor();
    switch (status.tag) {
      case sync::SyncStatus::Tag::SignedOut: view.status = probe::SyncView::Status::SignedOut; break;
      case sync::SyncStatus::Tag::Synced: view.status = probe::SyncView::Status::Synced; break;
      case sync::SyncStatus::Tag::Syncing: view.status = probe::SyncView::Status::Syncing; break;
      case sync::SyncStatus::Tag::Offline: view.status = probe::SyncView::Status::Offline; break;
      case sync::SyncStatus::Tag::Error:
        view.status = probe::SyncView::Status::Error;
        view.error_message = status.text;
        break;
    }
  }
  view.sync_error = sync_error;
  view.signed_in = account && account->api.has_value();
  if (account) view.account_error = account->message;
  if (auto line = probe::sync_wait(*sync_probe_since, now, view)) {
    probe::write_line(std::cout, *line);
    sync_probe_since.reset();
    frame.viewport.close();
  } else {
    frame.interaction.request_repaint_after(probe::SYNC_WAIT_REDRAW);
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
