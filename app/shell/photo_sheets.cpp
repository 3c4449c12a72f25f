// The photo import sheet and the photo actions of the application object.

#include <algorithm>

#include <fmt/format.h>

#include "app/shell/bible_app.h"
#include "core/photos/approval.h"
#include "core/records/verse.h"

namespace tolvane::app {

using A = actions::Action;

// Gives one anchor for new photos, or none while a page covers the reader. It spans the selected
// verses, or the whole current chapter when nothing is selected.
std::vector<records::Anchor> BibleApp::photo_anchors() const {
  if (pages.is_open()) return {};
  books::VerseRef first, last;
  if (auto refs = reader.selected_refs(); !refs.empty()) {
    // The anchor is a single range, so gaps in the selection are covered too: verses 3 and 7 give
    // 3 to 7. Taking minimum and maximum makes the order of selection irrelevant.
    first = *std::min_element(refs.begin(), refs.end());
    last = *std::max_element(refs.begin(), refs.end());
  } else {
    const books::ChapterIdx chapter = reader.current.first;
    first = {chapter.book(), chapter.chapter(), 1};
    // The last verse comes from the KJV count, whichever translation is on screen.
    last = {chapter.book(), chapter.chapter(), books::kjv_verse_count(chapter)};
  }
  return {{records::VerseId::pack(first), records::VerseId::pack(last), records::AnchorOrigin::User, std::nullopt,
           std::nullopt}};
}

// Takes a drop for the photo sheet only if it is images throughout. The drop is peeked at first,
// so a mixed one, say two images and a text file, stays in the input for the caller to handle.
bool BibleApp::photo_drop(ui::Input& input) {
  const std::vector<std::string>* dropped = input.peek_drop();
  if (photo_import || !dropped || dropped->empty()) return false;
  if (!std::all_of(dropped->begin(), dropped->end(), [](const std::string& p) { return photo_import::is_image(p); }))
    return false;
  std::vector<std::filesystem::path> paths;
  for (const auto& p : input.consume_drop()) paths.emplace_back(p);
  import_sheet.reset();
  // The anchors are fixed now, from the selection at the moment of the drop.
  photo_import = std::make_unique<photo_import::PhotoImport>(std::move(paths), photo_anchors());
  return true;
}

void BibleApp::photo_import_frame(Frame& frame, ui::Ui& ui, std::vector<actions::Action>& actions,
                                  const theme::Palette& palette) {
  if (!photo_import) return;
  const photo_import::Outcome out =
      photo_import->show(ui, frame.content, palette, data_dir, dialog_asker<platform::PathsAnswer>(), wake);
  if (out.kind == photo_import::Outcome::Kind::Close) {
    photo_import.reset();
  } else if (out.kind == photo_import::Outcome::Kind::Saved) {
    photo_import.reset();
    // The save wrote on a connection of its own.
    if (auto refreshed = store.refresh_if_changed(); !refreshed)
      toast(fmt::format("Photos saved, but the library couldn't refresh: {:#}", refreshed.error()));
    // Its outbox rows went in on that connection too: the engine hears of
    // them now, so the files start uploading at once (M15).
    if (sync_handle)
      if (auto notify = sync_handle->notifier()) notify();
    // Queued after the refresh, so that the item is looked up once the store has had its chance to
    // see the new rows. A failed refresh shows its toast and the item is still opened.
    actions.push_back(A::OpenItem{out.uid, std::nullopt, std::nullopt});
  }
}

// Returns false for an action that is not about photos, so the caller can handle it elsewhere. The
// action is not const because an approved review is moved out of it.
bool BibleApp::dispatch_photos(actions::Action& action, Frame&) {
  if (action.is<A::ImportPhotos>()) {
    // A second request while the sheet is open changes nothing, which keeps the photos already in
    // it.
    if (!photo_import) photo_import = std::make_unique<photo_import::PhotoImport>(std::vector<std::filesystem::path>{},
                                                                                  photo_anchors());
  } else if (auto* a = action.get_if<A::ApprovePhotos>()) {
    // Starts as a success, so a review without a source goes straight to the approval. When saving
    // the source fails, the approval is skipped and that failure is what the library page reports.
    Result<void> saved{};
    if (a->source) saved = store.save_source(*a->source);
    if (saved) saved = store.approve_photos(std::move(a->review));
    pages.library.photo_saved(saved ? std::nullopt
                                    : std::optional<std::string>(fmt::format("Couldn't save the review: {}",
                                                                             saved.error().message())));
  } else if (auto* a = action.get_if<A::RetryPhoto>()) {
    if (auto r = store.retry_photo(a->uid); !r) toast(fmt::format("Couldn't retry the photo: {:#}", r.error()));
  } else {
    return false;
  }
  return true;
}

// The window may close unless photos are being saved. `keep_open` is called just in the refusing
// case, together with the toast that says why.
bool BibleApp::close_requested(const std::function<void()>& keep_open) {
  if (!photo_import || !photo_import->saving) return true;
  toast("Wait for your photos to finish saving before closing");
  keep_open();
  return false;
}

}  // namespace tolvane::app
