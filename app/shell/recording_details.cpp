// The recording details sheet in the window: opening it, saving what it
// gives, and the "Transcribe Now" request to the sync engine.

#include <fmt/format.h>

#include "app/shell/bible_app.h"
#include "core/json_tree.h"
#include "core/study/items.h"

namespace tolvane::app {

// A sheet that is already open is replaced, together with whatever was typed in it.
void BibleApp::open_details(const recording::Manifest& manifest) {
  details_sheet = std::make_unique<details_sheet::DetailsSheet>(data_dir, manifest, settings.home_church);
}

void BibleApp::transcribe_now(const std::string& id) {
  if (!sync_handle) {
    toast("Turn on sync to transcribe in the cloud");
    return;
  }
  json::Ordered args = json::Ordered::object();
  args["uid"] = id;
  // The id is kept beside the reply so that details_frame() can tell whether the open sheet's
  // recording is the one being started. A new request replaces an earlier one that is still
  // waiting.
  transcription = Transcription{id, sync_handle->request(sync::CallKind::Action, "library/sermons:transcribeNow",
                                                         std::move(args))};
}

void BibleApp::poll_transcription(ui::Interaction& interaction) {
  if (!transcription) return;
  // A wait of zero never holds up the frame. A pending reply returns early and is kept; the other
  // two outcomes fall through to the reset, so each is told once.
  switch (transcription->reply.wait_for(std::chrono::milliseconds(0))) {
    case sync::Reply::Wait::Pending: interaction.await_worker(0.1, "a transcription reply"); return;
    case sync::Reply::Wait::Closed: toast("Couldn't transcribe it now: sync stopped"); break;
    case sync::Reply::Wait::Ready: {
      // Two layers can fail: no reply at all, or a reply that carries an error.
      auto result = transcription->reply.take();
      if (result && *result)
        toast("Transcribing in the cloud");
      else
        toast(fmt::format("Couldn't transcribe it now: {}", result ? result->error().message : "no reply"));
      break;
    }
  }
  transcription.reset();
}

void BibleApp::details_frame(Frame& frame, ui::Ui& ui, const theme::Palette& palette) {
  // Polled before the sheet is checked, so the outcome is told even if the sheet has been closed
  // since.
  poll_transcription(frame.interaction);
  if (!details_sheet) return;
  std::optional<records::ItemStatus> status;
  // A failed lookup, a missing record or one that isn't a sermon leaves the status empty.
  if (auto stored = study::item_record(store.connection(), details_sheet->id);
      stored && *stored && (*stored)->item.kind == records::ItemKind::Sermon)
    status = (*stored)->item.status;
  const bool starting = transcription && transcription->id == details_sheet->id;
  details_sheet::Outcome out = details_sheet->show(ui, frame.content, palette, status, starting);
  using K = details_sheet::Outcome::Kind;
  if (out.kind == K::Close) {
    details_sheet.reset();
  } else if (out.kind == K::TranscribeNow) {
    transcribe_now(out.id);
  } else if (out.kind == K::Save) {
    // The lambda gives TRY something to return from, so both failures end in the one toast below.
    // The store receives the details as the manifest now holds them.
    auto saved = [&]() -> Result<recording::Details> {
      recording::Manifest m = TRY(recording::save_details(data_dir, out.id, out.details));
      TRY(store.set_sermon_details(out.id, m.details));
      return m.details;
    }();
    if (!saved) {
      // The sheet stays, with what was typed, so that nothing is lost.
      toast(fmt::format("Couldn't save the details: {:#}", saved.error()));
      return;
    }
    details_sheet.reset();
    // Refers into `saved`, not into the sheet, so it stays valid after the reset.
    const std::optional<std::string>& from = saved->from;
    // "Mine" with a church makes it the home church. Without "mine", the home church is cleared
    // only if it is this same one; a visit elsewhere leaves it alone.
    if (out.mine && from)
      settings.home_church = *from;
    else if (!out.mine && from && settings.home_church && details_sheet::same_church(*from, *settings.home_church))
      settings.home_church.reset();
    settings.save(store);
  }
}

}  // namespace tolvane::app
